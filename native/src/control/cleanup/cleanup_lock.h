// The cleanup lock: one changing cleanup operation (execute, undo, purge, an app uninstall) at a time, within
// this process and across every process that shares the data folder.
//
// A process-wide mutex orders the operations of this process: a second one waits for the first. Then an
// operating-system lock on the file "cleanup.lock" in the cleanup folder keeps other processes out; it is
// held for the whole operation and dies with its process however that process ends, so a lock left by a
// crash never blocks anyone and a live holder is never taken over. The lock file stays in place: its
// presence means nothing, and no one deletes it, so no one can delete another holder's lock.
#pragma once

#include <expected>
#include <mutex>
#include <string>

#include "os/file_lock.h"

namespace vorn::cleanup {

// Held for as long as it lives; the file lock is given up before the mutex.
class CleanupLock {
public:
    CleanupLock(std::unique_lock<std::mutex> mutex, os::FileLock file)
        : mutex_(std::move(mutex)), file_(std::move(file)) {}

private:
    std::unique_lock<std::mutex> mutex_;
    os::FileLock file_;
};

inline constexpr const char* kCleanupBusyMessage = "Another Vorn window is changing files. Try again in a moment.";

// Takes the lock for the cleanup folder `folder` (the parent of the plans folder). Failure is the complete
// control reply: "busy" with kCleanupBusyMessage while another process holds it, "io" "lock: <text>" when
// the lock file cannot be opened.
std::expected<CleanupLock, std::string> take_cleanup_lock(const std::string& folder);

}  // namespace vorn::cleanup
