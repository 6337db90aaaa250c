// Linux listing: openat/getdents64/fstatat relative to the open folder, links never followed, and a folder
// on another device than its parent reported as a link so a walk never crosses into another file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "os/dir_reader.h"
#include "os/linux/dir_error.h"

namespace vorn::os {
namespace {

EntryInfo info_from(const struct stat& st) {
    EntryInfo info;
    if (S_ISLNK(st.st_mode)) info.kind = EntryKind::Link;
    else if (S_ISDIR(st.st_mode)) info.kind = EntryKind::Dir;
    else if (S_ISREG(st.st_mode)) info.kind = EntryKind::File;
    else info.kind = EntryKind::Other;
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.attributes = st.st_mode;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    return info;
}

// Reads the entries itself with getdents64 into a buffer of its own: a directory stream would cost one more
// call to open and a lock on every entry, and the walks list every folder they meet.
class LinuxListing : public DirListing {
public:
    LinuxListing(int fd, dev_t dev) : fd_(fd), dev_(dev), buf_(new char[kBufferSize]) {}
    ~LinuxListing() override { ::close(fd_); }

    Next next(DirEntry& entry, DirError& error) override {
        for (;;) {
            if (at_ == filled_) {
                if (ended_) return Next::End;
                ssize_t got = ::getdents64(fd_, buf_.get(), kBufferSize);
                if (got <= 0) {
                    ended_ = true;
                    if (got == 0) return Next::End;
                    error = dir_error_from(errno);
                    return Next::EntryFailed;
                }
                at_ = 0;
                filled_ = static_cast<std::size_t>(got);
            }
            const auto* d = reinterpret_cast<const struct dirent64*>(buf_.get() + at_);
            at_ += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            entry.name = std::string_view(n);
            struct stat st;
            if (::fstatat(fd_, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                error = dir_error_from(errno);
                return Next::EntryFailed;
            }
            entry.info = info_from(st);
            if (entry.info.kind == EntryKind::Dir && st.st_dev != dev_) entry.info.kind = EntryKind::Link;
            return Next::Entry;
        }
    }

    std::expected<std::unique_ptr<DirListing>, DirError> open_child(std::string_view name) override {
        std::string n(name);
        int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::unexpected(dir_error_from(errno));
        return from_fd(fd);
    }

    static std::expected<std::unique_ptr<DirListing>, DirError> from_fd(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            ::close(fd);
            return std::unexpected(dir_error_from(err));
        }
        try {
            return std::make_unique<LinuxListing>(fd, st.st_dev);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }

private:
    static constexpr std::size_t kBufferSize = 32 * 1024;  // as much as a directory stream reads at once
    int fd_;
    dev_t dev_;
    std::unique_ptr<char[]> buf_;  // from new[]: aligned for the 8-byte-aligned records
    std::size_t at_ = 0, filled_ = 0;
    bool ended_ = false;  // the end was read, or the listing failed
};

class LinuxFileReader : public FileReader {
public:
    LinuxFileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~LinuxFileReader() override { ::close(fd_); }
    std::expected<std::size_t, DirError> read(char* buf, std::size_t n) override {
        if (at_end_) return 0;
        for (;;) {
            ssize_t got = ::read(fd_, buf, n);
            if (got >= 0) {
                done_ += static_cast<std::uint64_t>(got);
                // A regular file reads short only at its end: once it has also given its opening size,
                // the read that would answer 0 is spared (most hashed files take one read).
                if (static_cast<std::size_t>(got) < n && done_ >= size_) at_end_ = true;
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) return std::unexpected(dir_error_from(errno));
        }
    }

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t done_ = 0;
    bool at_end_ = false;
};

std::expected<std::unique_ptr<FileReader>, DirError> open_regular(int dirfd, const char* name) {
    // O_NONBLOCK: opening a FIFO swapped in since the listing must not wait for a writer. It has no effect
    // on a regular file's reads, so it stays.
    int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(dir_error_from(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(DirError{ErrorKind::Other, "not a regular file"});
    }
    // Read-ahead advice pays only for files larger than one read.
    if (st.st_size > (8 << 20)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<LinuxFileReader>(fd, static_cast<std::uint64_t>(st.st_size));
}

class LinuxFolderFiles : public FolderFiles {
public:
    explicit LinuxFolderFiles(int fd) : fd_(fd) {}
    ~LinuxFolderFiles() override { ::close(fd_); }
    std::expected<std::unique_ptr<FileReader>, DirError> open_file(std::string_view name) override {
        std::string n(name);
        return open_regular(fd_, n.c_str());
    }

private:
    int fd_;
};

class LinuxDirReader : public DirReader {
public:
    std::expected<EntryInfo, DirError> examine(const std::string& path, bool follow) override {
        struct stat st;
        int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) return std::unexpected(dir_error_from(errno));
        return info_from(st);
    }

    std::expected<std::unique_ptr<DirListing>, DirError> open_dir(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(dir_error_from(errno));
        return LinuxListing::from_fd(fd);
    }

    std::expected<std::unique_ptr<FileReader>, DirError> open_file(const std::string& path) override {
        return open_regular(AT_FDCWD, path.c_str());
    }

    std::expected<std::unique_ptr<FolderFiles>, DirError> open_folder_files(const std::string& dir) override {
        int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(dir_error_from(errno));
        return std::make_unique<LinuxFolderFiles>(fd);
    }
};

}  // namespace

std::shared_ptr<DirReader> system_dir_reader() {
    static const std::shared_ptr<DirReader> reader = std::make_shared<LinuxDirReader>();
    return reader;
}

}  // namespace vorn::os
