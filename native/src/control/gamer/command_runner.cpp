/*
 * Starts command-line tools that an allow-list has admitted and turns each run into decoded output
 * or one line of failure text. Both runner classes check the program and its arguments first and
 * then hand over to run_listed_tool, which does no such check itself. A non-zero exit code is no
 * failure here: it is passed on in the output for the caller to judge.
 */
#include "control/gamer/command_runner.h"

#include "base/utf8_lossy.h"

namespace vorn {

// Compares only the positions that both lists have, so the caller must check the length first, as
// PmsetRunner::run does.
bool args_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::string not_allow_listed(std::string_view program, const std::vector<std::string>& args) {
    std::string text = "not allow-listed: " + std::string(program);
    // Keeps the one space after the program even without arguments, so the text then ends in a
    // space.
    if (args.empty()) text += " ";
    for (const auto& a : args) text += " " + a;
    return text;
}

std::expected<CommandOutput, std::string> run_listed_tool(os::ProcessRunner& processes, std::string_view program,
                                                          const std::vector<std::string>& args,
                                                          const ToolStandIns& stand_ins,
                                                          std::chrono::milliseconds time_limit,
                                                          std::size_t output_cap) {
    os::ToolCommand command;
    command.program = std::string(program);
#if !defined(_WIN32)
    // Only the executable is swapped and its leading arguments put in front; failure texts still
    // name the tool that was asked for.
    if (auto it = stand_ins.find(program); it != stand_ins.end()) {
        command.program = it->second.program;
        command.args = it->second.leading_args;
    }
#else
    (void)stand_ins;
#endif
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.time_limit = time_limit;
    // One byte beyond the cap tells a full stream from one that was cut.
    command.stdout_cap = output_cap + 1;
    command.stderr_cap = output_cap + 1;
    auto done = processes.run(command);
    if (!done) {
        if (done.error().kind == os::ToolFailure::TimedOut)
            return std::unexpected(std::string(program) + " did not finish in time");
        return std::unexpected(std::string(program) + ": " + done.error().message);
    }
    // Output of exactly the cap passes. One more byte on either stream fails the whole run, so a
    // cut text is never handed on as complete.
    if (done->out.size() > output_cap || done->err.size() > output_cap)
        return std::unexpected(std::string(program) + " printed more than " + std::to_string(output_cap) + " bytes");
    return CommandOutput{utf8_lossy(done->out), utf8_lossy(done->err), done->exit_code};
}

std::expected<CommandOutput, std::string> ListedToolRunner::run(std::string_view program,
                                                                const std::vector<std::string>& args) {
    if (!admits_(program, args)) return std::unexpected(not_allow_listed(program, args));
    return run_listed_tool(processes_, program, args, stand_ins_, time_limit_, output_cap_);
}

std::expected<CommandOutput, std::string> PmsetRunner::run(std::string_view program,
                                                           const std::vector<std::string>& args) {
    static const std::vector<std::string> kTherm = {"-g", "therm"}, kBatt = {"-g", "batt"};
    const bool allowed =
        program == kPmsetPath && args.size() == 2 && (args_equal(args, kTherm) || args_equal(args, kBatt));
    if (!allowed) return std::unexpected(not_allow_listed(program, args));
    ToolStandIns stand_ins;
    if (!real_program_.empty()) stand_ins.emplace(std::string(program), ToolStandIn{real_program_, {}});
    return run_listed_tool(processes_, program, args, stand_ins, kPmsetTimeLimit, kPmsetOutputCap);
}

}  // namespace vorn
