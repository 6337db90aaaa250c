// Directory listing for the disk walks: per entry its name, kind, size, last-write time and attributes,
// taken from the listing itself (no entry is opened), plus opening a regular file to read its content.
//
// Names and paths are byte strings: the platform's own bytes on Linux, WTF-8 on Windows (UTF-8 that can
// also carry unpaired surrogates, so every name round-trips). Render them for display with utf8_lossy.
//
// A DirReader may be shared by several threads; each DirListing and FileReader is used by one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::os {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `parent` joined with `name` by the separator (none added when `parent` already ends with one).
inline std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || out.back() != kPathSeparator) out.push_back(kPathSeparator);
    out.append(name);
    return out;
}

enum class EntryKind {
    File,
    Dir,
    // A name surrogate (symbolic link, junction, volume mount point) and, on Linux, a folder that lies on
    // another device than its parent: never followed.
    Link,
    // A FIFO, socket or device: never opened.
    Other,
};

struct EntryInfo {
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;               // end-of-file size from the listing
    std::optional<std::int64_t> mtime;    // whole seconds since 1970 UTC (negative before 1970)
    std::uint32_t attributes = 0;         // the platform's attribute bits (Windows) or mode bits (Linux)
    std::uint64_t links = 0;              // names of the file (hard links); 0 when the listing does not tell
};

struct DirEntry {
    std::string_view name;  // valid until the next call on the listing
    EntryInfo info;
};

enum class ErrorKind { PermissionDenied, NotFound, Other };

struct DirError {
    ErrorKind kind = ErrorKind::Other;
    std::string message;  // the system's message
    // The system's own number (errno, a Win32 error code); 0 when the failure is not the system's.
    std::uint32_t code = 0;
};

class DirListing {
public:
    virtual ~DirListing() = default;
    enum class Next { Entry, End, EntryFailed };
    // The next entry ("." and ".." are never returned). EntryFailed: one entry could not be read (its error
    // in `error`); the listing goes on. A failure of the listing itself also answers EntryFailed, then End.
    virtual Next next(DirEntry& entry, DirError& error) = 0;
    // The next entry that could be read, passing over those that could not; false at the end.
    bool next_readable(DirEntry& entry) {
        DirError skipped;
        for (;;) {
            Next n = next(entry, skipped);
            if (n != Next::EntryFailed) return n == Next::Entry;
        }
    }
    // Opens a folder entry of this listing by name, without following a link.
    virtual std::expected<std::unique_ptr<DirListing>, DirError> open_child(std::string_view name) = 0;
};

class FileReader {
public:
    virtual ~FileReader() = default;
    // Reads up to `n` bytes; 0 at the end of the file.
    virtual std::expected<std::size_t, DirError> read(char* buf, std::size_t n) = 0;
};

// Opens regular files of one folder by name: cheaper than resolving each file's whole path.
class FolderFiles {
public:
    virtual ~FolderFiles() = default;
    // Same contract as DirReader::open_file.
    virtual std::expected<std::unique_ptr<FileReader>, DirError> open_file(std::string_view name) = 0;
};

class DirReader {
public:
    virtual ~DirReader() = default;
    // Examines a path; `follow` follows a final link. On Linux, a folder reached through `follow` is never
    // reported as another device's.
    virtual std::expected<EntryInfo, DirError> examine(const std::string& path, bool follow) = 0;
    // Lists a folder, following a final link.
    virtual std::expected<std::unique_ptr<DirListing>, DirError> open_dir(const std::string& path) = 0;
    // Opens a regular file for reading; anything else (a FIFO, a device, a link) is refused without blocking.
    virtual std::expected<std::unique_ptr<FileReader>, DirError> open_file(const std::string& path) = 0;
    // The files of one folder (following a final link). By default each file is opened by its joined path.
    virtual std::expected<std::unique_ptr<FolderFiles>, DirError> open_folder_files(const std::string& dir);
};

// The reader of this machine's file systems. Thread-safe.
std::shared_ptr<DirReader> system_dir_reader();

// Forwards to another reader, letting a test fail chosen folders or entries. The hooks are called from the
// walking threads; they must be thread-safe.
class FaultyDirReader : public DirReader {
public:
    explicit FaultyDirReader(std::shared_ptr<DirReader> base) : base_(std::move(base)) {}
    // Folder path → an error for listing it (nullopt: list it normally).
    std::function<std::optional<DirError>(const std::string& path)> fail_open;
    // Folder path, entry name → an error for reading that entry.
    std::function<std::optional<DirError>(const std::string& dir, std::string_view name)> fail_entry;
    // Called before every entry is handed out (for example to cancel a walk half way).
    std::function<void(const std::string& dir, std::string_view name)> on_entry;

    std::expected<EntryInfo, DirError> examine(const std::string& path, bool follow) override {
        return base_->examine(path, follow);
    }
    std::expected<std::unique_ptr<DirListing>, DirError> open_dir(const std::string& path) override;
    std::expected<std::unique_ptr<FileReader>, DirError> open_file(const std::string& path) override {
        return base_->open_file(path);
    }

private:
    std::shared_ptr<DirReader> base_;
};

}  // namespace vorn::os
