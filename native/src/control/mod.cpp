#include "control/mod.h"

#include "envelope.h"

namespace vorn {

std::string route_control_request(std::string_view) {
    return "{\"error\":{\"code\":\"unknown_op\",\"message\":\"control requests are not available in this build\"},\"ok\":false}";
}

}  // namespace vorn
