/*
 * Fails every history request with one fixed message, ignoring its arguments.
 */
#include "history_api.h"

namespace vorn {

std::expected<nlohmann::json, std::string> run_history_request(HistoryHandle&, std::string_view, std::uint64_t) {
    return std::unexpected(std::string("history requests are not available in this build"));
}

}  // namespace vorn
