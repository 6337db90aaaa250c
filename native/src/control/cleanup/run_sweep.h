// What a run refused at its start leaves, and what a crash at that moment leaves: the run's journal made
// before its begin line was on the disk (an empty "<runId>.jsonl" in the runs folder) and the run's own
// folder made in the holding folder before it (empty, since nothing moves before the begin line is on the
// disk). A refused run removes both at once; a crash leaves them to the sweep of the next change.
//
// The changing operations call these while they hold the cleanup lock, so no execute of this store stands
// between making a run's traces and writing its begin line. The holding folder is shared by every data
// folder of the home, so a run folder without a journal here is removed only once it has stayed unchanged
// for kStaleTemporaryAgeSecs: another store's execute may be about to begin it. Nothing that holds anything
// is ever removed. Everything goes through held folders; failures are passed over.
#pragma once

#include <cstddef>
#include <string>

#include "control/cleanup/cleanup_store.h"
#include "os/file_ops.h"
#include "os/state_folder.h"

namespace vorn::cleanup {

// After a run's begin line could not be written: removes its folder `run_folder` from the holding folder
// `trash` when it is still that folder and empty, then its journal in `runs` when one stands there (a file
// this request made exclusively; pass `journal_made` false when the journal's name was taken by something
// else, which is then left alone).
void drop_unstarted_run(os::FileOps& files, const os::StateFolder& runs, os::Folder& trash,
                        const os::Folder& run_folder, const std::string& run_id, bool journal_made);

// Removes the empty journals of the runs folder with their run folders when empty, and the empty run folders
// of the holding folder whose journal is absent (once stale by `paths.now`). Each folder's listing is looked
// at a bounded part per call (os/listing_cursor.h), the next call going on where this one stopped, so a
// folder of many names never costs one request its whole listing. Answers how many entries were removed.
std::size_t sweep_unstarted_runs(os::FileOps& files, const CleanupPaths& paths);

}  // namespace vorn::cleanup
