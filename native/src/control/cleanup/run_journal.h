// The run journal: one JSON Lines file per cleanup run, "<runId>.jsonl" in the runs folder, that only grows.
// Its begin line records every item of the run with where it goes; each later line records one change of one
// item's status. Undo, purge and the run history keep nothing in memory: they load the journal and fold its
// lines into each item's current state, repairing items that a crash left between two states.
//
// Durability: the begin line and every line that announces a change before it happens ("moving" before a
// rename into the holding folder, "restoring" before the rename back, "purging" before a delete) are forced to stable storage; the lines that confirm a change are plain
// appends, since loading can tell from the disk whether an announced change happened. A line carries the
// identity (volume, file id, modification time) of the item it announces, so loading and later operations can
// tell the run's own item from anything that took its name.
//
// No lock is taken here: writers hold the cleanup lock; readers may load at any time and see whole lines, at
// worst a cut-off last line, which loading skips and names (RunRecord::cut_last_line). A failed append leaves
// the journal as it was found, and every line after a cut one starts on a line of its own, so a cut line never
// swallows the next. All functions are safe from several threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/cleanup/cleanup_store.h"
#include "os/file_ops.h"
#include "os/state_folder.h"

namespace vorn::cleanup {

// Who an item is on its volume, taken just before it was moved.
struct ItemIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
    std::int64_t mtime = 0;
    std::uint32_t mtime_nanos = 0;
    bool operator==(const ItemIdentity&) const = default;
};

ItemIdentity identity_of(const os::NodeStatus& status);
// Same volume and file id (the modification time is not compared: a folder's changes when its content does).
bool same_file(const ItemIdentity& recorded, const os::NodeStatus& now);

struct JEntry {
    std::string id;
    std::string category;
    std::string from;
    std::string to;
    std::uint64_t bytes = 0;
    std::uint64_t logical_bytes = 0;
    bool is_dir = false;
    std::string status;
    std::optional<std::string> reason;
    // Recorded by the line that announced the move; none for an entry that never began moving.
    std::optional<ItemIdentity> identity;
    // While loading: where the item was held before a "restoring" line named the way back.
    std::optional<std::string> held_at;
};

struct RunRecord {
    std::string run_id;
    std::int64_t at = 0;
    std::string plan_id;
    std::string home;
    std::vector<std::string> roots;
    // The holding folder of the run (its own subfolder of the holding folder); empty in journals that do not
    // record it.
    std::string trash;
    // Who that folder is, taken when execute made it.
    std::optional<ItemIdentity> trash_identity;
    std::vector<JEntry> entries;
    // The journal ends in a line cut short (no line feed, not readable): a write that a crash cut off. It
    // counts for nothing; the next line written starts on a line of its own.
    bool cut_last_line = false;
};

// The statuses, as the journal writes them.
namespace status {
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kMoving = "moving";
inline constexpr std::string_view kMoved = "moved";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kRestoring = "restoring";
inline constexpr std::string_view kRestored = "restored";
inline constexpr std::string_view kGone = "gone";
inline constexpr std::string_view kPurging = "purging";
inline constexpr std::string_view kPurged = "purged";
}  // namespace status

inline constexpr std::string_view kInterruptedBeforeMove = "interrupted_before_move";

// The journal's path below `runs_dir`, for sentences; never acted on.
std::string run_journal_path(const std::string& runs_dir, std::string_view run_id);
// "<runId>.jsonl", the journal's name in the runs folder.
std::string run_journal_name(std::string_view run_id);

// The writes below go to the journal inside the held runs folder `runs` (os/state_folder.h), never by path,
// and each first checks that it and every held folder above it still stand at their places: a line written
// into a folder swapped away would be missing for every later load, so none is written then, and the write
// itself goes through the handle, so a swap after that check cannot lead it elsewhere either.

// Appends the value's compact text and a line feed with one write to the existing journal `name`, on a line
// of its own after a cut one (StateFolder::append_line); `durable` forces it to storage. A failed write
// leaves the journal as it was found.
std::expected<void, os::IoError> append_line(const os::StateFolder& runs, const std::string& name,
                                             const nlohmann::json& line, bool durable = false);

// Makes the run's journal (it must not exist yet), writes the begin line (entries as the record holds them)
// and forces it to storage.
std::expected<void, os::IoError> journal_begin(const os::StateFolder& runs, const RunRecord& run,
                                               std::optional<std::uint64_t> free_before);

struct StateLine {
    std::string_view item_id;
    std::string_view status;
    std::optional<std::string> to;
    std::optional<std::string> reason;
    std::optional<ItemIdentity> identity;
    bool durable = false;
};
std::expected<void, os::IoError> journal_state(const os::StateFolder& runs, std::string_view run_id,
                                               const StateLine& line);

// {"freeAfter": …, "t": "end"}, a plain append.
std::expected<void, os::IoError> journal_end(const os::StateFolder& runs, std::string_view run_id,
                                             std::optional<std::uint64_t> free_after);

// "the runs folder cannot be read: " and what stands there (a link on its way, something other than a folder)
// or the system's text.
std::string runs_folder_refusal(const os::IoError& error);

// The run's state with cut-off items repaired, or "bad_run_id", "unknown_run" or "corrupt_run". The journal is
// read through the held runs folder, by `ops`. Never writes.
std::expected<RunRecord, std::string> load_run(os::FileOps& ops, const os::StateFolder& runs, std::string_view run_id);

// The run loaded through the request's held runs folder, or "bad_request" with the loader's word.
std::expected<RunRecord, ControlError> load_run_for_request(os::FileOps& ops, const CleanupPaths& paths,
                                                            std::string_view run_id);

// The "entries" of a begin line, or nothing when the list cannot be read.
std::optional<std::vector<JEntry>> read_journal_entries(const nlohmann::json& value);

// Run and plan ids: 1 to 80 ASCII letters, digits, "-" or "_".
bool is_store_id(std::string_view id);

}  // namespace vorn::cleanup
