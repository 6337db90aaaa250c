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

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::os {

struct FsError {
    // True when the failure was that the path (or a folder on its way) does not exist.
    bool not_found = false;
    // The system's error text, for example "Permission denied".
    std::string message;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole content of the file at `path`. A missing file fails with `not_found` set; a folder or an
    // unreadable file fails with the system's text.
    virtual std::expected<std::string, FsError> read_file(const std::filesystem::path& path) = 0;

    // Creates or truncates the file at `path`, writes all of `data`, flushes it and forces it to stable storage
    // before returning. On failure the file may exist with part of the data; the caller never writes a file it
    // cares about in place this way, it writes a temporary and renames it.
    virtual std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) = 0;

    // Renames `from` onto `to` in one step, replacing an existing `to`, and makes the rename durable as far as
    // the platform allows. On failure neither file is changed.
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

    std::expected<std::string, FsError> read_file(const std::filesystem::path& path) override {
        return target_.read_file(path);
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

// Replaces the file at `path` as a whole: writes `data` to a temporary file of a name no other call uses in
// the same folder, forces it to storage and renames it over `path`. Readers see the old content or the new,
// never a part. On failure the temporary is removed and `path` is as it was. Safe from several threads; two
// writers of one path at once leave one of the two contents whole.
std::expected<void, FsError> write_file_atomic(FileSystem& fs, const std::filesystem::path& path,
                                               std::string_view data);

// Paths cross the engine's boundary as UTF-8 texts; these convert without loss on every platform.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vorn::os
