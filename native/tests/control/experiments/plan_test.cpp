// "experiments.plan" against a scripted host: what it refuses, how it measures the baseline and its noise,
// what it asks of the actions engine, and the record it keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "control/experiments/plan.h"
#include "control/experiments/records.h"
#include "experiments_fixture.h"

namespace vorn::experiments::test {
namespace {

// Sends plan requests through ExperimentsHarness and checks the answer, the host's call log and
// the saved files. A plan validates its arguments, takes the baseline, then proposes and previews
// an action, and a failure at one of these steps leaves no experiment behind. The quit and startup
// kinds take snapshots, while a move reads free space instead. The call counts and the logged
// action requests show which steps were reached.
TEST(ExperimentPlan, RefusesKindsAndArgumentsItCannotTry) {
    struct Case {
        json request;
        std::string code, message;
    };
    // The kind from the request is appended to this text, so the message for a request without a
    // kind ends right after "not ".
    const std::string kinds = R"(experiments support ["optimize.quit", "optimize.startup.disable", "cleanup.move"], not )";
    const std::string quit_args = "args.pid and args.name are required";
    // The pid has to be a whole number in range: 4294967296, one past the largest 32-bit unsigned
    // value, is refused with the same message as -1 and 1.5. An empty id, name or itemIds counts
    // as missing. For force, even null is refused, whereas false is accepted in the next test.
    const std::vector<Case> cases = {
        {{{"kind", "cleanup.purge"}}, "unsupported", kinds + "cleanup.purge"},
        {json::object(), "unsupported", kinds},
        {{{"kind", "cleanup.move"}, {"args", nullptr}}, "bad_request", "args must be an object"},
        {{{"kind", "optimize.startup.disable"}, {"args", {{"id", ""}}}}, "bad_request", "args.id is required"},
        {{{"kind", "cleanup.move"}, {"args", {{"planId", "p"}, {"itemIds", json::array()}}}}, "bad_request",
         "args.planId and args.itemIds are required"},
        {{{"kind", "optimize.quit"}, {"args", {{"pid", 4294967296ULL}, {"name", "a"}}}}, "bad_request", quit_args},
        {{{"kind", "optimize.quit"}, {"args", {{"pid", -1}, {"name", "a"}}}}, "bad_request", quit_args},
        {{{"kind", "optimize.quit"}, {"args", {{"pid", 1.5}, {"name", "a"}}}}, "bad_request", quit_args},
        {{{"kind", "optimize.quit"}, {"args", {{"pid", 7}, {"name", ""}}}}, "bad_request", quit_args},
        {{{"kind", "optimize.quit"}, {"args", {{"pid", 7}, {"name", "a"}, {"force", true}}}}, "unsupported",
         "force quit is not offered as an experiment"},
        {{{"kind", "optimize.quit"}, {"args", {{"pid", 7}, {"name", "a"}, {"force", nullptr}}}}, "unsupported",
         "force quit is not offered as an experiment"},
    };
    for (const Case& c : cases) {
        ExperimentsHarness h;
        json answer = h.call("plan", c.request);
        EXPECT_EQ(answer["error"], (json{{"code", c.code}, {"message", c.message}})) << c.request.dump();
        EXPECT_TRUE(h.host.calls.empty()) << "nothing is measured or proposed for " << c.request.dump();
    }
}

TEST(ExperimentPlan, AQuitPlanMeasuresTheBaselineProposesPreviewsAndStoresTheRecord) {
    ExperimentsHarness h;
    // The same process row goes into each snapshot. Its pid and name match the arguments of the
    // request, which ties the estimate to its cpuPct mean of 40.
    const json top = json::array({json{{"pid", 7}, {"name", "app"}, {"cpuPct", {{"mean", 40}, {"spread", 4}}},
                                       {"rssBytes", 1 << 20}}});
    // The means 10, 11 and 14 lie 4 apart at the ends, although each snapshot reports a spread of
    // 0.5. The pooled spread checked below is that 4.0, and the smallest detectable change is
    // twice as much, 8.0.
    for (double mean : {10.0, 11.0, 14.0}) h.host.snapshots.push_back(snapshot(mean, 0.5, 20, 1000, "normal", top));
    h.host.powers = {power("ac_or_no_battery", 1.0, 4)};
    // Each setting is out of range and is pulled to the nearest limit: 50 samples become 20, 10 ms
    // become 200, and a settle time of 20000 ms becomes 10000. The count of "snapshot 20 200"
    // shows that the limited values reach the host and are not just written to the record.
    json plan = h.call("plan", {{"kind", "optimize.quit"},
                                {"args", {{"pid", 7}, {"name", "app"}, {"force", false}}},
                                {"samples", 50},
                                {"intervalMs", 10},
                                {"settleMs", 20000}});
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    EXPECT_EQ(h.host.count("snapshot 20 200"), 3);
    EXPECT_EQ(plan["baseline"]["samples"], 20);
    EXPECT_EQ(plan["baseline"]["intervalMs"], 200);
    EXPECT_EQ(plan["baseline"]["settleMs"], 10000);
    EXPECT_EQ(plan["baseline"]["data"].size(), 3u);
    EXPECT_EQ(plan["baseline"]["data"][0]["pressure"], "normal");
    EXPECT_EQ(plan["baseline"]["pooled"]["metrics"]["cpuPct"]["spread"], 4.0);
    EXPECT_EQ(plan["noise"]["cpuPct"]["minDetectableChange"], 8.0);
    EXPECT_EQ(plan["estimate"]["high"], 10.0);  // 40 % of one core on 4 cores
    EXPECT_EQ(plan["reversible"], false);
    EXPECT_EQ(plan["state"], "planned");
    EXPECT_EQ(plan["createdAt"], h.host.now);
    EXPECT_EQ(plan["history"], (json::array({json{{"state", "planned"}, {"at", h.host.now}}})));
    EXPECT_EQ(plan["targets"], h.host.targets);
    EXPECT_EQ(plan["class"], "B");
    // The first request is the proposal. It carries the caller's arguments as given, with the
    // source and the data folder added.
    EXPECT_EQ(h.host.action_requests[0],
              (json{{"kind", "optimize.quit"}, {"args", {{"pid", 7}, {"name", "app"}, {"force", false}}},
                    {"source", "experiment"}, {"dataDir", h.data()}}));
    // The second request is the preview, which names the action by the id that came from the
    // proposal.
    EXPECT_EQ(h.host.action_requests[1], (json{{"id", "act-1"}, {"dataDir", h.data()}}));

    json stored = *load_experiment(h.data(), plan["id"].get<std::string>());
    // The answer is the public view of the saved record plus ok, so a copy without ok must be
    // equal to it. A member added to the answer but not to the record would fail here.
    EXPECT_EQ(experiment_public_view(stored), [&] {
        json p = plan;
        p.erase("ok");
        return p;
    }());
}

TEST(ExperimentPlan, TheApprovalTokenIsNeitherStoredNorAnswered) {
    ExperimentsHarness h;
    json plan = h.plan_move();
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    // The scripted host's approval token is 64 letters a, long enough not to turn up in a record
    // by chance.
    const std::string token(64, 'a');
    EXPECT_EQ(plan.dump().find(token), std::string::npos);
    // The file is read as raw text and not through load_experiment, so a token would be found in
    // whatever member it sat, including one that the public view leaves out.
    std::ifstream file(std::filesystem::path(h.data()) / "experiments" / (plan["id"].get<std::string>() + ".json"));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find("approvalToken"), std::string::npos);
    EXPECT_EQ(h.call("get", {{"id", plan["id"]}}).dump().find(token), std::string::npos);
}

TEST(ExperimentPlan, AMovePlanReadsFreeSpaceAtLeastThreeTimesAndKeepsItsNoise) {
    ExperimentsHarness h;
    // Two of the three readings fail. They use up attempts but stay out of the noise, so readings
    // is 1 and the range is 0.0, and the absolute floor of 67108864 bytes becomes the smallest
    // detectable change. One good reading is enough for a plan.
    h.host.free_readings = {std::nullopt, std::nullopt, 5'000'000'000};
    // baselineSnapshots of 1 is raised to 3. The text "7" is not read as a number, which leaves
    // samples at its default of 5.
    json plan = h.call("plan", {{"kind", "cleanup.move"},
                                {"args", {{"planId", "../x"}, {"itemIds", {"i1"}}}},
                                {"baselineSnapshots", 1},
                                {"intervalMs", 300},
                                {"samples", "7"}});
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    EXPECT_EQ(h.host.count("free"), 3);
    // The waits fall between readings, so three readings make two waits of 300 ms.
    EXPECT_EQ(h.host.sleeps, (std::vector<std::uint64_t>{300, 300}));
    EXPECT_EQ(h.host.count("snapshot 5 300"), 0);
    EXPECT_EQ(plan["noise"]["freeBytes"], (json{{"readings", 1}, {"range", 0.0}, {"noiseBand", 0.0},
                                                {"absoluteFloor", 67108864.0}, {"minDetectableChange", 67108864.0}}));
    EXPECT_EQ(plan["baseline"]["freeBytesReadings"], json::array({5e9}));
    EXPECT_EQ(plan["baseline"]["samples"], 5);
    EXPECT_EQ(plan["baseline"]["pooled"], nullptr);
    EXPECT_EQ(plan["baseline"]["measure"], "freeBytes");
    // There is no saved cleanup plan to read here, so the bytes are null and the high estimate is
    // 0, yet the estimate still counts as available.
    EXPECT_EQ(plan["estimate"]["bytesToMoveAtScan"], nullptr);
    EXPECT_EQ(plan["estimate"]["available"], true);
    EXPECT_EQ(plan["estimate"]["high"], 0);

    ExperimentsHarness none;
    // Five readings are requested and all five fail. With nothing to derive the noise from, the
    // plan stops before it proposes an action.
    none.host.free_readings = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    json failed = none.call("plan", {{"kind", "cleanup.move"}, {"args", {{"planId", "p"}, {"itemIds", {"i1"}}}},
                                     {"baselineSnapshots", 5}});
    EXPECT_EQ(failed["error"], (json{{"code", "measurement_failed"}, {"message", "free space could not be read"}}));
    EXPECT_EQ(none.host.count("free"), 5);
    EXPECT_EQ(none.host.count("actions.propose"), 0);
}

TEST(ExperimentPlan, ChosenBytesComeFromTheSavedCleanupPlan) {
    ExperimentsHarness h;
    const auto plans = std::filesystem::path(h.data()) / "cleanup" / "plans";
    std::filesystem::create_directories(plans);
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // plan reads it. Both i1 items count, 100 + 1 = 101. i2 was not chosen, and i3 has its bytes
    // as text, which adds nothing.
    std::ofstream(plans / "plan-1.json")
        << R"({"items":[{"id":"i1","bytes":100},{"id":"i2","bytes":5},{"id":"i1","bytes":1},{"id":"i3","bytes":"9"}]})";
    // Naming i1 twice does not count its bytes twice, and the number 4 is not a text id and is
    // passed over.
    json plan = h.plan_move({{"args", {{"planId", "plan-1"}, {"itemIds", {"i1", "i1", "i3", 4}}}}});
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    EXPECT_EQ(plan["estimate"]["bytesToMoveAtScan"], 101);
}

TEST(ExperimentPlan, ARefusedMeasurementProposalOrPreviewLeavesNoRecord) {
    {
        ExperimentsHarness h;
        // The first snapshot succeeds and the second fails, which shows that a partial baseline is
        // not used: the host's message is passed on and no action is proposed.
        h.host.snapshots = {snapshot(1), std::unexpected(std::string("process control is only available on macOS/Unix"))};
        json answer = h.call("plan", {{"kind", "optimize.startup.disable"}, {"args", {{"id", "com.x"}}}});
        EXPECT_EQ(answer["error"], (json{{"code", "measurement_failed"},
                                         {"message", "process control is only available on macOS/Unix"}}));
        EXPECT_EQ(h.host.count("actions.propose"), 0);
    }
    {
        ExperimentsHarness h;
        // A refusal without an error object gets the code "io" and a message that names the step.
        h.host.actions = [](const std::string&, const json&) { return json{{"ok", false}}; };
        EXPECT_EQ(h.plan_move()["error"], (json{{"code", "io"}, {"message", "propose failed"}}));
    }
    ExperimentsHarness h;
    // Just the preview is replaced; the proposal goes to the scripted model, so an action already
    // exists when the plan fails. It has to be cancelled, otherwise it would stay behind with no
    // experiment that refers to it.
    h.host.actions = [&h](const std::string& name, const json& args) {
        if (name == "preview") return error_reply("stale", "the plan is gone");
        return h.host.model_action(name, args);
    };
    EXPECT_EQ(h.plan_move()["error"], (json{{"code", "stale"}, {"message", "the plan is gone"}}));
    EXPECT_EQ(h.host.calls.back(), "actions.cancel");
    EXPECT_EQ(h.host.action_requests.back(), (json{{"id", "act-1"}, {"dataDir", h.data()}}));
    EXPECT_EQ(h.call("list")["total"], 0);
}

TEST(ExperimentPlan, PlansAlikeInTheSameSecondGetTheirOwnIds) {
    ExperimentsHarness h;
    std::set<std::string> ids;
    // The requests are alike and the test does not advance host.now between them, so neither the
    // arguments nor the time can tell the ids apart.
    for (int i = 0; i < 4; ++i) {
        json plan = h.plan_move();
        ASSERT_EQ(plan["ok"], true) << plan.dump();
        ids.insert(plan["id"].get<std::string>());
        EXPECT_TRUE(is_experiment_id(plan["id"].get<std::string>()));
        // The prefix "exp-" and 24 more characters make 28.
        EXPECT_EQ(plan["id"].get<std::string>().size(), 28u);
        // A stray file removed between plans lowers the folder count the id is made from.
        if (i == 1) std::filesystem::remove(std::filesystem::path(h.data()) / "experiments" / (plan["id"].get<std::string>() + ".json"));
    }
    // The set still holds the id of the removed record, so a repeat of it would show here, while
    // the list counts the three files that are left.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(h.call("list")["total"], 3);
}

}  // namespace
}  // namespace vorn::experiments::test
