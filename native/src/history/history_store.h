// The state behind one history handle: its database connection and its running recorder, each behind a lock
// of its own, and the opening and closing of a handle.
//
// Lock order on a handle: `conn_lock` before `recorder_lock`, never the other way round. Requests hold
// `conn_lock` for their database work; starting, stopping and closing take only `recorder_lock`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "history/history_db.h"
#include "history/recorder.h"
#include "history/write_journal.h"

namespace vorn {

struct HistoryHandle {
    std::string path;                           // the database path from the options
    HistoryFolder folder;                       // its folder, held from the open
    std::optional<std::string> recovered_from;  // the set-aside file, when this open had to start a fresh one
    std::optional<std::string> backup_not_kept;  // why this open upgraded the file without a copy, when it did

    std::mutex conn_lock;  // `conn`: guards `conn` for one request's database work
    HistoryDb conn;

    std::mutex recorder_lock;  // `recorder`: guards the slot
    std::optional<RecorderHandle> recorder;
    // The recorder's writes, noted for `conn`'s figures of whole days.
    std::shared_ptr<WriteJournal> recorder_writes = std::make_shared<WriteJournal>();
};

struct OpenedHistory {
    std::shared_ptr<HistoryHandle> handle;
    std::optional<std::string> recovered_from;
    std::optional<std::string> backup_not_kept;
};

// `location_json` is the HistoryLocation object ({"path": …}, or ["…"]); the error is the text for the app.
// When a file of the history was refused, `refused` (when given) is set to why: "second_name", "link",
// "not_a_file" or "read_only" (HistoryError::refused).
std::expected<OpenedHistory, std::string> open_history(std::string_view location_json, std::uint64_t now_ms,
                                                       std::string* refused = nullptr);
// The same for a path already read; `options` only for tests.
std::expected<OpenedHistory, std::string> open_history_at(const std::string& path, std::uint64_t now_ms,
                                                          const DbOpenOptions& options = {},
                                                          std::string* refused = nullptr);

// Stops the handle's recorder and waits for its thread; the connection closes with the last reference.
void close_history(HistoryHandle& history);

// For "recorder_start": under `recorder_lock`, stops a running recorder, then starts one on this handle's file
// with this machine's metrics and battery sources. On failure the slot stays empty.
HistoryResult<void> start_history_recorder(HistoryHandle& history, const RecorderConfig& config);
// The same with given sources, clock and open options (tests).
HistoryResult<void> start_history_recorder(HistoryHandle& history, const RecorderConfig& config,
                                           std::unique_ptr<HistorySampler> metrics,
                                           std::unique_ptr<BatterySampler> battery,
                                           std::shared_ptr<RecorderClock> clock, const DbOpenOptions& db_options);
// For "recorder_stop": under `recorder_lock`, stops a running recorder and waits for its thread.
void stop_history_recorder(HistoryHandle& history);
// The running recorder's status, nothing without one. Takes `recorder_lock` briefly; a caller that holds
// `conn_lock` may call it (that is the allowed order).
std::optional<RecorderStatus> history_recorder_status(HistoryHandle& history);

}  // namespace vorn
