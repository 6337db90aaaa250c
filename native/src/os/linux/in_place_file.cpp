/*
 * Opens a file for writing under its own name and hands back the descriptor only once it has
 * proved to be a plain file with exactly one name. The type and link count are judged on the
 * opened descriptor, not on the name, so a swap of the name in between does not change what was
 * judged. A caller that gets a descriptor must close it; a refusal after the open closes it first.
 */
#include "os/linux/in_place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::os {
namespace {

std::unexpected<InPlaceRefusal> refuse(int err, const char* message) {
    return std::unexpected(InPlaceRefusal{err, message});
}

constexpr const char* kLink = "a link stands at its name, which is never followed";
constexpr const char* kFolder = "a folder stands at its name";
constexpr const char* kSpecial = "something other than a plain file (a FIFO, device or socket) stands at its name";
constexpr const char* kHardLink = "the file has another name too (a hard link), so it is not written in place";
constexpr const char* kRemoved = "the file was removed from its name as it was opened";

}  // namespace

std::expected<int, InPlaceRefusal> open_in_place(const std::filesystem::path& path, int flags, unsigned mode) {
    return open_in_place_at(AT_FDCWD, path.c_str(), flags, mode);
}

std::expected<int, InPlaceRefusal> open_in_place_at(int dir_fd, const char* name, int flags, unsigned mode) {
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) rather than holding the caller; one with a
    // reader, and a device, open and are refused on the descriptor below.
    const int access = (flags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
    // Read-only access is raised to O_WRONLY; the caller's other flags, such as O_CREAT, pass
    // through, and mode matters only when a file is created.
    int fd = ::openat(dir_fd, name, access | (flags & ~O_ACCMODE) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      static_cast<mode_t>(mode));
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP) return refuse(ELOOP, kLink);
        if (err == EISDIR) return refuse(EISDIR, kFolder);
        if (err == ENXIO) return refuse(EINVAL, kSpecial);
        return std::unexpected(InPlaceRefusal{err, std::strerror(err)});
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(InPlaceRefusal{err, std::strerror(err)});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? refuse(EISDIR, kFolder) : refuse(EINVAL, kSpecial);
    }
    // A count of 2 means a write would also show under another name; 0 means the last name is
    // already gone.
    if (st.st_nlink != 1) {
        ::close(fd);
        return st.st_nlink == 0 ? refuse(ENOENT, kRemoved) : refuse(EMLINK, kHardLink);
    }
    // O_NONBLOCK served only the open; it is cleared so that the caller gets an ordinary blocking
    // descriptor.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(InPlaceRefusal{err, std::strerror(err)});
    }
    return fd;
}

}  // namespace vorn::os
