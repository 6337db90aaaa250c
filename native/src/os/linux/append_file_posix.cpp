/*
 * Appends to a file or cuts it, and reports success only after fsync and close have both
 * succeeded. Each entry point opens the file with open_in_place, turns a refusal into an FsError,
 * and hands the descriptor to finish, which closes it.
 */
#include "os/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/linux/in_place_file.h"
#include "os/linux/write_all.h"

namespace vorn::os {
namespace {

std::unexpected<FsError> fail(int err) { return std::unexpected(FsError{err == ENOENT, std::strerror(err)}); }

std::unexpected<FsError> refused(const InPlaceRefusal& why) {
    FsError e{why.error == ENOENT, why.message};
    // These four values mark something refused for what it is; another error, such as EACCES,
    // leaves the flag false.
    e.refused = why.error == ELOOP || why.error == EISDIR || why.error == EINVAL || why.error == EMLINK;
    return std::unexpected(std::move(e));
}

// Writes through `fd`, flushes it and closes it, whatever happens.
std::expected<void, FsError> finish(int fd, int err) {
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // Closed after a failure too; the first error is the one reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return fail(err);
    return {};
}

}  // namespace

std::expected<void, FsError> append_durable(const std::filesystem::path& path, std::string_view data) {
    auto fd = open_in_place(path, O_APPEND | O_CREAT, 0640);
    if (!fd) return refused(fd.error());
    return finish(*fd, write_all(*fd, data));
}

std::expected<void, FsError> truncate_durable(const std::filesystem::path& path, std::uint64_t size) {
    auto fd = open_in_place(path, 0);
    if (!fd) return refused(fd.error());
    int err = ::ftruncate(*fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    return finish(*fd, err);
}

}  // namespace vorn::os
