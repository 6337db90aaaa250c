/*
 * Answers `list` by probing the machine anew and wrapping the report in a reply.
 */
#include "control/capabilities/capabilities.h"

#include "control/capabilities/capability_rows.h"
#include "control/mod.h"

namespace vorn {

std::string capabilities_request(std::string_view action) {
    if (action != "list") return unknown_op_reply("capabilities", action);
    // Runner and battery reader are declared before the probe built on them, so they outlive it.
    ProbeCommandRunner runner;
    auto battery = os::new_system_battery_reader();
    SystemPlatformProbe probe(runner, *battery);
    return finish_ok_answer(list_capabilities(probe));
}

}  // namespace vorn
