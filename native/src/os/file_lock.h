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

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::os {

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
    static constexpr long long kNone = -1;
    explicit FileLock(long long handle) : handle_(handle) {}
    // A file descriptor here, a HANDLE on Windows.
    long long handle_ = kNone;
};

std::expected<FileLock, LockError> try_lock_file(const std::filesystem::path& path);

}  // namespace vorn::os
