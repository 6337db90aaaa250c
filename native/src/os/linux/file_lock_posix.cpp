/*
 * Takes an exclusive flock without waiting and ties it to the life of the descriptor.
 * lock_opened_file owns the descriptor it is given: it closes it on failure and passes it to the
 * FileLock on success.
 */
#include "os/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vorn::os {

void FileLock::release() {
    if (handle_ == kNone) return;
    // Closing the descriptor drops the flock.
    ::close(static_cast<int>(handle_));
    // Makes a second release do nothing, so a descriptor number reused meanwhile is not closed.
    handle_ = kNone;
}

std::expected<FileLock, LockError> lock_opened_file(long long handle) {
    int fd = static_cast<int>(handle);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EINTR) continue;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::unexpected(LockError{true, "held by another process"});
        return std::unexpected(LockError{false, std::strerror(err)});
    }
    return FileLock(fd);
}

std::expected<FileLock, LockError> try_lock_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(LockError{false, std::strerror(errno)});
    return lock_opened_file(fd);
}

}  // namespace vorn::os
