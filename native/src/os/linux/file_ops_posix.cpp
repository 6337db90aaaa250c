// FileOps over POSIX calls: lstat, renameat2 with RENAME_NOREPLACE, O_APPEND writes (open_in_place) with
// fdatasync, statvfs; the pinned calls over folder descriptors (openat with O_NOFOLLOW | O_DIRECTORY,
// fstatat, mkdirat, renameat2, unlinkat, fdopendir).
#include "os/file_ops.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "os/dir_reader.h"
#include "os/linux/in_place_file.h"
#include "os/linux/stat_status.h"
#include "os/linux/write_all.h"

namespace vorn::os {

IoError last_io_error() {
    // Copied first, since building the message may itself change errno.
    int err = errno;
    return IoError{io_kind_from_errno(err), std::strerror(err)};
}

namespace {

// Has to run straight after the failing call. Where a descriptor must be closed first, the callers
// below take last_io_error before the close, which could overwrite errno.
std::unexpected<IoError> fail() { return std::unexpected(last_io_error()); }

// For an errno saved earlier, or one the code picks itself, such as ELOOP for a link it found.
std::unexpected<IoError> fail_with(int err) {
    return std::unexpected(IoError{io_kind_from_errno(err), std::strerror(err)});
}

std::unexpected<IoError> too_large(std::uint64_t max_bytes) {
    return std::unexpected(
        IoError{IoKind::FileTooLarge, "larger than the limit of " + std::to_string(max_bytes) + " bytes"});
}

// Closes its descriptor on every way out of a method. It may hold the negative result of a failed
// open, which callers test through get(). Copying is deleted because two owners would close the
// same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes early so that the caller sees the result, which the destructor would drop. The field
    // is reset even when close fails, because Linux has given up the number by then and a second
    // close could hit a descriptor opened since.
    int release_close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Works on the text alone: "a/b" gives "a", "/a" gives "/", "a" gives "." and "a/b/" gives "a/b",
// since the last slash is the one that counts.
std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

NodeStatus node_status(const struct stat& st) { return node_status_from(status_from_stat(st)); }

// Owns the descriptor that the pinned calls work through, so they reach the same folder even after
// it has been renamed. The status handed to the base is the one read at opening.
class PosixFolder final : public Folder {
public:
    PosixFolder(int fd, const struct stat& st, std::string path) : Folder(node_status(st), std::move(path)), fd_(fd) {}
    ~PosixFolder() override { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The first `limit` names of the folder open as `fd`, which this takes over and closes.
std::expected<std::vector<std::string>, IoError> list_descriptor(int fd, std::size_t limit = SIZE_MAX) {
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        IoError e = last_io_error();
        ::close(fd);
        return std::unexpected(std::move(e));
    }
    std::vector<std::string> names;
    while (names.size() < limit) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        dirent* ent = ::readdir(d);
        if (!ent) {
            if (errno != 0) {
                IoError e = last_io_error();
                ::closedir(d);
                return std::unexpected(std::move(e));
            }
            break;
        }
        std::string_view name = ent->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

// The cast is unchecked, so the Folder must be one that this implementation opened.
int fd_of(Folder& dir) { return static_cast<PosixFolder&>(dir).fd(); }

// A folder's listing on a descriptor of its own, read as far as each caller asks.
class PosixListing final : public FolderListing {
public:
    explicit PosixListing(DIR* d) : dir_(d) {}
    ~PosixListing() override { ::closedir(dir_); }
    // Goes on where the previous call stopped. With a limit above zero, an empty result means the
    // end was reached. An error discards the names gathered during that call.
    std::expected<std::vector<std::string>, IoError> next(std::size_t limit) override {
        std::vector<std::string> names;
        while (!ended_ && names.size() < limit) {
            errno = 0;
            dirent* ent = ::readdir(dir_);
            if (!ent) {
                if (errno != 0) return fail();
                // Remembered so that later calls return an empty list without asking the stream
                // again.
                ended_ = true;
                break;
            }
            std::string_view name = ent->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        return names;
    }

private:
    DIR* dir_;
    bool ended_ = false;
};

// Keeps a name to one entry directly inside the held folder: a slash or ".." would lead out of it,
// and c_str() would cut a name at an embedded NUL, so that "a\0b" would act on "a".
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::unexpected<IoError> bad_name() { return std::unexpected(IoError{IoKind::InvalidInput, "not a plain entry name"}); }

// Takes over `raw`. A negative one is reported from errno, so nothing may change errno between the
// open and this call.
std::expected<FolderPtr, IoError> folder_from(int raw, std::string path) {
    if (raw < 0) return fail();
    struct stat st {};
    if (::fstat(raw, &st) != 0) {
        IoError e = last_io_error();
        ::close(raw);
        return std::unexpected(std::move(e));
    }
    return std::make_unique<PosixFolder>(raw, st, std::move(path));
}

// Opens the folder `name` relative to `at` without following a final link. A link fails with ELOOP, which
// the kernel reports as ENOTDIR when O_DIRECTORY is given too.
std::expected<FolderPtr, IoError> open_folder_nofollow(int at, const char* name, std::string path) {
    int raw = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0 && errno == ENOTDIR) {
        struct stat st {};
        // Asked only to tell a link from another non-folder: a link becomes ELOOP, while a plain
        // file keeps ENOTDIR.
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return fail_with(ELOOP);
        // Restored because fstatat may have overwritten it and folder_from reads it next.
        errno = ENOTDIR;
    }
    return folder_from(raw, std::move(path));
}

// The content of the file open as `raw` (taken over), when it is a regular file within `max_bytes`.
std::expected<std::string, IoError> read_regular(int raw, std::uint64_t max_bytes) {
    Fd fd(raw);
    if (fd.get() < 0) return fail();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail();
    // Judged on the open descriptor, so what is checked is also what is read. A folder fails with
    // EISDIR, a FIFO, socket or device with EINVAL.
    if (!S_ISREG(st.st_mode)) return fail_with(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // The limit is inclusive: with `max_bytes` at 100, a file of 100 bytes is read and one of 101
    // is refused before the first read.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    // The size from fstat only reserves memory. Reading goes on until read gives 0, so a file that
    // reports size 0 yet has content, as many under /proc do, is still read whole.
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large(max_bytes);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Appends `data` through `fd` (opened to append) and, with `durable`, forces it to storage. A write or flush
// that fails cuts the file back to the size it had before, so a line is either whole or not there: a cut line
// would swallow the next one. The cut is tried even when space ran out, since shrinking needs none.
std::expected<void, IoError> append_whole(int fd, std::string_view data, bool durable) {
    struct stat st {};
    // The size is taken before the write because it is the point a failure cuts back to. If 30 of
    // 80 bytes reach a file of 500, it is cut from 530 to 500 again.
    if (::fstat(fd, &st) != 0) return fail();
    int err = write_all(fd, data);
    // fdatasync also stores the new file size, which is needed to read the data back, but can skip
    // the timestamps that fsync would write.
    if (err == 0 && durable && ::fdatasync(fd) != 0) err = errno;
    if (err == 0) return {};
    if (::ftruncate(fd, st.st_size) == 0) (void)::fdatasync(fd);
    // Reports the write or flush error that began the rollback, whatever came of the cut itself.
    return fail_with(err);
}

class PosixFileOps final : public FileOps {
public:
    std::expected<FolderPtr, IoError> open_folder(const std::string& path) override {
        // Only a link in the last component is refused; links earlier in the path are followed as
        // usual.
        return open_folder_nofollow(AT_FDCWD, path.c_str(), path);
    }

    std::expected<FolderPtr, IoError> open_folder_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        // The kernel resolves the name against the held descriptor; the joined path only becomes
        // the new folder's text.
        return open_folder_nofollow(fd_of(dir), name.c_str(), join_path(dir.path(), name));
    }

    std::expected<NodeStatus, IoError> status_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        struct stat st {};
        // Describes a link itself rather than its target, so a dangling link still has a status.
        if (::fstatat(fd_of(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        return node_status(st);
    }

    std::expected<void, IoError> make_folder_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        if (::mkdirat(fd_of(dir), name.c_str(), 0755) != 0) return fail();
        return {};
    }

    std::expected<void, IoError> rename_at(Folder& from_dir, const std::string& from_name, Folder& to_dir,
                                           const std::string& to_name) override {
        if (!plain_name(from_name) || !plain_name(to_name)) return bad_name();
        int from = fd_of(from_dir), to = fd_of(to_dir);
        // The flag lets the kernel check for an existing name and move in one step, leaving no gap
        // in which another process could create `to_name`.
        if (::renameat2(from, from_name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE) == 0) return {};
        int err = errno;
        // A file system without the flag answers EINVAL and a kernel without the call ENOSYS;
        // other errors, EEXIST among them, are final. Moving a folder into itself gives EINVAL
        // too, and so ends as Unsupported below.
        if (err != EINVAL && err != ENOSYS) return fail_with(err);
        // Without the flag: a hard link fails when the name exists; a folder cannot be moved safely.
        struct stat st {};
        if (::fstatat(from, from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        if (S_ISDIR(st.st_mode))
            return std::unexpected(IoError{IoKind::Unsupported, "this file system cannot move without replacing"});
        // For a moment the file has both names. Without AT_SYMLINK_FOLLOW a link is itself given
        // the second name, not its target.
        if (::linkat(from, from_name.c_str(), to, to_name.c_str(), 0) != 0) return fail();
        if (::unlinkat(from, from_name.c_str(), 0) != 0) {
            // If the old name cannot go, the new one is taken back, so the file does not stay
            // under two names. The error is saved first because unlinkat may change errno.
            IoError e = last_io_error();
            ::unlinkat(to, to_name.c_str(), 0);
            return std::unexpected(std::move(e));
        }
        return {};
    }

    std::expected<void, IoError> remove_at(Folder& dir, const std::string& name, bool folder) override {
        if (!plain_name(name)) return bad_name();
        // The caller must say which kind it expects: a wrong `folder` makes the call fail instead
        // of removing the entry.
        if (::unlinkat(fd_of(dir), name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) return fail();
        return {};
    }

    std::expected<std::vector<std::string>, IoError> list_folder(Folder& dir) override {
        return list_folder_first(dir, SIZE_MAX);
    }

    std::expected<std::vector<std::string>, IoError> list_folder_first(Folder& dir, std::size_t limit) override {
        // A descriptor of its own, so the listing's position never touches the held one.
        int fd = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail();
        return list_descriptor(fd, limit);
    }

    std::expected<FolderListingPtr, IoError> open_listing(Folder& dir) override {
        // Opening "." anew gives a read position of its own; a duplicated descriptor would share
        // it with the held one. Several listings of one folder can therefore run side by side.
        int fd = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail();
        DIR* d = ::fdopendir(fd);
        if (!d) {
            IoError e = last_io_error();
            ::close(fd);
            return std::unexpected(std::move(e));
        }
        return std::make_unique<PosixListing>(d);
    }

    std::expected<NodeStatus, IoError> status(const std::string& path) override {
        auto st = file_status(path, false);
        if (!st) return std::unexpected(io_error_from(st.error()));
        return node_status_from(*st);
    }

    std::expected<void, IoError> rename_no_replace(const std::string& from, const std::string& to) override {
        // The counterpart of rename_at for whole paths, which the kernel resolves again in each
        // call below.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        int err = errno;
        if (err != EINVAL && err != ENOSYS) return fail_with(err);
        // A file system without the flag: a hard link fails when the name exists. Folders cannot be linked,
        // and there is no other way to move one without a window in which a new entry could be replaced.
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return fail();
        if (S_ISDIR(st.st_mode))
            return std::unexpected(IoError{IoKind::Unsupported, "this file system cannot move without replacing"});
        if (::link(from.c_str(), to.c_str()) != 0) return fail();
        if (::unlink(from.c_str()) != 0) {
            // As in rename_at, the error is kept before the new name is taken back.
            IoError e = last_io_error();
            ::unlink(to.c_str());
            return std::unexpected(std::move(e));
        }
        return {};
    }

    std::expected<void, IoError> create_directories(const std::string& path) override {
        // An empty path is NotFound. Without this test parent_of would give "." and the failure
        // would only come from mkdir.
        if (path.empty()) return fail_with(ENOENT);
        struct stat st {};
        // stat follows links, so a link to a folder counts as an existing folder.
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return {};
            return fail_with(ENOTDIR);
        }
        std::string parent = parent_of(path);
        // "." and "/" are taken as present, which ends the recursion. For "a/b/c" with only "a"
        // there, the call for "a/b" finds "a" and makes "a/b", and then this one makes "a/b/c".
        if (parent != path && parent != "." && parent != "/") {
            auto made = create_directories(parent);
            if (!made) return made;
        }
        // EEXIST is no failure yet: another process may have made the folder since the first stat,
        // or the recursion did, as for "a/b/", whose parent text is "a/b". The stat below decides
        // whether a folder really stands there.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return fail();
        if (::stat(path.c_str(), &st) != 0) return fail();
        if (!S_ISDIR(st.st_mode)) return fail_with(ENOTDIR);
        return {};
    }

    std::expected<void, IoError> append(const std::string& path, std::string_view data, bool durable) override {
        bool created = false;
        // Tried without O_CREAT first, so that `created` tells whether the name may be new. If
        // another process creates the file between the two opens, `created` is still true, which
        // costs no more than an extra flush of the folder.
        auto opened = open_in_place(path, O_APPEND);
        if (!opened && opened.error().error == ENOENT) {
            opened = open_in_place(path, O_APPEND | O_CREAT, 0600);
            created = opened.has_value();
        }
        if (!opened) return std::unexpected(IoError{io_kind_from_errno(opened.error().error), opened.error().message});
        Fd fd(*opened);
        if (auto written = append_whole(fd.get(), data, durable); !written) return written;
        if (durable) {
            // A new file's name must reach the disk too.
            if (created) {
                Fd dir(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                // A folder that cannot be opened or flushed does not fail the append.
                if (dir.get() >= 0) ::fsync(dir.get());
            }
        }
        // Closed by hand because some file systems, NFS among them, report a failed write only at
        // close.
        if (fd.release_close() != 0) return fail();
        return {};
    }

    std::expected<std::string, IoError> read_file(const std::string& path, std::uint64_t max_bytes) override {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a
        // terminal from becoming the process's controlling one. read_regular then turns both away
        // by their type.
        return read_regular(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY), max_bytes);
    }

    std::expected<std::string, IoError> read_file_at(Folder& dir, const std::string& name,
                                                     std::uint64_t max_bytes) override {
        if (!plain_name(name)) return bad_name();
        return read_regular(
            ::openat(fd_of(dir), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY), max_bytes);
    }

    // An empty file gives an empty optional, which is a success and not an error.
    std::expected<std::optional<char>, IoError> last_byte_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        // Judged as an append judges the file, since a line goes there next.
        auto opened = open_in_place_at(fd_of(dir), name.c_str(), O_RDWR);
        if (!opened) return std::unexpected(IoError{io_kind_from_errno(opened.error().error), opened.error().message});
        Fd fd(*opened);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return fail();
        if (st.st_size == 0) return std::optional<char>();
        char last = 0;
        for (;;) {
            // A result of 0 means the file now ends before this offset. With 10 bytes the read is
            // at offset 9; if the file is cut to 6 meanwhile, it gives 0, the size is read again
            // and the next try is at offset 5.
            ssize_t n = ::pread(fd.get(), &last, 1, st.st_size - 1);
            if (n == 1) return std::optional<char>(last);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail();
            // Cut shorter meanwhile: read its new end.
            if (::fstat(fd.get(), &st) != 0) return fail();
            if (st.st_size == 0) return std::optional<char>();
        }
    }

    std::expected<void, IoError> append_at(Folder& dir, const std::string& name, std::string_view data, bool durable,
                                           bool create) override {
        if (!plain_name(name)) return bad_name();
        // With `create` the name has to be new, which O_EXCL demands; without it a missing file is
        // an error and is not made.
        auto opened = create ? open_in_place_at(fd_of(dir), name.c_str(), O_APPEND | O_CREAT | O_EXCL, 0600)
                             : open_in_place_at(fd_of(dir), name.c_str(), O_APPEND);
        if (!opened) return std::unexpected(IoError{io_kind_from_errno(opened.error().error), opened.error().message});
        Fd fd(*opened);
        if (auto written = append_whole(fd.get(), data, durable); !written) return written;
        // A new file's name must reach the disk too, in the folder that was held.
        if (durable && create && ::fsync(fd_of(dir)) != 0) return fail();
        if (fd.release_close() != 0) return fail();
        return {};
    }

    std::expected<void, IoError> truncate_at(Folder& dir, const std::string& name, std::uint64_t size) override {
        if (!plain_name(name)) return bad_name();
        auto opened = open_in_place_at(fd_of(dir), name.c_str(), 0);
        if (!opened) return std::unexpected(IoError{io_kind_from_errno(opened.error().error), opened.error().message});
        Fd fd(*opened);
        // ftruncate also lengthens: a `size` past the end fills the gap with zero bytes.
        if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return fail();
        if (::fdatasync(fd.get()) != 0) return fail();
        if (fd.release_close() != 0) return fail();
        return {};
    }

    std::expected<void, IoError> write_new_at(Folder& dir, const std::string& name, std::string_view data) override {
        return write_new(dir, name, data, false);
    }

    std::expected<void, IoError> write_new_private_at(Folder& dir, const std::string& name,
                                                      std::string_view data) override {
        return write_new(dir, name, data, true);
    }

    std::expected<std::string, SecretFileProblem> read_private_at(Folder& dir, const std::string& name,
                                                                  std::size_t limit) override {
        if (!plain_name(name)) return std::unexpected(SecretFileProblem::Unreadable);
        Fd fd(::openat(fd_of(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) {
            // errno still holds openat's result, as the Fd constructor makes no system call.
            // O_NOFOLLOW turns a link into ELOOP, reported as NotPrivate; failures other than
            // these two are Unreadable.
            if (errno == ENOENT) return std::unexpected(SecretFileProblem::Missing);
            return std::unexpected(errno == ELOOP ? SecretFileProblem::NotPrivate : SecretFileProblem::Unreadable);
        }
        // Only borrows the descriptor; `fd` closes it after the result is built.
        return read_owner_only_opened(fd.get(), limit);
    }

    // Shared by the two write_new methods. The file's data is flushed but its name is not, since
    // the folder is left alone here; replace_at flushes the folder after its rename.
    std::expected<void, IoError> write_new(Folder& dir, const std::string& name, std::string_view data,
                                           bool owner_only) {
        if (!plain_name(name)) return bad_name();
        Fd fd(::openat(fd_of(dir), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                       0600));
        if (fd.get() < 0) return fail();
        int err = 0;
        // The umask can take bits away from the mode given to openat; fchmod sets exactly 0600
        // whatever the umask is.
        if (owner_only && ::fchmod(fd.get(), 0600) != 0) err = errno;
        if (err == 0) err = write_all(fd.get(), data);
        if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
        if (err == 0 && fd.release_close() != 0) err = errno;
        // O_EXCL guarantees that this call created the file, so the cleanup does not remove one
        // that stood there before. After an earlier error the descriptor is still open here and
        // `fd` closes it on return.
        if (err != 0) {
            ::unlinkat(fd_of(dir), name.c_str(), 0);
            return fail_with(err);
        }
        return {};
    }

    std::expected<void, IoError> replace_at(Folder& dir, const std::string& from_name,
                                            const std::string& to_name) override {
        if (!plain_name(from_name) || !plain_name(to_name)) return bad_name();
        struct stat st {};
        // Refused up front because a rename can replace an empty folder when the source is a
        // folder too. A link at `to_name` passes, even one to a folder, and is replaced itself.
        if (::fstatat(fd_of(dir), to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return fail_with(EISDIR);
        if (::renameat(fd_of(dir), from_name.c_str(), fd_of(dir), to_name.c_str()) != 0) return fail();
        // The rename has already taken effect here, so an error from this flush does not mean that
        // the old entry is still in place.
        if (::fsync(fd_of(dir)) != 0) return fail();
        return {};
    }

    std::expected<FileLock, LockError> lock_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return std::unexpected(LockError{false, "not a plain entry name"});
        // Makes the lock file when it is missing. O_NONBLOCK lets the open return even if a FIFO
        // has that name, so that the type check below can refuse it.
        int fd = ::openat(fd_of(dir), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0600);
        if (fd < 0) {
            int err = errno;
            if (err == ELOOP) return std::unexpected(LockError{false, "a link stands at the lock file's name"});
            return std::unexpected(LockError{false, std::strerror(err)});
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::unexpected(LockError{false, "something other than a file stands at the lock file's name"});
        }
        // Gives the descriptor away: lock_opened_file closes it on failure, and otherwise the lock
        // holds it.
        return lock_opened_file(fd);
    }

    std::expected<std::vector<std::string>, IoError> list_names(const std::string& dir) override {
        // A link at `dir` fails with ENOTDIR and so comes out as NotADirectory, where open_folder
        // would report FilesystemLoop.
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail();
        return list_descriptor(fd);
    }

    std::expected<void, IoError> remove_file(const std::string& path) override {
        // Removes a link itself and fails on a folder.
        if (::unlink(path.c_str()) != 0) return fail();
        return {};
    }

    std::expected<void, IoError> remove_dir(const std::string& path) override {
        // Fails with DirectoryNotEmpty while entries remain.
        if (::rmdir(path.c_str()) != 0) return fail();
        return {};
    }

    std::optional<std::uint64_t> free_space(const std::string& path) override {
        struct statvfs vfs {};
        if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
        // f_bavail leaves out the blocks reserved for root, and f_frsize is the unit it counts in:
        // 1000 blocks of 4096 bytes give 4096000. Both are widened before the product, so it
        // cannot overflow 32 bits.
        return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    }
};

}  // namespace

// The Folder keeps ownership: the number is valid only while `dir` lives, and the caller must not
// close it.
std::intptr_t folder_handle(Folder& dir) { return fd_of(dir); }

FileOps& default_file_ops() {
    // Built on the first call, which C++ makes safe between threads. The class has no fields, so
    // threads share the instance without a lock.
    static PosixFileOps ops;
    return ops;
}

}  // namespace vorn::os
