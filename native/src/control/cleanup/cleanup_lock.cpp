#include "control/cleanup/cleanup_lock.h"

#include "control/mod.h"
#include "os/dir_reader.h"
#include "os/file_system.h"

namespace vorn::cleanup {
namespace {

// Shared by every data folder, as the operations of one process are few and short.
std::mutex& cleanup_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::expected<CleanupLock, std::string> take_cleanup_lock(const std::string& folder) {
    std::unique_lock<std::mutex> held(cleanup_mutex());
    auto file = os::try_lock_file(os::path_from_utf8(os::join_path(folder, "cleanup.lock")));
    if (!file) {
        if (file.error().held_elsewhere) return std::unexpected(control_error_envelope("busy", kCleanupBusyMessage));
        return std::unexpected(control_error_envelope("io", "lock: " + file.error().message));
    }
    return CleanupLock(std::move(held), std::move(*file));
}

}  // namespace vorn::cleanup
