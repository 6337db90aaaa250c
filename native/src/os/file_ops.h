// The file operations behind the cleanup's changes. Two families:
// - single-path calls (the state of an entry with its identity, a rename that never replaces, folder creation,
//   appends to a journal, listing and removing, the free space of a volume), for the engine's own files;
// - calls pinned by folder handles, for the user's files: a trusted root is opened by path, every further
//   folder is opened relative to the handle before it without following a link, and renames, deletions and
//   new folders name one entry inside a held folder. A folder swapped for a link after it was checked can
//   then never redirect the change: the handle still names the folder that was checked.
// Shaped after a storage environment: one interface, one implementation per platform (os/linux/,
// os/windows/), and a forwarding wrapper that a test subclasses to fail a single call.
//
// Paths are UTF-8 texts (the platform's own bytes on Linux). On Windows every call uses the long-path form
// ("\\?\" before a drive path), so paths longer than MAX_PATH work. Every method is safe from several
// threads at once and keeps nothing between calls; a `Folder` is used by one thread at a time. Failures are
// values with a kind (io_error.h).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_lock.h"
#include "os/file_status.h"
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

// Whether two statuses are of one file or folder (the same volume and identity on it).
inline bool same_node(const NodeStatus& a, const NodeStatus& b) { return a.volume == b.volume && a.file_id == b.file_id; }

// The single-path query's record (file_status.h) in these calls' terms; a time before 1970 reads 0.
NodeStatus node_status_from(const FileStatus& status);

// A failed single-path query in these calls' terms: the kind follows the system's own code.
IoError io_error_from(const DirError& error);

// A folder held open. Its handle keeps naming the same folder whatever happens to the names on its way; the
// path it was reached by is kept for messages, tests and telling whether it still stands there, never to act
// on.
class Folder {
public:
    virtual ~Folder() = default;
    // The folder's own state (its volume and file id) when it was opened.
    const NodeStatus& status() const { return status_; }
    const std::string& path() const { return path_; }

protected:
    Folder(NodeStatus status, std::string path) : status_(status), path_(std::move(path)) {}

private:
    NodeStatus status_;
    std::string path_;
};
using FolderPtr = std::unique_ptr<Folder>;

// The system's handle of a held folder (a descriptor here, a HANDLE on Windows), for the os layer's own code
// that opens entries relative to it. It stays the folder's: never closed by the caller.
std::intptr_t folder_handle(Folder& dir);

// A listing of one folder read a part at a time, through a handle of its own, so that a folder of very many
// names costs each reader only the part it takes. Names made or removed after it was opened may or may not
// show. Used by one thread at a time.
class FolderListing {
public:
    virtual ~FolderListing() = default;
    // The next `limit` names at most ("." and ".." left out); none once the listing is at its end.
    virtual std::expected<std::vector<std::string>, IoError> next(std::size_t limit) = 0;
};
using FolderListingPtr = std::unique_ptr<FolderListing>;

class FileOps {
public:
    virtual ~FileOps() = default;

    // --- Pinned by folder handles. `name` is one entry name: never empty, ".", ".." or with a separator
    // (InvalidInput otherwise).

    // Opens a trusted root by its absolute path. A final link is not followed (FilesystemLoop); something
    // that is not a folder fails with NotADirectory.
    virtual std::expected<FolderPtr, IoError> open_folder(const std::string& path) = 0;

    // Opens the folder `name` inside `dir` without following a link: a link fails with FilesystemLoop, and
    // so does an entry that the system opens as another place than `dir`'s own entry (Wine shows a host link
    // as a plain folder); something that is not a folder fails with NotADirectory.
    virtual std::expected<FolderPtr, IoError> open_folder_at(Folder& dir, const std::string& name) = 0;

    // The entry `name` inside `dir` itself, never a link's target; an entry that the system resolves to
    // another place is reported as a Link. A missing entry fails with NotFound.
    virtual std::expected<NodeStatus, IoError> status_at(Folder& dir, const std::string& name) = 0;

    // Creates the folder `name` inside `dir`; an existing entry of that name fails with AlreadyExists.
    virtual std::expected<void, IoError> make_folder_at(Folder& dir, const std::string& name) = 0;

    // Moves `from_name` of `from_dir` to `to_name` of `to_dir` in one step, only when nothing has that name
    // (AlreadyExists otherwise, nothing changed); across volumes it fails with CrossesDevices, never copies.
    // A link is moved itself.
    virtual std::expected<void, IoError> rename_at(Folder& from_dir, const std::string& from_name, Folder& to_dir,
                                                   const std::string& to_name) = 0;

    // Removes the entry `name` of `dir`: with `folder`, an empty folder; otherwise a file or a link (never
    // its target). On Windows a read-only attribute is cleared first; an entry that the system resolves to
    // another place is never removed (FilesystemLoop).
    virtual std::expected<void, IoError> remove_at(Folder& dir, const std::string& name, bool folder) = 0;

    // The names in `dir` ("." and ".." left out), read through its handle.
    virtual std::expected<std::vector<std::string>, IoError> list_folder(Folder& dir) = 0;
    // The first `limit` names at most that list_folder would give, the listing read no further than that.
    virtual std::expected<std::vector<std::string>, IoError> list_folder_first(Folder& dir, std::size_t limit) {
        auto names = list_folder(dir);
        if (names && names->size() > limit) names->resize(limit);
        return names;
    }

    // A listing of `dir` to be read a part at a time (FolderListing). By default list_folder's names, handed
    // out in parts.
    virtual std::expected<FolderListingPtr, IoError> open_listing(Folder& dir);

    // The whole content of the regular file `name` inside `dir`, judged as read_file judges it.
    virtual std::expected<std::string, IoError> read_file_at(Folder& dir, const std::string& name,
                                                             std::uint64_t max_bytes) = 0;

    // The last byte of the file `name` inside `dir`, opened and judged as append_at judges it (the file a line
    // goes to next); none when the file is empty. Only that byte is read.
    virtual std::expected<std::optional<char>, IoError> last_byte_at(Folder& dir, const std::string& name) = 0;

    // Appends `data` with one write to the file `name` inside `dir`, judged as append judges it. With
    // `create`, the file is made and must not exist yet (AlreadyExists otherwise, whatever stands there);
    // without, a missing file fails with NotFound and nothing is made. A write that fails is cut back to the
    // size the file had, as append does.
    virtual std::expected<void, IoError> append_at(Folder& dir, const std::string& name, std::string_view data,
                                                   bool durable, bool create) = 0;

    // Cuts the file `name` inside `dir` to its first `size` bytes through a handle opened as append_at opens
    // (no link followed, never blocking, a regular file with one name only, judged on the handle) and forces
    // it to stable storage. A missing file fails with NotFound.
    virtual std::expected<void, IoError> truncate_at(Folder& dir, const std::string& name, std::uint64_t size) = 0;

    // Makes the regular file `name` inside `dir`, only when nothing has that name (AlreadyExists otherwise,
    // whatever stands there, nothing written), writes `data` and forces it to stable storage. A write that
    // fails removes the file it made.
    virtual std::expected<void, IoError> write_new_at(Folder& dir, const std::string& name, std::string_view data) = 0;

    // Renames `from_name` over `to_name`, both inside `dir`, in one step: a file (or a link, itself) named
    // `to_name` is replaced, a folder never is. The folder's entries are then forced to stable storage where
    // the system can.
    virtual std::expected<void, IoError> replace_at(Folder& dir, const std::string& from_name,
                                                    const std::string& to_name) = 0;

    // An exclusive lock on the file `name` inside `dir`, made when missing, taken at once or refused as
    // try_lock_file is. The file is opened through the folder's handle without following a link; anything but
    // a regular file fails.
    virtual std::expected<FileLock, LockError> lock_at(Folder& dir, const std::string& name) = 0;

    // write_new_at for a secret: the new file is made readable and writable by its owner alone (mode 0600; on
    // Windows a protected access list naming only the current user), as write_owner_only_file_atomic makes it.
    virtual std::expected<void, IoError> write_new_private_at(Folder& dir, const std::string& name,
                                                              std::string_view data) = 0;

    // The secret `name` inside `dir`, opened through the folder's handle without following a link and read
    // only while it is private (read_owner_only_file's checks).
    virtual std::expected<std::string, SecretFileProblem> read_private_at(Folder& dir, const std::string& name,
                                                                          std::size_t limit) = 0;

    // --- By path, for the engine's own files.

    // The entry itself, never a link's target. A missing entry fails with NotFound.
    virtual std::expected<NodeStatus, IoError> status(const std::string& path) = 0;

    // Moves `from` to `to` in one step only when nothing is named `to` (renameat2 with RENAME_NOREPLACE,
    // MoveFileExW without the replace flag). An existing `to` fails with AlreadyExists and nothing changes;
    // a move across volumes is never copied: it fails with CrossesDevices.
    virtual std::expected<void, IoError> rename_no_replace(const std::string& from, const std::string& to) = 0;

    // Creates the folder and every missing parent; an existing folder is success.
    virtual std::expected<void, IoError> create_directories(const std::string& path) = 0;

    // Appends `data` with one write to the file opened for appending (created when missing). The file is
    // opened without following a final link and without blocking, and judged on the opened handle: only a
    // regular file with a single name is written (FilesystemLoop for a link, IsADirectory, InvalidInput for a
    // FIFO, device or socket, TooManyLinks for a file with another name). With `durable`, the file is forced to
    // stable storage before this returns. A write or flush that fails cuts the file back to the size it had
    // before, so a failed append leaves no part of `data` behind (unless the cut itself fails).
    virtual std::expected<void, IoError> append(const std::string& path, std::string_view data, bool durable) = 0;

    // The whole content of a regular file, opened without following a final link and without blocking, and
    // judged on the opened handle: anything else fails (InvalidInput, IsADirectory, FilesystemLoop), and so does
    // a file longer than `max_bytes` (FileTooLarge, read no further than that).
    virtual std::expected<std::string, IoError> read_file(const std::string& path, std::uint64_t max_bytes) = 0;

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
    std::expected<FolderPtr, IoError> open_folder(const std::string& path) override { return target_.open_folder(path); }
    std::expected<FolderPtr, IoError> open_folder_at(Folder& dir, const std::string& name) override {
        return target_.open_folder_at(dir, name);
    }
    std::expected<NodeStatus, IoError> status_at(Folder& dir, const std::string& name) override {
        return target_.status_at(dir, name);
    }
    std::expected<void, IoError> make_folder_at(Folder& dir, const std::string& name) override {
        return target_.make_folder_at(dir, name);
    }
    std::expected<void, IoError> rename_at(Folder& from_dir, const std::string& from_name, Folder& to_dir,
                                           const std::string& to_name) override {
        return target_.rename_at(from_dir, from_name, to_dir, to_name);
    }
    std::expected<void, IoError> remove_at(Folder& dir, const std::string& name, bool folder) override {
        return target_.remove_at(dir, name, folder);
    }
    std::expected<std::vector<std::string>, IoError> list_folder(Folder& dir) override {
        return target_.list_folder(dir);
    }
    std::expected<std::vector<std::string>, IoError> list_folder_first(Folder& dir, std::size_t limit) override {
        return target_.list_folder_first(dir, limit);
    }
    std::expected<std::string, IoError> read_file_at(Folder& dir, const std::string& name,
                                                     std::uint64_t max_bytes) override {
        return target_.read_file_at(dir, name, max_bytes);
    }
    std::expected<FolderListingPtr, IoError> open_listing(Folder& dir) override { return target_.open_listing(dir); }
    std::expected<std::optional<char>, IoError> last_byte_at(Folder& dir, const std::string& name) override {
        return target_.last_byte_at(dir, name);
    }
    std::expected<void, IoError> append_at(Folder& dir, const std::string& name, std::string_view data, bool durable,
                                           bool create) override {
        return target_.append_at(dir, name, data, durable, create);
    }
    std::expected<void, IoError> truncate_at(Folder& dir, const std::string& name, std::uint64_t size) override {
        return target_.truncate_at(dir, name, size);
    }
    std::expected<void, IoError> write_new_at(Folder& dir, const std::string& name, std::string_view data) override {
        return target_.write_new_at(dir, name, data);
    }
    std::expected<void, IoError> replace_at(Folder& dir, const std::string& from_name,
                                            const std::string& to_name) override {
        return target_.replace_at(dir, from_name, to_name);
    }
    std::expected<FileLock, LockError> lock_at(Folder& dir, const std::string& name) override {
        return target_.lock_at(dir, name);
    }
    std::expected<void, IoError> write_new_private_at(Folder& dir, const std::string& name,
                                                      std::string_view data) override {
        return target_.write_new_private_at(dir, name, data);
    }
    std::expected<std::string, SecretFileProblem> read_private_at(Folder& dir, const std::string& name,
                                                                  std::size_t limit) override {
        return target_.read_private_at(dir, name, limit);
    }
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
    std::expected<std::string, IoError> read_file(const std::string& path, std::uint64_t max_bytes) override {
        return target_.read_file(path, max_bytes);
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

// The entry names of `path` below `root`, from the top down: nothing when `path` does not lie strictly below
// `root` (compared name by name; letter case ignored on Windows) or has an empty, "." or ".." name.
std::optional<std::vector<std::string>> names_below(const std::string& root, const std::string& path);

// An entry reached from a trusted root: the folder that holds it, opened step by step without following a
// link, and its name there. `parent` is `held`, or the starting folder itself when the entry lies directly
// in it; `root` keeps the root that `pin_path` opened.
struct PinnedEntry {
    FolderPtr root;
    FolderPtr held;
    Folder* parent = nullptr;
    std::string name;
};

// Opens the folders `names` (all but the last) one below the other, starting at `start`, never following a
// link; with `create`, a missing folder on the way is made first. Fails with the first step's failure
// (InvalidInput for an empty list).
std::expected<PinnedEntry, IoError> pin_below(FileOps& ops, Folder& start, const std::vector<std::string>& names,
                                              bool create = false);
// The folder `path` itself (which may be `root`), reached the same way.
std::expected<FolderPtr, IoError> open_folder_below(FileOps& ops, const std::string& root, const std::string& path,
                                                    bool create = false);
// The same from the trusted root folder `root`, for a `path` strictly below it (InvalidInput otherwise).
std::expected<PinnedEntry, IoError> pin_path(FileOps& ops, const std::string& root, const std::string& path,
                                             bool create = false);

// Removes the entry `name` of `dir` and, for a folder, everything in it, depth first, through folder handles
// only: each folder is opened relative to the one holding it without following a link, so a folder swapped
// for a link during the walk is never entered. Links inside are removed themselves; a folder on another
// volume than the top one (a mount inside it) is never entered and makes the removal fail with
// CrossesDevices. The first failure stops the removal and is returned; what was removed until then stays
// removed. A missing entry fails with NotFound.
std::expected<void, IoError> remove_tree_at(FileOps& ops, Folder& dir, const std::string& name);
// The same for a path whose parent folder is trusted.
std::expected<void, IoError> remove_tree(FileOps& ops, const std::string& path);

}  // namespace vorn::os
