#include "control/cleanup/run_sweep.h"

#include <string_view>

#include "control/cleanup/holding.h"
#include "control/cleanup/run_journal.h"
#include "os/file_system.h"
#include "os/listing_cursor.h"

namespace vorn::cleanup {
namespace {

constexpr std::string_view kJournalExt = ".jsonl";
// Names of each folder looked at per sweep; a later sweep goes on where this one stopped.
constexpr std::size_t kSweptNames = 32;

// "run-" and 20 lower-case hexadecimal digits, as new_id makes them.
bool is_run_id(std::string_view name) {
    constexpr std::string_view kPrefix = "run-";
    if (name.size() != kPrefix.size() + 20 || name.substr(0, kPrefix.size()) != kPrefix) return false;
    for (char c : name.substr(kPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool empty_file(const std::expected<os::NodeStatus, os::IoError>& st) {
    return st && st->kind == os::NodeKind::File && st->size == 0;
}

// The run folder `name` of the holding folder, removed when it is a folder and empty (a folder removal fails
// on anything else, and on a folder that holds anything).
bool remove_empty_run_folder(os::FileOps& files, os::Folder& trash, const std::string& name) {
    auto st = files.status_at(trash, name);
    return st && st->kind == os::NodeKind::Dir && files.remove_at(trash, name, true);
}

}  // namespace

void drop_unstarted_run(os::FileOps& files, const os::StateFolder& runs, os::Folder& trash,
                        const os::Folder& run_folder, const std::string& run_id, bool journal_made) {
    (void)remove_empty_held_folder(files, trash, run_id, run_folder);
    if (!journal_made) return;
    // Through the held runs folder even when it was moved meanwhile: the file is this request's own, and a
    // folder that comes back must not bring it along.
    const std::string name = run_journal_name(run_id);
    if (auto st = runs.status(name); st && st->kind == os::NodeKind::File)
        (void)files.remove_at(runs.folder(), name, false);
}

std::size_t sweep_unstarted_runs(os::FileOps& files, const CleanupPaths& paths) {
    const os::StateFolder runs = paths.runs_folder->through(files);
    auto trash = os::open_folder_below(files, paths.home, paths.trash_dir);
    std::size_t removed = 0;
    if (auto names = os::next_names(files, runs.folder(), "unstarted runs", kSweptNames)) {
        for (const auto& name : *names) {
            if (name.size() <= kJournalExt.size() || !name.ends_with(kJournalExt)) continue;
            const std::string run_id = name.substr(0, name.size() - kJournalExt.size());
            if (!is_run_id(run_id) || !empty_file(runs.status(name))) continue;
            // The folder first: while the journal stands, the folder is known to be this store's.
            if (trash && remove_empty_run_folder(files, **trash, run_id)) ++removed;
            if (runs.remove(name)) ++removed;
        }
    }
    if (!trash) return removed;
    auto held = os::next_names(files, **trash, "unstarted run folders", kSweptNames);
    if (!held) return removed;
    for (const auto& name : *held) {
        if (!is_run_id(name)) continue;
        // A run folder with a journal is the run's, or goes with its empty journal in the sweep above.
        auto journal = runs.status(run_journal_name(name));
        if (journal || journal.error().kind != os::IoKind::NotFound) continue;
        auto st = files.status_at(**trash, name);
        // A time of 0 is one the system could not tell: such a folder is left alone.
        if (!st || st->kind != os::NodeKind::Dir || st->mtime_secs == 0) continue;
        if (paths.now - st->mtime_secs < os::kStaleTemporaryAgeSecs) continue;
        if (files.remove_at(**trash, name, true)) ++removed;
    }
    return removed;
}

}  // namespace vorn::cleanup
