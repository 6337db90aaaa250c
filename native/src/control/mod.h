// The control router and the routines every control domain shares.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Parses one control request, applies the platform allow-list and hands it to its domain.
std::string route_control_request(std::string_view request);

}  // namespace vorn
