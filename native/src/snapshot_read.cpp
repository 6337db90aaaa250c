/*
 * Accepts only an empty JSON array of snapshots, giving an empty list; storage-walk reports are
 * refused whatever they hold.
 */
#include "snapshot_read.h"

#include <nlohmann/json.hpp>

namespace vorn {

std::expected<std::vector<Snapshot>, std::string> read_snapshots(std::string_view json) {
    // With exceptions off, a syntax error comes back as a discarded value.
    auto v = nlohmann::json::parse(json, nullptr, false);
    if (v.is_discarded() || !v.is_array()) return std::unexpected(std::string("expected a JSON array"));
    if (!v.empty()) return std::unexpected(std::string("snapshot reading is not available in this build"));
    return std::vector<Snapshot>{};
}

std::expected<ScanReport, std::string> read_scan_report(std::string_view) {
    return std::unexpected(std::string("report reading is not available in this build"));
}

}  // namespace vorn
