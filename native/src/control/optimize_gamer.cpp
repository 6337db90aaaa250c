/*
 * Answers each action with the unknown-operation reply for "gamer"; the request is ignored.
 */
#include "control/optimize_gamer.h"

#include "control/mod.h"

namespace vorn {

std::string gamer_request(std::string_view action, const nlohmann::json&) {
    return unknown_op_reply("gamer", action);
}

}  // namespace vorn
