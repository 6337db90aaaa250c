// Whole-file access to the operating system's file system, as the engine's state files need it.
//
// `FileSystem` is an interface with one implementation per platform (os/linux/, os/windows/) and one process
// default instance. Every method is safe to call from several threads at once; none keeps state between calls.
// Failures are values (`FsError`) carrying the system's own error text; no method throws for a failure of the
// file system (only for lack of memory).
//
// Tests inject a single fault by subclassing `ForwardingFileSystem` and overriding the one method that should
// fail; everything else goes through to the real file system.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::os {

class FileOps;

struct FsError {
    // True when the failure was that the path (or a folder on its way) does not exist.
    bool not_found = false;
    // The system's error text, for example "Permission denied".
    std::string message;
    // True when a file that was to be created new found something (a link too) under its name.
    bool already_exists = false;
    // True when a read found something that cannot be a state file: a link, folder, FIFO, device or socket,
    // or a file past the bound asked for.
    bool refused = false;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole content of the regular file at `path`, at most `max_bytes` long. The file is opened without
    // following a final link and without blocking, and judged on the opened handle: a link, folder, FIFO,
    // device or socket fails (a link with "is a link, which is never followed"), and so does a file longer
    // than `max_bytes` ("larger than the limit of N bytes"), read no further than that. A missing file fails
    // with `not_found` set; other failures carry the system's text.
    virtual std::expected<std::string, FsError> read_file(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes) = 0;

    // Creates a new file at `path` (mode 0644 before the umask), never through a link: anything already under
    // that name, a dangling link too, fails with `already_exists` set and is left alone. Writes all of `data`,
    // flushes it and forces it to stable storage before returning. On failure the new file may exist with
    // part of the data; callers write a temporary this way and rename it (write_file_atomic).
    virtual std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) = 0;

    // Renames `from` onto `to` in one step, replacing an existing `to` (a link at `to` is replaced itself, its
    // target is never touched), and makes the rename durable as far as the platform allows (the folder is
    // flushed). On failure neither file is changed. A reader holding the old `to` open never makes it fail: it
    // goes on reading the old file (on Windows by POSIX rename semantics, or where the system lacks them by
    // trying the refused replace again until the reader lets go, for at most a few seconds).
    virtual std::expected<void, FsError> rename_replacing(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) = 0;

    // Creates the folder and every missing parent; an existing folder is success, an existing file of that name
    // is a failure.
    virtual std::expected<void, FsError> create_directories(const std::filesystem::path& path) = 0;

    // True when something (file, folder, link target) exists at `path`; false also when it cannot be told.
    virtual bool exists(const std::filesystem::path& path) = 0;

    // Removes the file or empty folder at `path`. A missing path fails with `not_found` set.
    virtual std::expected<void, FsError> remove(const std::filesystem::path& path) = 0;
};

// The process-wide instance over the real file system. Lives until the process ends.
FileSystem& default_file_system();

// Forwards every call to another instance; subclass it and override one method to inject a fault.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}

    std::expected<std::string, FsError> read_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes) override {
        return target_.read_file(path, max_bytes);
    }
    std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) override {
        return target_.write_file(path, data);
    }
    std::expected<void, FsError> rename_replacing(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) override {
        return target_.rename_replacing(from, to);
    }
    std::expected<void, FsError> create_directories(const std::filesystem::path& path) override {
        return target_.create_directories(path);
    }
    bool exists(const std::filesystem::path& path) override { return target_.exists(path); }
    std::expected<void, FsError> remove(const std::filesystem::path& path) override { return target_.remove(path); }

protected:
    FileSystem& target() { return target_; }

private:
    FileSystem& target_;
};

// The one write of every state file. Replaces the file at `path` as a whole: writes `data` to a new file of a
// random name beside it ("<name>.tmp-" and 32 hex digits, made with write_file: exclusively, never through a
// link), forces it to storage and renames it over `path`. Readers see the old content or the new, never a
// part; a link at `path` is replaced, never written through. On failure the temporary is removed and `path`
// is as it was. The first write into a folder in a process removes the temporaries that crashes left there
// (remove_stale_temporaries_once); nothing reads them. Safe from several threads and processes; two writers of
// one path at once leave one of the two contents whole.
struct ReplaceError {
    // False when writing the temporary failed, true when the rename onto `path` did.
    bool renaming = false;
    FsError error;
};
std::expected<void, ReplaceError> replace_file(FileSystem& fs, const std::filesystem::path& path,
                                               std::string_view data);
// replace_file without telling the two steps apart.
std::expected<void, FsError> write_file_atomic(FileSystem& fs, const std::filesystem::path& path,
                                               std::string_view data);

// A temporary younger than this may belong to a write still under way.
inline constexpr std::int64_t kStaleTemporaryAgeSecs = 15 * 60;

// A name of the form replace_file gives its temporaries: `path` followed by ".tmp-" and 32 random hex digits.
std::filesystem::path unique_temporary_path(const std::filesystem::path& path);

// Whether `name` is of that form: a name of at least one character, ".tmp-" and 32 lower-case hex digits.
bool is_temporary_name(std::string_view name);

// Removes from `folder` the temporaries (of any file's) that writes cut off by a crash left there: names of
// unique_temporary_path's form, not folders, last modified at least kStaleTemporaryAgeSecs before `now_secs`
// (judged by the entry itself, never a link's target; a link of that name is removed itself). The folder is
// opened once without following a final link, and every entry is listed, examined and removed through that
// handle, so a folder swapped for a link meanwhile never leads the removal elsewhere. Failures are ignored.
void remove_stale_temporaries(FileOps& ops, const std::filesystem::path& folder, std::int64_t now_secs);
// The same through the process's file operations and clock, at most once per folder (by its path) in this
// process: a leftover can only come from an earlier process, and listing a large folder on every write would
// cost each write the size of the folder. Safe from several threads.
void remove_stale_temporaries_once(const std::filesystem::path& folder);

// Paths cross the engine's boundary as UTF-8 texts; these convert without loss on every platform.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vorn::os
