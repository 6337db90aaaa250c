/*
 * Answers each "experiments" action with the unknown-operation reply and ignores the request's
 * content.
 */
#include "control/experiments.h"

#include "control/mod.h"

namespace vorn {

std::string handle_experiments_request(std::string_view action, const nlohmann::json&) {
    return unknown_op_reply("experiments", action);
}

}  // namespace vorn
