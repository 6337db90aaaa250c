#include "control/gamer/thermal.h"

#include <array>

#include "control/mod.h"

namespace vorn {

std::string thermal_request(std::string_view platform, std::string_view action, const nlohmann::json&) {
    static constexpr std::array<std::string_view, 4> kActions = {"status", "sample", "cancel", "run_envelope"};
    bool known = false;
    for (auto a : kActions) known = known || a == action;
    if (!known || platform == "macos") return unknown_op_reply("thermal", action);
    return control_error_envelope("unsupported",
                                  "thermal readings use macOS pmset; this operating system is not supported");
}

}  // namespace vorn
