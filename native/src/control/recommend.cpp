/*
 * Answers any action with the unknown-operation reply and ignores the request body.
 */
#include "control/recommend.h"

#include "control/mod.h"

namespace vorn {

std::string handle_recommend_request(std::string_view action, const nlohmann::json&) {
    return unknown_op_reply("recommend", action);
}

}  // namespace vorn
