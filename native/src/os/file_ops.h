// The single-path file operations behind the cleanup's changes: the state of an entry with its identity, a
// rename that never replaces, folder creation, appends to a journal, listing and removing, and the free space
// of a volume. Shaped after a storage environment: one interface, one implementation per platform
// (os/linux/, os/windows/), and a forwarding wrapper that a test subclasses to fail a single call.
//
// Paths are UTF-8 texts (the platform's own bytes on Linux). On Windows every call uses the long-path form
// ("\\?\" before a drive path), so paths longer than MAX_PATH work. Every method is safe from several
// threads at once and keeps nothing between calls. Failures are values with a kind (io_error.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/io_error.h"

namespace vorn::os {

enum class NodeKind {
    File,
    Dir,
    // A symbolic link, junction or mount point (a name-surrogate reparse point on Windows).
    Link,
    // A FIFO, socket or device.
    Other,
};

// What an entry is, read without following a final link.
struct NodeStatus {
    NodeKind kind = NodeKind::File;
    std::uint64_t size = 0;
    std::int64_t mtime_secs = 0;  // 0 when unknown or before 1970
    std::uint32_t mtime_nanos = 0;
    // The volume (st_dev, the volume serial number) and the file's identity on it (inode, file index): two
    // names with equal pairs are one file.
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
};

class FileOps {
public:
    virtual ~FileOps() = default;

    // The entry itself, never a link's target. A missing entry fails with NotFound.
    virtual std::expected<NodeStatus, IoError> status(const std::string& path) = 0;

    // Moves `from` to `to` in one step only when nothing is named `to` (renameat2 with RENAME_NOREPLACE,
    // MoveFileExW without the replace flag). An existing `to` fails with AlreadyExists and nothing changes;
    // a move across volumes is never copied: it fails with CrossesDevices.
    virtual std::expected<void, IoError> rename_no_replace(const std::string& from, const std::string& to) = 0;

    // Creates the folder and every missing parent; an existing folder is success.
    virtual std::expected<void, IoError> create_directories(const std::string& path) = 0;

    // Appends `data` with one write to the file opened for appending (created when missing, never through a
    // final link). With `durable`, the file is forced to stable storage before this returns.
    virtual std::expected<void, IoError> append(const std::string& path, std::string_view data, bool durable) = 0;

    // The whole content of a regular file.
    virtual std::expected<std::string, IoError> read_file(const std::string& path) = 0;

    // The names in a folder ("." and ".." left out), in the listing's order; a final link is not followed.
    virtual std::expected<std::vector<std::string>, IoError> list_names(const std::string& dir) = 0;

    // Removes a file or link (never its target). On Windows a read-only attribute is cleared first.
    virtual std::expected<void, IoError> remove_file(const std::string& path) = 0;

    // Removes an empty folder (on Windows clearing a read-only attribute first).
    virtual std::expected<void, IoError> remove_dir(const std::string& path) = 0;

    // Bytes free for the calling user on the volume that holds `path`; nothing when that cannot be read.
    virtual std::optional<std::uint64_t> free_space(const std::string& path) = 0;
};

// The process-wide instance over this machine's file systems. Lives until the process ends.
FileOps& default_file_ops();

// Forwards every call; a test overrides the one method that should fail.
class ForwardingFileOps : public FileOps {
public:
    explicit ForwardingFileOps(FileOps& target) : target_(target) {}
    std::expected<NodeStatus, IoError> status(const std::string& path) override { return target_.status(path); }
    std::expected<void, IoError> rename_no_replace(const std::string& from, const std::string& to) override {
        return target_.rename_no_replace(from, to);
    }
    std::expected<void, IoError> create_directories(const std::string& path) override {
        return target_.create_directories(path);
    }
    std::expected<void, IoError> append(const std::string& path, std::string_view data, bool durable) override {
        return target_.append(path, data, durable);
    }
    std::expected<std::string, IoError> read_file(const std::string& path) override {
        return target_.read_file(path);
    }
    std::expected<std::vector<std::string>, IoError> list_names(const std::string& dir) override {
        return target_.list_names(dir);
    }
    std::expected<void, IoError> remove_file(const std::string& path) override { return target_.remove_file(path); }
    std::expected<void, IoError> remove_dir(const std::string& path) override { return target_.remove_dir(path); }
    std::optional<std::uint64_t> free_space(const std::string& path) override { return target_.free_space(path); }

protected:
    FileOps& target() { return target_; }

private:
    FileOps& target_;
};

// Removes `path` and, for a folder, everything in it, depth first. Links inside are removed themselves,
// never followed; a folder on another volume than `path` (a mount inside it) is never entered and makes the
// removal fail with CrossesDevices. The first failure stops the removal and is returned; what was removed
// until then stays removed. A missing `path` fails with NotFound.
std::expected<void, IoError> remove_tree(FileOps& ops, const std::string& path);

}  // namespace vorn::os
