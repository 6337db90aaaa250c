/*
 * Turns every action into the shared unknown-op reply, without probing anything.
 */
#include "control/capabilities.h"

#include "control/mod.h"

namespace vorn {

std::string capabilities_request(std::string_view action) {
    return unknown_op_reply("capabilities", action);
}

}  // namespace vorn
