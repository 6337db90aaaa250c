#include "os/append_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "os/linux/write_all.h"

namespace vorn::os {
namespace {

std::unexpected<FsError> fail(int err) { return std::unexpected(FsError{err == ENOENT, std::strerror(err)}); }

}  // namespace

std::expected<void, FsError> append_durable(const std::filesystem::path& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return fail(errno);
    if (int err = write_all(fd, data); err != 0) {
        ::close(fd);
        return fail(err);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errno);
    return {};
}

std::expected<void, FsError> truncate_durable(const std::filesystem::path& path, std::uint64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errno);
    return {};
}

}  // namespace vorn::os
