// The one door to the engine's state below a data folder.
//
// A request opens the data folder once, by the path it was given (trusted as it stands), and then each store
// folder below it ("cleanup", then "plans" inside it, …) one at a time through the handle of the folder above,
// never following a link, making it first when asked. From then on every read, safe write, append, listing,
// status, removal, set-aside (a rename that never replaces) and lock of a state file names one entry inside a
// held folder and goes through that folder's handle (openat, renameat, unlinkat, a listing of its own
// descriptor, flock on a file opened with O_NOFOLLOW; on Windows NtCreateFile relative to the folder handle).
// No path is taken again after the folder was opened, so a store folder (or one above it) swapped for a link
// can never lead a change elsewhere.
//
// Before each change the held folder, and each held folder above it, is opened again from its place (through
// its parent's handle; the data folder by its path, its final link not followed) and compared with what is held
// by identity. The data folder's path is trusted to name it when the request starts, not to keep naming it: a
// data folder moved away or exchanged for a link is no longer the engine's. When one was moved or replaced, the
// change fails with a sentence that says so ("the plans folder was moved or replaced after it was opened, so the
// file is not written") and nothing is changed: a change made in a folder that no longer stands at its place
// would be lost to every later request.
//
// How a store reaches its files:
//     auto data = StateFolder::open_data_folder(ops, data_dir);
//     auto plans = data->open_below("cleanup/plans", /*create=*/true);
//     plans->write(name, bytes); plans->read(name, max); plans->list(); plans->remove(name);
//     auto lock = cleanup->lock(queue, "cleanup.lock", wait, poll);
// A store that needs a FileOps call not offered here calls it on `folder()` after `still_in_place()`.
//
// Thread safety: a StateFolder and its copies share one held handle and are used by one thread at a time;
// each request opens its own. Different StateFolders may be used from any threads at once. Failures are
// values (IoError, LockError); nothing throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_lock.h"
#include "os/file_ops.h"
#include "os/io_error.h"

namespace vorn::os {

class StateFolder {
public:
    // The data folder itself, opened by the path it was given (a final link is not followed: FilesystemLoop).
    static std::expected<StateFolder, IoError> open_data_folder(FileOps& ops, const std::string& path);

    // The folder `name` directly inside this one, opened through this one's handle without following a link
    // (FilesystemLoop for a link, NotADirectory for something else); with `create`, made first when missing.
    // `what` names it in sentences; by default "the <name> folder".
    std::expected<StateFolder, IoError> open(const std::string& name, bool create, std::string what = {}) const;
    // The folders of `relative` ("cleanup/plans", split at "/"), each opened inside the one before.
    std::expected<StateFolder, IoError> open_below(std::string_view relative, bool create) const;

    // The same held folders (this one and those above it), used through `ops`: a wrapper over the same
    // system's calls, such as a test's fault layer.
    StateFolder through(FileOps& ops) const;

    // The path the folder was reached by, for messages only; never acted on.
    const std::string& path() const;
    // How sentences name the folder ("the plans folder").
    const std::string& what() const;
    Folder& folder() const;
    FileOps& ops() const;

    // --- Reads, through the held handle. `name` is one entry name (InvalidInput otherwise).
    std::expected<std::string, IoError> read(const std::string& name, std::uint64_t max_bytes) const;
    // The entry itself, never a link's target (NotFound when missing).
    std::expected<NodeStatus, IoError> status(const std::string& name) const;
    std::expected<std::vector<std::string>, IoError> list() const;

    // --- Changes. Each first checks that the folder still stands at its place.

    // Nothing when this folder and every held folder above it are still the ones at their places; otherwise
    // the sentence "<what> was moved or replaced after it was opened, so <consequence>" (NotFound when nothing
    // stands there any more, Other otherwise).
    std::expected<void, IoError> still_in_place(std::string_view consequence = "nothing is changed in it") const;

    // Replaces `name` whole: a new temporary (`name`, ".tmp-" and 32 hex digits) made exclusively inside the
    // held folder, written and synced, then, after the place check, renamed over `name` in the same folder,
    // and the folder synced. A failure leaves `name` as it was and removes the temporary. The first write
    // through a held folder (so once per request and folder) then sweeps the temporaries that crashes left
    // there as sweep_temporaries does, over the next 128 names of the listing, going on from where the last
    // request's sweep of the same folder stopped (os/listing_cursor.h); a folder of fewer names is swept whole.
    std::expected<void, IoError> write(const std::string& name, std::string_view bytes) const;
    // write for a secret: the temporary is readable and writable by its owner alone before anything is
    // written (FileOps::write_new_private_at).
    std::expected<void, IoError> write_private(const std::string& name, std::string_view bytes) const;
    // The secret `name`, read only while it is private (FileOps::read_private_at).
    std::expected<std::string, SecretFileProblem> read_private(const std::string& name, std::size_t limit) const;
    // One write at the end of the regular file `name` (FileOps::append_at: with `create` it must be new).
    std::expected<void, IoError> append(const std::string& name, std::string_view data, bool durable,
                                        bool create) const;
    // append for a journal of lines: `line` starts a line of its own, so when the file's last line was cut
    // (a crash during an append) a line feed goes first, in the same write, and the cut line never swallows
    // this one. A failed write leaves the file as it was found.
    std::expected<void, IoError> append_line(const std::string& name, std::string_view line, bool durable) const;
    // Cuts the regular file `name` to its first `size` bytes (FileOps::truncate_at).
    std::expected<void, IoError> truncate(const std::string& name, std::uint64_t size) const;
    // Removes the file or link `name` (never a link's target).
    std::expected<void, IoError> remove(const std::string& name) const;
    // Renames `from` to `to` inside this folder only when nothing has that name (AlreadyExists otherwise).
    std::expected<void, IoError> set_aside(const std::string& from, const std::string& to) const;
    // Removes the temporaries of cut-off writes (names of safe-write form, not folders) last modified at
    // least kStaleTemporaryAgeSecs before `now_secs`, so another process's write in progress is never one of
    // them; a time the system cannot tell keeps the entry. One listing and at most 64 temporaries looked at;
    // those past them are met by a later sweep. Answers how many were removed; a failure to remove one entry
    // is passed over.
    std::expected<std::size_t, IoError> sweep_temporaries(std::int64_t now_secs) const;
    // The exclusive lock on the file `name` inside this folder, in `queue`'s line for it, within one deadline
    // `wait` for the turn and the file lock together (lock_file_queued_at).
    std::expected<QueuedFileLock, LockError> lock(LockQueue& queue, const std::string& name,
                                                  std::chrono::steady_clock::duration wait,
                                                  std::chrono::steady_clock::duration poll) const;

private:
    std::expected<void, IoError> replace_whole(const std::string& name, std::string_view bytes, bool owner_only) const;
    // The stale temporaries among `names` removed, as sweep_temporaries does.
    std::expected<std::size_t, IoError> remove_stale(const std::vector<std::string>& names, std::int64_t now_secs) const;
    struct Node {
        FileOps* ops = nullptr;
        std::shared_ptr<Folder> folder;
        std::shared_ptr<const Node> parent;
        std::string name;
        std::string what;
        // Whether a write through this node swept the folder already.
        mutable std::atomic<bool> swept{false};
    };
    explicit StateFolder(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// The sentence of a folder that could not be opened: what stands on the way ("a link stands at <path>, which
// is never followed", "something other than a folder stands at <path>") or the system's text.
std::string folder_open_refusal(const IoError& error, const std::string& path);

}  // namespace vorn::os
