// Runs and plans of one data folder from several threads at once: one run executes the action and every
// other one is refused; plans made together all get their own records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "control/experiments/records.h"
#include "experiments_fixture.h"
#include "lock_holder.h"

namespace vorn::experiments::test {
namespace {

// The actions engine's lifecycle of one action, shared by every thread: a preview re-arms it, an approval
// needs a preview, an execution needs an approval and happens once.
class SharedAction {
public:
    json op(const std::string& name) {
        std::lock_guard<std::mutex> held(mutex_);
        if (name == "propose") return ok_reply({{"action", {{"id", "act-1"}, {"class", "B"}}}});
        if (name == "preview") {
            if (state_ != "proposed" && state_ != "previewed" && state_ != "approved")
                return error_reply("blocked", "cannot preview an action in state " + state_);
            state_ = "previewed";
            return ok_reply({{"action", {{"preview", {{"targets", json::array()}}}}}, {"approvalToken", "t"}});
        }
        if (name == "approve") {
            if (state_ != "previewed") return error_reply("not_approved", "action is " + state_);
            state_ = "approved";
            return ok_reply();
        }
        if (name == "execute") {
            if (state_ != "approved") return error_reply("blocked", "action is " + state_);
            state_ = "completed";
            ++executions;
            return ok_reply({{"action", {{"state", "completed"}}}, {"result", {{"measured", {{"reclaimedNow", 0}}}}}});
        }
        return ok_reply({{"action", {{"state", state_}}}});
    }
    int executions = 0;

private:
    std::mutex mutex_;
    std::string state_ = "proposed";
};

TEST(ExperimentsRace, ConcurrentRunsOfOneExperimentExecuteItOnce) {
    ExperimentsHarness h;
    SharedAction action;
    h.host.actions = [&](const std::string& name, const json&) { return action.op(name); };
    json plan = h.plan_move();
    ASSERT_EQ(plan["ok"], true) << plan.dump();

    constexpr int kThreads = 6;
    std::vector<json> answers(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ScriptedHost host;
            host.actions = [&](const std::string& name, const json&) { return action.op(name); };
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            answers[i] = json::parse(
                experiments_dispatch("run", {{"id", plan["id"]}, {"dataDir", h.data()}}, host));
        });
    for (auto& t : threads) t.join();

    int completed = 0;
    for (const json& a : answers) {
        if (a["ok"] == true) {
            ++completed;
            EXPECT_EQ(a["state"], "completed");
        } else {
            EXPECT_EQ(a["error"]["code"], "blocked") << a.dump();
        }
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(action.executions, 1);
    json stored = *load_experiment(h.data(), plan["id"].get<std::string>());
    EXPECT_EQ(stored["state"], "completed");
    EXPECT_EQ(stored["history"].size(), 3u);
}

TEST(ExperimentsRace, ConcurrentPlansEachKeepTheirOwnRecord) {
    vorn::test::TempDir dir;
    const std::string data = (dir.path() / "data").string();
    constexpr int kThreads = 6;
    std::vector<std::string> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ScriptedHost host;  // every thread plans the same change at the same second
            host.free_readings = {1, 1, 1};
            json plan = json::parse(experiments_dispatch(
                "plan",
                {{"kind", "cleanup.move"}, {"args", {{"planId", "p"}, {"itemIds", {"i1"}}}}, {"dataDir", data}},
                host));
            ids[i] = plan.value("id", "");
        });
    for (auto& t : threads) t.join();
    std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads));
    EXPECT_FALSE(unique.count(""));
    ScriptedHost host;
    EXPECT_EQ(json::parse(experiments_dispatch("list", {{"dataDir", data}}, host))["total"], kThreads);
}

#if !defined(_WIN32)
// Threads of this process that queue behind another process's experiments lock all answer busy when the one
// deadline of five seconds passes, none of them a deadline later for each thread before it.
TEST(ExperimentsRace, FourThreadsBehindAnotherProcessAllAnswerBusyAtTheOneDeadline) {
    vorn::test::TempDir dir;
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(experiments_folder(data));
    vorn::test::LockHeldElsewhere other(experiments_folder(data) / ".lock");
    ASSERT_TRUE(other.held());
    std::atomic<int> busy{0};
    const auto took = vorn::test::time_each(4, [&](int) {
        auto lock = ExperimentsLock::take(data);
        if (!lock && lock.error().code == "busy") ++busy;
    });
    EXPECT_EQ(busy, 4);
    vorn::test::expect_one_deadline(took, std::chrono::seconds(5));
}
#endif

}  // namespace
}  // namespace vorn::experiments::test
