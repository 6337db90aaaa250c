// Runs of the power manager's command-line tool for the thermal lab: "/usr/bin/pmset" with "-g therm" or
// "-g batt" and nothing else, both output streams captured, a time limit of 10 s so that a hung tool never
// holds a thermal run for good. Runners of this shape serve other domains with allow-lists of their own.
// Stateless; one instance serves any number of threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "os/tool_runner.h"

namespace vorn {

struct CommandOutput {
    std::string out;  // decoded as UTF-8, invalid sequences replaced
    std::string err;
    int code = 0;
};

class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    virtual std::expected<CommandOutput, std::string> run(std::string_view program,
                                                          const std::vector<std::string>& args) = 0;
};

// True when both lists (of the same length) agree element by element, byte for byte.
bool args_equal(const std::vector<std::string>& a, const std::vector<std::string>& b);

// "not allow-listed: " + the program, one space and the arguments joined by single spaces.
std::string not_allow_listed(std::string_view program, const std::vector<std::string>& args);

// Where a tool of a fixed path runs from in tests on a build that is not Windows: an executable and the
// arguments put before the tool's own. Tools that a map does not name run from their fixed path.
struct ToolStandIn {
    std::string program;
    std::vector<std::string> leading_args;
};
using ToolStandIns = std::map<std::string, ToolStandIn, std::less<>>;

// Runs a tool that an allow-list has admitted: no shell, both streams captured, the time limit and a cap on
// each stream. Failure texts: "<program>: <error>", "<program> did not finish in time" and
// "<program> printed more than <cap> bytes".
std::expected<CommandOutput, std::string> run_listed_tool(os::ProcessRunner& processes, std::string_view program,
                                                          const std::vector<std::string>& args,
                                                          const ToolStandIns& stand_ins,
                                                          std::chrono::milliseconds time_limit,
                                                          std::size_t output_cap);

// A runner that starts only what its allow-list admits, through `run_listed_tool`; a refused call starts
// nothing and fails with `not_allow_listed`.
class ListedToolRunner : public ToolRunner {
public:
    using Admits = bool (*)(std::string_view program, const std::vector<std::string>& args);
    ListedToolRunner(Admits admits, std::chrono::milliseconds time_limit, std::size_t output_cap,
                     os::ProcessRunner& processes, ToolStandIns stand_ins)
        : admits_(admits), time_limit_(time_limit), output_cap_(output_cap), processes_(processes),
          stand_ins_(std::move(stand_ins)) {}
    std::expected<CommandOutput, std::string> run(std::string_view program,
                                                  const std::vector<std::string>& args) override;

private:
    Admits admits_;
    std::chrono::milliseconds time_limit_;
    std::size_t output_cap_;
    os::ProcessRunner& processes_;
    ToolStandIns stand_ins_;
};

inline constexpr std::string_view kPmsetPath = "/usr/bin/pmset";
inline constexpr std::chrono::milliseconds kPmsetTimeLimit{10000};
inline constexpr std::size_t kPmsetOutputCap = 1 << 20;

// Failure texts: "not allow-listed: <program> <args>", "<program>: <error>", "<program> did not finish in time".
class PmsetRunner final : public ToolRunner {
public:
    explicit PmsetRunner(os::ProcessRunner& processes = os::default_process_runner(), std::string real_program = {})
        : processes_(processes), real_program_(std::move(real_program)) {}
    std::expected<CommandOutput, std::string> run(std::string_view program, const std::vector<std::string>& args) override;

private:
    os::ProcessRunner& processes_;
    std::string real_program_;  // where the tool really is (tests); empty: its fixed path
};

}  // namespace vorn
