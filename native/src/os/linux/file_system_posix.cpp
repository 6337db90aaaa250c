// The file system over POSIX calls. Reads open with O_NOFOLLOW|O_NONBLOCK and judge the descriptor; writes
// create with O_EXCL|O_NOFOLLOW and go through write(2) and fsync(2); renames sync their folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "os/file_system.h"
#include "os/linux/write_all.h"

namespace vorn::os {
namespace {

FsError error_from(int err) {
    return FsError{err == ENOENT, std::system_category().message(err)};
}

std::unexpected<FsError> last_error() { return std::unexpected(error_from(errno)); }

std::unexpected<FsError> refused(int err) {
    FsError e = error_from(err);
    e.refused = true;
    return std::unexpected(std::move(e));
}

std::unexpected<FsError> too_large(std::uint64_t max_bytes) {
    std::string text = "larger than the limit of " + std::to_string(max_bytes) + " bytes";
    return std::unexpected(FsError{false, std::move(text), false, true});
}

// Closes a descriptor on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result; close(2) may report a deferred write error.
    int close_now() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

class PosixFileSystem final : public FileSystem {
public:
    std::expected<std::string, FsError> read_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes) override {
        // O_NONBLOCK: a FIFO or device under the name must not hold the caller; it is refused below.
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ELOOP)
                return std::unexpected(FsError{false, "is a link, which is never followed", false, true});
            return last_error();
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return last_error();
        if (S_ISDIR(st.st_mode)) return refused(EISDIR);
        if (!S_ISREG(st.st_mode)) return std::unexpected(FsError{false, "not a regular file", false, true});
        if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
        std::string out;
        if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
        char buf[64 * 1024];
        for (;;) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            if (n == 0) break;
            // The file may grow while it is read.
            if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large(max_bytes);
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) override {
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            FsError err = error_from(errno);
            err.already_exists = errno == EEXIST;
            return std::unexpected(std::move(err));
        }
        if (int err = write_all(fd.get(), data); err != 0) return std::unexpected(error_from(err));
        if (::fsync(fd.get()) != 0) return last_error();
        if (fd.close_now() != 0) return last_error();
        return {};
    }

    std::expected<void, FsError> rename_replacing(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
        // Make the new name durable. A folder that cannot be synced (some file systems refuse) leaves the
        // rename done, so that is not reported as a failure.
        std::filesystem::path dir = to.parent_path();
        if (dir.empty()) dir = ".";
        Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd.get() >= 0) ::fsync(dfd.get());
        return {};
    }

    std::expected<void, FsError> create_directories(const std::filesystem::path& path) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return std::unexpected(FsError{ec == std::errc::no_such_file_or_directory, ec.message()});
        // create_directories succeeds quietly when the path exists; it must be a folder.
        if (!std::filesystem::is_directory(path, ec))
            return std::unexpected(error_from(ENOTDIR));
        return {};
    }

    bool exists(const std::filesystem::path& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    std::expected<void, FsError> remove(const std::filesystem::path& path) override {
        if (::remove(path.c_str()) != 0) return last_error();
        return {};
    }
};

}  // namespace

FileSystem& default_file_system() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace vorn::os
