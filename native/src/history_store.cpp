/*
 * Turns a location text into an open history handle and manages the recorder attached to it.
 * Opening goes from strict JSON parsing to the path, then to opening or recovering the database,
 * with failures turned into plain text on the way. Starting, stopping and asking for status all
 * take the handle's recorder lock, so a handle has at most one recorder in its slot and status
 * never sees a half-replaced one.
 */
#include "history_store.h"

#include "json_strict.h"

namespace vorn {
namespace {

// Words the type for error messages; integers, unsigned and floating values all reach the default.
const char* json_kind(const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::null: return "null";
        case nlohmann::ordered_json::value_t::boolean: return "a boolean";
        case nlohmann::ordered_json::value_t::string: return "a string";
        case nlohmann::ordered_json::value_t::array: return "an array";
        case nlohmann::ordered_json::value_t::object: return "an object";
        default: return "a number";
    }
}

std::expected<std::string, std::string> path_text(const nlohmann::ordered_json& v) {
    if (!v.is_string()) return std::unexpected(std::string("invalid type: ") + json_kind(v) + ", expected a string");
    return v.get<std::string>();
}

}  // namespace

// Accepts the object form {"path": "x"} and the one-element array ["x"]. Other members of the
// object are not looked at here.
std::expected<std::string, std::string> read_history_location(std::string_view text) {
    auto value = parse_json_strict_ordered(text);
    if (!value) return std::unexpected(value.error());
    if (value->is_object()) {
        auto it = value->find("path");
        if (it == value->end()) return std::unexpected(std::string("missing field `path`"));
        return path_text(*it);
    }
    if (value->is_array()) {
        if (value->empty()) return std::unexpected(std::string("invalid length 0, expected an array of 1 element"));
        if (value->size() > 1)
            return std::unexpected("invalid length " + std::to_string(value->size()) +
                                   ", expected an array of 1 element");
        return path_text(value->front());
    }
    return std::unexpected(std::string("invalid type: ") + json_kind(*value) + ", expected a HistoryLocation");
}

std::expected<OpenedHistory, std::string> open_history_at(const std::string& path, std::uint64_t now_ms,
                                                          const DbOpenOptions& options) {
    auto opened = open_or_recover(path, now_ms, options);
    if (!opened) return std::unexpected(format_history_error(opened.error()));
    auto handle = std::make_shared<HistoryHandle>();
    handle->path = path;
    // Holds the set-aside location when recovery moved something away, and is handed to the caller
    // as well as kept on the handle.
    handle->recovered_from = opened->set_aside;
    handle->conn = std::move(opened->db);
    return OpenedHistory{handle, handle->recovered_from};
}

std::expected<OpenedHistory, std::string> open_history(std::string_view location_json, std::uint64_t now_ms) {
    auto path = read_history_location(location_json);
    if (!path) return std::unexpected("invalid options: " + path.error());
    return open_history_at(*path, now_ms);
}

// Stops only the recorder; the connection stays with the handle.
void close_history(HistoryHandle& history) { stop_history_recorder(history); }

HistoryResult<void> start_history_recorder(HistoryHandle& history, const RecorderConfig& config,
                                           std::unique_ptr<HistorySampler> metrics,
                                           std::unique_ptr<BatterySampler> battery,
                                           std::shared_ptr<RecorderClock> clock, const DbOpenOptions& db_options) {
    // Held through both the stop and the start, so a concurrent status call waits until the
    // replacement is settled.
    std::lock_guard guard(history.recorder_lock);
    if (history.recorder) {
        std::optional<RecorderHandle> old = std::move(history.recorder);
        // A moved-from optional still counts as holding a value, so without the reset the slot
        // would look occupied.
        history.recorder.reset();
        // The old recorder is stopped before the new one starts. If that start then fails, the
        // handle is left with no recorder.
        stop_recorder(*old);
    }
    auto started = start_recorder(history.path, config, std::move(metrics), std::move(battery), std::move(clock),
                                  db_options);
    if (!started) return std::unexpected(started.error());
    history.recorder.emplace(std::move(*started));
    return {};
}

HistoryResult<void> start_history_recorder(HistoryHandle& history, const RecorderConfig& config) {
    return start_history_recorder(history, config, new_metrics_history_sampler(), new_system_battery_sampler(),
                                  system_recorder_clock(), DbOpenOptions{});
}

void stop_history_recorder(HistoryHandle& history) {
    std::lock_guard guard(history.recorder_lock);
    // Makes stopping repeatable: a second call, or one without a recorder, does nothing.
    if (!history.recorder) return;
    std::optional<RecorderHandle> running = std::move(history.recorder);
    history.recorder.reset();
    stop_recorder(*running);
}

std::optional<RecorderStatus> history_recorder_status(HistoryHandle& history) {
    std::lock_guard guard(history.recorder_lock);
    // No value means no recorder is attached, which differs from a recorder reporting a problem.
    if (!history.recorder) return std::nullopt;
    return recorder_status_snapshot(*history.recorder);
}

}  // namespace vorn
