/*
 * Runs a Windows tool only when its path and arguments match one of a few fixed shapes. Each tool
 * has its own check of the argument list, and the runner consults them before it looks up or
 * starts a program. A call that passes is turned into a command with a time limit and output caps,
 * and its result comes back as decoded text with the exit code. Failures to start, wait or finish
 * in time come back as one error text.
 */
#include "control/gamer/windows_tool_runner.h"

#include "control/gamer/power_readers.h"
#include "os/console_text.h"

namespace vorn {
namespace {

// One to three ASCII digits whose value is at most `max`.
bool small_decimal_at_most(std::string_view text, unsigned max) {
    // At most three digits keeps the value within 999, so the sum below cannot overflow. Signs,
    // spaces and empty text are refused, while leading zeros pass: "007" reads as 7.
    if (text.empty() || text.size() > 3) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v <= max;
}

// Returns a pointer into the shared settings table, or null when no row has exactly this text.
const ProcessorSetting* setting_by_guid(std::string_view guid) {
    for (const auto& s : kProcessorSettings)
        if (s.guid == guid) return &s;
    return nullptr;
}

// Each branch tests the exact length before it reads a later argument, so a short list is refused
// and never read past its end.
bool powercfg_allowed(const std::vector<std::string>& a) {
    if (a.empty()) return false;
    const std::string& first = a[0];
    if (first == "/list" || first == "/getactivescheme") return a.size() == 1;
    if (first == "/setactive" || first == "/delete" || first == "/duplicatescheme")
        return a.size() == 2 && is_guid(a[1]);
    if (first == "/query")
        return a.size() == 4 && is_guid(a[1]) && a[2] == kProcessorSubgroupGuid && setting_by_guid(a[3]);
    if (first == "/setacvalueindex") {
        // Checked first because the lines below read a[3] and a[4].
        if (a.size() != 5 || !is_guid(a[1]) || a[2] != kProcessorSubgroupGuid) return false;
        const ProcessorSetting* s = setting_by_guid(a[3]);
        // The upper bound belongs to the setting named in a[3], so the same number can pass for
        // one setting and fail for another.
        return s && small_decimal_at_most(a[4], s->restore_max);
    }
    return false;
}

// Only the three calls Game Mode makes: the query, the write of 0 or 1, and the removal of the one value.
bool reg_allowed(const std::vector<std::string>& a) {
    // The length test comes first, as the rest of the line reads up to a[3]. Key and value name
    // are fixed for all three verbs, so no other registry value can be named.
    if (a.size() < 4 || a[1] != kGameBarKey || a[2] != "/v" || a[3] != kGameModeValue) return false;
    if (a[0] == "query") return a.size() == 4;
    // The "/f" is required: it makes reg.exe act without asking for confirmation.
    if (a[0] == "delete") return a.size() == 5 && a[4] == "/f";
    if (a[0] == "add")
        return a.size() == 9 && a[4] == "/t" && a[5] == "REG_DWORD" && a[6] == "/d" && (a[7] == "0" || a[7] == "1") &&
               a[8] == "/f";
    return false;
}

// "-sc 1" makes typeperf take one sample and exit; without a count it keeps sampling until it is
// stopped.
bool typeperf_allowed(const std::vector<std::string>& a) {
    return a.size() == 3 && (a[0] == kThermalCounter || a[0] == kFrequencyCounter) && a[1] == "-sc" && a[2] == "1";
}

}  // namespace

bool gamer_tool_call_allowed(std::string_view tool, const std::vector<std::string>& args) {
    if (tool == kPowercfgPath) return powercfg_allowed(args);
    if (tool == kRegPath) return reg_allowed(args);
    if (tool == kTypeperfPath) return typeperf_allowed(args);
    return false;
}

std::expected<ToolRun, std::string> SystemWindowsToolRunner::run(std::string_view tool,
                                                                 const std::vector<std::string>& args) {
    // Comes before the locator is asked, so a mapped tool is held to the same argument rules as
    // the real one.
    if (!gamer_tool_call_allowed(tool, args)) return std::unexpected(std::string("operation is not on the allow-list"));
    os::ToolCommand command;
    if (locate_) {
        ToolLocation where = locate_(tool);
        command.program = std::move(where.program);
        command.args = std::move(where.leading_args);
    } else {
#ifdef _WIN32
        command.program = std::string(tool);
#endif
    }
    // Reached with an empty program when the locator has none to offer, or when there is no
    // locator and the system is not Windows.
    if (command.program.empty())
        return std::unexpected("cannot start " + std::string(tool) + ": " + std::string(kToolNotAvailable));
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.time_limit = time_limit_;
    command.stdout_cap = kToolStdoutCap;
    command.capture_stderr = true;
    command.stderr_cap = kToolStderrCap;

    auto done = processes_.run(command);
    if (!done) {
        // Each case returns, so the code after the switch runs only with a finished process.
        switch (done.error().kind) {
            case os::ToolFailure::NotStarted:
                return std::unexpected("cannot start " + std::string(tool) + ": " + done.error().message);
            case os::ToolFailure::WaitFailed:
                return std::unexpected("wait failed: " + done.error().message);
            case os::ToolFailure::TimedOut:
                return std::unexpected(std::string(tool) + " did not finish in time");
        }
    }
    return ToolRun{os::decode_tool_output(done->out), os::decode_tool_output(done->err), done->exit_code};
}

// The static is built on first use, and the language makes that first use thread-safe.
WindowsToolRunner& default_windows_tool_runner() {
    static SystemWindowsToolRunner instance;
    return instance;
}

}  // namespace vorn
