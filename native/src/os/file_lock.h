// A cross-process lock on a file: the one rule by which a state folder (the cleanup store, a history
// database, the game-mode and actions records) has a single writer at a time.
//
// `try_lock_file` takes an exclusive lock on the file at `path`, creating it when missing, and answers at
// once: it never waits for a lock another holder has. The lock belongs to the returned `FileLock` and is
// released when it is destroyed, and by the operating system when the process ends however it ends, so a
// lock left by a crashed process never blocks anyone (flock here, LockFileEx on Windows). The lock file
// itself is left in place: its presence means nothing.
//
// Two `FileLock`s on one path conflict also within one process (each call opens the file anew), so a
// process that wants its threads to wait for each other keeps its own mutex around the call. Safe to call
// from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vorn::os {

class FileOps;
class Folder;

struct LockError {
    // True when another holder has the lock; false for any other failure (a missing folder, no access).
    bool held_elsewhere = false;
    std::string message;
};

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    FileLock& operator=(FileLock&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = other.handle_;
            other.handle_ = kNone;
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ != kNone; }
    // Gives the lock up now; a second call does nothing.
    void release();

private:
    friend std::expected<FileLock, LockError> try_lock_file(const std::filesystem::path& path);
    friend std::expected<FileLock, LockError> lock_opened_file(long long handle);
    static constexpr long long kNone = -1;
    explicit FileLock(long long handle) : handle_(handle) {}
    // A file descriptor here, a HANDLE on Windows.
    long long handle_ = kNone;
};

std::expected<FileLock, LockError> try_lock_file(const std::filesystem::path& path);

// Takes the lock, at once or not at all, on a file the caller opened (a descriptor here, a HANDLE on
// Windows), which this takes over: it is closed when the lock is refused. For the handle-relative opens of
// FileOps::lock_at.
std::expected<FileLock, LockError> lock_opened_file(long long handle);

class LockQueue;
class QueuedFileLock;
using TryLock = std::function<std::expected<FileLock, LockError>()>;
namespace detail {
std::expected<QueuedFileLock, LockError> lock_queued(LockQueue& queue, const std::string& key,
                                                     std::chrono::steady_clock::duration wait,
                                                     std::chrono::steady_clock::duration poll, const TryLock& attempt);
}  // namespace detail

// The turns that the threads of this process take in front of one kind of file lock, one line of waiters per
// lock file (keyed by its path as given), so that a lock held in one folder never delays another folder's. A
// line is dropped once nobody holds or waits for it. One per kind, living as long as the process.
class LockQueue {
public:
    // How a thread meets a turn that another thread of this process holds with its file lock taken.
    enum class OwnChanges {
        within_deadline,  // waited for within the one deadline, like another process's lock
        waited_out,       // waited for as long as it is held; the deadline starts again with the turn
    };
    explicit LockQueue(OwnChanges own = OwnChanges::within_deadline) : own_(own) {}
    LockQueue(const LockQueue&) = delete;
    LockQueue& operator=(const LockQueue&) = delete;

private:
    friend class QueuedFileLock;
    friend std::expected<QueuedFileLock, LockError> detail::lock_queued(LockQueue&, const std::string&,
                                                                       std::chrono::steady_clock::duration,
                                                                       std::chrono::steady_clock::duration,
                                                                       const TryLock&);
    struct Line {
        std::condition_variable freed;
        bool taken = false;
        // The holder of the turn has its file lock: its change is under way.
        bool running = false;
        // The holder and the waiters: the line is dropped when the last of them leaves.
        std::size_t users = 0;
    };
    using Lines = std::map<std::string, Line>;
    // Leaves `line` (the mutex held), dropping it when nobody else is in it.
    void leave(Lines::iterator line);

    const OwnChanges own_;
    std::mutex mutex_;
    Lines lines_;
};

// A turn in a LockQueue and the file lock taken in it. Destroying it gives the file lock up first, then the
// turn.
class QueuedFileLock {
public:
    QueuedFileLock() = default;
    ~QueuedFileLock() { release(); }
    QueuedFileLock(QueuedFileLock&& other) noexcept
        : queue_(other.queue_), line_(other.line_), file_(std::move(other.file_)) {
        other.queue_ = nullptr;
    }
    QueuedFileLock& operator=(QueuedFileLock&& other) noexcept;
    QueuedFileLock(const QueuedFileLock&) = delete;
    QueuedFileLock& operator=(const QueuedFileLock&) = delete;

    bool held() const { return queue_ != nullptr; }
    void release();

private:
    friend std::expected<QueuedFileLock, LockError> detail::lock_queued(LockQueue&, const std::string&,
                                                                       std::chrono::steady_clock::duration,
                                                                       std::chrono::steady_clock::duration,
                                                                       const TryLock&);
    QueuedFileLock(LockQueue& queue, LockQueue::Lines::iterator line, FileLock file)
        : queue_(&queue), line_(line), file_(std::move(file)) {}
    LockQueue* queue_ = nullptr;
    LockQueue::Lines::iterator line_{};
    FileLock file_;
};

// Waits for this process's turn in `queue` at `path` and then for the file lock at `path` (tried every `poll`
// while another process holds it), both within the one deadline `wait` from now: threads queued behind another
// process's lock all give up when that deadline passes, not one deadline after another. In a queue of
// OwnChanges::waited_out, a turn held by a thread of this process that has its file lock is waited for as long
// as it is held, and the deadline starts again when the turn comes. Fails with held_elsewhere when the
// deadline passed first, whoever held on, and with the lock file's error otherwise.
std::expected<QueuedFileLock, LockError> lock_file_queued(LockQueue& queue, const std::filesystem::path& path,
                                                          std::chrono::steady_clock::duration wait,
                                                          std::chrono::steady_clock::duration poll);

// The same for the lock file `name` inside the held folder `dir`, opened through its handle without following
// a link (FileOps::lock_at), so a folder swapped for a link never leads the lock file elsewhere. The line of
// waiters is the one of the folder's path joined with `name`, shared with lock_file_queued on that path.
std::expected<QueuedFileLock, LockError> lock_file_queued_at(LockQueue& queue, FileOps& ops, Folder& dir,
                                                             const std::string& name,
                                                             std::chrono::steady_clock::duration wait,
                                                             std::chrono::steady_clock::duration poll);

}  // namespace vorn::os
