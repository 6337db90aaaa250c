// Single-path queries over POSIX calls: lstat/stat, realpath, pread, and an owner-only temporary
// file created with O_EXCL and mode 0600 before it is renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "os/file_status.h"
#include "os/linux/dir_error.h"
#include "os/linux/stat_status.h"
#include "os/linux/write_all.h"

namespace vorn::os {

FileStatus status_from_stat(const struct stat& st) {
    FileStatus s;
    if (S_ISLNK(st.st_mode)) s.kind = StatusKind::Link;
    else if (S_ISDIR(st.st_mode)) s.kind = StatusKind::Dir;
    else if (S_ISREG(st.st_mode)) s.kind = StatusKind::File;
    else s.kind = StatusKind::Other;
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.mtime_secs = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtime_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    s.mtime_known = true;
    s.volume = static_cast<std::uint64_t>(st.st_dev);
    s.file_id = static_cast<std::uint64_t>(st.st_ino);
    s.link_count = static_cast<std::uint64_t>(st.st_nlink);
    // 0222 covers the write bits of owner, group and others: 0444 counts as read-only, 0464 does
    // not. Only mode bits are looked at, not what the caller may actually do.
    s.read_only = !S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0;
    return s;
}

namespace {

// Owns the descriptor and closes it on destruction. Both queries go through it, so they keep
// answering for the opened file even after its path is renamed or replaced.
class PosixOpenedFile final : public OpenedFile {
public:
    explicit PosixOpenedFile(int fd) : fd_(fd) {}
    ~PosixOpenedFile() override { ::close(fd_); }
    std::expected<FileStatus, DirError> status() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return std::unexpected(dir_error_from(errno));
        return status_from_stat(st);
    }
    // A count below n means the end of the file was reached; an error drops the bytes read before
    // it. pread leaves the descriptor's offset alone, so calls may come in any order.
    std::expected<std::size_t, DirError> read_at(std::uint64_t offset, char* buf, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(dir_error_from(errno));
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fd_;
};

}  // namespace

std::expected<FileStatus, DirError> file_status(const std::string& path, bool follow) {
    struct stat st;
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::unexpected(dir_error_from(errno));
    return status_from_stat(st);
}

std::expected<std::string, DirError> canonical_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::unexpected(dir_error_from(errno));
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Adding an entry takes both write and search permission, and AT_EACCESS tests the effective ids
// rather than the real ones. Any failure, a missing path included, reads as false.
bool folder_writable(const std::string& dir) {
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::expected<std::unique_ptr<OpenedFile>, DirError> open_for_reading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(dir_error_from(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(DirError{ErrorKind::Other, "not a regular file"});
    }
    if (st.st_size > (8 << 20)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixOpenedFile>(fd);
}

// Until the rename, path keeps its old content, so a failure before it leaves an existing file as
// it was; the rename then swaps the new file in as one step.
std::expected<void, FsError> write_owner_only_file_atomic(const std::string& path, std::string_view data) {
    std::string tmp;
    int fd = -1;
    // A random name each try: a name planted beforehand is met only by chance, and never opened.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        tmp = path_to_utf8(unique_temporary_path(path_from_utf8(path)));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Only a name collision is worth another try; any other error ends the loop with errno
        // still set for the report below. Eight collisions leave EEXIST there.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        return std::unexpected(FsError{err == ENOENT, std::system_category().message(err), err == EEXIST});
    }
    // Takes the error number as an argument because unlink may overwrite errno. For the same
    // reason the callers below save errno before close.
    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        return std::unexpected(FsError{err == ENOENT, std::system_category().message(err)});
    };
    // The umask can only take bits away; this makes sure nothing but the owner's remain.
    if (::fchmod(fd, 0600) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (int err = write_all(fd, data); err != 0) {
        ::close(fd);
        return fail(err);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (dir.empty()) dir.push_back('/');
    // Syncing the folder is best effort: the rename is already done, so a failure here is not
    // reported.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<std::string, SecretFileProblem> read_owner_only_file(const std::string& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::unexpected(SecretFileProblem::Missing);
        return std::unexpected(errno == ELOOP ? SecretFileProblem::NotPrivate : SecretFileProblem::Unreadable);
    }
    // Closes the descriptor after the call below returns, whatever its result; that function
    // leaves it open.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return read_owner_only_opened(fd, limit);
}

// The caller keeps ownership of the descriptor, and reading starts at its current offset.
std::expected<std::string, SecretFileProblem> read_owner_only_opened(long long handle, std::size_t limit) {
    const int fd = static_cast<int>(handle);
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(SecretFileProblem::Unreadable);
    if (!S_ISREG(st.st_mode)) return std::unexpected(SecretFileProblem::Unreadable);
    // 077 covers the group and other bits: 0600 and 0400 pass, 0640 does not. The owner must be
    // the effective user, so even root is refused another user's file.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::unexpected(SecretFileProblem::NotPrivate);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit)
        return std::unexpected(SecretFileProblem::Unreadable);
    // One byte more than the reported size lets growth show up. With limit and size both 100 the
    // buffer holds 101; a 101st byte makes got exceed limit and the result is refused. An
    // unchanged file ends the loop by a read of 0.
    std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(SecretFileProblem::Unreadable);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return std::unexpected(SecretFileProblem::Unreadable);
    out.resize(got);
    return out;
}

std::expected<void, std::string> make_owner_only(long long handle) {
    // The umask can only take bits away; this makes sure nothing but the owner's remain.
    if (::fchmod(static_cast<int>(handle), 0600) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace vorn::os
