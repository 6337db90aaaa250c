// The process runner of this platform, driving the scripted fake tool: capture, exit codes, arguments that
// reach the program unchanged, output caps, the time limit and concurrent runs.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "os/tool_runner.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

using namespace std::chrono_literals;

ToolCommand fake(std::vector<std::string> args) {
    ToolCommand c;
    c.program = VORN_FAKE_TOOL;
    c.args = std::move(args);
    c.time_limit = 20s;
    return c;
}

std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

TEST(ProcessRunner, CapturesBothStreamsAndTheExitCode) {
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int code;
    } cases[] = {
        {{"text", "hello\n"}, "hello\n", "", 0},
        {{"text", "partial", "err", "5", "exit", "1"}, "partial", "abcde", 1},
        {{"exit", "3"}, "", "", 3},
        {{"err", "3", "exit", "255"}, "", "abc", 255},
    };
    for (const auto& c : cases) {
        auto r = default_process_runner().run(fake(c.args));
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(r->out, c.out);
        EXPECT_EQ(r->err, c.err);
        EXPECT_EQ(r->exit_code, c.code);
    }
    auto quiet = fake({"text", "x", "err", "4"});
    quiet.capture_stderr = false;
    auto r = default_process_runner().run(quiet);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, "x");
    EXPECT_EQ(r->err, "");
}

TEST(ProcessRunner, ArgumentsArriveUnchanged) {
    const std::vector<std::string> tricky = {
        "",           "plain",         "two words", "tab\there",      "line\nbreak",  "quote\"inside",
        "\"",         "trailing\\",    "a\\\\b",    "back\\\"quote",  "end\\\\",      "\\\\server\\share",
        "*.txt",      "$HOME",         "%PATH%",    "a;b&c|d>e",      "caf\xc3\xa9",  "\xe6\x96\x87\xe4\xbb\xb6",
        "-sc",        "/setactive",
    };
    std::vector<std::string> args = {"args"};
    args.insert(args.end(), tricky.begin(), tricky.end());
    auto r = default_process_runner().run(fake(args));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    std::string want;
    for (const auto& a : tricky) want += std::to_string(a.size()) + ":" + a + "\n";
    EXPECT_EQ(r->out, want);
}

TEST(ProcessRunner, OutputBeyondTheCapIsDrainedAndDropped) {
    auto exact = fake({"out", "65536"});
    exact.stdout_cap = 65536;
    auto r = default_process_runner().run(exact);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, pattern(65536));

    // The program still runs to its end: its exit code comes after all of its output.
    auto over = fake({"out", "70000", "err", "300000", "exit", "7"});
    over.stdout_cap = 65536;
    over.stderr_cap = 10;
    r = default_process_runner().run(over);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, pattern(65536));
    EXPECT_EQ(r->err, pattern(10));
    EXPECT_EQ(r->exit_code, 7);
}

TEST(ProcessRunner, ProgramPastItsTimeLimitIsKilled) {
    // The program waits for a file that never comes: only the kill ends it.
    test::TempDir dir;
    auto slow = fake({"text", "started", "await", (dir.path() / "never").string()});
    slow.time_limit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto r = default_process_runner().run(slow);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ToolFailure::TimedOut);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 60s);  // loose: a loaded machine is slow to start and reap, an unkilled program never ends

    // Within the limit is in time.
    auto quick = fake({"sleep", "50", "exit", "2"});
    r = default_process_runner().run(quick);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 2);
}

TEST(ProcessRunner, MissingProgramIsNotStarted) {
    ToolCommand c;
    c.program = std::string(VORN_FAKE_TOOL) + ".missing";
    auto r = default_process_runner().run(c);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ToolFailure::NotStarted);
    EXPECT_FALSE(r.error().message.empty());
}

TEST(ProcessRunner, OnlyAbsoluteProgramPathsAreStarted) {
    // A copy of the fake tool sits in the working folder under the names a relative path could reach.
    test::TempDir dir;
    const std::string name = "planted.exe";
    std::filesystem::copy_file(VORN_FAKE_TOOL, dir.path() / name);
    test::WorkingFolder here(dir.path());
    for (const std::string program : {name, "./" + name, std::string(".\\") + name, std::string("")}) {
        ToolCommand c = fake({"text", "ran"});
        c.program = program;
        auto r = default_process_runner().run(c);
        ASSERT_FALSE(r.has_value()) << program << " ran: " << r->out;
        EXPECT_EQ(r.error().kind, ToolFailure::NotStarted) << program;
        EXPECT_EQ(r.error().message, kRelativeProgramText) << program;
    }
    // The same file by its absolute path runs.
    ToolCommand c = fake({"text", "ran"});
    c.program = (dir.path() / name).string();
    auto r = default_process_runner().run(c);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->out, "ran");
}

TEST(ProcessRunner, AbsoluteProgramPathsOfThisPlatform) {
    struct Case {
        const char* path;
        bool posix, windows;
    } cases[] = {
        {"/usr/bin/pmset", true, false},
        {"C:\\Windows\\System32\\powercfg.exe", false, true},
        {"c:/Windows/System32/powercfg.exe", false, true},
        {"\\\\server\\share\\tool.exe", false, true},
        {"C:powercfg.exe", false, false},
        {"\\Windows\\powercfg.exe", false, false},
        {"powercfg.exe", false, false},
        {"./tool", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
#if defined(_WIN32)
        EXPECT_EQ(is_absolute_program_path(c.path), c.windows) << c.path;
#else
        EXPECT_EQ(is_absolute_program_path(c.path), c.posix) << c.path;
#endif
    }
}

TEST(ProcessRunner, ConcurrentRunsKeepTheirOwnOutput) {
    // A pipe end leaking into another run's child would hold that run open until the other child ends. The
    // first child ends only once every other run has returned, so a leak into it holds both until its time
    // limit kills it, and the first run then fails.
    test::TempDir dir;
    const std::string go = (dir.path() / "go").string();
    std::vector<std::string> outs(8);
    auto run = [&](int i) {
        ToolCommand c = fake({"text", "run " + std::to_string(i)});
        if (i == 0) c.args.insert(c.args.end(), {"await", go});
        else c.args.insert(c.args.end(), {"sleep", "10"});
        c.time_limit = 60s;
        auto r = default_process_runner().run(c);
        outs[static_cast<std::size_t>(i)] = r ? r->out : "failed: " + r.error().message;
    };
    std::thread first(run, 0);
    std::vector<std::thread> others;
    for (int i = 1; i < 8; ++i) others.emplace_back(run, i);
    for (auto& t : others) t.join();
    { std::ofstream(go) << "go"; }
    first.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(outs[static_cast<std::size_t>(i)], "run " + std::to_string(i));
}

TEST(FakeProcessRunner, RecordsCallsAndAnswersAsScripted) {
    FakeProcessRunner runner;
    runner.respond = [](const ToolCommand& c) -> std::expected<ToolOutput, ToolError> {
        if (c.args.empty()) return std::unexpected(ToolError{ToolFailure::TimedOut, {}});
        return ToolOutput{c.args[0], "", 4};
    };
    auto r = runner.run(fake({"first"}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, "first");
    EXPECT_EQ(r->exit_code, 4);
    EXPECT_FALSE(runner.run(fake({})).has_value());
    ASSERT_EQ(runner.calls().size(), 2u);
    EXPECT_EQ(runner.calls()[0].program, VORN_FAKE_TOOL);
}

}  // namespace
}  // namespace vorn::os
