// Runs an external program and captures what it prints: the one way the engine starts another process.
//
// A run takes an argument vector, never a shell command line: the program is started directly from its exact
// absolute path (a relative one is refused, so nothing is ever taken from the working folder or the search
// path), each element reaches it as one argument, nothing is joined, split or expanded. Standard input is the
// null device. Standard output is captured, standard error is captured or discarded; each captured stream is
// kept up to its cap and read on to its end beyond that, so the child never blocks on a full pipe. With a time
// limit, a child (and everything it started) still running when the limit has passed is killed and reaped.
//
// `ProcessRunner` is an interface with one implementation per platform (os/linux/, os/windows/) and a fake for
// tests. The runners keep no state between runs: one instance serves any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::os {

struct ToolCommand {
    std::string program;            // absolute path, UTF-8; anything else is not started
    std::vector<std::string> args;  // UTF-8, one element per argument
    // None: wait for as long as the program runs.
    std::optional<std::chrono::milliseconds> time_limit;
    std::size_t stdout_cap = std::numeric_limits<std::size_t>::max();
    bool capture_stderr = true;  // false: standard error goes to the null device
    std::size_t stderr_cap = std::numeric_limits<std::size_t>::max();
};

struct ToolOutput {
    std::string out;  // the bytes the program wrote, up to the cap, as they came (not decoded)
    std::string err;
    // The program's exit code; a program ended by a signal (POSIX) reads 128 + the signal number.
    int exit_code = 0;
};

enum class ToolFailure {
    NotStarted,  // the program could not be started (missing, not executable, no resources)
    WaitFailed,  // its end or its exit code could not be obtained
    TimedOut,    // it ran past the time limit and was killed
};

struct ToolError {
    ToolFailure kind = ToolFailure::NotStarted;
    std::string message;  // the system's error text; empty for TimedOut
};

// True for a path that names one place whatever the working folder is: "/…" on POSIX; a drive with its
// separator ("C:\…", "C:/…") or a share ("\\server\…") on Windows.
inline bool is_absolute_program_path(std::string_view program) {
#ifdef _WIN32
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (program.size() >= 3 && ((program[0] | 0x20) >= 'a' && (program[0] | 0x20) <= 'z') && program[1] == ':' &&
        sep(program[2]))
        return true;
    return program.size() >= 3 && sep(program[0]) && sep(program[1]) && !sep(program[2]);
#else
    return !program.empty() && program[0] == '/';
#endif
}

inline constexpr std::string_view kRelativeProgramText = "the program path is not absolute";

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs the command to its end (or its time limit). A program that ran and exited with a non-zero code is
    // a successful run: the caller judges the code.
    virtual std::expected<ToolOutput, ToolError> run(const ToolCommand& command) = 0;
};

// The runner over this machine's processes. Lives until the process ends.
ProcessRunner& default_process_runner();

// Records every command and answers with `respond` (by default: exit code 0, no output).
class FakeProcessRunner : public ProcessRunner {
public:
    std::function<std::expected<ToolOutput, ToolError>(const ToolCommand&)> respond;

    std::expected<ToolOutput, ToolError> run(const ToolCommand& command) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(command);
        }
        if (respond) return respond(command);
        return ToolOutput{};
    }
    std::vector<ToolCommand> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ToolCommand> calls_;
};

}  // namespace vorn::os
