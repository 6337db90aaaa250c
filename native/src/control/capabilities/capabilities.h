// The capability report domain: "capabilities.list" tells which system controls the engine could use on this
// machine and on what terms. The request's other fields are not read. Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// "list" answers the report; any other action "unknown_op". Returns the complete control reply text.
std::string capabilities_request(std::string_view action);

}  // namespace vorn
