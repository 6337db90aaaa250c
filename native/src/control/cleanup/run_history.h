// The run history ("cleanup.history"): the runs recorded in the runs folder, newest first, one summary row
// each, with a state word. Reads journals only, without the cleanup lock; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/run_journal.h"
#include "os/file_ops.h"

namespace vorn::cleanup {

// {"at", "bytesMoved", "failed", "moved", "runId", "state"} of one loaded run, and what became of the moved
// entries: "held" and "bytesHeld" (still in the holding folder), "restored" and "bytesRestored" (put back),
// "emptied" and "bytesEmptied" (deleted, or gone from the holding folder), with "bytesFailed" for the entries
// that never moved. "moved" is held + restored + emptied, and "bytesMoved" their bytes.
nlohmann::json run_summary(const RunRecord& run);

// The entries of one loaded run in journal order: {"bytes", "from", "id", "isDir", "state", "to"} and "reason"
// when the journal gives one; "state" is "in_trash", "restored", "purged", "gone" or "failed".
nlohmann::json run_items(const RunRecord& run);

// {"runs": [...]}: the journals in the held runs folder that load, newest first (equal times by run id), at
// most `limit`. A runs folder that cannot be listed fails with "io" and the system's text.
std::expected<nlohmann::json, ControlError> run_history(os::FileOps& ops, const os::StateFolder& runs,
                                                        std::uint64_t limit);

// "cleanup.history": "limit" (default 50, held between 1 and 500); the complete reply text. With "runId" it
// answers that run alone, its row with "items" (run_items), or "bad_request" with the loader's word. A runs
// folder that cannot be read is answered alike either way, with run_history's "io" error.
std::string cleanup_history(const CleanupPaths& paths, const nlohmann::json& request, os::FileOps& ops);

}  // namespace vorn::cleanup
