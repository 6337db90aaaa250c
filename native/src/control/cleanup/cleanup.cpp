#include "control/cleanup/cleanup.h"

#include "control/mod.h"

namespace vorn {

std::string cleanup_request(std::string_view action, const nlohmann::json&, std::uint64_t) {
    return unknown_op_reply("cleanup", action);
}

}  // namespace vorn
