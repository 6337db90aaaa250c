// The locks of the actions domain.
//
// `ActionsLock` serialises every journal append, approval, cancellation and reconciliation of one data
// folder: a turn among this process's threads, then the operating system's lock on
// <dataDir>/actions/actions.lock, so two Vorn processes on one data folder wait for each other too. Taking it
// waits up to a few seconds, for the turn and the file lock together.
//
// `BusyGuard` marks one execution or one recovery of an action as running: a process-wide registry of keys
// built from the canonical data folder, and for executions also the operating system's lock on
// <dataDir>/actions/<id>.exec.lock, held until the execution returns. The reconciliation of interrupted
// executions leaves an action alone while any process holds its execution lock. Lock order: `ActionsLock`
// before the registry. Every lock dies with its holder.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "control/actions/journal.h"
#include "os/file_lock.h"

namespace vorn::actions {

// The data folder as one text for every spelling of it (its canonical path when it exists).
std::string folder_key(const std::filesystem::path& data_dir);

class ActionsLock {
public:
    // Blocked, "another Vorn is changing actions in this data folder; try again", when the lock is not had
    // within the deadline (one wait for this process's turn and another process's lock); io when the lock
    // file cannot be opened.
    static Result<ActionsLock> take(const ActionsDir& dir);
    // The same with the data folder opened for this one call.
    static Result<ActionsLock> take(const std::filesystem::path& data_dir);
    ActionsLock(ActionsLock&&) noexcept = default;
    ActionsLock& operator=(ActionsLock&&) noexcept = default;

private:
    explicit ActionsLock(os::QueuedFileLock lock) : lock_(std::move(lock)) {}
    os::QueuedFileLock lock_;
};

class BusyGuard {
public:
    ~BusyGuard();
    BusyGuard(BusyGuard&&) noexcept;
    BusyGuard& operator=(BusyGuard&& other) noexcept;
    BusyGuard(const BusyGuard&) = delete;

private:
    friend std::optional<BusyGuard> acquire_busy_guard(const ActionsDir&, std::string_view, std::string_view);
    BusyGuard(std::string key, os::FileLock file) : key_(std::move(key)), file_(std::move(file)) {}
    std::string key_;
    os::FileLock file_;
};

// None when the same operation ("exec" or "recover") of the action runs already (for "exec": in any
// process on this data folder).
std::optional<BusyGuard> acquire_busy_guard(const ActionsDir& dir, std::string_view word, std::string_view id);
std::optional<BusyGuard> acquire_busy_guard(const std::filesystem::path& data_dir, std::string_view word,
                                            std::string_view id);
// Whether an execution of the action runs now, here or in another process.
bool execution_running(const ActionsDir& dir, std::string_view id);
bool execution_running(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace vorn::actions
