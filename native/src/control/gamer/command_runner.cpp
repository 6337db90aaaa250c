#include "control/gamer/command_runner.h"

#include "base/utf8_lossy.h"

namespace vorn {

bool args_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::expected<CommandOutput, std::string> PmsetRunner::run(std::string_view program,
                                                           const std::vector<std::string>& args) {
    static const std::vector<std::string> kTherm = {"-g", "therm"}, kBatt = {"-g", "batt"};
    const bool allowed =
        program == kPmsetPath && args.size() == 2 && (args_equal(args, kTherm) || args_equal(args, kBatt));
    if (!allowed) {
        std::string text = "not allow-listed: " + std::string(program);
        for (const auto& a : args) text += " " + a;
        return std::unexpected(std::move(text));
    }
    os::ToolCommand command;
    command.program = real_program_.empty() ? std::string(program) : real_program_;
    command.args = args;
    command.time_limit = kPmsetTimeLimit;
    auto done = processes_.run(command);
    if (!done) {
        if (done.error().kind == os::ToolFailure::TimedOut)
            return std::unexpected(std::string(program) + " did not finish in time");
        return std::unexpected(std::string(program) + ": " + done.error().message);
    }
    return CommandOutput{utf8_lossy(done->out), utf8_lossy(done->err), done->exit_code};
}

}  // namespace vorn
