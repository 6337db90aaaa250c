// The cleanup lock is one per data folder: a small execute in one data folder answers while a large execute
// holds the lock of another folder in the same process.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "change_fixture.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_lock.h"
#include "temp_tree.h"

namespace vorn::cleanup {
namespace {

using Clock = std::chrono::steady_clock;

// A data folder with `n` aged files in the user's Temp folder and an approved plan over all of them.
struct Folder {
    test::CleanupFixture fx;
    CleanupPaths paths;
    Plan plan;
    std::string token;

    explicit Folder(int n) {
        fx.dir("AppData/Local/Temp", test::kOld);
        paths = *cleanup_paths(fx.request(), test::kNow);
        plan = *new_plan(paths, "scan");
        plan.roots = {fx.path("AppData/Local/Temp")};
        std::uint64_t total = 0;
        for (int i = 0; i < n; ++i) {
            std::string p = fx.file("AppData/Local/Temp/f" + std::to_string(i), 10, test::kOld);
            std::uint64_t budget = 1000;
            auto m = measure_tree(p, budget, 16);
            plan.items.push_back(classify_item("user_temp", "safe", "Temporary file not touched for 2+ days", p, *m));
            total += plan.items.back().bytes;
        }
        plan = *save_plan(paths, plan);
        token = *mint_token(paths, kExecutePurpose, plan.plan_id, ids(), total, test::kNow + 600);
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& i : plan.items) out.push_back(i.id);
        return out;
    }
    nlohmann::json request() const {
        return fx.request({{"planId", plan.plan_id}, {"itemIds", ids()}, {"approvalToken", token}});
    }
};

// Stops the execute at its tenth move until told to go on (or a minute passed, so a fault never hangs the
// suite), and says when it got there.
class PauseAtTenthMove : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        if (++moves_ == 10) {
            std::unique_lock lock(mutex_);
            paused_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::minutes(1), [&] { return resumed_; });
        }
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }
    bool wait_until_paused() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return paused_; });
    }
    void resume() {
        std::lock_guard lock(mutex_);
        resumed_ = true;
        changed_.notify_all();
    }

private:
    int moves_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool resumed_ = false;
};

TEST(CleanupLockFolders, ASmallExecuteInOneFolderAnswersWhileALargeOneHoldsAnotherFoldersLock) {
    Folder a(3000);
    Folder b(5);
    PauseAtTenthMove pausing(os::default_file_ops());
    std::atomic<bool> a_done{false};
    nlohmann::json a_answer;
    Clock::duration a_time{};
    std::thread large([&] {
        const auto start = Clock::now();
        // As the request does it: the lock first, then the execute, with the moves through the pausing layer.
        auto lock = take_cleanup_lock(*a.paths.cleanup_folder);
        ASSERT_TRUE(lock) << lock.error();
        CleanupIo io = system_cleanup_io();
        io.files = &pausing;
        a_answer = nlohmann::json::parse(execute_cleanup(a.paths, a.request(), io));
        a_time = Clock::now() - start;
        a_done = true;
    });
    ASSERT_TRUE(pausing.wait_until_paused()) << "the large execute never reached its moves";

    const auto start = Clock::now();
    auto b_answer = nlohmann::json::parse(cleanup_request("execute", b.request(), test::kNow));
    const auto b_time = Clock::now() - start;
    const bool a_held_its_lock = !a_done;
    pausing.resume();
    large.join();

    EXPECT_TRUE(a_held_its_lock) << "the small execute waited for the other folder's";
    EXPECT_EQ(b_answer["ok"], true) << b_answer.dump();
    EXPECT_EQ(b_answer["moved"].size(), 5u) << b_answer.dump();
    EXPECT_EQ(a_answer["ok"], true) << a_answer.dump().substr(0, 400);
    EXPECT_EQ(a_answer["moved"].size(), 3000u);
    EXPECT_LT(b_time * 4, a_time) << "B took " << std::chrono::duration<double>(b_time).count() << " s, A "
                                  << std::chrono::duration<double>(a_time).count() << " s";
}

// Within one process a second change waits for the first however long it runs, past its own deadline, and
// then takes its turn; the deadline is only for another process's lock.
TEST(CleanupLockFolders, ASecondChangeInTheSameFolderWaitsItsTurnPastTheDeadline) {
    vorn::test::TempTree t;
    std::expected<CleanupLock, std::string> second = std::unexpected(std::string());
    std::atomic<bool> answered{false};
    std::thread waiter;
    {
        auto held = take_cleanup_lock(t.str());
        ASSERT_TRUE(held);
        waiter = std::thread([&] {
            second = take_cleanup_lock(t.str(), std::chrono::milliseconds(20));
            answered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(answered) << "the second change did not wait for the first";
    }
    waiter.join();
    EXPECT_TRUE(second) << second.error();
}

}  // namespace
}  // namespace vorn::cleanup
