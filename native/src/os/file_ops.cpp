/*
 * Resolves paths one folder at a time from an opened root and removes whole trees, using the
 * handle-relative calls of FileOps. A path is first split and compared with its root as text; the
 * names left over are then opened step by step, each inside the folder opened before it. The
 * result is a pinned entry: an open parent folder plus the last name, on which the caller acts.
 * Tree removal starts from such an entry and goes on through handles only. Small converters turn
 * the directory reader's errors and the raw file status into this layer's types.
 */
#include "os/file_ops.h"

#include <algorithm>
#include <cctype>

#include "os/dir_reader.h"

namespace vorn::os {
namespace {

// A listing read whole at its start, handed out in parts.
class ListedNames final : public FolderListing {
public:
    explicit ListedNames(std::vector<std::string> names) : names_(std::move(names)) {}
    // Moves at_ forward by what it hands out; an empty part means the names are used up (or limit
    // was 0).
    std::expected<std::vector<std::string>, IoError> next(std::size_t limit) override {
        std::size_t take = std::min(limit, names_.size() - at_);
        std::vector<std::string> out(names_.begin() + at_, names_.begin() + at_ + take);
        at_ += take;
        return out;
    }

private:
    std::vector<std::string> names_;
    std::size_t at_ = 0;
};

bool is_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Empty pieces are dropped, so leading, doubled and trailing separators vanish: "/a//b/" gives "a"
// and "b". The clear() after the move puts piece back into a known state.
std::vector<std::string> split_names(const std::string& path) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : path) {
        if (is_separator(c)) {
            if (!piece.empty()) out.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

bool same_name(const std::string& a, const std::string& b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
#else
    return a == b;
#endif
}

IoError invalid(const char* what) { return IoError{IoKind::InvalidInput, what}; }

// One folder being emptied: its handle, its name in the folder above, its names still to handle.
struct Level {
    FolderPtr dir;
    std::string name;
    std::vector<std::string> names;
    std::size_t next = 0;
};

}  // namespace

NodeStatus node_status_from(const FileStatus& status) {
    NodeStatus out;
    switch (status.kind) {
        case StatusKind::File: out.kind = NodeKind::File; break;
        case StatusKind::Dir: out.kind = NodeKind::Dir; break;
        case StatusKind::Link: out.kind = NodeKind::Link; break;
        case StatusKind::Other: out.kind = NodeKind::Other; break;
    }
    out.size = status.size;
    // A time that is unknown or before 1970 leaves both time fields at their defaults.
    if (status.mtime_known && status.mtime_secs >= 0) {
        out.mtime_secs = status.mtime_secs;
        out.mtime_nanos = status.mtime_nanos;
    }
    out.volume = status.volume;
    out.file_id = status.file_id;
    return out;
}

IoError io_error_from(const DirError& error) {
    // Code 0 means the failure did not come from the system, so there is no number to map to a
    // kind.
    if (error.code == 0) return IoError{IoKind::Other, error.message};
#ifdef _WIN32
    return IoError{io_kind_from_win32(error.code), error.message};
#else
    return IoError{io_kind_from_errno(static_cast<int>(error.code)), error.message};
#endif
}

// Works on text alone and touches no disk. Root "/a/b" with path "/a/b/c/d" gives "c" and "d"; the
// root itself, or a path outside it, gives nullopt.
std::optional<std::vector<std::string>> names_below(const std::string& root, const std::string& path) {
    std::vector<std::string> base = split_names(root);
    std::vector<std::string> all = split_names(path);
    // A UNC or drive root keeps its first names ("C:", "\\server\share") as plain pieces here; both sides
    // split alike, so the comparison holds.
    if (all.size() <= base.size()) return std::nullopt;
    // Splitting loses the leading separator, so without this check "a/b" would count as lying
    // below "/a".
    if (!root.empty() && !path.empty() && is_separator(root[0]) != is_separator(path[0])) return std::nullopt;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!same_name(base[i], all[i])) return std::nullopt;
    std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(base.size()), all.end());
    // A ".." among the remaining names could lead the step-by-step opening back out of the root.
    for (const auto& n : rest)
        if (n == "." || n == "..") return std::nullopt;
    return rest;
}

std::expected<FolderPtr, IoError> open_folder_step(FileOps& ops, Folder& dir, const std::string& name, bool create) {
    auto next = ops.open_folder_at(dir, name);
    if (!next && create && next.error().kind == IoKind::NotFound) {
        auto made = ops.make_folder_at(dir, name);
        // Someone else may create the folder between the failed open and this call. AlreadyExists
        // is therefore no error, and the second open decides.
        if (!made && made.error().kind != IoKind::AlreadyExists) return std::unexpected(made.error());
        next = ops.open_folder_at(dir, name);
    }
    return next;
}

// Opens every name but the last: for "a", "b", "c" it opens a, then b inside a, and answers with b
// as parent and "c" as name. The last entry is neither opened nor created. With a single name the
// parent is `start` itself and nothing is held, so `start` must outlive the result.
std::expected<PinnedEntry, IoError> pin_below(FileOps& ops, Folder& start, const std::vector<std::string>& names,
                                              bool create) {
    if (names.empty()) return std::unexpected(invalid("no entry below the folder"));
    PinnedEntry out;
    out.parent = &start;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        auto next = open_folder_step(ops, *out.parent, names[i], create);
        if (!next) return std::unexpected(next.error());
        out.held = std::move(*next);
        out.parent = out.held.get();
    }
    out.name = names.back();
    return out;
}

std::expected<FolderPtr, IoError> open_folder_below(FileOps& ops, const std::string& root, const std::string& path,
                                                    bool create) {
    auto top = ops.open_folder(root);
    if (!top) return top;
    std::vector<std::string> a = split_names(root), b = split_names(path);
    // names_below refuses a path equal to its root, so that case is answered here with the root's
    // own handle.
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_name)) return top;
    auto names = names_below(root, path);
    if (!names) return std::unexpected(invalid("the path does not lie below its root"));
    FolderPtr at = std::move(*top);
    for (const auto& name : *names) {
        auto next = open_folder_step(ops, *at, name, create);
        if (!next) return next;
        at = std::move(*next);
    }
    return at;
}

std::expected<PinnedEntry, IoError> pin_path(FileOps& ops, const std::string& root, const std::string& path,
                                             bool create) {
    auto names = names_below(root, path);
    if (!names) return std::unexpected(invalid("the path does not lie below its root"));
    auto top = ops.open_folder(root);
    if (!top) return std::unexpected(top.error());
    auto pinned = pin_below(ops, **top, *names, create);
    if (!pinned) return pinned;
    // The parent pointer must stay valid after this function returns. With a single name it points
    // at the root folder, which therefore moves into held; otherwise held already owns the parent
    // and the root is kept beside it. Moving the owner does not move the folder it points to.
    if (pinned->parent == top->get()) pinned->held = std::move(*top);
    else pinned->root = std::move(*top);
    return pinned;
}

// A link or file is removed itself, never entered. A folder is emptied before it is removed: for t
// holding a (with x inside) and y, listed in that order, x goes first, then a, y and t. An error
// stops the work at once, and what was removed by then stays removed.
std::expected<void, IoError> remove_tree_at(FileOps& ops, Folder& dir, const std::string& name) {
    auto top = ops.status_at(dir, name);
    if (!top) return std::unexpected(top.error());
    if (top->kind != NodeKind::Dir) return ops.remove_at(dir, name, false);
    const std::uint64_t volume = top->volume;

    // Depth first with an explicit stack, so a deep tree cannot exhaust the call stack.
    std::vector<Level> stack;
    auto enter = [&](Folder& parent, const std::string& child) -> std::expected<void, IoError> {
        auto opened = ops.open_folder_at(parent, child);
        if (!opened) return std::unexpected(opened.error());
        // Checked on the opened handle, because the name may have come to mean another folder
        // since its status was read.
        if ((*opened)->status().volume != volume)
            return std::unexpected(IoError{IoKind::CrossesDevices, "a folder inside lies on another volume"});
        auto names = ops.list_folder(**opened);
        if (!names) return std::unexpected(names.error());
        stack.push_back(Level{std::move(*opened), child, std::move(*names), 0});
        return {};
    };
    if (auto first = enter(dir, name); !first) return first;
    while (!stack.empty()) {
        // Not to be used after enter() has succeeded: its push_back may move the levels and leave
        // this reference dangling.
        Level& level = stack.back();
        if (level.next == level.names.size()) {
            // The name is taken out before pop_back destroys the level. That also drops the
            // level's folder pointer before the folder is removed from its parent, which is the
            // caller's dir once the stack is empty.
            std::string done = std::move(level.name);
            stack.pop_back();
            Folder& parent = stack.empty() ? dir : *stack.back().dir;
            if (auto removed = ops.remove_at(parent, done, true); !removed) return removed;
            continue;
        }
        const std::string child = level.names[level.next++];
        auto st = ops.status_at(*level.dir, child);
        if (!st) {
            // An entry that vanished after the listing is already in the wanted state.
            if (st.error().kind == IoKind::NotFound) continue;
            return std::unexpected(st.error());
        }
        if (st->kind == NodeKind::Dir) {
            if (st->volume != volume)
                return std::unexpected(IoError{IoKind::CrossesDevices, "a folder inside lies on another volume"});
            if (auto entered = enter(*level.dir, child); !entered) return entered;
        } else {
            auto removed = ops.remove_at(*level.dir, child, false);
            if (!removed && removed.error().kind != IoKind::NotFound) return removed;
        }
    }
    return {};
}

std::expected<void, IoError> remove_tree(FileOps& ops, const std::string& path) {
    // Cuts the last name off, then the separators before it, to get the parent as root: "/a/b/c"
    // gives "/a/b". The second loop stops at one character, so "/c" keeps "/" as its root.
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) --cut;
    while (cut > 1 && is_separator(path[cut - 1])) --cut;
    auto at = pin_path(ops, path.substr(0, cut), path);
    if (!at) return std::unexpected(at.error());
    return remove_tree_at(ops, *at->parent, at->name);
}

// This default reads all the names at once, so a listing error appears here and not in next().
std::expected<FolderListingPtr, IoError> FileOps::open_listing(Folder& dir) {
    auto names = list_folder(dir);
    if (!names) return std::unexpected(names.error());
    return std::make_unique<ListedNames>(std::move(*names));
}

}  // namespace vorn::os
