// A cleanup.move experiment from plan to verdict through the real actions and cleanup engines on a fixture
// home, with the files on disk checked at each step. Only the clock, the free-space sampler and the waits
// are the test's own.
#include <gtest/gtest.h>

#include <deque>

#include "../cleanup/cleanup_fixture.h"
#include "control/actions/actions.h"
#include "control/actions/engine_bridge.h"
#include "control/experiments/experiments.h"
#include "control/experiments/host.h"
#include "control/mod.h"
#include "home_variable.h"

namespace vorn::experiments::test {
namespace {

using nlohmann::json;
using cleanup::test::kNow;

// Nested actions requests reach the real actions engine (which the allow-list keeps from the router) at the
// injected time; every other nested request goes through the router.
class EngineHost : public RouterExperimentHost {
public:
    std::int64_t now = kNow;
    // Taken from the front, one per reading. Once the queue is empty, free space reads as unknown
    // instead of repeating the last value.
    std::deque<std::uint64_t> free_readings;
    std::vector<std::uint64_t> sleeps;
    std::vector<std::string> actions_ops;

    std::int64_t host_now_secs() override { return now; }
    json host_power_source() override { return {{"powerSource", "ac_or_no_battery"}, {"loadAverage1", 0.5}, {"cores", 4}}; }
    std::optional<std::uint64_t> host_free_bytes(const std::string&) override {
        if (free_readings.empty()) return std::nullopt;
        auto next = free_readings.front();
        free_readings.pop_front();
        return next;
    }
    // Recording the wait keeps the test fast, but it does not advance the clock: a test that needs
    // time to pass must change now itself.
    void host_sleep_ms(std::uint64_t ms) override { sleeps.push_back(ms); }

protected:
    std::string send_request(const std::string& text) override {
        json request = json::parse(text);
        const std::string op = request.value("op", "");
        // Returning here before the log entry is made keeps actions_ops limited to actions
        // requests.
        if (!op.starts_with("actions.")) return RouterExperimentHost::send_request(text);
        actions_ops.push_back(op);
        // The first 8 characters are the "actions." prefix, so "actions.preview" is dispatched as
        // "preview". Passing now keeps the engine on the same clock as the experiment.
        return actions::dispatch_action_op(std::string_view(op).substr(8), request, now, engine_,
                                           actions::default_journal_io());
    }

private:
    // One bridge serves every nested request of this host, from the proposal to the execution.
    actions::EngineBridge engine_;
};

TEST(ExperimentsWithTheCleanupEngine, AMoveIsPlannedApprovedRunAndJudgedWithTheFilesOnDisk) {
    cleanup::test::CleanupFixture fx;
    vorn::test::HomeVariable home(fx.home());
    const std::string a = fx.file("AppData/Local/Temp/a.tmp", 1000, kNow - 900000);
    const std::string b = fx.file("AppData/Local/Temp/b.tmp", 2000, kNow - 900000);
    json scan = actions::EngineBridge().run_engine_op("cleanup.scan", fx.request({{"categories", {"user_temp"}}}), kNow);
    ASSERT_EQ(scan["ok"], true) << scan.dump();
    json ids = json::array();
    // Later checks compare with the sum the scan reported instead of a literal 3000, so they hold
    // for whatever size measure the scan uses.
    std::uint64_t scanned_bytes = 0;
    for (const auto& item : scan["items"]) {
        ids.push_back(item["id"]);
        scanned_bytes += item["bytes"].get<std::uint64_t>();
    }
    // This has to stop the test on failure, because the target count and the checks on both files
    // below assume that the scan found exactly these two items.
    ASSERT_EQ(ids.size(), 2u);

    // Free space that wanders by 100 GB while the baseline is read: a noise no real move of 3 kB can exceed.
    EngineHost host;
    // The readings range from 10 GB to 110 GB, a spread of 100 GB. Doubled, as the noise model
    // does, this gives the 200e9 expected as detectable change and as noise band.
    host.free_readings = {10'000'000'000, 110'000'000'000, 60'000'000'000};
    // The host is captured by reference, so its clock, queue and logs carry over from one request
    // to the next. The shared data folder is what lets a later request find the planned experiment
    // by its id.
    auto call = [&](const std::string& action, json request) {
        request["dataDir"] = fx.data();
        return json::parse(experiments_dispatch(action, request, host));
    };
    json plan = call("plan", {{"kind", "cleanup.move"},
                              {"args", {{"planId", scan["planId"]}, {"itemIds", ids}, {"home", fx.home()}}},
                              {"home", fx.home()},
                              {"intervalMs", 200}});
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    EXPECT_EQ(plan["state"], "planned");
    EXPECT_EQ(plan["class"], "B");
    EXPECT_EQ(plan["targets"].size(), 2u);
    EXPECT_EQ(plan["estimate"]["bytesToMoveAtScan"], scanned_bytes);
    EXPECT_EQ(plan["noise"]["freeBytes"]["minDetectableChange"], 200e9);
    // Three readings need two waits: the interval is slept between readings, not after the last
    // one.
    EXPECT_EQ(host.sleeps, (std::vector<std::uint64_t>{200, 200}));
    // Comparing the whole list also proves that planning stops at the preview, with no approval
    // and no execution sent.
    EXPECT_EQ(host.actions_ops, (std::vector<std::string>{"actions.propose", "actions.preview"}));
    EXPECT_TRUE(std::filesystem::exists(a));  // planning changes nothing
    EXPECT_TRUE(std::filesystem::exists(b));
    json listed = call("list", json::object());
    EXPECT_EQ(listed["experiments"][0]["state"], "planned");

    // The run happens 30 seconds after the plan, so it must work from the stored record at a later
    // time than the one it was planned at.
    host.now += 30;
    json run = call("run", {{"id", plan["id"]}});
    ASSERT_EQ(run["ok"], true) << run.dump();
    EXPECT_EQ(run["state"], "completed");
    // State and verdict answer different questions. The move itself completed, but about 3 kB
    // cannot stand out from a band of 200 GB, so its effect stays undecided.
    EXPECT_EQ(run["verdict"], "inconclusive");
    EXPECT_EQ(run["reason"], "free space did not change beyond the measured noise (items in the Trash still use space "
                             "until it is emptied)");
    EXPECT_EQ(run["numbers"]["bytesMoved"], scanned_bytes);
    EXPECT_EQ(run["numbers"]["noiseBand"], 200e9);
    // The id in this hint is the action's, not the experiment's; the recovery below uses the same
    // one.
    EXPECT_EQ(run["recover"], (json{{"op", "actions.recover"}, {"id", plan["actionId"]}, {"available", true},
                                    {"note", "undo through actions.recover"}}));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    // These two requests read the result back from the data folder, showing that the verdict was
    // stored and not just returned by the run.
    EXPECT_EQ(call("get", {{"id", plan["id"]}})["experiment"]["result"]["verdict"], "inconclusive");
    EXPECT_EQ(call("list", json::object())["experiments"][0]["verdict"], "inconclusive");
    // A finished experiment cannot be run again, so the action is not executed a second time.
    EXPECT_EQ(call("run", {{"id", plan["id"]}})["error"]["code"], "blocked");

    // The undo the verdict names puts the files back.
    actions::EngineBridge bridge;
    // A fresh bridge is enough here: recovery finds the action through the data folder and the id.
    // The name is passed without its prefix, as the host's send_request does after cutting it.
    json recovered = json::parse(actions::dispatch_action_op("recover", {{"id", plan["actionId"]}, {"dataDir", fx.data()}},
                                                             host.now, bridge, actions::default_journal_io()));
    ASSERT_EQ(recovered["ok"], true) << recovered.dump();
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
}

TEST(ExperimentsWithTheCleanupEngine, ARunRefusesWhenTheFilesChangedSinceThePlan) {
    cleanup::test::CleanupFixture fx;
    vorn::test::HomeVariable home(fx.home());
    const std::string a = fx.file("AppData/Local/Temp/a.tmp", 1000, kNow - 900000);
    const std::string b = fx.file("AppData/Local/Temp/b.tmp", 2000, kNow - 900000);
    json scan = actions::EngineBridge().run_engine_op("cleanup.scan", fx.request({{"categories", {"user_temp"}}}), kNow);
    json ids = json::array();
    for (const auto& item : scan["items"]) ids.push_back(item["id"]);
    EngineHost host;
    // Equal readings let the baseline finish; their size plays no part in this test.
    host.free_readings = {1, 1, 1};
    auto call = [&](const std::string& action, json request) {
        request["dataDir"] = fx.data();
        return json::parse(experiments_dispatch(action, request, host));
    };
    json plan = call("plan", {{"kind", "cleanup.move"},
                              {"args", {{"planId", scan["planId"]}, {"itemIds", ids}, {"home", fx.home()}}}});
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    // The file goes after the plan was stored and before the run, so the plan still names two
    // items while one of them is left on disk.
    std::filesystem::remove(b);
    json run = call("run", {{"id", plan["id"]}});
    EXPECT_EQ(run["error"]["code"], "stale") << run.dump();
    EXPECT_TRUE(std::filesystem::exists(a));  // nothing of a changed plan is moved
    // The refusal does not use up the experiment: its record stays as it was before the run.
    EXPECT_EQ(call("get", {{"id", plan["id"]}})["experiment"]["state"], "planned");
}

}  // namespace
}  // namespace vorn::experiments::test
