/*
 * Passes the action to the shared unknown-operation reply without reading the request.
 */
#include "control/archaeology.h"

#include "control/mod.h"

namespace vorn {

std::string handle_archaeology_request(std::string_view action, const nlohmann::json&) {
    return unknown_op_reply("archaeology", action);
}

}  // namespace vorn
