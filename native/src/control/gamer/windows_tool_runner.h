// The one way the game-mode operations start a program: `powercfg.exe`, `reg.exe` and `typeperf.exe` from the
// Windows system folder, each only with the exact argument shapes the readers and setters use.
//
// A run checks the fixed tool path and the arguments against the allow-list before anything starts, starts
// the tool directly (an argument vector, no shell, no console window), keeps at most 64 KiB of its standard
// output and 4 KiB of its standard error, and kills and reaps it when it runs past its time limit (15 s). A tool
// that ran and exited with a non-zero code is a successful run: the caller judges the code.
//
// `SystemWindowsToolRunner` holds no state of its own beyond its configuration; one instance serves any number
// of threads at once.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/tool_runner.h"

namespace vorn {

inline constexpr std::string_view kPowercfgPath = "C:\\Windows\\System32\\powercfg.exe";
inline constexpr std::string_view kRegPath = "C:\\Windows\\System32\\reg.exe";
inline constexpr std::string_view kTypeperfPath = "C:\\Windows\\System32\\typeperf.exe";

inline constexpr std::string_view kGameBarKey = "HKCU\\Software\\Microsoft\\GameBar";
inline constexpr std::string_view kGameModeValue = "AutoGameModeEnabled";

inline constexpr std::string_view kThermalCounter = "\\Thermal Zone Information(*)\\Temperature";
inline constexpr std::string_view kFrequencyCounter = "\\Processor Information(_Total)\\% of Maximum Frequency";

inline constexpr std::size_t kToolStdoutCap = 65536;
inline constexpr std::size_t kToolStderrCap = 4096;
inline constexpr std::chrono::milliseconds kToolTimeLimit{15000};

// What one tool run gave: its output decoded as text (UTF-8 as printed, else the console's code page) and
// its exit code.
struct ToolRun {
    std::string out;
    std::string err;
    int code = 0;
};

class WindowsToolRunner {
public:
    virtual ~WindowsToolRunner() = default;
    // The run's output, or one error text: "operation is not on the allow-list", "cannot start <tool>: …",
    // "wait failed: …", "<tool> did not finish in time".
    virtual std::expected<ToolRun, std::string> run(std::string_view tool, const std::vector<std::string>& args) = 0;
};

// True exactly for the calls the game-mode operations make (paths and fixed words compared byte for byte).
bool gamer_tool_call_allowed(std::string_view tool, const std::vector<std::string>& args);

// Where an allowed call really runs: the program (absolute) and the arguments put in front of the call's own;
// an empty program means the tool is not available. Without a locator the runner runs the fixed path itself on
// Windows, and elsewhere finds no tool at all: a Windows path is never resolved against the working folder.
// Tests map the tools to stand-ins through a locator of their own.
struct ToolLocation {
    std::string program;
    std::vector<std::string> leading_args;
};
using ToolLocator = std::function<ToolLocation(std::string_view tool)>;

inline constexpr std::string_view kToolNotAvailable = "the tool is not available on this system";

class SystemWindowsToolRunner final : public WindowsToolRunner {
public:
    explicit SystemWindowsToolRunner(os::ProcessRunner& processes = os::default_process_runner(),
                                     ToolLocator locate = {}, std::chrono::milliseconds time_limit = kToolTimeLimit)
        : processes_(processes), locate_(std::move(locate)), time_limit_(time_limit) {}

    std::expected<ToolRun, std::string> run(std::string_view tool, const std::vector<std::string>& args) override;

private:
    os::ProcessRunner& processes_;
    ToolLocator locate_;
    std::chrono::milliseconds time_limit_;
};

// The process-wide runner over this machine's tools.
WindowsToolRunner& default_windows_tool_runner();

}  // namespace vorn
