/*
 * Admits a command only when its program and arguments match one of three fixed shapes, and hands
 * out one shared runner built around that check.
 */
#include "control/dependency/dependency_runner.h"

namespace vorn {

bool dependency_command_allowed(std::string_view program, const std::vector<std::string>& args) {
    if (program == "/usr/bin/id") return args.size() == 1 && args_equal(args, {"-u"});
    if (program == "/bin/ps") return args.size() == 2 && args_equal(args, {"-axo", std::string(kPsColumns)});
    if (program == "/bin/launchctl") {
        if (args.size() != 2 || args[0] != "print-disabled" || !args[1].starts_with("gui/")) return false;
        // Ten digits are enough for the largest 32-bit user id, 4294967295. "gui/501" passes,
        // while "gui/" and "gui/501/x" do not.
        const std::string_view digits = std::string_view(args[1]).substr(4);
        if (digits.empty() || digits.size() > 10) return false;
        for (char c : digits)
            if (c < '0' || c > '9') return false;
        return true;
    }
    return false;
}

ToolRunner& shared_dependency_runner() {
    static DependencyCommandRunner runner;
    return runner;
}

}  // namespace vorn
