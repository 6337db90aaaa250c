// The cross-process file lock and whole-file replacement of the os layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "lock_holder.h"
#include "os/file_lock.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

TEST(FileLock, OneHolderAtATimeUntilReleased) {
    test::TempDir dir;
    const auto path = dir.path() / "state.lock";
    auto first = try_lock_file(path);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_TRUE(first->held());

    auto second = try_lock_file(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().held_elsewhere);

    first->release();
    EXPECT_FALSE(first->held());
    auto third = try_lock_file(path);
    ASSERT_TRUE(third.has_value()) << third.error().message;

    // Moving the lock keeps it held; destroying the new owner releases it.
    {
        FileLock moved = std::move(*third);
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(try_lock_file(path).has_value());
    }
    EXPECT_TRUE(try_lock_file(path).has_value());
}

TEST(FileLock, MissingFolderIsAnErrorNotABusyLock) {
    test::TempDir dir;
    auto lock = try_lock_file(dir.path() / "no-such-folder" / "state.lock");
    ASSERT_FALSE(lock.has_value());
    EXPECT_FALSE(lock.error().held_elsewhere);
    EXPECT_FALSE(lock.error().message.empty());
}

#if !defined(_WIN32)
TEST(FileLock, AnotherProcessHoldsItUntilItDies) {
    test::TempDir dir;
    const auto path = dir.path() / "state.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = try_lock_file(path);
        char byte = lock ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    auto busy = try_lock_file(path);
    ASSERT_FALSE(busy.has_value());
    EXPECT_TRUE(busy.error().held_elsewhere);

    // A killed holder leaves the lock file behind, but not the lock.
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(try_lock_file(path).has_value());
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif

using std::chrono::milliseconds;

TEST(FileLock, QueuedThreadsTakeTurnsAndGiveTheLockBackWhenDone) {
    test::TempDir dir;
    const auto path = dir.path() / "state.lock";
    LockQueue queue;
    auto first = lock_file_queued(queue, path, std::chrono::seconds(5), milliseconds(1));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_TRUE(first->held());
    // Behind a thread of this process a short wait ends as a busy lock, not as a failure.
    auto behind = lock_file_queued(queue, path, milliseconds(50), milliseconds(1));
    ASSERT_FALSE(behind.has_value());
    EXPECT_TRUE(behind.error().held_elsewhere);

    // A waiting thread gets its turn as soon as the holder is done, well within its deadline.
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        auto lock = lock_file_queued(queue, path, std::chrono::seconds(30), milliseconds(1));
        got = lock.has_value();
    });
    std::this_thread::sleep_for(milliseconds(20));
    {
        QueuedFileLock moved = std::move(*first);
        EXPECT_FALSE(first->held());
        EXPECT_TRUE(moved.held());
    }
    waiter.join();
    EXPECT_TRUE(got);
    // Both the turn and the file lock were given back.
    EXPECT_TRUE(lock_file_queued(queue, path, milliseconds(0), milliseconds(1)).has_value());
    EXPECT_TRUE(try_lock_file(path).has_value());

    auto missing = lock_file_queued(queue, dir.path() / "no-such-folder" / "state.lock", std::chrono::seconds(5),
                                    milliseconds(1));
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().held_elsewhere);
    // A failure gives the turn back too.
    EXPECT_TRUE(lock_file_queued(queue, path, milliseconds(0), milliseconds(1)).has_value());
}

#if !defined(_WIN32)
// Threads queued behind another process's lock share one deadline: each gives up when it passes, none waits
// for the ones before it to give up first.
TEST(FileLock, QueuedThreadsBehindAnotherProcessAllGiveUpAtTheOneDeadline) {
    test::TempDir dir;
    const auto path = dir.path() / "state.lock";
    vorn::test::LockHeldElsewhere other(path);
    ASSERT_TRUE(other.held());
    LockQueue queue;
    constexpr auto kWait = std::chrono::seconds(3);
    std::atomic<int> busy{0};
    const auto took = vorn::test::time_each(4, [&](int) {
        auto lock = lock_file_queued(queue, path, kWait, milliseconds(5));
        if (!lock && lock.error().held_elsewhere) ++busy;
    });
    EXPECT_EQ(busy, 4);
    vorn::test::expect_one_deadline(took, kWait);
}

// A queue that waits out its own changes still gives up on another process's lock at the one deadline: the
// threads behind a holder that itself waits for that lock do not wait for each other in turn.
TEST(FileLock, AQueueThatWaitsOutItsOwnChangesStillGivesUpOnAnotherProcessAtTheOneDeadline) {
    test::TempDir dir;
    const auto path = dir.path() / "state.lock";
    vorn::test::LockHeldElsewhere other(path);
    ASSERT_TRUE(other.held());
    LockQueue queue(LockQueue::OwnChanges::waited_out);
    constexpr auto kWait = std::chrono::seconds(3);
    std::atomic<int> busy{0};
    const auto took = vorn::test::time_each(4, [&](int) {
        auto lock = lock_file_queued(queue, path, kWait, milliseconds(5));
        if (!lock && lock.error().held_elsewhere) ++busy;
    });
    EXPECT_EQ(busy, 4);
    vorn::test::expect_one_deadline(took, kWait);
}

// One kind of lock in two folders: while a thread of this process waits behind another process's lock in
// folder A, folder B's lock of the same kind is free at once, and A's waiter still gets A once it is let go.
TEST(FileLock, AQueueBehindAnotherProcessInOneFolderNeverDelaysAnotherFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    const auto in_a = dir.path() / "a" / "state.lock";
    const auto in_b = dir.path() / "b" / "state.lock";
    auto other = std::make_unique<vorn::test::LockHeldElsewhere>(in_a);
    ASSERT_TRUE(other->held());
    LockQueue queue;
    std::atomic<bool> got_a{false};
    std::thread waiter([&] { got_a = lock_file_queued(queue, in_a, std::chrono::seconds(60), milliseconds(2)).has_value(); });
    // The waiter has A's turn once a second request for A finds the turn taken by this process.
    for (;;) {
        auto probe = lock_file_queued(queue, in_a, milliseconds(0), milliseconds(1));
        if (!probe && probe.error().message == "held by another thread of this process") break;
        std::this_thread::yield();
    }
    auto b = lock_file_queued(queue, in_b, milliseconds(0), milliseconds(1));
    EXPECT_TRUE(b.has_value()) << b.error().message;
    // A second lock in B waits for this thread's, as ever.
    auto b_again = lock_file_queued(queue, in_b, milliseconds(0), milliseconds(1));
    EXPECT_FALSE(b_again.has_value());
    other.reset();
    waiter.join();
    EXPECT_TRUE(got_a);
    // Every turn was given back: both folders are free again.
    if (b) b->release();
    EXPECT_TRUE(lock_file_queued(queue, in_a, milliseconds(0), milliseconds(1)).has_value());
    EXPECT_TRUE(lock_file_queued(queue, in_b, milliseconds(0), milliseconds(1)).has_value());
}
#endif

class FailingRename : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::expected<void, FsError> rename_replacing(const std::filesystem::path&,
                                                  const std::filesystem::path&) override {
        return std::unexpected(FsError{false, "injected rename failure"});
    }
};

class FailingWrite : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) override {
        (void)target().write_file(path, data.substr(0, data.size() / 2));
        return std::unexpected(FsError{false, "No space left on device"});
    }
};

std::size_t entries_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(WriteFileAtomic, ReplacesTheWholeFileOrLeavesItAsItWas) {
    test::TempDir dir;
    const auto path = dir.path() / "prefs.json";
    FileSystem& fs = default_file_system();
    ASSERT_TRUE(write_file_atomic(fs, path, "old content").has_value());
    ASSERT_TRUE(write_file_atomic(fs, path, "new content").has_value());
    EXPECT_EQ(fs.read_file(path, 1 << 20).value(), "new content");
    EXPECT_EQ(entries_in(dir.path()), 1u);

    FailingRename no_rename(fs);
    auto renamed = write_file_atomic(no_rename, path, "lost");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().message, "injected rename failure");
    FailingWrite full_disk(fs);
    ASSERT_FALSE(write_file_atomic(full_disk, path, "a longer text that does not fit").has_value());

    EXPECT_EQ(fs.read_file(path, 1 << 20).value(), "new content");
    EXPECT_EQ(entries_in(dir.path()), 1u) << "a temporary was left behind";
}

}  // namespace
}  // namespace vorn::os
