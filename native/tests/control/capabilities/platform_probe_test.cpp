// The system probe: its tool allow-list, the runs it makes through the shared runner (a scripted runner and,
// off Windows, the fake tool standing in for the fixed paths), folder looks, the environment and the battery.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/capabilities/platform_probe.h"
#include "control/cleanup/cleanup_fixture.h"
#include "temp_dir.h"

namespace vorn {
namespace {

using Args = std::vector<std::string>;

// The list matches the full path and the full argument shape. An allowed program with one extra,
// missing or altered argument is refused.
TEST(ProbeAllowList, AdmitsOnlyTheShapesTheProbesUse) {
    struct Case {
        const char* program;
        Args args;
        bool allowed;
    };
    // The near misses sit beside the shapes they resemble: 12a fails because a pid must be all
    // digits, "pid" without the equals sign fails, and gui/ fails for lack of a user id. The test
    // tool takes only -d or -w with an absolute path. A bare pmset is refused, so PATH never
    // decides which program runs, and PMSET shows that the path is compared with case.
    const Case cases[] = {
        {"/bin/ps", {"-p", "123", "-o", "pid="}, true},
        {"/bin/ps", {"-p", "12a", "-o", "pid="}, false},
        {"/bin/ps", {"-p", "", "-o", "pid="}, false},  // an empty pid lists nothing useful
        {"/bin/ps", {"-p", "123", "-o", "pid"}, false},
        {"/bin/ps", {"-p", "123", "-o", "pid=", "-x"}, false},
        {"/bin/kill", {"-l"}, true},
        {"/bin/kill", {"-9", "1"}, false},
        {"/bin/test", {"-d", "/Users/ann/.Trash"}, true},
        {"/bin/test", {"-w", "relative/path"}, false},
        {"/bin/test", {"-x", "/bin/sh"}, false},
        {"/bin/test", {"-d"}, false},
        {"/usr/bin/id", {"-u"}, true},
        {"/usr/bin/id", {}, false},
        {"/bin/launchctl", {"print-disabled", "gui/501"}, true},
        {"/bin/launchctl", {"print-disabled", "system"}, false},
        {"/bin/launchctl", {"print-disabled", "gui/"}, false},
        {"/bin/launchctl", {"print", "gui/501"}, false},
        {"/bin/launchctl", {"print-disabled", "gui/501", "x"}, false},
        {"/usr/bin/pmset", {"-g"}, true},
        {"/usr/bin/pmset", {"-g", "batt"}, true},
        {"/usr/bin/pmset", {"-g", "therm"}, true},
        {"/usr/bin/pmset", {"-g", "ps"}, false},
        {"/usr/bin/pmset", {"-G"}, false},
        {"pmset", {"-g"}, false},
        {"/usr/bin/PMSET", {"-g"}, false},
    };
    for (const Case& c : cases) {
        std::string line = c.program;
        for (const auto& a : c.args) line += " " + a;
        EXPECT_EQ(probe_command_allowed(c.program, c.args), c.allowed) << line;
    }
}

TEST(ProbeRunner, RefusesWithoutStartingAndLimitsWhatItStarts) {
    os::FakeProcessRunner processes;
    ProbeCommandRunner runner(processes);
    // The message is the program, a space, then the arguments, so an empty argument list leaves
    // the trailing space.
    EXPECT_EQ(runner.run("/usr/bin/id", {}).error(), "not allow-listed: /usr/bin/id ");
    EXPECT_EQ(runner.run("/bin/ps", {"-p", "1x", "-o", "pid="}).error(), "not allow-listed: /bin/ps -p 1x -o pid=");
    // The check comes before the shared runner is touched, so neither refused command reaches it.
    EXPECT_TRUE(processes.calls().empty());

    processes.respond = [](const os::ToolCommand&) { return os::ToolOutput{"501\n", "", 1}; };
    auto done = runner.run("/usr/bin/id", {"-u"});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->code, 1);  // a non-zero exit is an answer, not a failure
    const os::ToolCommand sent = processes.calls().at(0);
    EXPECT_EQ(sent.program, "/usr/bin/id");
    EXPECT_EQ(sent.args, Args{"-u"});
    EXPECT_EQ(sent.time_limit, kProbeTimeLimit);
    // One byte more than the limit is requested so that overflow can be seen. With a cap of
    // exactly 1048576, output that just fits and output that was cut off would look the same.
    EXPECT_EQ(sent.stdout_cap, kProbeOutputCap + 1);
    EXPECT_EQ(sent.stderr_cap, kProbeOutputCap + 1);

    // 1048577 bytes, one past the limit: the run is turned into an error even though the exit code
    // is 0, so cut-off output is never parsed.
    processes.respond = [](const os::ToolCommand&) { return os::ToolOutput{std::string(kProbeOutputCap + 1, 'x'), "", 0}; };
    EXPECT_EQ(runner.run("/bin/kill", {"-l"}).error(), "/bin/kill printed more than 1048576 bytes");
    processes.respond = [](const os::ToolCommand&) -> std::expected<os::ToolOutput, os::ToolError> {
        // A timeout has its own fixed wording, since the error carries no text here. A tool that
        // did not start has its system message appended after the program path.
        return std::unexpected(os::ToolError{os::ToolFailure::TimedOut, ""});
    };
    EXPECT_EQ(runner.run("/bin/kill", {"-l"}).error(), "/bin/kill did not finish in time");
    processes.respond = [](const os::ToolCommand&) -> std::expected<os::ToolOutput, os::ToolError> {
        return std::unexpected(os::ToolError{os::ToolFailure::NotStarted, "No such file or directory"});
    };
    EXPECT_EQ(runner.run("/bin/kill", {"-l"}).error(), "/bin/kill: No such file or directory");
}

#if !defined(_WIN32)
TEST(ProbeRunner, FixedPathsReachTheFakeToolOnlyThroughTheMap) {
    vorn::test::TempDir temp;
    const auto listing = temp.path() / "pmset.txt";
    // The lone 0xFF byte is not valid UTF-8. It must come back as the replacement character, bytes
    // EF BF BD, because this text can end up in a JSON answer.
    std::ofstream(listing) << "Currently in use:\n lowpowermode         1\n\xff\n";
    // The map replaces both the program and its arguments. The allow-list is applied to the
    // command that was asked for, since the fake tool's own arguments would not pass it.
    ProbeCommandRunner runner(os::default_process_runner(),
                              {{"/usr/bin/pmset", {VORN_FAKE_TOOL, {"file", listing.string(), "exit", "3"}}}});
    auto done = runner.run("/usr/bin/pmset", {"-g"});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out, "Currently in use:\n lowpowermode         1\n\xEF\xBF\xBD\n");
    EXPECT_EQ(done->code, 3);
    // What the map does not name runs from its fixed path, which this machine does not have.
    auto absent = runner.run("/bin/launchctl", {"print-disabled", "gui/501"});
    if (!std::filesystem::exists("/bin/launchctl")) {
        ASSERT_FALSE(absent);
        // rfind with position 0 is a prefix test. Only the start is compared because the system's
        // reason text varies.
        EXPECT_EQ(absent.error().rfind("/bin/launchctl: ", 0), 0u) << absent.error();
    }
}
#endif

TEST(SystemProbe, FoldersEnvironmentAndHome) {
    vorn::test::TempDir temp;
    const std::string dir = temp.path().string();
    const std::string file = (temp.path() / "f").string();
    // The temporary stream closes at the end of this statement, so the file is on disk before it
    // is looked at.
    std::ofstream(file) << "x";
    // The runner and the battery reader are declared before the probe that uses them, so they are
    // destroyed after it.
    ProbeCommandRunner runner;
    os::FakeBatteryReader battery({});
    SystemPlatformProbe probe(runner, battery);
    EXPECT_EQ(probe.probe_list_dir(dir).kind, DirStatus::Kind::Listable);
    EXPECT_EQ(probe.probe_list_dir(file).kind, DirStatus::Kind::NotADirectory);
    EXPECT_EQ(probe.probe_list_dir((temp.path() / "none").string()).kind, DirStatus::Kind::Missing);
    EXPECT_EQ(probe.probe_os_name(), "windows");
    EXPECT_EQ(probe.probe_current_pid(), os::current_process_id());

    {
        // Each home value lives in its own block, so one guard ends before the next begins. A
        // relative home is refused because the folder paths built from it would depend on the
        // working directory.
        cleanup::test::HomeEnv env(std::string("relative/home"));
        EXPECT_EQ(probe.probe_home_dir(), std::nullopt);
    }
    {
        cleanup::test::HomeEnv env(std::string(""));
        EXPECT_EQ(probe.probe_env_var("HOME"), std::nullopt);
        EXPECT_EQ(probe.probe_home_dir(), std::nullopt);
    }
    {
        cleanup::test::HomeEnv env(dir);
        EXPECT_EQ(probe.probe_home_dir(), dir);
    }
}

TEST(SystemProbe, DirStatusTexts) {
    // No status stays no text. This is the case behind the null launchAgentsDir when there is no
    // home directory.
    EXPECT_EQ(dir_status_text(std::nullopt), std::nullopt);
    EXPECT_EQ(dir_status_text(DirStatus{DirStatus::Kind::Refused, "Permission denied"}),
              "listing refused (Permission denied)");
    EXPECT_EQ(dir_status_text(DirStatus{DirStatus::Kind::NotADirectory, {}}), "not a directory");
    EXPECT_EQ(dir_status_text(DirStatus{DirStatus::Kind::Missing, {}}), "missing");
    EXPECT_EQ(dir_status_text(DirStatus{DirStatus::Kind::Listable, {}}), "listable");
}

TEST(SystemProbe, FirstBatteryCharge) {
    using Entry = std::expected<os::BatteryInfo, std::string>;
    // Builds a new reader for each answer, so no case depends on an earlier one. The outer
    // expected is the failure of the whole query, the inner one that of a single battery.
    auto reading = [](std::expected<std::vector<Entry>, std::string> answer) {
        os::FakeBatteryReader reader(std::move(answer));
        return first_battery_reading(reader);
    };
    os::BatteryInfo b;
    b.energy_full = 1000;
    // 426 of 1000 is 42.6 percent, which rounds to 43.
    b.energy_now = 426;
    EXPECT_EQ(reading(std::vector<Entry>{b}).percent, 43);
    // 1200 of 1000 would be 120 percent and is capped at 100. The failed second entry does not
    // matter once the first has given a charge.
    b.energy_now = 1200;
    EXPECT_EQ(reading(std::vector<Entry>{b, std::unexpected(std::string("x"))}).percent, 100);
    b.energy_now = 425;
    EXPECT_EQ(reading(std::vector<Entry>{b}).percent, 43);  // 42.5 rounds away from zero
    // A full capacity of zero allows no division, so the battery counts as present with its
    // percentage unknown.
    b.energy_full = 0;
    const BatteryCharge unknown = reading(std::vector<Entry>{b});
    EXPECT_EQ(unknown.kind, BatteryCharge::Kind::Charge);
    EXPECT_EQ(unknown.percent, std::nullopt);
    // An empty list means no battery, while a list holding only a failed entry is a failure that
    // keeps its text.
    EXPECT_EQ(reading(std::vector<Entry>{}).kind, BatteryCharge::Kind::NoBattery);
    const BatteryCharge failed = reading(std::vector<Entry>{std::unexpected(std::string("read failed"))});
    EXPECT_EQ(failed.kind, BatteryCharge::Kind::Failed);
    EXPECT_EQ(failed.error, "read failed");
    EXPECT_EQ(reading(std::unexpected(std::string("no manager"))).error, "no manager");
}

}  // namespace
}  // namespace vorn
