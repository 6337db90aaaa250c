// The game-mode domain: status, thermal, preview, apply and revert of power and processor settings.
// Not built yet: every action answers "unknown_op". Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// Returns the complete control reply text.
std::string gamer_request(std::string_view action, const nlohmann::json& request);

}  // namespace vorn
