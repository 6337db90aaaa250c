/*
 * Passes the action to the unknown-operation reply and ignores the request's JSON.
 */
#include "control/guardian.h"

#include "control/mod.h"

namespace vorn {

std::string handle_guardian_request(std::string_view action, const nlohmann::json&) {
    return unknown_op_reply("guardian", action);
}

}  // namespace vorn
