#include "control/cleanup/cleanup_lock.h"

#include "control/mod.h"

namespace vorn::cleanup {
namespace {

os::LockQueue& cleanup_queue() {
    // A second change of this process waits for the first however long it runs; only another process's
    // lock is answered "busy" at the deadline.
    static os::LockQueue queue(os::LockQueue::OwnChanges::waited_out);
    return queue;
}

}  // namespace

std::expected<CleanupLock, std::string> take_cleanup_lock(const os::StateFolder& cleanup,
                                                          std::chrono::steady_clock::duration wait) {
    auto lock = cleanup.lock(cleanup_queue(), "cleanup.lock", wait, std::chrono::milliseconds(5));
    if (!lock) {
        if (lock.error().held_elsewhere) return std::unexpected(control_error_envelope("busy", kCleanupBusyMessage));
        return std::unexpected(control_error_envelope("io", "lock: " + lock.error().message));
    }
    return CleanupLock(std::move(*lock));
}

std::expected<CleanupLock, std::string> take_cleanup_lock(const std::string& folder,
                                                          std::chrono::steady_clock::duration wait) {
    auto held = os::StateFolder::open_data_folder(os::default_file_ops(), folder);
    if (!held) return std::unexpected(control_error_envelope("io", "lock: " + held.error().message));
    return take_cleanup_lock(*held, wait);
}

}  // namespace vorn::cleanup
