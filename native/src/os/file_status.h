// Single-path questions to the file system, as the cleanup's safety checks ask them: an entry's own state
// (read with or without following a final link) with its volume and file identity, the canonical form of a
// path, reading a regular file at chosen offsets, and replacing a file whole with
// one that only its owner may read.
//
// Paths are byte strings: the platform's own bytes on Linux, WTF-8 on Windows (see dir_reader.h). Every
// function is safe from several threads at once and keeps nothing between calls; an OpenedFile is used by one
// thread at a time. Failures are values carrying the system's text and a rough kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "os/dir_reader.h"
#include "os/file_system.h"

namespace vorn::os {

enum class StatusKind {
    File,
    Dir,
    // A symbolic link, junction or mount point (a name-surrogate reparse point on Windows).
    Link,
    // A FIFO, socket or device.
    Other,
};

struct FileStatus {
    StatusKind kind = StatusKind::File;
    std::uint64_t size = 0;
    // Last modification, seconds since 1970 (negative before) and the nanoseconds within that second.
    std::int64_t mtime_secs = 0;
    std::uint32_t mtime_nanos = 0;
    bool mtime_known = false;
    // The volume the entry lies on (st_dev, the volume serial number) and its identity there (inode, file
    // index): two names with equal pairs are one file.
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
    std::uint64_t link_count = 1;
    // Marked read-only: the read-only attribute on Windows, no write permission bit at all on POSIX.
    bool read_only = false;
};

// The entry at `path`; with `follow` false a final link is described itself, never its target.
std::expected<FileStatus, DirError> file_status(const std::string& path, bool follow);

// The path with every link resolved, as the system names the entry (realpath; the final path of an open
// handle on Windows, with the "\\?\" prefix dropped in front of a drive letter). The entry must exist.
std::expected<std::string, DirError> canonical_path(const std::string& path);


// Whether the calling user may create and remove names in the folder `dir` (the effective user's write and
// search rights on POSIX, an open for adding files and deleting children on Windows); false when that cannot
// be told.
bool folder_writable(const std::string& dir);

// A regular file opened for reading; a final link is never followed and anything but a regular file is
// refused without blocking.
class OpenedFile {
public:
    virtual ~OpenedFile() = default;
    // The state of the opened file itself (what is being read, whatever its name now names).
    virtual std::expected<FileStatus, DirError> status() = 0;
    // Reads up to `n` bytes from `offset`; fewer only at the end of the file, 0 past it.
    virtual std::expected<std::size_t, DirError> read_at(std::uint64_t offset, char* buf, std::size_t n) = 0;
};

std::expected<std::unique_ptr<OpenedFile>, DirError> open_for_reading(const std::string& path);

// As write_file_atomic (file_system.h), but the file is created readable and writable by its owner alone
// (mode 0600; a protected access list naming only the current user on Windows), for secrets.
std::expected<void, FsError> write_owner_only_file_atomic(const std::string& path, std::string_view data);

// Why a secret could not be read: there is none; it is no longer private (a link, owned by someone else, or
// open to anyone but its owner: group or other mode bits, or on Windows an access entry for anyone but the
// current user); or it could not be read (not a regular file, or longer than asked for).
enum class SecretFileProblem { Missing, NotPrivate, Unreadable };

// The content of a secret written by write_owner_only_file_atomic, read only while it is still private. The
// checks are made on the opened file, so a name swapped afterwards cannot change what they judged.
std::expected<std::string, SecretFileProblem> read_owner_only_file(const std::string& path, std::size_t limit);

// The checks and the read of read_owner_only_file on a file the caller opened without following a link (a
// descriptor here; on Windows a HANDLE with read and READ_CONTROL access); the handle stays the caller's.
std::expected<std::string, SecretFileProblem> read_owner_only_opened(long long handle, std::size_t limit);

// Makes the file open as `handle` (on Windows with WRITE_DAC access) readable and writable by its owner alone,
// as write_owner_only_file_atomic creates its files; nothing, or the system's text.
std::expected<void, std::string> make_owner_only(long long handle);

}  // namespace vorn::os
