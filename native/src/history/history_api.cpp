/*
 * Answers history requests: the text is parsed into one of several request types, handed to an
 * analysis or a store call, and returned as JSON or as an error text. run_history_request sends
 * recorder start and stop straight to the recorder and everything else to run_locked, which picks
 * the answer function by request type. Those functions take no conn lock themselves and rely on
 * their caller to hold it. The threshold records are built afresh for each call, so no request can
 * change another's limits.
 */
#include "history/history_api.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "history/analyses.h"
#include "history/findings.h"
#include "history/history_queries.h"
#include "history/history_reads.h"
#include "history/read_beside.h"
#include "history/history_request.h"
#include "history/recorder.h"
#include "history/rollups.h"
#include "history/series.h"

namespace vorn {

// Shared by the "incidents" and "findings" answers, so both judge a window by the same limits. In
// milliseconds, 120'000 is two minutes and 300'000 is five.
IncidentConfig incident_config() {
    IncidentConfig c;
    c.cpu_threshold = 90.0;
    c.memory_threshold = 90.0;
    c.min_samples = 3;
    c.min_duration_ms = 120'000;
    c.max_gap_ms = 300'000;
    c.apps_kept = 3;
    return c;
}

// Every member has to be set here: one that is added to FindingsConfig and forgotten reaches the
// analysis as 0, not as an error.
FindingsConfig findings_config() {
    FindingsConfig c;
    c.disk_min_samples = 12;
    c.disk_min_span_days = 3.0;
    // 1 GiB; volumes with a smaller latest total are not judged.
    c.disk_min_total_bytes = 1'073'741'824;
    c.disk_min_decline_percent = 1.0;
    // A share, not a percentage: 0.65 corresponds to 13 of 20 changing steps going the way of the
    // fitted line.
    c.disk_min_consistency = 0.65;
    c.disk_warning_days = 30.0;
    c.disk_critical_days = 7.0;
    c.min_samples = 50;
    c.min_days = 2.0;
    c.recent_samples = 5;
    c.z_threshold = 3.5;
    c.memory_min_change = 10.0;
    c.cpu_min_change = 20.0;
    c.mad_floor = 1.0;
    c.lookback_days = 30.0;
    return c;
}

CompareConfig compare_config() {
    CompareConfig c;
    c.min_samples_per_window = 20;
    c.z_threshold = 3.5;
    c.cpu_min_change = 15.0;
    c.memory_min_change = 10.0;
    c.mad_floor = 1.0;
    c.disk_drop_percent = 3.0;
    c.app_cpu_rise = 10.0;
    // 500 MiB, that is 500 * 1'048'576 bytes.
    c.app_memory_rise_bytes = 524'288'000;
    c.app_min_snapshots = 5;
    return c;
}

DetectiveConfig detective_config() {
    DetectiveConfig c;
    c.min_samples = 20;
    // The busy and calm limits leave a gap on purpose of judgement: a median of 60 is busy, 29 is
    // calm, and 45 is neither. Memory has the same kind of gap between 60 and 85. Raising the
    // lower limit above the upper one would let a median count as both.
    c.cpu_busy_median = 60.0;
    c.cpu_calm_median = 30.0;
    c.memory_high_median = 85.0;
    c.memory_comfortable_median = 60.0;
    c.swap_bytes = 1'073'741'824.0;
    c.disk_low_percent = 10.0;
    c.disk_critical_percent = 5.0;
    c.disk_roomy_percent = 25.0;
    c.dominant_share = 0.5;
    c.dominant_cpu_percent = 30.0;
    c.large_drop_percent = 5.0;
    c.net_drop_percent = 3.0;
    return c;
}

namespace {

using Answer = std::expected<nlohmann::json, std::string>;

std::unexpected<std::string> failed(const HistoryError& e) { return std::unexpected(format_history_error(e)); }

// Carries a store result into an answer: an error becomes its display text, a value is moved into
// JSON.
template <class T>
Answer json_of(HistoryResult<T> result) {
    if (!result) return failed(result.error());
    // Parentheses matter here: with braces, a T that is already a JSON value could end up wrapped
    // in a one-element array.
    return nlohmann::json(std::move(*result));
}

// Negative values become 0, since a plain cast would wrap -1 to the largest 64-bit number; 7 stays
// 7.
std::uint64_t as_u64(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// Points with a negative time are dropped, because the unsigned time would wrap into the far
// future. The result keeps the input's order but may be shorter.
std::vector<TimedValue> timed_values(const std::vector<SeriesPoint>& points) {
    std::vector<TimedValue> out;
    out.reserve(points.size());
    for (const auto& p : points)
        if (p.ts_ms >= 0) out.push_back({static_cast<std::uint64_t>(p.ts_ms), p.value});
    return out;
}

Answer status_answer(HistoryHandle& h) {
    HistoryDb& db = h.conn;
    // Two layers: a failed query ends the request, while a successful one with no span gives null
    // for both times below.
    auto span = query_time_span(db);
    if (!span) return failed(span.error());
    const std::optional<RecorderStatus> recorder = history_recorder_status(h);
    std::error_code ec;
    // The error_code form does not throw on a failed lookup; a path that cannot be measured is
    // reported as 0 bytes and the status still succeeds. Only the main file is measured, not a
    // "-wal" beside it.
    const auto size = std::filesystem::file_size(std::filesystem::path(h.path), ec);
    auto count = count_samples(db);
    if (!count) return failed(count.error());
    nlohmann::json j = nlohmann::json::object();
    j["db_bytes"] = ec ? std::uintmax_t{0} : size;
    j["newest_ms"] = *span ? nlohmann::json((*span)->newest_ms) : nlohmann::json(nullptr);
    j["oldest_ms"] = *span ? nlohmann::json((*span)->oldest_ms) : nlohmann::json(nullptr);
    j["path"] = h.path;
    j["recorder"] = recorder_status_json(recorder);
    j["recovered_from"] = h.recovered_from ? nlohmann::json(*h.recovered_from) : nlohmann::json(nullptr);
    j["samples"] = as_u64(*count);
    return j;
}

Answer mounts_answer(HistoryDb& db) {
    auto mounts = list_mounts(db);
    if (!mounts) return failed(mounts.error());
    return nlohmann::json{{"mounts", std::move(*mounts)}};
}

// The two lists run in parallel: the finding at index i describes the incident at index i. Sorting
// either one alone would break that pairing.
Answer incidents_answer(HistoryDb& db, std::uint64_t from, std::uint64_t to) {
    const IncidentConfig config = incident_config();
    auto incidents = detect_incidents(db, from, to, config);
    if (!incidents) return failed(incidents.error());
    nlohmann::json list = nlohmann::json::array();
    nlohmann::json findings = nlohmann::json::array();
    for (const auto& i : *incidents) {
        list.push_back(incident_json(i));
        findings.push_back(incident_finding(i, config));
    }
    return nlohmann::json{{"incidents", std::move(list)}, {"findings", std::move(findings)}};
}

Answer findings_answer(HistoryDb& db, std::uint64_t from, std::uint64_t to, std::uint64_t now_ms) {
    // Must stay declared before incidents_read, whose lambda refers to it. Locals are destroyed in
    // reverse order, so config outlives the reader on the early returns too.
    const IncidentConfig config = incident_config();
    // A long window's incidents are looked for beside the volumes' trends, which read the last days.
    ReadBeside<HistoryResult<std::vector<Incident>>> incidents_read(
        db, worth_reading_beside(from, to), [&](HistoryDb& reader) { return detect_incidents(reader, from, to, config); });
    // Takes the request's time, not from and to: a request about an old window still gets the
    // volumes' current trends.
    auto disk = disk_fill_findings(db, now_ms, findings_config());
    // This error is already text, so it does not pass through failed.
    if (!disk) return std::unexpected(std::move(disk.error()));
    auto& incidents = incidents_read.get();
    if (!incidents) return failed(incidents.error());
    // Only the findings are moved out; disk->coverage is still read for the reply below.
    std::vector<Finding> findings = std::move(disk->findings);
    for (const auto& i : *incidents) findings.push_back(incident_finding(i, config));
    // Sorted after merging, so a critical incident comes ahead of a disk warning.
    sort_findings(findings);
    return nlohmann::json{{"coverage", disk->coverage}, {"findings", findings}};
}

Answer compare_answer(HistoryDb& db, const WindowPair& before, const WindowPair& after) {
    const CompareConfig config = compare_config();
    // The same config goes into the comparison and into shift_findings, and its sample minimum is
    // returned with the reply, so the three agree.
    auto comparison = compare_window_shifts(db, before.start, before.end, after.start, after.end, config);
    if (!comparison) return failed(comparison.error());
    nlohmann::json shifts = nlohmann::json::array();
    for (const auto& row : comparison->shifts) shifts.push_back(metric_shift_json(row));
    return nlohmann::json{{"findings", shift_findings(*comparison, config)},
                          {"shifts", std::move(shifts)},
                          {"min_samples_per_window", config.min_samples_per_window}};
}

// Lays the given options over the defaults: with only keep_days given, the other settings stay as
// they were. The tests ask whether an option is present, so an explicit 0 replaces the default
// too.
RecorderConfig recorder_config_from(const std::optional<RecorderOpts>& opts) {
    RecorderConfig c;  // the recorder's defaults
    if (!opts) return c;
    if (opts->base_interval_secs) c.base_interval_secs = *opts->base_interval_secs;
    if (opts->on_battery_multiplier) c.on_battery_multiplier = *opts->on_battery_multiplier;
    if (opts->process_every) c.process_every = *opts->process_every;
    if (opts->keep_days) c.keep_days = *opts->keep_days;
    if (opts->max_rows) c.max_rows = *opts->max_rows;
    return c;
}

Answer recorder_start(HistoryHandle& h, const req::RecorderStart& r) {
    auto started = start_history_recorder(h, recorder_config_from(r.config));
    if (!started) return failed(started.error());
    return nlohmann::json{{"recording", true}};
}

// The reply is the same whether or not a recorder was running, so a repeated stop is no error.
Answer recorder_stop(HistoryHandle& h) {
    stop_history_recorder(h);
    return nlohmann::json{{"recording", false}};
}

// Operations that need the `conn` lock, run with it held.
Answer run_locked(HistoryHandle& h, Request& request, std::uint64_t now_ms) {
    // Held until the answer is built, so a slow analysis makes other database requests on this
    // handle wait.
    std::lock_guard conn(h.conn_lock);
    HistoryDb& db = h.conn;
    return std::visit(
        [&](auto& r) -> Answer {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, req::Status>) {
                return status_answer(h);
            } else if constexpr (std::is_same_v<T, req::Series>) {
                return series_answer(db, r.metric, r.mount, r.from, r.to, r.max_buckets);
            } else if constexpr (std::is_same_v<T, req::Mounts>) {
                return mounts_answer(db);
            } else if constexpr (std::is_same_v<T, req::Findings>) {
                return findings_answer(db, r.from, r.to, now_ms);
            } else if constexpr (std::is_same_v<T, req::Compare>) {
                return compare_answer(db, r.before, r.after);
            } else if constexpr (std::is_same_v<T, req::AppUsage>) {
                return json_of(app_usage_answer(db, r.from, r.to));
            } else if constexpr (std::is_same_v<T, req::Rollups>) {
                return json_of(rollups_answer(db, r.from, r.to));
            } else if constexpr (std::is_same_v<T, req::Incidents>) {
                return incidents_answer(db, r.from, r.to);
            } else if constexpr (std::is_same_v<T, req::Replay>) {
                return json_of(replay_answer(db, r.start_ms, r.end_ms, r.pad_ms, r.max_buckets));
            } else if constexpr (std::is_same_v<T, req::Detective>) {
                // The question was checked before the lock was taken, so whatever is not
                // "storage_filled" here is "why_slow".
                auto report = run_detective(db, r.question == "storage_filled", r.from, r.to, detective_config(), now_ms);
                if (!report) return std::unexpected(std::move(report.error()));
                return nlohmann::json(*report);
            } else if constexpr (std::is_same_v<T, req::ForecastStorage>) {
                return forecast_storage(db, r.from_ms, r.to_ms, r.volume);
            } else if constexpr (std::is_same_v<T, req::AppCostApps>) {
                return app_cost_apps(db, r.from_ms, r.to_ms, r.top);
            } else if constexpr (std::is_same_v<T, req::CausalityInvestigate>) {
                return investigate_causality(db, r.from_ms, r.to_ms, r.metric, now_ms);
            } else if constexpr (std::is_same_v<T, req::BatteryDrain>) {
                return battery_drain(db, r.from_ms, r.to_ms);
            } else if constexpr (std::is_same_v<T, req::BatteryCompare>) {
                return battery_compare(db, r.a, r.b);
            } else if constexpr (std::is_same_v<T, req::BatteryEstimate>) {
                return battery_estimate(db, now_ms, r.profile, r.percent, r.lookback_days);
            } else if constexpr (std::is_same_v<T, req::RecorderExport>) {
                return export_report(db, r.from_ms, r.to_ms, now_ms);
            } else if constexpr (std::is_same_v<T, req::Clear>) {
                auto cleared = clear_history(db);
                if (!cleared) return failed(cleared.error());
                return nlohmann::json{{"cleared", true}};
            } else if constexpr (std::is_same_v<T, req::Prune>) {
                // The limits come from the request itself, not from the settings the recorder was
                // started with.
                auto removed = prune_history(db, now_ms, r.max_rows, r.keep_days);
                if (!removed) return failed(removed.error());
                return nlohmann::json{{"removed", *removed}};
            } else {
                // The recorder requests would land here if run_history_request stopped taking them
                // out first. A new request type without a branch above also compiles and ends
                // here, so add its branch together with the type.
                return std::unexpected(std::string("internal error: operation dispatched twice"));
            }
        },
        request);
}

}  // namespace

// Each metric branch fills values and, for a disk, the total and the unit; the shared end then
// buckets them. The caller must already hold the connection's lock.
Answer series_answer(HistoryDb& db, const std::string& metric, const std::optional<std::string>& mount,
                     std::uint64_t from, std::uint64_t to, std::uint64_t max_buckets) {
    const std::uint64_t buckets = clamp_max_buckets(max_buckets);
    std::vector<TimedValue> values;
    std::optional<std::uint64_t> total;
    const char* unit = "percent";
    if (metric == "cpu" || metric == "memory") {
        // Request times are unsigned while the store's are signed, hence the saturating conversion
        // of both bounds.
        auto points = query_series_before(db, metric == "cpu" ? CPU_SERIES_SQL : MEMORY_SERIES_SQL,
                                          saturate_i64(from), saturate_i64(to));
        if (!points) return failed(points.error());
        values = timed_values(*points);
    } else if (metric == "disk_free_bytes") {
        // Checked before any query, since disk rows are read for one mount at a time.
        if (!mount) return std::unexpected(std::string("series disk_free_bytes needs a mount"));
        auto rows = query_disk_series_before(db, *mount, saturate_i64(from), saturate_i64(to));
        if (!rows) return failed(rows.error());
        values.reserve(rows->size());
        // The same rule for negative times as in timed_values, applied to disk rows. Free bytes
        // become a double, which is exact up to 2^53.
        for (const auto& r : *rows)
            if (r.ts_ms >= 0) values.push_back({static_cast<std::uint64_t>(r.ts_ms), static_cast<double>(r.available_bytes)});
        // The total is the newest row's, also when that row lies at or after the window's end.
        auto newest = last_disk_point_before(db, *mount, saturate_i64(from), std::nullopt);
        if (!newest) return failed(newest.error());
        // With no row from the window's start onwards the total stays empty and is written as
        // null, as it is for "cpu" and "memory".
        if (*newest) total = as_u64((*newest)->total_bytes);
        unit = "bytes";
    } else {
        return std::unexpected("unknown metric `" + metric + "`");
    }
    nlohmann::json j = nlohmann::json::object();
    j["metric"] = metric;
    j["series"] = series_json(bucket_series(values, from, to, buckets, kSeriesGapFactor));
    j["total_bytes"] = total ? nlohmann::json(*total) : nlohmann::json(nullptr);
    j["unit"] = unit;
    return j;
}

std::expected<nlohmann::json, std::string> run_history_request(HistoryHandle& history, std::string_view text,
                                                               std::uint64_t now_ms) {
    auto request = read_history_request(text);
    if (!request) return std::unexpected("invalid request: " + request.error());
    // An unknown question is refused before the lock, so the caller gets that answer without
    // waiting behind a running analysis.
    if (auto* d = std::get_if<req::Detective>(&*request)) {
        if (d->question != "why_slow" && d->question != "storage_filled")
            return std::unexpected("unknown question `" + d->question + "`");
    }
    // Both recorder requests leave before run_locked, so starting or stopping does not wait for an
    // analysis that holds the conn lock.
    if (auto* start = std::get_if<req::RecorderStart>(&*request)) return recorder_start(history, *start);
    if (std::holds_alternative<req::RecorderStop>(*request)) return recorder_stop(history);
    return run_locked(history, *request, now_ms);
}

}  // namespace vorn
