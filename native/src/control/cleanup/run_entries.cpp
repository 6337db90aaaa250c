/*
 * Ties journal entries to real items without letting the journal choose where to look. The folder
 * path is derived from the request's holding folder and the run id, opened once by hold_run, and
 * later lookups go through that handle by name. Callers pass an entry through journal_damage
 * before locate_in_trash, since the lookup ignores the rest of the recorded path. A refusal found
 * while opening the folder is handed on to each entry looked up.
 */
#include "control/cleanup/run_entries.h"

#include <algorithm>

#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/holding.h"
#include "control/cleanup/path_text.h"

namespace vorn::cleanup {

std::expected<std::vector<const JEntry*>, ControlError> parse_item_ids(const RunRecord& run,
                                                                       const nlohmann::json& request,
                                                                       const std::vector<std::string_view>& default_statuses) {
    auto listed = string_list_arg(request, "itemIds");
    if (!listed) return std::unexpected(listed.error());
    std::vector<const JEntry*> out;
    // An absent list and an empty one differ: absent selects by status, empty selects nothing. The
    // returned pointers refer to the run's own entries, so the run must outlive them.
    if (!*listed) {
        for (const auto& e : run.entries)
            if (std::find(default_statuses.begin(), default_statuses.end(), e.status) != default_statuses.end())
                out.push_back(&e);
        return out;
    }
    for (const auto& id : **listed)
        for (const auto& e : run.entries)
            if (e.id == id) {
                out.push_back(&e);
                break;
            }
    return out;
}

namespace {

// An empty "trash" in the journal means the items lie directly in the holding folder. Otherwise
// the path is built from the run id, and the recorded one is only compared with it.
std::string run_dir_of(const CleanupPaths& paths, const RunRecord& run) {
    return run.trash.empty() ? paths.trash_dir : run_holding_dir(paths.trash_dir, run.run_id);
}

// A folder that could not be opened, as a refusal word.
std::string folder_refusal(const os::IoError& e) {
    switch (e.kind) {
        case os::IoKind::NotFound: return "not_in_trash";
        // A link or a plain file standing where a folder should be says nothing about the items,
        // so it is kept apart from an absent folder.
        case os::IoKind::FilesystemLoop:
        case os::IoKind::NotADirectory: return "trash_unavailable";
        default: return "unreadable";
    }
}

}  // namespace

HeldRun hold_run(os::FileOps& files, const CleanupPaths& paths, const RunRecord& run) {
    HeldRun held;
    held.root = paths.trash_dir;
    held.dir = run_dir_of(paths, run);
    auto trash = os::open_folder_below(files, paths.home, paths.trash_dir);
    if (!trash) {
        // "gone" stays false even when the holding folder is not found: its absence, perhaps
        // passing, must not let entries be journalled as lost.
        held.refusal = folder_refusal(trash.error());
        return held;
    }
    held.trash = std::move(*trash);
    if (run.trash.empty()) return held;
    auto dir = files.open_folder_at(*held.trash, run.run_id);
    if (!dir) {
        held.refusal = folder_refusal(dir.error());
        held.gone = dir.error().kind == os::IoKind::NotFound;
        return held;
    }
    // A folder of the same name is not enough; when the journal recorded an identity, the opened
    // folder must match it. On a mismatch the handle is not kept.
    if (run.trash_identity && !same_file(*run.trash_identity, (*dir)->status())) {
        held.refusal = "changed_in_trash";
        return held;
    }
    held.run = std::move(*dir);
    return held;
}

void drop_empty_run_folder(os::FileOps& files, const HeldRun& held, const RunRecord& run) {
    // The run handle is also null when items lie directly in the holding folder, which keeps that
    // shared folder from being removed.
    if (!held.trash || !held.run) return;
    auto left = files.list_folder(*held.run);
    if (!left || !left->empty()) return;
    (void)remove_empty_held_folder(files, *held.trash, run.run_id, *held.run);
}

std::optional<std::string> journal_damage(const CleanupPaths& paths, const RunRecord& run, const JEntry& entry) {
    PathFlavour f = kNativeFlavour;
    if (!run.home.empty() && !components_equal(f, run.home, paths.home))
        return "\"home\" is not the home folder of this request";
    if (!run.trash.empty() && !components_equal(f, run.trash, run_holding_dir(paths.trash_dir, run.run_id)))
        return "\"trash\" lies outside the holding folder";
    if (!os::names_below(paths.home, entry.from)) return "\"from\" lies outside the home folder";
    // The parent must equal the run's folder exactly, so an item one level deeper, such as "sub/a"
    // inside it, is damaged too.
    if (!components_equal(f, parent_of(entry.to), run_dir_of(paths, run)) || !os::names_below(paths.trash_dir, entry.to))
        return "\"to\" lies outside the run's holding folder";
    const bool held = entry.status == status::kMoved || entry.status == status::kPurging;
    // Identity is demanded only while the item should still be held and the run has its own
    // folder; journals without one may lack it.
    if (held && !run.trash.empty() && !entry.identity) return "the entry's identity is missing";
    return std::nullopt;
}

nlohmann::json damaged_row(std::string_view id, std::string_view detail) {
    return nlohmann::json{{"detail", std::string(detail)}, {"id", std::string(id)}, {"reason", std::string(kDamagedJournal)}};
}

InTrash locate_in_trash(os::FileOps& files, const HeldRun& held, const JEntry& entry) {
    InTrash out;
    if (!held.refusal.empty()) {
        out.refusal = held.refusal;
        out.gone = held.gone;
        return out;
    }
    auto name = last_name(kNativeFlavour, entry.to);
    if (!name) {
        out.refusal = "not_in_trash";
        return out;
    }
    auto st = files.status_at(*held.folder(), *name);
    if (!st) {
        // Only a name that is really not there is gone; any other failure may pass.
        out.gone = st.error().kind == os::IoKind::NotFound;
        out.refusal = out.gone ? "not_in_trash" : "unreadable";
        return out;
    }
    // A link is refused even if no identity was recorded. With no identity, other kinds pass here,
    // and purge adds its own checks of kind and size.
    if (st->kind == os::NodeKind::Link || (entry.identity && !same_file(*entry.identity, *st))) {
        out.refusal = "changed_in_trash";
        return out;
    }
    out.status = *st;
    return out;
}

}  // namespace vorn::cleanup
