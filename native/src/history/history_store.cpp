/*
 * Opens a history file into a shared handle and swaps that handle's single recorder in and out. A
 * JSON location is first read to a path; the opened connection and folder then move into a new
 * handle, whose write journal links the connection with whichever recorder runs later. Starting,
 * stopping and asking for the status work under `recorder_lock`, so they run one after another on
 * a handle.
 */
#include "history/history_store.h"

#include "history/history_request.h"
#include "history/write_journal.h"

namespace vorn {
std::expected<OpenedHistory, std::string> open_history_at(const std::string& path, std::uint64_t now_ms,
                                                          const DbOpenOptions& options, std::string* refused) {
    auto opened = open_or_recover(path, now_ms, options);
    if (!opened) {
        // A location that could not be read returns before this point and leaves the caller's
        // string untouched.
        if (refused) *refused = opened.error().refused;
        return std::unexpected(format_history_error(opened.error()));
    }
    auto handle = std::make_shared<HistoryHandle>();
    handle->path = path;
    handle->folder = opened->folder;
    handle->recovered_from = opened->set_aside;
    handle->backup_not_kept = opened->backup_not_kept;
    handle->conn = std::move(opened->db);
    // Comes after the move, because it is the handle's own connection that reads the journal each
    // recorder of this handle is given.
    handle->conn.read_writes_from(handle->recorder_writes);
    return OpenedHistory{handle, handle->recovered_from, handle->backup_not_kept};
}

std::expected<OpenedHistory, std::string> open_history(std::string_view location_json, std::uint64_t now_ms,
                                                       std::string* refused) {
    auto path = read_history_location(location_json);
    if (!path) return std::unexpected("invalid options: " + path.error());
    return open_history_at(*path, now_ms, {}, refused);
}

void close_history(HistoryHandle& history) { stop_history_recorder(history); }

HistoryResult<void> start_history_recorder(HistoryHandle& history, const RecorderConfig& config,
                                           std::unique_ptr<HistorySampler> metrics,
                                           std::unique_ptr<BatterySampler> battery,
                                           std::shared_ptr<RecorderClock> clock, const DbOpenOptions& db_options) {
    std::lock_guard guard(history.recorder_lock);
    if (history.recorder) {
        std::optional<RecorderHandle> old = std::move(history.recorder);
        // A moved-from optional still holds a value, so the reset is what empties the slot. The
        // old thread must have ended before the next start: it keeps the lock beside the database
        // while it records, and the new recorder would be refused.
        history.recorder.reset();
        stop_recorder(*old);
    }
    auto started = start_recorder(history.path, history.folder, config, std::move(metrics), std::move(battery),
                                  std::move(clock), db_options, history.recorder_writes);
    if (!started) return std::unexpected(started.error());
    history.recorder.emplace(std::move(*started));
    return {};
}

HistoryResult<void> start_history_recorder(HistoryHandle& history, const RecorderConfig& config) {
    return start_history_recorder(history, config, new_metrics_history_sampler(), new_system_battery_sampler(),
                                  system_recorder_clock(), DbOpenOptions{});
}

void stop_history_recorder(HistoryHandle& history) {
    // Held through the join, so a status request made meanwhile waits until the thread has ended.
    std::lock_guard guard(history.recorder_lock);
    if (!history.recorder) return;
    std::optional<RecorderHandle> running = std::move(history.recorder);
    history.recorder.reset();
    stop_recorder(*running);
}

std::optional<RecorderStatus> history_recorder_status(HistoryHandle& history) {
    std::lock_guard guard(history.recorder_lock);
    if (!history.recorder) return std::nullopt;
    return recorder_status_snapshot(*history.recorder);
}

}  // namespace vorn
