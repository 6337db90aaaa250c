#include "control/dependency/dependency_runner.h"

namespace vorn {

bool dependency_command_allowed(std::string_view program, const std::vector<std::string>& args) {
    if (program == "/usr/bin/id") return args.size() == 1 && args_equal(args, {"-u"});
    if (program == "/bin/ps") return args.size() == 2 && args_equal(args, {"-axo", std::string(kPsColumns)});
    if (program == "/bin/launchctl") {
        if (args.size() != 2 || args[0] != "print-disabled" || !args[1].starts_with("gui/")) return false;
        const std::string_view digits = std::string_view(args[1]).substr(4);
        if (digits.empty() || digits.size() > 10) return false;
        for (char c : digits)
            if (c < '0' || c > '9') return false;
        return true;
    }
    return false;
}

std::expected<CommandOutput, std::string> DependencyCommandRunner::run(std::string_view program,
                                                                       const std::vector<std::string>& args) {
    if (!dependency_command_allowed(program, args)) return std::unexpected(not_allow_listed(program, args));
    return run_listed_tool(processes_, program, args, stand_ins_, kDependencyToolTimeLimit, kDependencyToolOutputCap);
}

ToolRunner& shared_dependency_runner() {
    static DependencyCommandRunner runner;
    return runner;
}

}  // namespace vorn
