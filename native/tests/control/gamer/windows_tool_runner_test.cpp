// The allow-list of the Windows tool runner and how a run's failures become error texts.
#include <gtest/gtest.h>

#include "control/gamer/windows_tool_runner.h"
#include "power_sim.h"
#include "temp_dir.h"

namespace vorn {
namespace {

using Args = std::vector<std::string>;
// Upper case on purpose: a plan's GUID is accepted in either case, while the subgroup and setting
// GUIDs below must match their lower-case spelling exactly.
const std::string kPlan = "381B4222-F694-41F0-9685-FF5BB260DF2E";
const std::string kSub = "54533251-82be-4824-96c1-47b60b740d00";
const std::string kBoost = "be337238-0d82-4146-a960-4f3749d470c7";
const std::string kMax = "bc5038f7-23e0-4960-96da-33abaf5935ec";
const std::string kCool = "94d3a615-a899-4ac5-ae2b-e4d8f634367f";
const std::string kKey = "HKCU\\Software\\Microsoft\\GameBar";

TEST(GamerToolAllowList, ExactShapesOnly) {
    const std::string pc(kPowercfgPath), reg(kRegPath), tp(kTypeperfPath);
    // A value is one to three digits and then checked against its setting's range. "007" passes as
    // 7, "0100" has a digit too many although it means 100, and "+5" fails on its sign. The upper
    // bound depends on the setting: 100 for kMax and 6 for kBoost, while kCool already refuses 2.
    // Tool paths are compared exactly, including case and the direction of the slashes.
    struct Case {
        std::string tool;
        Args args;
        bool allowed;
    } cases[] = {
        {pc, {"/list"}, true},
        {pc, {"/LIST"}, false},
        {pc, {"/list", "x"}, false},
        {pc, {"/getactivescheme"}, true},
        {pc, {"/getactivescheme", "x"}, false},
        {pc, {"/setactive", kPlan}, true},
        {pc, {"/setactive", kPlan + " "}, false},
        {pc, {"/delete", kPlan}, true},
        {pc, {"/duplicatescheme", kPlan}, true},
        {pc, {"/query", kPlan, kSub, kBoost}, true},
        {pc, {"/query", kPlan, "54533251-82BE-4824-96C1-47B60B740D00", kBoost}, false},
        {pc, {"/query", kPlan, kSub, "BE337238-0D82-4146-A960-4F3749D470C7"}, false},
        {pc, {"/query", kPlan, kSub, kPlan}, false},
        {pc, {"/setacvalueindex", kPlan, kSub, kMax, "007"}, true},
        {pc, {"/setacvalueindex", kPlan, kSub, kMax, "100"}, true},
        {pc, {"/setacvalueindex", kPlan, kSub, kMax, "0100"}, false},
        {pc, {"/setacvalueindex", kPlan, kSub, kMax, "101"}, false},
        {pc, {"/setacvalueindex", kPlan, kSub, kMax, "+5"}, false},
        {pc, {"/setacvalueindex", kPlan, kSub, kBoost, "6"}, true},
        {pc, {"/setacvalueindex", kPlan, kSub, kBoost, "7"}, false},
        {pc, {"/setacvalueindex", kPlan, kSub, kCool, "2"}, false},
        {pc, {"/setacvalueindex", kPlan, kSub, kCool, ""}, false},
        {pc, {}, false},
        // The registry tool: the three calls Game Mode makes, nothing else.
        {reg, {"query", kKey, "/v", "AutoGameModeEnabled"}, true},
        {reg, {"add", kKey, "/v", "AutoGameModeEnabled", "/t", "REG_DWORD", "/d", "1", "/f"}, true},
        {reg, {"add", kKey, "/v", "AutoGameModeEnabled", "/t", "REG_DWORD", "/d", "0", "/f"}, true},
        {reg, {"add", kKey, "/v", "AutoGameModeEnabled", "/t", "REG_DWORD", "/d", "2", "/f"}, false},
        {reg, {"add", kKey, "/v", "AutoGameModeEnabled", "/t", "REG_SZ", "/d", "1", "/f"}, false},
        {reg, {"add", "HKLM\\Software\\Microsoft\\GameBar", "/v", "AutoGameModeEnabled", "/t", "REG_DWORD", "/d", "1", "/f"},
         false},
        {reg, {"delete", kKey, "/v", "AutoGameModeEnabled", "/f"}, true},
        {reg, {"delete", kKey, "/f"}, false},
        {reg, {"delete", kKey, "/va", "/f"}, false},
        {reg, {"query", kKey}, false},
        {reg, {"QUERY", kKey, "/v", "AutoGameModeEnabled"}, false},
        {reg, {"query", kKey, "/v", "AutoGameModeEnabled", "/s"}, false},
        {reg, {}, false},
        {tp, {"\\Thermal Zone Information(*)\\Temperature", "-sc", "1"}, true},
        {tp, {"\\Processor Information(_Total)\\% of Maximum Frequency", "-sc", "1"}, true},
        {tp, {"\\Thermal Zone Information(*)\\Temperature", "-sc", "2"}, false},
        {tp, {"\\Thermal Zone Information(*)\\Temperature", "-sc"}, false},
        {tp, {"\\Memory\\Available Bytes", "-sc", "1"}, false},
        {"c:\\windows\\system32\\powercfg.exe", {"/list"}, false},
        {"C:/Windows/System32/powercfg.exe", {"/list"}, false},
        {"C:\\Windows\\System32\\cmd.exe", {"/c", "dir"}, false},
    };
    for (const auto& c : cases) {
        // Brackets around each argument make an empty one or a trailing space visible when a case
        // fails.
        std::string shown = c.tool;
        for (const auto& a : c.args) shown += " [" + a + "]";
        EXPECT_EQ(gamer_tool_call_allowed(c.tool, c.args), c.allowed) << shown;
    }
}

TEST(GamerToolRunner, RefusedCallsStartNothing) {
    os::FakeProcessRunner fake;
    SystemWindowsToolRunner runner(fake);
    // The tool itself is allowed, but its arguments are not. The empty call list below shows that
    // the check comes before the process runner is reached.
    auto r = runner.run(kRegPath, {"query", "HKLM\\SAM"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "operation is not on the allow-list");
    EXPECT_TRUE(fake.calls().empty());
}

TEST(GamerToolRunner, CommandShapeAndFailureTexts) {
    os::FakeProcessRunner fake;
    // Mapped to their own spelling, which only the fake process runner accepts.
    SystemWindowsToolRunner runner(fake, [](std::string_view tool) { return ToolLocation{std::string(tool), {}}; });
    // Exit code 1 together with text on both streams shows that the runner passes a finished run
    // through without judging it.
    fake.respond = [](const os::ToolCommand&) { return os::ToolOutput{"out", "err", 1}; };
    auto ok = runner.run(kPowercfgPath, {"/list"});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->code, 1);  // a non-zero exit is the caller's to judge
    EXPECT_EQ(ok->out, "out");
    auto call = fake.calls().at(0);
    EXPECT_EQ(call.program, std::string(kPowercfgPath));
    EXPECT_EQ(call.args, Args{"/list"});
    EXPECT_EQ(call.time_limit, kToolTimeLimit);
    EXPECT_EQ(call.stdout_cap, 65536u);
    EXPECT_TRUE(call.capture_stderr);
    // Only an upper bound is checked here, so the exact cap may change below it.
    EXPECT_LE(call.stderr_cap, 4096u);

    // The failure kind picks the sentence, and the system's own text is appended except for a
    // timeout, which names only the tool. The name shown is the Windows path that was asked for.
    struct Case {
        os::ToolFailure kind;
        std::string text;
    } cases[] = {
        {os::ToolFailure::NotStarted, "cannot start C:\\Windows\\System32\\powercfg.exe: No such file"},
        {os::ToolFailure::WaitFailed, "wait failed: No such file"},
        {os::ToolFailure::TimedOut, "C:\\Windows\\System32\\powercfg.exe did not finish in time"},
    };
    for (const auto& c : cases) {
        fake.respond = [&](const os::ToolCommand&) {
            return std::expected<os::ToolOutput, os::ToolError>(
                std::unexpected(os::ToolError{c.kind, c.kind == os::ToolFailure::TimedOut ? "" : "No such file"}));
        };
        auto r = runner.run(kPowercfgPath, {"/list"});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
    }
}

TEST(GamerToolRunner, RealRunsOfTheSimulatorAndItsLimits) {
    // Each call starts the simulator as a program, so output, exit code and time limit pass
    // through the real process runner.
    test::PowerSim sim(test::ToolStarts::Real);
    auto listing = sim.runner().run(kPowercfgPath, {"/list"});
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(listing->code, 0);
    // The star marks the active plan, which is Balanced on the default machine.
    EXPECT_NE(listing->out.find("(Balanced) *"), std::string::npos);

    // Standard error is captured (bounded): it is how a missing value differs from a refused query.
    auto query = sim.runner().run(kRegPath, {"query", kKey, "/v", "AutoGameModeEnabled"});
    ASSERT_TRUE(query);
    EXPECT_EQ(query->code, 1);
    EXPECT_NE(query->err.find("unable to find"), std::string::npos);

    // This replaces the runner, so runner() is called again afterwards; a reference kept from
    // before would dangle. The fault is written to the state file, where the started program reads
    // it.
    sim.use_time_limit(std::chrono::milliseconds(1000));
    sim.add_fault({{"arg", "/list"}, {"mode", "hang"}});
    auto start = std::chrono::steady_clock::now();
    auto hung = sim.runner().run(kPowercfgPath, {"/list"});
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "C:\\Windows\\System32\\powercfg.exe did not finish in time");
    // The stand-in hangs for 30 s: the kill at the limit comes well before that, however loaded the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The game-mode tests make the stand-in's calls in their own process. Every call shape the game-mode
// operations use, made both ways on two like machines: a real start (a real command line, real pipes, a plan
// name in the console's code page) gives the same output, exit code and machine as the call made in process.
TEST(GamerToolRunner, EveryCallShapeGivesTheSameStartedOrInProcess) {
    // The second machine uses the default, calls made in this process. Each has its own folder and
    // state file, so the two cannot influence each other.
    test::PowerSim real(test::ToolStarts::Real), local;
    for (test::PowerSim* sim : {&real, &local})
        sim->change([](nlohmann::json& m) {
            // Both machines get identical changes before the first call; otherwise every
            // comparison below would differ from the start.
            m["oem"] = true;
            // The name is UTF-8 and not plain ASCII, so it exercises the code page conversion. The
            // literal is split because the "c" after \xa9 is a hex digit and would be read as part
            // of the escape.
            m["plans"][2]["name"] = "\xc3\xa9" "conomie d'\xc3\xa9" "nergie";
            m["faults"] = {{{"arg", "/setactive"}, {"mode", "fail"}}};
        });
    // The second id is written out in advance: /delete stands in the same fixed table as the
    // /duplicatescheme before it and cannot use that call's output.
    const std::string high = test::kHigh, made = "00000001-1111-4222-8333-444455556666";
    const Args mode_query = {"query", kKey, "/v", "AutoGameModeEnabled"};
    // The order matters, as each call works on the state left by the earlier ones: kBoost is
    // queried after it was set, and Game Mode is queried before and after its value is added, then
    // deleted.
    const std::pair<std::string_view, Args> calls[] = {
        {kPowercfgPath, {"/list"}},
        {kPowercfgPath, {"/getactivescheme"}},
        {kPowercfgPath, {"/query", high, kSub, kCool}},
        {kPowercfgPath, {"/query", high, kSub, kMax}},
        {kPowercfgPath, {"/setacvalueindex", high, kSub, kBoost, "3"}},
        {kPowercfgPath, {"/query", high, kSub, kBoost}},
        {kPowercfgPath, {"/setactive", high}},  // fails once: exit code and standard error
        {kPowercfgPath, {"/setactive", high}},
        {kPowercfgPath, {"/duplicatescheme", test::kTemplate}},
        {kPowercfgPath, {"/delete", made}},
        {kRegPath, mode_query},  // no value yet: standard error
        {kRegPath, {"add", kKey, "/v", "AutoGameModeEnabled", "/t", "REG_DWORD", "/d", "1", "/f"}},
        {kRegPath, mode_query},
        {kRegPath, {"delete", kKey, "/v", "AutoGameModeEnabled", "/f"}},
        {kTypeperfPath, {std::string(kThermalCounter), "-sc", "1"}},
        {kTypeperfPath, {std::string(kFrequencyCounter), "-sc", "1"}},
    };
    for (const auto& [tool, args] : calls) {
        std::string shown(tool);
        for (const auto& a : args) shown += " " + a;
        auto r = real.runner().run(tool, args);
        auto l = local.runner().run(tool, args);
        ASSERT_TRUE(r && l) << shown;
        EXPECT_EQ(r->out, l->out) << shown;
        EXPECT_EQ(r->err, l->err) << shown;
        EXPECT_EQ(r->code, l->code) << shown;
        // The machines are compared after each call, not only at the end, so a difference is
        // reported at the call that caused it.
        EXPECT_EQ(real.machine(), local.machine()) << shown;
    }
    EXPECT_EQ(real.get()["log"], local.get()["log"]);
    // One for each row of the table, the failing /setactive included: a repeated or skipped start
    // would change the number. The changes made through change() are not counted.
    EXPECT_EQ(real.calls(), 16);
}

TEST(GamerToolRunner, WithoutAMapNoToolIsFoundAndNothingIsTakenFromTheWorkingFolder) {
#if defined(_WIN32)
    // There the fixed path names a real tool, so a missing tool cannot be shown.
    GTEST_SKIP() << "the Windows system folder has its own tools";
#else
    // A stand-in planted in the working folder under the tool's own Windows spelling.
    test::TempDir dir;
    // Outside Windows the colon and backslashes are ordinary characters, so the whole tool path is
    // one file name in this folder. Started from here by that name, the planted program would be
    // found.
    std::filesystem::copy_file(VORN_FAKE_TOOL, dir.path() / std::string(kPowercfgPath));
    test::WorkingFolder here(dir.path());
    const std::string not_available = "cannot start C:\\Windows\\System32\\powercfg.exe: " + std::string(kToolNotAvailable);

    // The call passes the allow-list, so the refusal comes from finding no location for the tool
    // and not from its arguments.
    auto r = default_windows_tool_runner().run(kPowercfgPath, {"/list"});
    ASSERT_FALSE(r) << "ran: " << r->out;
    EXPECT_EQ(r.error(), not_available);

    // A map that names a relative program, or none, starts nothing either; one that names the stand-in by
    // its absolute path runs it.
    struct Case {
        // What the map returns decides: only the absolute path runs. The first two name the same
        // planted file relative to the working folder and must fail although it exists there.
        std::string program;
        bool runs;
    } cases[] = {
        {std::string(kPowercfgPath), false},
        {"./" + std::string(kPowercfgPath), false},
        {"", false},
        {(dir.path() / std::string(kPowercfgPath)).string(), true},
    };
    for (const auto& c : cases) {
        // The allow-list judges the tool and arguments that were asked for; the map only chooses
        // which program is started for them.
        SystemWindowsToolRunner mapped(os::default_process_runner(), [&](std::string_view) {
            // The map's arguments go in front of the call's own, so the program gets "text ran
            // args /list", and its output shows that "/list" arrived.
            return ToolLocation{c.program, {"text", "ran", "args"}};
        });
        auto run = mapped.run(kPowercfgPath, {"/list"});
        // An assertion and not an expectation, because the lines below read either the output or
        // the error, and each exists in one outcome only.
        ASSERT_EQ(run.has_value(), c.runs) << c.program;
        if (c.runs) EXPECT_EQ(run->out, "ran5:/list\n");
        else if (c.program.empty()) EXPECT_EQ(run.error(), not_available);
        else EXPECT_NE(run.error().find(os::kRelativeProgramText), std::string::npos) << run.error();
    }
#endif
}

}  // namespace
}  // namespace vorn
