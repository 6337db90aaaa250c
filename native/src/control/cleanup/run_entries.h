// What undo and purge share about a run's entries: which entries a request selects, whether the journal's
// paths can be trusted, where the run's items lie, and whether an entry's item is still there as the run
// left it. The home and the holding folder are always the request's (taken by the same rules as a scan);
// what the journal says is only checked against them: a "home", "trash", "from" or "to" outside them marks
// the entry as damaged, and nothing is touched for it. The holding folder and the run's folder are held
// open by handle, reached from the home without following links. Read-only; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/run_journal.h"
#include "os/file_ops.h"

namespace vorn::cleanup {

// Without "itemIds": the entries whose status is one of `default_statuses`, in journal order. With a list:
// the first entry of each listed id, in the list's order, whatever its status; unknown ids left out.
std::expected<std::vector<const JEntry*>, ControlError> parse_item_ids(const RunRecord& run,
                                                                       const nlohmann::json& request,
                                                                       const std::vector<std::string_view>& default_statuses);

// The run's place in the request's holding folder, held open.
struct HeldRun {
    std::string root;     // the holding folder
    std::string dir;      // the run's own folder in it (the holding folder itself for older journals)
    os::FolderPtr trash;  // the holding folder's handle, when it could be opened
    os::FolderPtr run;    // the run folder's handle, when it is not the holding folder itself
    // When the run's folder cannot be used: "not_in_trash", "trash_unavailable", "changed_in_trash" or
    // "unreadable"; `gone` when it is really absent while the holding folder is present.
    std::string refusal;
    bool gone = false;
    os::Folder* folder() const { return run ? run.get() : trash.get(); }
};
HeldRun hold_run(os::FileOps& files, const CleanupPaths& paths, const RunRecord& run);

// Removes the run's own folder once nothing is left in it (after an undo or an emptying), through the holding
// folder's handle: only when the name there still is the held folder, and only an empty folder. Nothing
// happens when the run has no folder of its own, something is still in it, or anything fails.
void drop_empty_run_folder(os::FileOps& files, const HeldRun& held, const RunRecord& run);

// Why the journal's word on this entry cannot be trusted: its run names another home or a holding folder
// outside the request's, or the entry's "from" lies outside the home, its "to" outside the run's folder, or
// a moved entry of a current journal lost its identity. Nothing when it can.
std::optional<std::string> journal_damage(const CleanupPaths& paths, const RunRecord& run, const JEntry& entry);
// The refusal row of a damaged entry: {"detail", "id", "reason": "damaged_journal"}.
nlohmann::json damaged_row(std::string_view id, std::string_view detail);
inline constexpr std::string_view kDamagedJournal = "damaged_journal";

struct InTrash {
    // Set when the item is there as the run moved it.
    std::optional<os::NodeStatus> status;
    // Otherwise the refusal word: "not_in_trash", "trash_unavailable", "changed_in_trash" or "unreadable".
    std::string refusal;
    // The item is really absent while the holding folder is present: the journal may say "gone".
    bool gone = false;
};
// Looked up through the held run folder; the entry must have passed `journal_damage`.
InTrash locate_in_trash(os::FileOps& files, const HeldRun& held, const JEntry& entry);

}  // namespace vorn::cleanup
