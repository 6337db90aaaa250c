// The storage archaeology domain: bounded snapshots, their index, comparison and leftovers.
// Not built yet: every action answers "unknown_op". Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// Returns the complete control reply text.
std::string handle_archaeology_request(std::string_view action, const nlohmann::json& request);

}  // namespace vorn
