#include "os/state_folder.h"

#include <chrono>

#include "os/dir_reader.h"
#include "os/file_system.h"
#include "os/listing_cursor.h"

namespace vorn::os {
namespace {

// A planted name is met only by chance with fresh random names; a few tries are plenty.
constexpr int kCreateAttempts = 8;

std::string temporary_name(const std::string& name) {
    return path_to_utf8(unique_temporary_path(path_from_utf8(name)));
}

// A sweep looks at no more temporaries than this; a later request's sweep meets those left (the young ones
// have aged by then, the stale ones before them are gone).
constexpr std::size_t kSweepExamined = 64;
// A request's first write into a folder looks at this many names of its listing, going on where the last
// request's stopped (os/listing_cursor.h), so a crowded folder costs each request one part and every name is
// met in turn. A folder of fewer names (the plans folder, pruned to 39 plans) is swept whole at every request.
constexpr std::size_t kSweepPart = 128;

}  // namespace

std::string folder_open_refusal(const IoError& error, const std::string& path) {
    switch (error.kind) {
        case IoKind::FilesystemLoop: return "a link stands at " + path + ", which is never followed";
        case IoKind::NotADirectory: return "something other than a folder stands at " + path;
        default: return error.message;
    }
}

std::expected<StateFolder, IoError> StateFolder::open_data_folder(FileOps& ops, const std::string& path) {
    auto folder = ops.open_folder(path);
    if (!folder) return std::unexpected(folder.error());
    auto node = std::make_shared<Node>();
    node->ops = &ops;
    node->folder = std::move(*folder);
    node->what = "the data folder";
    return StateFolder(std::move(node));
}

std::expected<StateFolder, IoError> StateFolder::open(const std::string& name, bool create, std::string what) const {
    FileOps& files = *node_->ops;
    auto folder = files.open_folder_at(*node_->folder, name);
    if (!folder && folder.error().kind == IoKind::NotFound && create) {
        if (auto placed = still_in_place("the " + name + " folder is not made"); !placed)
            return std::unexpected(placed.error());
        if (auto made = files.make_folder_at(*node_->folder, name); !made && made.error().kind != IoKind::AlreadyExists)
            return std::unexpected(made.error());
        folder = files.open_folder_at(*node_->folder, name);
    }
    if (!folder) return std::unexpected(folder.error());
    auto node = std::make_shared<Node>();
    node->ops = &files;
    node->folder = std::move(*folder);
    node->parent = node_;
    node->name = name;
    node->what = what.empty() ? "the " + name + " folder" : std::move(what);
    return StateFolder(std::move(node));
}

std::expected<StateFolder, IoError> StateFolder::open_below(std::string_view relative, bool create) const {
    StateFolder at = *this;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        auto next = at.open(std::string(relative.substr(start, end - start)), create);
        if (!next) return next;
        at = std::move(*next);
        start = end + 1;
    }
    return at;
}

StateFolder StateFolder::through(FileOps& ops) const {
    auto node = std::make_shared<Node>();
    node->ops = &ops;
    node->folder = node_->folder;
    node->parent = node_->parent ? StateFolder(node_->parent).through(ops).node_ : nullptr;
    node->name = node_->name;
    node->what = node_->what;
    return StateFolder(std::move(node));
}

const std::string& StateFolder::path() const { return node_->folder->path(); }
const std::string& StateFolder::what() const { return node_->what; }
Folder& StateFolder::folder() const { return *node_->folder; }
FileOps& StateFolder::ops() const { return *node_->ops; }

std::expected<std::string, IoError> StateFolder::read(const std::string& name, std::uint64_t max_bytes) const {
    return node_->ops->read_file_at(*node_->folder, name, max_bytes);
}

std::expected<NodeStatus, IoError> StateFolder::status(const std::string& name) const {
    return node_->ops->status_at(*node_->folder, name);
}

std::expected<std::vector<std::string>, IoError> StateFolder::list() const {
    return node_->ops->list_folder(*node_->folder);
}

std::expected<void, IoError> StateFolder::still_in_place(std::string_view consequence) const {
    // Each held folder below the data folder is reached again from its parent's handle, and the data folder by
    // the path it was opened by, as it was opened: that path names it when the request starts, not for good.
    for (const Node* n = node_.get(); n; n = n->parent.get()) {
        auto now = n->parent ? n->ops->open_folder_at(*n->parent->folder, n->name)
                             : n->ops->open_folder(n->folder->path());
        if (now && same_node((*now)->status(), n->folder->status())) continue;
        std::string why = node_->what + " was moved or replaced after it was opened, so " + std::string(consequence);
        if (!now)
            return std::unexpected(
                IoError{now.error().kind == IoKind::NotFound ? IoKind::NotFound : IoKind::Other,
                        why + " (" + folder_open_refusal(now.error(), n->folder->path()) + ")"});
        return std::unexpected(IoError{IoKind::Other, why});
    }
    return {};
}

std::expected<void, IoError> StateFolder::write(const std::string& name, std::string_view bytes) const {
    return replace_whole(name, bytes, false);
}

std::expected<void, IoError> StateFolder::write_private(const std::string& name, std::string_view bytes) const {
    return replace_whole(name, bytes, true);
}

std::expected<std::string, SecretFileProblem> StateFolder::read_private(const std::string& name,
                                                                        std::size_t limit) const {
    return node_->ops->read_private_at(*node_->folder, name, limit);
}

std::expected<void, IoError> StateFolder::replace_whole(const std::string& name, std::string_view bytes,
                                                        bool owner_only) const {
    FileOps& files = *node_->ops;
    Folder& dir = *node_->folder;
    if (auto placed = still_in_place("the file is not written"); !placed) return placed;
    std::string tmp;
    for (int attempt = 1;; ++attempt) {
        tmp = temporary_name(name);
        auto written = owner_only ? files.write_new_private_at(dir, tmp, bytes) : files.write_new_at(dir, tmp, bytes);
        if (written) break;
        // Something else holds that name: it is not ours to remove, and a fresh name is tried.
        if (written.error().kind == IoKind::AlreadyExists && attempt < kCreateAttempts) continue;
        return written;
    }
    // The temporary lies in the held folder whatever happened meanwhile; it is renamed only while that folder
    // still stands at its place.
    auto placed = still_in_place("the file is not written");
    if (placed) placed = files.replace_at(dir, tmp, name);
    if (!placed) {
        (void)files.remove_at(dir, tmp, false);
        return placed;
    }
    // Once per held folder: a request's first write into a folder sweeps it, whatever the folder's identity.
    if (!node_->swept.exchange(true)) {
        auto names = next_names(files, dir, "temporaries", kSweepPart);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        if (names) (void)remove_stale(*names, now);
    }
    return {};
}

std::expected<void, IoError> StateFolder::append(const std::string& name, std::string_view data, bool durable,
                                                 bool create) const {
    if (auto placed = still_in_place("the line is not written"); !placed) return placed;
    return node_->ops->append_at(*node_->folder, name, data, durable, create);
}

std::expected<void, IoError> StateFolder::append_line(const std::string& name, std::string_view line,
                                                      bool durable) const {
    if (auto placed = still_in_place("the line is not written"); !placed) return placed;
    auto last = node_->ops->last_byte_at(*node_->folder, name);
    if (!last) return std::unexpected(last.error());
    if (!*last || **last == '\n') return node_->ops->append_at(*node_->folder, name, line, durable, false);
    std::string mended;
    mended.reserve(line.size() + 1);
    mended.push_back('\n');
    mended.append(line);
    return node_->ops->append_at(*node_->folder, name, mended, durable, false);
}

std::expected<void, IoError> StateFolder::truncate(const std::string& name, std::uint64_t size) const {
    if (auto placed = still_in_place("the file is not cut"); !placed) return placed;
    return node_->ops->truncate_at(*node_->folder, name, size);
}

std::expected<void, IoError> StateFolder::remove(const std::string& name) const {
    if (auto placed = still_in_place("nothing is removed"); !placed) return placed;
    return node_->ops->remove_at(*node_->folder, name, false);
}

std::expected<void, IoError> StateFolder::set_aside(const std::string& from, const std::string& to) const {
    if (auto placed = still_in_place("nothing is moved"); !placed) return placed;
    return node_->ops->rename_at(*node_->folder, from, *node_->folder, to);
}

std::expected<std::size_t, IoError> StateFolder::sweep_temporaries(std::int64_t now_secs) const {
    if (auto placed = still_in_place("nothing is removed"); !placed) return std::unexpected(placed.error());
    auto names = list();
    if (!names) return std::unexpected(names.error());
    return remove_stale(*names, now_secs);
}

std::expected<std::size_t, IoError> StateFolder::remove_stale(const std::vector<std::string>& names,
                                                              std::int64_t now_secs) const {
    std::size_t removed = 0, examined = 0;
    for (const auto& name : names) {
        if (!is_temporary_name(name)) continue;
        if (++examined > kSweepExamined) break;
        auto st = status(name);
        // A time of 0 is one the system could not tell: such an entry is left alone.
        if (!st || st->kind == NodeKind::Dir || st->mtime_secs == 0) continue;
        if (now_secs - st->mtime_secs < kStaleTemporaryAgeSecs) continue;
        // Checked before each removal: a folder swapped meanwhile stops the sweep.
        if (auto placed = still_in_place("nothing is removed"); !placed) return std::unexpected(placed.error());
        if (node_->ops->remove_at(*node_->folder, name, false)) ++removed;
    }
    return removed;
}

std::expected<QueuedFileLock, LockError> StateFolder::lock(LockQueue& queue, const std::string& name,
                                                           std::chrono::steady_clock::duration wait,
                                                           std::chrono::steady_clock::duration poll) const {
    if (auto placed = still_in_place("the lock is not taken"); !placed)
        return std::unexpected(LockError{false, placed.error().message});
    return lock_file_queued_at(queue, *node_->ops, *node_->folder, name, wait, poll);
}

}  // namespace vorn::os
