// Threads of one process that wait on the actions lock while another process holds it: each gives up at the
// one deadline of its own wait, not after the threads before it gave up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "control/actions/busy.h"
#include "lock_holder.h"
#include "temp_dir.h"

namespace vorn::actions::test {
namespace {

TEST(ActionsLock, FourThreadsBehindAnotherProcessAllAnswerBlockedAtTheOneDeadline) {
    vorn::test::TempDir dir;
    std::filesystem::create_directories(actions_folder(dir.path()));
    vorn::test::LockHeldElsewhere other(actions_folder(dir.path()) / "actions.lock");
    ASSERT_TRUE(other.held());
    std::atomic<int> blocked{0};
    const auto took = vorn::test::time_each(4, [&](int) {
        auto lock = ActionsLock::take(dir.path());
        if (!lock && lock.error().code == "blocked") ++blocked;
    });
    EXPECT_EQ(blocked, 4);
    vorn::test::expect_one_deadline(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vorn::actions::test
