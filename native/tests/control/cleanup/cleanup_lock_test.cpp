// The cleanup lock: threads of one process wait for each other, another process is answered "busy".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "control/cleanup/cleanup_lock.h"
#include "temp_tree.h"

namespace vorn::cleanup {
namespace {

// Checks who waits and who is refused when several callers want the lock of one folder. The lock
// is held by the object take_cleanup_lock returns, so each test controls the holding time through
// that object's scope. Failures come back as a ready JSON reply in the error string, which the
// tests compare as text. The cross-process case uses fork and a pipe, and therefore runs on POSIX
// systems only.
TEST(CleanupLock, ThreadsOfOneProcessWaitForEachOther) {
    test::TempTree t;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> busy{0};
    auto worker = [&] {
        for (int i = 0; i < 20; ++i) {
            auto lock = take_cleanup_lock(t.str());
            // A refusal is counted and the round skipped, so `inside` counts lock holders only.
            if (!lock) {
                ++busy;
                continue;
            }
            // With working exclusion this is 1 in all 40 rounds; an overlap would make it 2 and
            // leave that in `most`.
            int now = ++inside;
            most = std::max(most.load(), now);
            // Holding the lock for a moment gives the other thread time to collide. The count
            // drops before `lock` is released at the end of the round.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --inside;
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(busy.load(), 0);
    EXPECT_EQ(most.load(), 1);
}

TEST(CleanupLock, LeftBehindLockFileIsTakenAndKept) {
    test::TempTree t;
    t.text("cleanup.lock", "");  // left by a process that ended: nobody holds it
    { ASSERT_TRUE(take_cleanup_lock(t.str())); }
    // Releasing the lock leaves the file in place, so its existence alone does not mean that
    // somebody holds the lock.
    EXPECT_TRUE(std::filesystem::exists(t.path("cleanup.lock")));
    EXPECT_TRUE(take_cleanup_lock(t.str()));
}

// The folder must already exist: the lock call reports an error and does not create it.
TEST(CleanupLock, MissingFolderIsAnIoFailure) {
    test::TempTree t;
    auto lock = take_cleanup_lock(t.path("missing"));
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find(R"("code":"io")"), std::string::npos) << lock.error();
    EXPECT_NE(lock.error().find(R"("message":"lock: )"), std::string::npos) << lock.error();
}

#if !defined(_WIN32)
TEST(CleanupLock, AnotherProcessIsBusyUntilTheHolderDies) {
    test::TempTree t;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Taken after the fork, so the holder really is a different process from the parent.
        auto lock = take_cleanup_lock(t.str());
        char c = lock ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        ::pause();  // killed by the parent while holding the lock
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the attempt below cannot run before the lock is
    // held.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Another process's lock is waited for until the deadline, then answered "busy".
    auto second = take_cleanup_lock(t.str(), std::chrono::milliseconds(100));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              R"({"error":{"code":"busy","message":"Another Vorn window is changing files. Try again in a moment."},"ok":false})");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The system drops a dead process's lock. The wait above makes sure the child has ended before
    // this attempt.
    EXPECT_TRUE(take_cleanup_lock(t.str()));
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif

}  // namespace
}  // namespace vorn::cleanup
