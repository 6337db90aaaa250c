// The application uninstall domain: list, preview, uninstall.
// Not built yet: every action answers "unknown_op". Safe from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// Returns the complete control reply text.
std::string apps_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs);

}  // namespace vorn
