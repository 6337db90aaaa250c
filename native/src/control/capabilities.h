// The capability probes domain.
// Not built yet: every action answers "unknown_op". Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Returns the complete control reply text.
std::string capabilities_request(std::string_view action);

}  // namespace vorn
