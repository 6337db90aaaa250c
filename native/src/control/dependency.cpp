/*
 * Answers from the platform and action alone: "app" off macOS is unsupported, and everything else,
 * "app" on macOS included, is an unknown operation.
 */
#include "control/dependency.h"

#include "control/mod.h"

namespace vorn {

std::string dependency_request(std::string_view platform, std::string_view action, const nlohmann::json&) {
    if (action != "app" || platform == "macos") return unknown_op_reply("dependency", action);
    return control_error_envelope("unsupported",
                                  "the dependency X-Ray reads macOS process and launchd state; this operating system "
                                  "is not supported");
}

}  // namespace vorn
