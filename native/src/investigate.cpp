/*
 * Returns an empty JSON array whatever snapshots or report it receives.
 */
#include "investigate.h"

namespace vorn {

nlohmann::json investigate_findings_json(const std::vector<Snapshot>&, const ScanReport*) {
    return nlohmann::json::array();
}

}  // namespace vorn
