// An evaluation that runs while permissions are withdrawn must never bring a grant back: threads of one
// process and two processes on one data folder race an evaluation against revoke_all, and then the care
// grant is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "control/guardian/guardian_files.h"
#include "guardian_fixture.h"
#include "history_fixture.h"
#include "lock_holder.h"

namespace vorn::guardian::test {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

// History with processes in every hour of the last week, so that an evaluation takes a while.
void fill_history(vorn::test::HistoryFixture& h) {
    for (int i = 0; i < 24 * 7; ++i)
        h.add(kNow - i * kHour, 5.0, 10.0, {{"/v", 500'000'000'000, 100'000'000'000 + i * 100'000'000LL}},
              {{"a", 2.0, 10}, {"b", 3.0, 20}, {"c", 4.0, 30}});
}

void enable_slow_signals(const GuardianFolder& g) {
    g.ok("set_policy", {{"signal", "bg_cpu_anomaly"}, {"enabled", true}, {"class", "C"},
                        {"thresholds", {{"lookbackHours", 720}}}});
    g.grant_storage();
}

// How long one evaluation takes here, so that the revokes below land spread over its whole course.
std::chrono::microseconds evaluation_length(const GuardianFolder& g, const std::string& history) {
    enable_slow_signals(g);
    const auto start = std::chrono::steady_clock::now();
    g.ok("evaluate", {{"historyPath", history}});
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

constexpr int kRounds = 20;

// Each round grants, starts an evaluation elsewhere (`start` answers what waits for its end), revokes at a
// point further into the evaluation than the round before, and then asks the care grant.
void race_rounds(const GuardianFolder& g, const std::string& history,
                 const std::function<std::function<void()>()>& start) {
    const auto length = evaluation_length(g, history);
    for (int round = 0; round < kRounds; ++round) {
        enable_slow_signals(g);
        ASSERT_FALSE(g.grant().covered_kinds.empty());
        auto finished = start();
        std::this_thread::sleep_for(length * round / kRounds);
        const json revoked = g.call("revoke_all");
        EXPECT_EQ(revoked.value("ok", false), true) << "round " << round << ": " << revoked.dump();
        finished();
        EXPECT_TRUE(g.grant().covered_kinds.empty()) << "round " << round << ": " << g.grant().note;
        EXPECT_EQ(g.ok("status")["enabled"], false) << "round " << round;
    }
}

TEST(GuardianRace, AnEvaluationInAnotherThreadNeverUndoesARevoke) {
    vorn::test::HistoryFixture h;
    fill_history(h);
    GuardianFolder g;
    race_rounds(g, h.path(), [&]() -> std::function<void()> {
        auto evaluation = std::make_shared<std::thread>([&] {
            json reply = g.call("evaluate", {{"historyPath", h.path()}});
            EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        });
        return [evaluation] { evaluation->join(); };
    });
}

#if !defined(_WIN32)
TEST(GuardianRace, AnEvaluationInAnotherProcessNeverUndoesARevoke) {
    vorn::test::HistoryFixture h;
    fill_history(h);
    GuardianFolder g;
    race_rounds(g, h.path(), [&]() -> std::function<void()> {
        pid_t child = ::fork();
        if (child == 0) {
            json reply = g.call("evaluate", {{"historyPath", h.path()}});
            ::_exit(reply.value("ok", false) ? 0 : 1);
        }
        EXPECT_GE(child, 0);
        return [child] {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        };
    });
    // Every change of both processes is in the log: none was lost to a concurrent write.
    json log = g.ok("log", {{"limit", 500}})["entries"];
    int evaluations = 0, revokes = 0;
    for (const auto& e : log) {
        evaluations += e["kind"] == "evaluation";
        revokes += e["kind"] == "revoke_all";
    }
    EXPECT_EQ(evaluations, kRounds + 1);
    EXPECT_EQ(revokes, kRounds);
}

// Threads of this process that queue behind another process's guardian lock all answer busy when the one
// deadline of ten seconds passes, none of them a deadline later for each thread before it.
TEST(GuardianRace, FourThreadsBehindAnotherProcessAllAnswerBusyAtTheOneDeadline) {
    GuardianFolder g;
    ASSERT_TRUE(ensure_guardian_dir(g.data()));
    vorn::test::LockHeldElsewhere other(g.file("guardian.lock"));
    ASSERT_TRUE(other.held());
    std::atomic<int> busy{0};
    const auto took = vorn::test::time_each(4, [&](int) {
        json reply = g.call("pause");
        if (reply["error"]["code"] == "busy") ++busy;
    });
    EXPECT_EQ(busy, 4);
    vorn::test::expect_one_deadline(took, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists(g.file("state.json")));
}
#endif

}  // namespace
}  // namespace vorn::guardian::test
