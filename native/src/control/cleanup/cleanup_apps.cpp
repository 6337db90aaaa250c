#include "control/cleanup/cleanup_apps.h"

#include "control/mod.h"

namespace vorn {

std::string apps_request(std::string_view action, const nlohmann::json&, std::uint64_t) {
    return unknown_op_reply("apps", action);
}

}  // namespace vorn
