// The storage and memory reports domain.
// Not built yet: every action answers "unknown_op". Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Returns the complete control reply text.
std::string report_request(std::string_view action);

}  // namespace vorn
