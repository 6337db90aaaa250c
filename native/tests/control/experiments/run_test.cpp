// "experiments.run" against a scripted host: the approval of a fresh preview, the states and history it
// records for every outcome, what it refuses, and how a record left "running" is closed.
#include <gtest/gtest.h>

#include "control/experiments/records.h"
#include "control/experiments/run.h"
#include "experiments_fixture.h"

namespace vorn::experiments::test {
namespace {

// Plans a cleanup move on construction and then clears the host's logs, so the calls and requests
// that a test counts come from the run alone. A run previews and approves the action, marks the
// record as running, executes, and then saves the final state with the verdict. The record is read
// from disk each time it is asked for, so the tests see what was saved and not just what was
// answered.
struct RunHarness : ExperimentsHarness {
    std::string id;
    RunHarness() {
        json plan = plan_move();
        // gtest's ASSERT macros return from the function and cannot be used in a constructor,
        // hence EXPECT.
        EXPECT_EQ(plan["ok"], true) << plan.dump();
        id = plan["id"];
        host.calls.clear();
        host.action_requests.clear();
    }
    json run() { return call("run", {{"id", id}}); }
    json stored() { return *load_experiment(data(), id); }
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        // The record is kept in a variable so that it outlives the loop over its history. The
        // entry made by the plan has no note and appears as "(plan)".
        const json record = stored();
        for (const auto& h : record["history"]) out.push_back(h.value("note", std::string("(plan)")));
        return out;
    }
};

TEST(ExperimentRun, ApprovesAFreshPreviewRunsOnceAndRecordsTheVerdict) {
    RunHarness h;
    // Moving the clock makes updatedAt differ from createdAt, so the check below cannot pass on
    // the old time.
    h.host.now += 5;
    json answer = h.run();
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["state"], "completed");
    // State and verdict answer different questions: the action was carried out, so the state is
    // completed, although the measured change proves nothing.
    EXPECT_EQ(answer["verdict"], "inconclusive");
    EXPECT_EQ(answer["recover"]["available"], true);
    EXPECT_EQ(answer["note"], "The verdict comes from the re-measurement, never from the plan's estimate.");
    // The approval needs the token of a new preview, so the preview comes first, and the execution
    // follows both.
    EXPECT_EQ(h.host.calls, (std::vector<std::string>{"now", "actions.preview", "actions.approve", "actions.execute", "now"}));
    EXPECT_EQ(h.host.action_requests[1],
              (json{{"id", "act-1"}, {"approvalToken", std::string(64, 'a')}, {"dataDir", h.data()}}));
    const json stored = h.stored();
    EXPECT_EQ(answer["experiment"], experiment_public_view(stored));
    EXPECT_EQ(stored["updatedAt"], h.host.now);
    EXPECT_EQ(h.notes(), (std::vector<std::string>{"(plan)", "approved; measuring", "finished"}));
    EXPECT_EQ(stored["result"]["verdict"], "inconclusive");
    EXPECT_EQ(stored.dump().find(std::string(64, 'a')), std::string::npos);

    // The completed state blocks a second run, so one plan cannot change the machine twice.
    json again = h.run();
    EXPECT_EQ(again["error"], (json{{"code", "blocked"},
                                    {"message", "experiment is completed; a planned experiment runs once, plan a new one to "
                                                "repeat"}}));
}

TEST(ExperimentRun, AnActionThatFailsMakesAFailedExperiment) {
    RunHarness h;
    // The host answers ok, so this is not a refusal: the action was attempted and ended as failed.
    // The record keeps that outcome under the same "finished" note and does not return to planned.
    h.host.execute_reply = ok_reply({{"action", {{"state", "failed"}}}, {"result", json::object()}});
    json answer = h.run();
    EXPECT_EQ(answer["state"], "failed");
    EXPECT_EQ(answer["reason"], "action_failed");
    EXPECT_EQ(h.stored()["state"], "failed");
    EXPECT_EQ(h.notes(), (std::vector<std::string>{"(plan)", "approved; measuring", "finished"}));
}

TEST(ExperimentRun, RefusalsLeaveThePlannedRecordAsItWas) {
    struct Case {
        std::string step;
        json reply;
        std::string code, message;
    };
    // ok has to be the boolean true, so the text "true" is no approval. A reply with an error
    // object passes its code and message on, and an approval reply without one becomes "approval
    // refused".
    const std::vector<Case> cases = {
        {"approve", json{{"ok", false}}, "not_approved", "approval refused"},
        {"approve", json{{"ok", "true"}}, "not_approved", "approval refused"},
        {"approve", error_reply("not_approved", "approval expired; preview again"), "not_approved",
         "approval expired; preview again"},
        {"preview", error_reply("blocked", "cannot preview an action in state cancelled"), "blocked",
         "cannot preview an action in state cancelled"},
    };
    for (const Case& c : cases) {
        RunHarness h;
        const json before = h.stored();
        // One step answers with the reply under test and the others go to the scripted model, so
        // the run gets exactly as far as that step.
        h.host.actions = [&](const std::string& name, const json& args) {
            return name == c.step ? c.reply : h.host.model_action(name, args);
        };
        EXPECT_EQ(h.run()["error"], (json{{"code", c.code}, {"message", c.message}})) << c.reply.dump();
        // The whole record is compared, history included, so a running state written before the
        // approval had succeeded would show here.
        EXPECT_EQ(h.stored(), before);
        EXPECT_EQ(h.host.count("actions.execute"), 0);
    }
}

TEST(ExperimentRun, TargetsThatDifferFromThePlanAreNotApproved) {
    RunHarness h;
    const json before = h.stored();
    // The targets change after the plan was stored, so the new preview no longer matches the
    // record. The run stops before it approves, since the approval would cover items that the plan
    // did not show.
    h.host.targets = json::array({json{{"id", "i1"}, {"bytes", 10}}, json{{"id", "i9"}, {"bytes", 1}}});
    EXPECT_EQ(h.run()["error"]["code"], "stale");
    EXPECT_EQ(h.host.count("actions.approve"), 0);
    EXPECT_EQ(h.stored(), before);
}

TEST(ExperimentRun, AnExecutionThatIsRefusedPutsTheExperimentBackToPlanned) {
    RunHarness h;
    // error is text and not an object here, so the code and message fall back to "io" and "execute
    // refused".
    h.host.execute_reply = json{{"ok", false}, {"error", "not an object"}};
    EXPECT_EQ(h.run()["error"], (json{{"code", "io"}, {"message", "execute refused"}}));
    const json stored = h.stored();
    EXPECT_EQ(stored["state"], "planned");
    EXPECT_EQ(stored["refusal"], (json{{"code", "io"}, {"message", "execute refused"}}));
    // The record was already marked as running before the execution, so the return to planned is a
    // change with a note of its own, unlike the refusals that come before the approval.
    EXPECT_EQ(h.notes().back(), "not executed: io");
    // Planned again, it can run again.
    h.host.execute_reply = ScriptedHost().execute_reply;
    EXPECT_EQ(h.run()["state"], "completed");
}

TEST(ExperimentRun, AFailedComparisonAfterTheChangeRecordsThatTheChangeWasMade) {
    ExperimentsHarness h;
    // Three snapshots serve the plan's baseline and three the re-measure. The test leaves the
    // clock alone, so the run can reuse the baseline and needs no others.
    for (int i = 0; i < 6; ++i) h.host.snapshots.push_back(snapshot(10));
    json plan = h.call("plan", {{"kind", "optimize.startup.disable"}, {"args", {{"id", "com.x"}}}});
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    // The plan is already made, so this failure is met in the run, after the action.
    h.host.compare = [](const json&, const json&) {
        return std::expected<json, std::string>(std::unexpected("optimize.compare is not available on Windows."));
    };
    json answer = h.call("run", {{"id", plan["id"]}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["state"], "completed");
    EXPECT_EQ(answer["verdict"], "inconclusive");
    EXPECT_EQ(answer["reason"], "measurement_failed");
    EXPECT_EQ(answer["recover"]["available"], true);
    const json stored = *load_experiment(h.data(), plan["id"].get<std::string>());
    EXPECT_EQ(stored["state"], "completed");
    // A refusal member would say that nothing was executed, which is not the case here.
    EXPECT_FALSE(stored.contains("refusal"));
}

TEST(ExperimentRun, ARunningRecordIsBlockedUntilItHasOutlivedItsLongestMeasurement) {
    struct Case {
        std::string action_state, state, verdict;
        bool runs_again;
    };
    // The action's own state decides how a leftover record is closed. If the action completed or
    // failed, the experiment takes that state without a second execution. If it is still
    // previewed, it was not executed, so the record goes back to planned and runs within the same
    // call.
    for (const Case& c : {Case{"completed", "completed", "inconclusive", false}, Case{"failed", "failed", "inconclusive", false},
                          Case{"previewed", "completed", "inconclusive", true}}) {
        RunHarness h;
        json record = h.stored();
        ASSERT_TRUE(set_experiment_state(h.data(), h.id, record, "running", h.host.now, "approved; measuring"));
        // At exactly kRunningGraceSecs the record is still blocked, and one second more releases
        // it. Closing it sooner could interfere with a measurement that is still going on.
        h.host.now += kRunningGraceSecs;
        EXPECT_EQ(h.run()["error"]["message"],
                  "experiment is running; a planned experiment runs once, plan a new one to repeat");

        h.host.now += 1;
        h.host.action_state = c.action_state;
        json answer = h.run();
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["state"], c.state) << c.action_state;
        EXPECT_EQ(h.host.count("actions.execute"), c.runs_again ? 1 : 0) << c.action_state;
        // The blocked attempt above did not ask for the action's state, so the count is one.
        EXPECT_EQ(h.host.count("actions.get"), 1);
        if (!c.runs_again) {
            EXPECT_EQ(answer["reason"], "interrupted: the run ended before its measurement finished");
            EXPECT_EQ(answer["recover"]["available"], c.action_state == "completed");
            EXPECT_EQ(h.notes().back(), "interrupted; closed by a later run");
        } else {
            // The interrupted attempt stays in the history, followed by the entries of the new
            // run.
            EXPECT_EQ(h.notes(), (std::vector<std::string>{"(plan)", "approved; measuring", "not executed: interrupted",
                                                           "approved; measuring", "finished"}));
        }
    }
}

TEST(ExperimentRun, IdsAndStatesItCannotRun) {
    RunHarness h;
    EXPECT_EQ(h.call("run", {{"id", "exp-../x"}})["error"]["message"], R"(missing or invalid experiment "id")");
    EXPECT_EQ(h.call("run", {{"id", "exp-none"}})["error"]["message"], "unknown experiment");
    json record = h.stored();
    // A state that is not text is shown as "?" in the message and blocks the run, as completed
    // does.
    record["state"] = 5;
    ASSERT_TRUE(save_experiment(h.data(), h.id, record));
    EXPECT_EQ(h.run()["error"]["message"], "experiment is ?; a planned experiment runs once, plan a new one to repeat");
    // The three refusals together make at most one host call, so they end before the sequence of
    // preview, approval and execution.
    EXPECT_TRUE(h.host.calls.size() <= 1);
}

}  // namespace
}  // namespace vorn::experiments::test
