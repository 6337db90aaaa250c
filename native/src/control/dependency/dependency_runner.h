// The one way the dependency map runs tools: three fixed read-only commands ("/usr/bin/id -u", the process
// table from "/bin/ps" and the disabled-jobs list of "/bin/launchctl"), each under a time limit and an output
// cap. Anything else is refused with "not allow-listed: <program> <args>" and starts nothing. Stateless; one
// instance serves any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/gamer/command_runner.h"

namespace vorn {

inline constexpr std::string_view kPsColumns = "pid=,ppid=,uid=,%cpu=,rss=,comm=";
inline constexpr std::chrono::milliseconds kDependencyToolTimeLimit{10000};
// The process table of a busy machine is a few MiB at most.
inline constexpr std::size_t kDependencyToolOutputCap = 16u << 20;

bool dependency_command_allowed(std::string_view program, const std::vector<std::string>& args);

class DependencyCommandRunner final : public ListedToolRunner {
public:
    explicit DependencyCommandRunner(os::ProcessRunner& processes = os::default_process_runner(),
                                     ToolStandIns stand_ins = {})
        : ListedToolRunner(dependency_command_allowed, kDependencyToolTimeLimit, kDependencyToolOutputCap, processes,
                           std::move(stand_ins)) {}
};

// The engine's one runner, handed to every dependency request by the control router.
ToolRunner& shared_dependency_runner();

}  // namespace vorn
