// Why an application keeps running, and what the user could do about it: reasons drawn from the processes
// and launch items the map collected (each with a confidence and its evidence), and descriptors of actions
// for the actions engine. Pure: no tool runs, no file reads. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/dependency/launch_items.h"
#include "control/dependency/processes.h"

namespace vorn {

struct ListedProcess {
    ProcessRecord record;
    std::string role;  // "main" or "helper"
    std::optional<std::string> protected_reason;
};

// "pid <pid> (<name>), parent <ppid>, <path>".
std::string process_line(const ProcessRecord& record);

// The row of one launch item in "launchAgents" and "systemLaunchItems".
nlohmann::json launch_item_json(const LaunchItem& item);

// Nothing when the application has no process at all.
std::optional<nlohmann::json> explain_still_running(const std::vector<ListedProcess>& processes,
                                                    const std::vector<ProcessRecord>& table,
                                                    const std::vector<LaunchItem>& items, bool bundle_id_known);

// Quit proposals first, then startup proposals.
nlohmann::json propose_dependency_actions(const std::vector<ListedProcess>& processes,
                                          const std::vector<LaunchItem>& items);

}  // namespace vorn
