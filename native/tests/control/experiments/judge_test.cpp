// The two judges against a scripted host: the free-space verdict of a move against its noise, and the
// re-measure of a resource experiment with its comparability checks, its verdict table and what happens when
// a step fails before or after the action ran.
#include <gtest/gtest.h>

#include "control/experiments/judge.h"
#include "experiments_fixture.h"

namespace vorn::experiments::test {
namespace {

// Calls free_space_verdict and measure_and_judge directly on hand-built experiment records, so
// planning and approval play no part. Each judged case gets a new ScriptedHost, which holds the
// queued snapshots, power readings, execute reply and compare callback, and logs the calls made on
// it. A returned value is a verdict object and an unexpected value is a refusal with a code and a
// message, so the tests check which of the two came back before they read its members.
json move_experiment(json noise) {
    return {{"kind", "cleanup.move"}, {"reversible", true}, {"noise", std::move(noise)}, {"actionId", "act-1"}};
}

// freeBefore and freeAfter stay at 5 and 6 while reclaimedNow varies, so the verdict has to come
// from reclaimedNow: a value of 1001 is judged as a rise of 1001 bytes, not as 6 - 5 = 1.
json executed_move(json reclaimed, const std::string& state = "completed") {
    return ok_reply({{"action", {{"state", state}}},
                     {"result", {{"bytesMoved", 10},
                                 {"measured", {{"freeBefore", 5}, {"freeAfter", 6}, {"reclaimedNow", reclaimed}}}}}});
}

TEST(ExperimentJudge, FreeSpaceVerdictWeighsTheMeasuredChangeAgainstTheNoise) {
    const json noise = {{"freeBytes", {{"minDetectableChange", 1000.0}}}};
    struct Case {
        json noise, reclaimed;
        std::string state, verdict, reason;
    };
    const std::string trash = "free space did not change beyond the measured noise (items in the Trash still use space "
                              "until it is emptied)";
    // The limit itself counts as noise in both directions: with 1000, a change of 1000 or -1000 is
    // inconclusive and 1001 is improved. An empty noise object falls back to 67108864 bytes (64
    // MiB), so -67108865 is regressed and -67108864 is not. A null reading gets its own reason
    // instead of being taken as zero, and a failed action wins over the figures, even with 5000
    // reclaimed.
    const std::vector<Case> cases = {
        {noise, 1000, "completed", "inconclusive", trash},
        {noise, 1001, "completed", "improved", "free space rose by more than the measured noise"},
        {noise, -1000, "completed", "inconclusive", trash},
        {json::object(), -67108865, "completed", "regressed", "free space fell by more than the measured noise"},
        {json::object(), -67108864, "completed", "inconclusive", trash},
        {noise, nullptr, "completed", "inconclusive", "free space could not be measured after the move"},
        {noise, 5000, "failed", "inconclusive", "action_failed"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.execute_reply = executed_move(c.reclaimed, c.state);
        auto v = free_space_verdict("/data", move_experiment(c.noise), "act-1", host);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["verdict"], c.verdict) << c.reclaimed;
        EXPECT_EQ((*v)["reason"], c.reason) << c.reclaimed;
        EXPECT_EQ((*v)["comparable"]["comparable"], true);
        EXPECT_EQ((*v)["numbers"]["bytesMoved"], 10);
        // Recovery follows the state of the action and not the verdict: an inconclusive move that
        // completed is still offered for undo, a failed one is not.
        EXPECT_EQ((*v)["recover"]["available"], c.state == "completed");
    }
    ScriptedHost refused;
    // A reply without an error object still has to give a full refusal, so the code becomes "io"
    // and the message "execute refused".
    refused.execute_reply = json{{"ok", false}};
    auto v = free_space_verdict("/data", move_experiment(noise), "act-1", refused);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().code, "io");
    EXPECT_EQ(v.error().message, "execute refused");
}

TEST(ExperimentJudge, ReversibilityNoteDependsOnTheKindAndTheOutcome) {
    // The reversible flag picks the note and the action's state sets the availability, so a failed
    // reversible action still names the undo operation but marks it unavailable.
    EXPECT_EQ(reversibility_note({{"reversible", true}}, "act-1", "failed"),
              (json{{"op", "actions.recover"}, {"id", "act-1"}, {"available", false}, {"note", "undo through actions.recover"}}));
    // The flag has to be the boolean true; the text "true" counts as not reversible.
    EXPECT_EQ(reversibility_note({{"reversible", "true"}}, "act-1", "completed")["note"],
              "this cannot be undone by Vorn; reopen the app yourself");
}

// A planned quit with a three-snapshot baseline taken at the host's "now".
json quit_experiment(std::int64_t created, json machine = power()) {
    // Three equal entries with 5 samples at 1000 ms. The snapshots from queue_snapshots have the
    // same settings by default, which keeps the two sides comparable until a test changes one of
    // them.
    json data = json::array();
    for (int i = 0; i < 3; ++i) {
        json s = snapshot(20);
        data.push_back({{"samples", 5}, {"intervalMs", 1000}, {"metrics", s["metrics"]}, {"pressure", "normal"}});
    }
    // createdAt decides whether this baseline may be reused, and settleMs is the wait that a later
    // test looks for in host.sleeps.
    return {{"kind", "optimize.quit"},
            {"reversible", false},
            {"createdAt", created},
            {"noise", {{"cpuPct", {{"minDetectableChange", 2.0}}}}},
            {"baseline", {{"snapshots", 3}, {"samples", 5}, {"intervalMs", 1000}, {"settleMs", 1500}, {"data", data},
                          {"machine", machine}}}};
}

// Each queued snapshot serves one reading, and a host with none left answers "snapshot failed".
// The number queued is therefore part of a test: three for the re-measure, and three more when the
// baseline is taken again.
void queue_snapshots(ScriptedHost& host, int n, double mean = 10, std::uint64_t samples = 5, json pressure = "normal") {
    for (int i = 0; i < n; ++i) host.snapshots.push_back(snapshot(mean, 0.5, samples, 1000, pressure));
}

// Builds a compare callback that ignores both measurements and names its metrics m0, m1 and so on,
// so a test sets the directions without having to find numbers that produce them. The list is
// captured by copy because the callback is stored in the host and called after this function has
// returned.
std::function<std::expected<json, std::string>(const json&, const json&)> directions(std::vector<std::string> dirs) {
    return [dirs](const json&, const json&) {
        json metrics = json::object();
        for (std::size_t i = 0; i < dirs.size(); ++i) metrics["m" + std::to_string(i)] = {{"direction", dirs[i]}};
        return std::expected<json, std::string>(ok_reply({{"metrics", metrics}, {"honest", "measured"}}));
    };
}

TEST(ExperimentJudge, AFreshBaselineIsReusedOnlyWithinAMinuteOfPlanningAndNeverFromTheFuture) {
    struct Case {
        std::int64_t age;
        bool reused;
    };
    // Both ends of the range are included: 0 and 60 seconds reuse the baseline and 61 does not. An
    // age of -5 puts createdAt five seconds after the host's now, as a clock that was set back
    // would, and such a baseline is measured again.
    for (const Case& c : {Case{0, true}, Case{60, true}, Case{61, false}, Case{-5, false}}) {
        ScriptedHost host;
        queue_snapshots(host, c.reused ? 3 : 6);
        auto v = measure_and_judge("/data", quit_experiment(host.now - c.age), "act-1", host);
        ASSERT_TRUE(v) << c.age;
        EXPECT_EQ((*v)["comparable"]["baselineReused"], c.reused) << c.age;
        EXPECT_EQ(host.count("snapshot 5 1000"), c.reused ? 3 : 6) << c.age;
        // The baseline, when taken again, comes before the action.
        EXPECT_EQ(host.calls[1], c.reused ? "actions.execute" : "snapshot 5 1000") << c.age;
    }
}

TEST(ExperimentJudge, ResourceVerdictsFollowTheComparisonOnlyWhenTheMeasurementsCompare) {
    struct Case {
        std::vector<std::string> dirs;
        json power_after;
        std::uint64_t samples_after;
        std::string verdict, reason;
    };
    const json ac = power();
    // Directions are weighed together: improved beside unchanged is improved, but improved beside
    // worse is mixed and inconclusive. The last two rows give improved as the direction and still
    // end inconclusive, because the power source differs from the baseline's or because 4 samples
    // are set against 5.
    const std::vector<Case> cases = {
        {{"improved", "unchanged"}, ac, 5, "improved", "improvement beyond run-to-run noise"},
        {{"improved", "worse"}, ac, 5, "inconclusive", "mixed: some metrics improved and others got worse beyond noise"},
        {{"worse"}, ac, 5, "regressed", "regression beyond run-to-run noise"},
        {{"unchanged"}, ac, 5, "inconclusive", "every change is within run-to-run noise or below the absolute floor"},
        {{"improved"}, power("battery"), 5, "inconclusive",
         "conditions_differ: the measurements are not comparable (power source or sample settings changed)"},
        {{"improved"}, ac, 4, "inconclusive",
         "conditions_differ: the measurements are not comparable (power source or sample settings changed)"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        queue_snapshots(host, 3, 10, c.samples_after);
        // The baseline is fresh and brings its own machine reading, so this single reading stands
        // for the power state after the action.
        host.powers = {c.power_after};
        host.compare = directions(c.dirs);
        auto v = measure_and_judge("/data", quit_experiment(host.now), "act-1", host);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["verdict"], c.verdict) << c.reason;
        EXPECT_EQ((*v)["reason"], c.reason);
        // The comparison's output is kept in numbers even when the conditions differ, so the
        // figures stay readable beside an inconclusive verdict.
        EXPECT_EQ((*v)["numbers"]["honest"], "measured");
        // One wait, taken from the baseline's settleMs, and no other sleep on this path.
        EXPECT_EQ(host.sleeps, (std::vector<std::uint64_t>{1500}));
    }
}

TEST(ExperimentJudge, LoadAndPressureAreReportedButDoNotDecide) {
    struct Case {
        double load_before, load_after;
        json pressure_before, pressure_after;
        bool shifted, pressure_changed;
    };
    // From a load of 4.0 a rise of 2.0 is no shift and 2.1 is one; from 0.0 a rise of 0.5 is none
    // and 0.6 is one. So the limit is larger for a higher starting load but does not drop to zero
    // on an idle machine. For pressure, an unknown value before the action is not a change, while
    // a known value that is missing afterwards is.
    for (const Case& c : {Case{4.0, 6.0, "normal", "normal", false, false}, Case{4.0, 6.1, "normal", "warn", true, true},
                          Case{0.0, 0.5, nullptr, "warn", false, false}, Case{0.0, 0.6, "normal", nullptr, true, true}}) {
        ScriptedHost host;
        json experiment = quit_experiment(host.now, power("ac_or_no_battery", c.load_before));
        for (auto& entry : experiment["baseline"]["data"]) entry["pressure"] = c.pressure_before;
        queue_snapshots(host, 3, 10, 5, c.pressure_after);
        host.powers = {power("ac_or_no_battery", c.load_after)};
        auto v = measure_and_judge("/data", experiment, "act-1", host);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["comparable"]["loadAverage1"]["shifted"], c.shifted) << c.load_after;
        // The load shift adds one warning. The pressure change in the same case has its own member
        // and adds no second warning.
        EXPECT_EQ((*v)["comparable"]["warnings"].size(), c.shifted ? 1u : 0u);
        EXPECT_EQ((*v)["comparable"]["memoryPressureChanged"], c.pressure_changed) << c.pressure_after;
        EXPECT_EQ((*v)["comparable"]["comparable"], true);
    }
}

TEST(ExperimentJudge, AFailureBeforeTheActionIsARefusalAndEveryFailureAfterItAVerdict) {
    {  // the baseline cannot be taken again: nothing is executed
        // An age of 3600 seconds forces a new baseline, and with no snapshot queued it fails. The
        // refusal tells the caller that the action did not run.
        ScriptedHost host;
        auto v = measure_and_judge("/data", quit_experiment(host.now - 3600), "act-1", host);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().code, "measurement_failed");
        EXPECT_EQ(host.count("actions.execute"), 0);
    }
    {  // the action did not complete: nothing is measured after it
        ScriptedHost host;
        // The reply is ok while the action inside it failed, so the judge has to look at both.
        host.execute_reply = ok_reply({{"action", {{"state", "failed"}}}, {"result", {{"error", "x"}}}});
        auto v = measure_and_judge("/data", quit_experiment(host.now), "act-1", host);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["reason"], "action_failed");
        EXPECT_EQ((*v)["numbers"], (json{{"actionResult", {{"error", "x"}}}}));
        EXPECT_EQ((*v)["comparable"], (json{{"comparable", false}}));
        EXPECT_EQ(host.count("snapshot 5 1000"), 0);
    }
    {  // the re-measure fails after the action
        // The baseline is fresh and the default execute reply completes, so the empty snapshot
        // queue is first felt after the action. A refusal at that point would hide a change that
        // was already made.
        ScriptedHost host;
        auto v = measure_and_judge("/data", quit_experiment(host.now), "act-1", host);
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["reason"], "re-measure_failed");
        EXPECT_EQ((*v)["numbers"]["error"], "snapshot failed");
    }
    // The comparison fails after the action: an inconclusive verdict that keeps the action's state.
    ScriptedHost host;
    queue_snapshots(host, 3);
    host.compare = [](const json&, const json&) { return std::expected<json, std::string>(std::unexpected("compare failed")); };
    auto v = measure_and_judge("/data", quit_experiment(host.now), "act-1", host);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["verdict"], "inconclusive");
    EXPECT_EQ((*v)["reason"], "measurement_failed");
    // The action's state and the recover entry have to survive the failed comparison, since the
    // change is in place and the verdict is where the caller learns of it.
    EXPECT_EQ((*v)["actionState"], "completed");
    EXPECT_EQ((*v)["numbers"]["error"], "compare failed");
    EXPECT_EQ((*v)["recover"]["op"], "actions.recover");
}

}  // namespace
}  // namespace vorn::experiments::test
