// The cleanup lock: one changing cleanup operation (execute, undo, purge, an app uninstall) at a time in one
// data folder, within this process and across every process that shares that folder.
//
// The threads of this process take turns in a lock queue with one line per cleanup folder, so an operation
// in one data folder never waits for another folder's. In its turn, an operating-system lock on the file
// "cleanup.lock" in the held cleanup folder (opened through the folder's handle, never through a link) keeps
// other processes out; it is held for the whole operation and dies with its process however that process
// ends, so a lock left by a crash never blocks anyone and a live holder is never taken over. The wait for the
// turn and for the file lock share one deadline. The lock file stays in place: its presence means nothing,
// and no one deletes it, so no one can delete another holder's lock.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "os/file_lock.h"
#include "os/state_folder.h"

namespace vorn::cleanup {

// Held for as long as it lives; the file lock is given up before the turn.
class CleanupLock {
public:
    explicit CleanupLock(os::QueuedFileLock lock) : lock_(std::move(lock)) {}

private:
    os::QueuedFileLock lock_;
};

inline constexpr const char* kCleanupBusyMessage = "Another Vorn window is changing files. Try again in a moment.";
// How long an operation waits for another one in its data folder, here or in another process.
inline constexpr std::chrono::seconds kCleanupLockWait{10};

// Takes the lock in the held cleanup folder. Failure is the complete control reply: "busy" with
// kCleanupBusyMessage when another holder kept it past the deadline, "io" "lock: <text>" when the lock file
// cannot be opened (or the folder was moved or replaced after it was opened).
std::expected<CleanupLock, std::string> take_cleanup_lock(const os::StateFolder& cleanup,
                                                          std::chrono::steady_clock::duration wait = kCleanupLockWait);
// The same for the cleanup folder at `folder`, taken as given.
std::expected<CleanupLock, std::string> take_cleanup_lock(const std::string& folder,
                                                          std::chrono::steady_clock::duration wait = kCleanupLockWait);

}  // namespace vorn::cleanup
