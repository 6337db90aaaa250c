/*
 * Answers every request of this group with the unknown-operation reply.
 */
#include "control/actions.h"

#include "control/mod.h"

namespace vorn {

std::string handle_actions_request(std::string_view action, const nlohmann::json&) {
    return unknown_op_reply("actions", action);
}

}  // namespace vorn
