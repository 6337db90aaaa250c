// The thermal lab on the platform where it runs: pmset's outputs, the one-run guard, the sampling window on a
// scripted clock, the load generator and the report's sentences.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "control/gamer/thermal.h"
#include "control/gamer/thermal_report.h"
#include "control/mod.h"

namespace vorn {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// pmset answers by a function of how many therm and batt calls came before.
struct ScriptedPmset : ToolRunner {
    // The argument is the number of therm calls already made, so a test can script a change at a
    // given reading. This default reads as nominal: a note, a limit of 100 and exit code 0.
    std::function<std::expected<CommandOutput, std::string>(int)> therm = [](int) {
        return CommandOutput{"Note: No thermal warning level has been recorded\nCPU_Speed_Limit = 100\n", "", 0};
    };
    // By default the machine is on AC power with a charged battery, which passes the check made
    // before a load run.
    std::function<std::expected<CommandOutput, std::string>(int)> batt = [](int) {
        return CommandOutput{"Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t85%; charged; 0:00 remaining\n",
                             "", 0};
    };
    int therm_calls = 0, batt_calls = 0;
    // The path is ignored and the query is told by the word after "-g"; anything but "therm"
    // counts as batt. The counters go up after use, so the first call of each kind gets 0.
    std::expected<CommandOutput, std::string> run(std::string_view, const std::vector<std::string>& args) override {
        if (args.at(1) == "therm") return therm(therm_calls++);
        return batt(batt_calls++);
    }
};

// Virtual time: sleeping moves the clock; a hook may act at a given time.
struct VirtualClock : ProbeClock {
    // Only sleep() and hooks move this time, so a 30 s window costs a test almost no real time.
    std::chrono::nanoseconds t{0};
    std::function<void(std::chrono::nanoseconds)> on_sleep;
    std::chrono::nanoseconds elapsed() override { return t; }
    // The time moves before the hook runs, so the hook is given the moment the sleep ends. It may
    // then push t further, or block to hold the run at that point.
    void sleep(std::chrono::nanoseconds d) override {
        t += d;
        if (on_sleep) on_sleep(t);
    }
};

// Every sample gives the same value, so an average over a run is that value too: 50.0 unless a
// test changes it.
struct FixedSampler : CpuSampler {
    std::optional<double> value = 50.0;
    void prime() override {}
    std::optional<double> sample() override { return value; }
};

// Starts no threads. It notes how many workers were asked for, and its run reports that all of
// them completed, with none panicked and none still alive.
struct CountingLoad : LoadGenerator {
    std::uint64_t asked = 0;
    std::uint64_t* record = nullptr;  // outlives the probe
    bool fail = false;
    struct Run : LoadRun {
        std::uint64_t n;
        explicit Run(std::uint64_t w) : n(w) {}
        LoadSummary stop() override { return {n, n, 0, 0, 10}; }
    };
    std::expected<std::unique_ptr<LoadRun>, std::string> start(std::uint64_t workers, std::chrono::nanoseconds) override {
        asked = workers;
        if (record) *record = workers;
        if (fail) return std::unexpected(std::string("could not start worker thread 0: no resources"));
        return std::unique_ptr<LoadRun>(std::make_unique<Run>(workers));
    }
};

// The probe owns the clock, sampler and load; the raw pointers here only look into the probe made
// last. Use them only while that probe is held. What a test reads after a whole request, such as
// load_asked, is therefore stored in this object.
struct FakeThermalSystem : ThermalSystem {
    ScriptedPmset pmset;
    VirtualClock* clock = nullptr;
    FixedSampler* sampler = nullptr;
    CountingLoad* load = nullptr;
    std::uint64_t cores = 8;
    // Stays 0 when no load was started, which is how a test tells observation from a stress run.
    std::uint64_t load_asked = 0;
    // Runs inside make_probe on the new clock. A request makes its own probe, so this is the place
    // to install a sleep hook before its window begins.
    std::function<void(VirtualClock&)> setup;
    ToolRunner& runner() override { return pmset; }
    Probe make_probe() override {
        auto c = std::make_unique<VirtualClock>();
        auto s = std::make_unique<FixedSampler>();
        auto l = std::make_unique<CountingLoad>();
        clock = c.get();
        sampler = s.get();
        load = l.get();
        l->record = &load_asked;
        if (setup) setup(*c);
        return {std::move(c), std::move(s), std::move(l), cores};
    }
    std::uint64_t now_secs() override { return 1'800'000'000; }
};

// Passes "macos" explicitly, so the replies do not depend on the system the tests run on.
json ask(FakeThermalSystem& sys, std::string_view action, json request = json::object()) {
    return json::parse(thermal_request("macos", action, request, sys));
}

TEST(ThermalParse, ThermAndBattOutputs) {
    // Mixes the line kinds in one output: notes, an error, keys with tabs around them, and warning
    // lines with and without a number. "CPU Power notify" matches none of them and must add
    // nothing.
    ThermStatus s = parse_pmset_therm(
        "Note: No thermal warning level has been recorded\n"
        "Note: No performance warning level has been recorded\n"
        "Error: something odd\n"
        "CPU Power notify\n"
        "\tCPU_Scheduler_Limit \t= 100\n"
        "\tCPU_Available_CPUs \t= 8\n"
        "\tCPU_Speed_Limit \t= +80 extra\n"
        "Thermal warning level set to 2.\n"
        "performance warning level: none\n"
        "CPU_Speed_Limit = 75\n");
    EXPECT_EQ(s.notes.size(), 2u);
    EXPECT_EQ(s.errors, (std::vector<std::string>{"something odd"}));
    EXPECT_EQ(s.scheduler_limit, 100u);
    EXPECT_EQ(s.available_cpus, 8u);
    EXPECT_EQ(s.speed_limit, 75u) << "a later line with the same key wins";
    ASSERT_EQ(s.warning_levels.size(), 1u) << "a warning line without digits adds nothing";
    EXPECT_EQ(s.warning_levels[0].level, 2u);
    // A value that is not a number leaves the limit unset. Reading it as 0 would look like the
    // hardest possible throttling.
    EXPECT_EQ(parse_pmset_therm("CPU_Speed_Limit = fast\n").speed_limit, std::nullopt);

    // The id in brackets has digits too; the charge must come from the number before the percent
    // sign, 85 here and not 4587619.
    PowerSource p = parse_power_source(
        "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=4587619)\t85%; discharging; 3:12 remaining present: true\n");
    EXPECT_EQ(p.source, std::string("Battery Power"));
    EXPECT_EQ(p.percent, 85u);
    EXPECT_EQ(p.state, std::string("discharging"));
    EXPECT_TRUE(p.has_battery);
    EXPECT_TRUE(on_battery(p));
    // Damaged output: without the closing quote the source runs to the end of its line, a charge
    // above 100 is dropped instead of clamped, and nothing after the semicolon means no state.
    PowerSource odd = parse_power_source("Now drawing from 'AC Power\n -InternalBattery-0 101%;\n");
    EXPECT_EQ(odd.source, std::string("AC Power"));
    EXPECT_EQ(odd.percent, std::nullopt);
    EXPECT_EQ(odd.state, std::nullopt);
    EXPECT_FALSE(on_battery(odd));
}

TEST(ThermalRunner, PmsetAllowListAndTimeLimit) {
    os::FakeProcessRunner fake;
    PmsetRunner runner(fake);
    // One extra argument is enough for a refusal, and so is the right call under another path, as
    // the next check shows. The call list stays empty because the refusal comes before any process
    // start.
    auto refused = runner.run("/usr/bin/pmset", {"-g", "therm", "x"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not allow-listed: /usr/bin/pmset -g therm x");
    EXPECT_EQ(runner.run("/bin/pmset", {"-g", "batt"}).error(), "not allow-listed: /bin/pmset -g batt");
    EXPECT_TRUE(fake.calls().empty());
    // A non-zero exit is still a result: code 3 reaches the caller, while a run that did not
    // finish becomes an error text.
    fake.respond = [](const os::ToolCommand&) { return os::ToolOutput{"a", "b", 3}; };
    auto ok = runner.run("/usr/bin/pmset", {"-g", "batt"});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->code, 3);
    EXPECT_EQ(fake.calls().at(0).time_limit, kPmsetTimeLimit) << "a hung pmset never holds the run for good";
    fake.respond = [](const os::ToolCommand&) {
        return std::expected<os::ToolOutput, os::ToolError>(std::unexpected(os::ToolError{os::ToolFailure::TimedOut, ""}));
    };
    EXPECT_EQ(runner.run("/usr/bin/pmset", {"-g", "batt"}).error(), "/usr/bin/pmset did not finish in time");
}

TEST(ThermalOps, DispatchArgumentsAndStatus) {
    FakeThermalSystem sys;
    EXPECT_EQ(thermal_request("windows", "status", json::object(), sys),
              control_error_envelope("unsupported", "thermal readings use macOS pmset; this operating system is not supported"));
    // The operation's name is judged before the platform, so an unknown name gives unknown_op even
    // where thermal readings are unsupported.
    EXPECT_EQ(thermal_request("windows", "bogus", json::object(), sys),
              control_error_envelope("unknown_op", "unknown operation: thermal.bogus"));
    // The two operations have different ranges, 1 to 60 and 10 to 120. A number written as 200.0
    // counts as whole and fails only on its range, 5.5 fails for not being whole, and the string
    // "5" gets the message about its type.
    struct Case {
        const char* action;
        json request;
        std::string message;
    } cases[] = {
        {"sample", {{"durationSec", 0}}, "\"durationSec\" must be a whole number from 1 to 60 (got 0)"},
        {"sample", {{"durationSec", 61}}, "\"durationSec\" must be a whole number from 1 to 60 (got 61)"},
        {"sample", {{"durationSec", 5.5}}, "\"durationSec\" must be a whole number from 1 to 60 (got 5.5)"},
        {"sample", {{"durationSec", "5"}}, "\"durationSec\" must be a number"},
        {"run_envelope", {{"durationSec", 200.0}}, "\"durationSec\" must be a whole number from 10 to 120 (got 200)"},
        {"run_envelope", {{"loadFraction", 0.05}}, "\"loadFraction\" must be from 0.1 to 1.0 (got 0.05)"},
    };
    for (const auto& c : cases) {
        json r = ask(sys, c.action, c.request);
        EXPECT_EQ(r["error"]["code"], "bad_request") << c.request.dump();
        EXPECT_EQ(r["error"]["message"], c.message) << c.request.dump();
    }

    json status = ask(sys, "status");
    EXPECT_EQ(status["status"], "nominal");
    EXPECT_EQ(status["available"], true);
    EXPECT_EQ(status["speedLimit"], 100);
    EXPECT_EQ(status["powerSource"], "AC Power");
    EXPECT_EQ(status["batteryPercent"], 85);
    EXPECT_EQ(status["percent"], 85);
    EXPECT_EQ(status["batteryStatus"], "charged");
    EXPECT_EQ(status["at"], 1'800'000'000);
    EXPECT_EQ(status["source"], (json{"/usr/bin/pmset -g therm", "/usr/bin/pmset -g batt"}));

    // pmset can exit with 0 and still give no reading: an output with only an error line makes the
    // status unreadable, and its text is quoted in the limitation.
    sys.pmset.therm = [](int) { return CommandOutput{"Error: no service\n", "", 0}; };
    sys.pmset.batt = [](int) { return std::expected<CommandOutput, std::string>(std::unexpected(std::string("gone"))); };
    status = ask(sys, "status");
    EXPECT_EQ(status["status"], "unreadable");
    // Null and not false: when the power query fails, whether there is a battery is unknown.
    EXPECT_EQ(status["hasBattery"], nullptr);
    EXPECT_EQ(status["limitations"][1],
              "macOS did not answer the thermal query (no service); common inside a sandboxed app.");
    EXPECT_EQ(status["limitations"][2], "Power source could not be read: gone");
    EXPECT_EQ(ask(sys, "run_envelope")["error"]["message"],
              "macOS does not answer thermal queries here (no service). A stress run could not observe throttling, so "
              "it was not started.");

    // The limit is strict: 99 is already below 100 and blocks a load run. The warning line at
    // level 0 is not part of the reason given.
    sys.pmset.therm = [](int) { return CommandOutput{"CPU_Speed_Limit = 99\nwarning level 0\n", "", 0}; };
    EXPECT_EQ(classify_therm(parse_pmset_therm("CPU_Speed_Limit = 99\nwarning level 0\n")), ThermalLevel::Limited);
    EXPECT_EQ(ask(sys, "run_envelope")["error"]["message"],
              "this Mac already reports a CPU limit (CPU_Speed_Limit is 99 (below 100)); not adding load on top of it");
}

// The minimum charge is inclusive: 30% on battery passes and 29% does not. A missing charge or an
// unknown power source blocks the run too, since neither shows that it may start.
TEST(ThermalOps, PreCheckOfALoadRunOnBattery) {
    struct Case {
        std::string batt;
        std::string error;  // "": passes
    } cases[] = {
        {"Now drawing from 'Battery Power'\n -InternalBattery-0\t30%; discharging;\n", ""},
        {"Now drawing from 'Battery Power'\n -InternalBattery-0\t29%; discharging;\n",
         "on battery power at 29% (minimum 30%); plug in before a stress run"},
        {"Now drawing from 'Battery Power'\n", "on battery power and the charge level is unknown; plug in before a stress run"},
        {"nothing here\n", "cannot confirm the power source (pmset -g batt gave no 'Now drawing from' line)"},
    };
    for (const auto& c : cases) {
        FakeThermalSystem sys;
        sys.pmset.batt = [&](int) { return CommandOutput{c.batt, "", 0}; };
        // 10 s is the shortest duration this operation takes, so the request itself is valid and
        // the power source alone decides.
        json r = ask(sys, "run_envelope", {{"durationSec", 10}});
        if (c.error.empty()) EXPECT_EQ(r["ok"], true) << r.dump();
        else EXPECT_EQ(r["error"]["message"], c.error);
    }
}

// Without a fraction one core is left free, so 8 cores give 7 threads, but 1 core still gives 1.
// With a fraction, 6 cores at 0.75 make 4.5 and give 5, and 4 cores at 0.1 make 0.4 and give 1, so
// the count never falls to zero.
TEST(ThermalOps, ThreadCounts) {
    struct Case {
        std::uint64_t cores;
        std::optional<double> fraction;
        std::uint64_t threads;
    } cases[] = {{8, std::nullopt, 7}, {1, std::nullopt, 1}, {8, 0.5, 4}, {8, 0.1, 1}, {4, 0.1, 1}, {6, 0.75, 5}, {8, 1.0, 8}};
    for (const auto& c : cases) EXPECT_EQ(load_threads(c.cores, c.fraction), c.threads) << c.cores;
    FakeThermalSystem sys;
    sys.cores = 6;
    json r = ask(sys, "run_envelope", {{"durationSec", 10}, {"loadFraction", 0.75}});
    EXPECT_EQ(sys.load_asked, 5u);
    EXPECT_EQ(r["workers"], 5);
    // The target follows from the threads started, not from the fraction asked for: 5 of 6 cores
    // is 83.3%, although the request said 0.75.
    EXPECT_EQ(r["cpuTargetPct"], 83.3);
}

TEST(ThermalOps, ObservationReportAndItsSentences) {
    FakeThermalSystem sys;
    // No duration is given, so the default of 5 s applies: one baseline and five samples make the
    // six readings below.
    json r = ask(sys, "sample");
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["sampleCount"], 6) << "the baseline and one reading a second";
    EXPECT_EQ(r["stopReason"], "completed");
    EXPECT_EQ(r["throttled"], false);
    EXPECT_EQ(r["summary"], "no throttling observed under this load on this Mac");
    EXPECT_EQ(r["load"], false);
    // Null means no load was requested, while workersStarted is a count and stays a number.
    EXPECT_EQ(r["workers"], nullptr);
    EXPECT_EQ(r["workersStarted"], 0);
    EXPECT_EQ(r["cpuTargetPct"], nullptr);
    EXPECT_EQ(r["cpuUtilisation"], 50.0);
    // The baseline has no CPU figure, and the average of 50.0 above is taken without it.
    EXPECT_EQ(r["samples"][0]["cpuPct"], nullptr);
    ASSERT_EQ(r["limitations"].size(), 4u);
    // rfind with position 0 matches only at the start, so this checks how the sentence begins and
    // leaves its rest open.
    EXPECT_EQ(r["limitations"][2].get<std::string>().rfind("A run of 5 s proves little", 0), 0u);
    EXPECT_EQ(sys.load_asked, 0u) << "observation adds no load";
}

TEST(ThermalWindow, StopReasons) {
    // The baseline uses therm call 0, so scripts see the window's samples from call 1 on. No batt
    // call is made here, so batt call 0 belongs to the window. The parts must stay alive for the
    // whole run, since the probe only refers to them.
    auto window = [](FakeThermalSystem& sys, WindowOptions options, std::atomic<bool>& cancel) {
        auto parts = sys.make_probe();
        ThermalProbe probe{sys.pmset, *parts.clock, *parts.sampler, *parts.load, parts.logical_cores};
        auto base = make_thermal_reading(0, pmset_therm(sys.pmset), std::nullopt);
        auto r = run_thermal_window(probe, options, cancel, base);
        EXPECT_TRUE(r) << r.error();
        return *r;
    };
    std::atomic<bool> cancel{false};
    {
        FakeThermalSystem sys;
        auto r = window(sys, {2500ms, 0, false, false}, cancel);
        // The baseline plus three samples: the half second left over still gets a sample of its
        // own. A duration of zero also takes one, which gives two readings below.
        EXPECT_EQ(r.readings.size(), 4u) << "2.5 s takes 3 samples";
        auto zero = window(sys, {0s, 0, false, false}, cancel);
        EXPECT_EQ(zero.readings.size(), 2u);
    }
    {
        FakeThermalSystem sys;
        // The baseline is at 100, calls 1 and 2 at 80, and later ones at 100 again. Two limited
        // readings must therefore be enough to end the 10 s window, and the time kept is that of
        // the first, 1.0 s.
        sys.pmset.therm = [](int n) {
            return CommandOutput{n == 0 || n >= 3 ? "CPU_Speed_Limit = 100\n" : "CPU_Speed_Limit = 80\n", "", 0};
        };
        auto r = window(sys, {10s, 2, true, false}, cancel);
        EXPECT_EQ(r.stop_reason, StopReason::LimitObserved);
        EXPECT_EQ(r.first_limit_sec, 1.0);
        EXPECT_EQ(r.load.workers, 2u) << "the load was stopped and summarised";
    }
    {
        FakeThermalSystem sys;
        // Calls 1 and 2 are empty, call 3 is readable and 4 to 6 are empty. The readable one
        // restarts the count, so the stop comes at sample 6; with the baseline that makes 7
        // readings.
        sys.pmset.therm = [](int n) { return CommandOutput{n == 0 || n == 3 ? "Note: ok\n" : "", "", 0}; };
        auto r = window(sys, {10s, 0, false, false}, cancel);
        EXPECT_EQ(r.stop_reason, StopReason::SensorUnreadable);
        EXPECT_EQ(r.readings.size(), 7u) << "two, a readable one, then three in a row; the third stays";
        EXPECT_EQ(r.readings.back().error, std::string("pmset returned no thermal data"));
    }
    {
        FakeThermalSystem sys;
        // The first check finds 30%, which is still allowed, and the second 29%. The checks come
        // at samples 5 and 10, so the run ends with 10 samples and the baseline.
        sys.pmset.batt = [](int n) {
            return CommandOutput{std::string("Now drawing from 'Battery Power'\n -InternalBattery-0\t") +
                                     (n == 0 ? "30" : "29") + "%; discharging;\n",
                                 "", 0};
        };
        auto r = window(sys, {30s, 0, false, true}, cancel);
        EXPECT_EQ(r.stop_reason, StopReason::BatteryLow);
        EXPECT_EQ(r.readings.size(), 11u) << "read after samples 5 and 10";
        EXPECT_EQ(sys.pmset.batt_calls, 2);
    }
    {
        FakeThermalSystem sys;
        sys.setup = [](VirtualClock& c) {
            // The jump happens only if some sleep ends between 1.5 and 2 s, so the window must
            // sleep in steps shorter than its one-second interval. It changes the clock itself,
            // because t is a copy. Afterwards the time is past 11.5 s, far beyond the 5 s asked
            // for, and the condition cannot hold again.
            c.on_sleep = [&c](std::chrono::nanoseconds t) {
                if (t > 1500ms && t < 2s) c.t += 10s;  // the machine was suspended
            };
        };
        auto r = window(sys, {5s, 0, false, false}, cancel);
        EXPECT_EQ(r.stop_reason, StopReason::WallClockCap);
    }
    {
        FakeThermalSystem sys;
        // Set before the window starts, so no sample is taken and only the baseline is left. The
        // load was started nevertheless and must still be stopped and counted.
        cancel = true;
        auto r = window(sys, {5s, 1, false, false}, cancel);
        EXPECT_EQ(r.stop_reason, StopReason::Cancelled);
        EXPECT_EQ(r.readings.size(), 1u);
        EXPECT_EQ(r.load.workers, 1u);
        // The blocks share this flag; left set, it would also cancel the window of the next block.
        cancel = false;
    }
    {
        FakeThermalSystem sys;
        // Built by hand because the failure has to be set on the load after the probe is made and
        // before the window starts it. The window then returns the load's error and no readings.
        auto parts = sys.make_probe();
        sys.load->fail = true;
        ThermalProbe probe{sys.pmset, *parts.clock, *parts.sampler, *parts.load, 8};
        auto r = run_thermal_window(probe, {5s, 3, false, false}, cancel, ThermalReading{});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "could not start worker thread 0: no resources");
    }
}

TEST(ThermalOps, OneRunAtATimeAndCancel) {
    // With nothing running, a cancel only reports that. The overload without a system is enough,
    // as the run state belongs to the process.
    EXPECT_EQ(json::parse(thermal_request("macos", "cancel", json::object()))["wasRunning"], false);
    FakeThermalSystem sys;
    std::atomic<bool> in_window{false}, release{false};
    // Holds the run inside its first sleep until the test lets go, so the checks below surely meet
    // a run in progress.
    sys.setup = [&](VirtualClock& c) {
        c.on_sleep = [&](std::chrono::nanoseconds) {
            in_window = true;
            while (!release) std::this_thread::sleep_for(1ms);
        };
    };
    std::string first;
    std::thread runner([&] { first = thermal_request("macos", "sample", {{"durationSec", 5}}, sys); });
    while (!in_window) std::this_thread::sleep_for(1ms);
    FakeThermalSystem other;
    // This is a different system object and is refused all the same: the guard covers the whole
    // process, not one system.
    EXPECT_EQ(ask(other, "sample")["error"]["message"], "a thermal run is already in progress");
    EXPECT_EQ(ask(other, "run_envelope")["error"]["code"], "blocked");
    // Arguments are checked before the guard, so a bad duration is reported as such even during a
    // run.
    EXPECT_EQ(ask(other, "sample", {{"durationSec", 0}})["error"]["code"], "bad_request");
    EXPECT_EQ(ask(other, "status")["ok"], true);
    // The cancel comes before the release, so the held run finds the flag set when it wakes. The
    // other way round, it could complete first.
    EXPECT_EQ(ask(other, "cancel")["wasRunning"], true);
    release = true;
    // The reply is written by the other thread and may be read only after the join.
    runner.join();
    json r = json::parse(first);
    EXPECT_EQ(r["stopReason"], "cancelled");
    EXPECT_EQ(r["cancelled"], true);
    EXPECT_EQ(ask(other, "sample", {{"durationSec", 1}})["stopReason"], "completed") << "the guard was released";
}

// A cancel racing the end of a run: the run's count and the cancel flag change together, so a cancel never
// outlives the run it was asked of and cannot stop the next one.
TEST(ThermalOps, ACancelRacingTheEndOfARunIsNeverLeftSet) {
    FakeThermalSystem sys;
    std::atomic<bool> done{false};
    // Cancels without pause while runs start and end, so that some calls fall right at the moment
    // a run finishes.
    std::thread canceller([&] {
        while (!done.load()) cancel_thermal_run();
    });
    int left_set = 0, finished = 0;
    for (int i = 0; i < 3000; ++i) {
        json r = ask(sys, "sample", {{"durationSec", 1}});
        // A cancelled run also answers ok, so all 3000 count as finished however each of them
        // ended.
        if (r["ok"] == true) ++finished;
        // Looks between two runs, when none is counted. A cancel that arrives now must leave the
        // flag clear, or the next run would stop at once.
        if (thermal_runs().cancel_requested() && thermal_runs().running() == 0) ++left_set;
    }
    done = true;
    canceller.join();
    EXPECT_EQ(finished, 3000);
    EXPECT_EQ(left_set, 0);
    // The canceller has been joined, so only a flag left over from before could keep this run from
    // completing.
    EXPECT_EQ(ask(sys, "sample", {{"durationSec", 1}})["stopReason"], "completed");
}

TEST(ThermalReport, Sentences) {
    FakeThermalSystem sys;
    auto parts = sys.make_probe();
    ThermalProbe probe{sys.pmset, *parts.clock, *parts.sampler, *parts.load, 8};
    WindowResult w;
    // Reading 0 is the baseline without a CPU figure; the other two give the 50% average and the
    // lowest limit of 80.
    w.readings.resize(3);
    w.readings[1].cpu_pct = 50.0;
    w.readings[2].cpu_pct = 50.0;
    w.readings[1].speed_limit = 80;
    w.readings[2].speed_limit = 90;
    w.limit_seen = true;
    w.first_limit_sec = 3.0;
    // The same time appears in three forms: 12.34 in the field, "12 s" in the sentence on short
    // runs and "12.3 s" in the one on cancelling.
    w.elapsed_sec = 12.34;
    w.stop_reason = StopReason::Cancelled;
    // Six workers, five completed, one panicked and none still alive: one panicked worker is
    // enough for the cleanup sentence at the end of the list.
    w.load = {6, 5, 1, 0, 7};
    PowerSource battery{std::string("Battery Power"), std::nullopt, 50, true};
    // 6 threads on 8 cores make the target of 75%, against which the achieved 50% counts as well
    // below.
    json r = window_report(probe, {30s, 6, true, true}, w, battery, 30, true, 5);
    EXPECT_EQ(r["cpuTargetPct"], 75.0);
    EXPECT_EQ(r["timeToFirstLimitSec"], 3.0);
    EXPECT_EQ(r["minSpeedLimit"], 80);
    EXPECT_EQ(r["summary"], "The OS reported a CPU limit 3 s into the window (lowest CPU_Speed_Limit 80).");
    EXPECT_EQ(r["elapsedSec"], 12.34);
    const std::vector<std::string> lim = r["limitations"];
    // The whole list is compared, so the order of the sentences is checked along with their
    // wording.
    const std::vector<std::string> want = {
        "Vorn only reads the limits macOS reports; it does not read or control fan speed, clock frequency or voltage.",
        "A run of 12 s proves little: heat builds over minutes, so a short run can miss throttling that a long job "
        "would hit.",
        "Limits are read once per second; a limit shorter than a second can be missed and times have 1 s resolution.",
        "Load: 6 busy threads of 8 logical cores running plain arithmetic; real work (video, games, builds) can heat "
        "the chip differently.",
        "Achieved CPU use (50%) was well below the target (75%): other activity or the OS held the load back, so this "
        "was a lighter test than intended.",
        "Ran on battery power; the OS may limit performance differently than on AC power.",
        "Cancelled after 12.3 s of the 30 s requested; results cover only that part.",
        "Load cleanup anomaly: 0 worker(s) still alive, 1 panicked.",
    };
    EXPECT_EQ(lim, want);
    w.readings[1].cpu_pct = 53.0;
    w.readings[2].cpu_pct = 53.0;
    // The short-run rule looks at the exact time: 59.9 s still gets the sentence, although it is
    // shown there as 60 s.
    w.elapsed_sec = 59.9;
    EXPECT_EQ(window_report(probe, {30s, 6, true, true}, w, battery, 30, true, 5)["limitations"][1].get<std::string>().rfind(
                  "A run of 60 s", 0),
              0u);
}

// Uses real threads and real time, unlike the tests above.
TEST(ThermalLoad, RealWorkersStopAndAreCounted) {
    ThreadLoadGenerator gen;
    // The deadline is far off, so the worker ends because stop() asks it to, and that counts as
    // completed.
    auto run = gen.start(0, 10s);
    ASSERT_TRUE(run);
    std::this_thread::sleep_for(20ms);
    LoadSummary s = (*run)->stop();
    EXPECT_EQ(s.workers, 1u) << "0 workers starts 1";
    EXPECT_EQ(s.completed, 1u);
    EXPECT_EQ(s.still_alive, 0u);
    auto two = gen.start(2, 0s);  // a deadline already passed: the workers end by themselves
    ASSERT_TRUE(two);
    // Workers that ended before stop() was called are still counted by it.
    EXPECT_EQ((*two)->stop().completed, 2u);
}

}  // namespace
}  // namespace vorn
