// Rows in and out of the history database: one reading written as one sample, pruning, clearing, and every
// read that the history answers and analyses make.
//
// Each function works on the connection it is given and takes no lock of its own: the caller holds whatever
// guards that connection (the handle's `conn` lock, or the recorder thread's ownership of its own).
// Times are milliseconds since 1970 UTC, sizes bytes, percentages 0 to 100.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int64.h"
#include "history/history_db.h"
#include "readings/metrics.h"

namespace vorn {

// ---- writing

struct SampleDisk {
    std::string mount;
    std::int64_t total_bytes = 0;
    std::int64_t available_bytes = 0;
};

struct SampleProcess {
    std::string name;
    double cpu_percent = 0.0;
    std::int64_t memory_bytes = 0;
};

struct Sample {
    std::int64_t ts_ms = 0;
    double cpu_percent = 0.0;
    std::int64_t mem_total_bytes = 0;
    std::int64_t mem_used_bytes = 0;
    std::int64_t swap_used_bytes = 0;
    std::vector<SampleDisk> disks;
    std::vector<SampleProcess> processes;
};

// Battery states as stored: 0 not reported, 1 discharging, 2 charging, 3 full.
struct BatteryRow {
    double percent = 0.0;
    std::uint8_t state = 0;
    std::optional<std::uint32_t> cycle_count;
    std::optional<double> capacity_pct;
    bool operator==(const BatteryRow&) const = default;
};

// The sample of a reading without process rows; disks that are removable, read-only or of size 0 are left out.
Sample sample_from_snapshot(const Snapshot& snapshot);
// Replaces the sample's processes by one row per name (each process counted once, figures summed per name),
// ordered by name in byte order.
Sample merge_process_rows(Sample sample, const Snapshot& snapshot);
// The row to write, or nothing for an impossible charge; an implausible capacity becomes absent.
std::optional<BatteryRow> valid_battery_row(const BatteryRow& row);

// Writes the sample and its child rows in one transaction. False when a sample of that time already exists
// (nothing is written then); on failure nothing of the sample stays.
HistoryResult<bool> write_sample(HistoryDb& db, const Sample& sample, const std::optional<BatteryRow>& battery);
// sample_from_snapshot (+ merge_process_rows when `include_processes`), then write_sample.
HistoryResult<bool> record_sample(HistoryDb& db, const Snapshot& snapshot, bool include_processes,
                                  const std::optional<BatteryRow>& battery);

// In one transaction: removes samples older than now − keep_days (rows exactly at the cutoff stay), then all
// but the newest `max_rows`. Returns the number of samples removed (child rows go by cascade, uncounted).
HistoryResult<std::uint64_t> prune_history(HistoryDb& db, std::uint64_t now_ms, std::uint64_t max_rows,
                                           std::uint32_t keep_days);
// Empties the four tables in one transaction: on failure every table is left as it was.
HistoryResult<void> clear_history(HistoryDb& db);

// ---- reading

// The fixed statements that query_series accepts; ?1 is from_ms.
struct SeriesStatement {
    const char* sql;
};
// Processor percent of every sample.
inline constexpr SeriesStatement CPU_SERIES_SQL{
    "SELECT ts_ms, cpu_percent FROM samples WHERE ts_ms>=?1 ORDER BY ts_ms"};
// Memory in use as a percentage; moments with a total of 0 are left out.
inline constexpr SeriesStatement MEMORY_SERIES_SQL{
    "SELECT ts_ms, 100.0*mem_used_bytes/mem_total_bytes FROM samples WHERE ts_ms>=?1 AND mem_total_bytes>0 "
    "ORDER BY ts_ms"};
// Swap in use in bytes, as a real.
inline constexpr SeriesStatement SWAP_SERIES_SQL{
    "SELECT ts_ms, CAST(swap_used_bytes AS REAL) FROM samples WHERE ts_ms>=?1 ORDER BY ts_ms"};

struct SeriesPoint {
    std::int64_t ts_ms = 0;
    double value = 0.0;
    bool operator==(const SeriesPoint&) const = default;
};

struct DiskPoint {
    std::int64_t ts_ms = 0;
    std::int64_t available_bytes = 0;
    std::int64_t total_bytes = 0;
    bool operator==(const DiskPoint&) const = default;
};

struct AppUsageRow {
    std::string name;
    std::int64_t snapshots = 0;  // moments at which the name was recorded ("snapshots_seen" in JSON)
    double mean_cpu_percent = 0.0;
    double peak_cpu_percent = 0.0;
    std::uint64_t mean_memory_bytes = 0;
    std::uint64_t peak_memory_bytes = 0;
};

struct BatterySampleRow {
    std::int64_t ts_ms = 0;
    double percent = 0.0;
    std::uint8_t state = 0;  // 0..3; anything else stored reads as 0
    std::optional<std::uint32_t> cycle_count;
    std::optional<double> capacity_pct;
};

struct BatteryHealth {
    std::optional<std::uint32_t> cycle_count;
    std::optional<double> capacity_pct;
};

struct BatteryAppRow {
    std::string name;
    std::int64_t snapshots = 0;  // on-battery moments at which the name was recorded
    double cpu_sum = 0.0;
    double cpu_max = 0.0;
};

struct BatteryAppUsage {
    std::int64_t moments = 0;  // on-battery moments that have process rows
    std::vector<BatteryAppRow> apps;
};

struct TimeSpan {
    std::int64_t oldest_ms = 0;
    std::int64_t newest_ms = 0;
};

// Oldest and newest sample time; nothing for an empty table.
HistoryResult<std::optional<TimeSpan>> query_time_span(HistoryDb& db);
// Number of samples.
HistoryResult<std::int64_t> count_samples(HistoryDb& db);
// Every sample at or after from_ms (no upper bound), oldest first.
HistoryResult<std::vector<SeriesPoint>> query_series(HistoryDb& db, SeriesStatement statement, std::int64_t from_ms);
// One volume (mount text matched exactly), at or after from_ms (no upper bound), oldest first.
HistoryResult<std::vector<DiskPoint>> query_disk_series(HistoryDb& db, std::string_view mount, std::int64_t from_ms);
// Every recorded mount text, in byte order.
HistoryResult<std::vector<std::string>> list_mounts(HistoryDb& db);
// Per process name over from_ms ≤ ts_ms < to_ms (upper bound excluded), by mean processor descending, then name.
HistoryResult<std::vector<AppUsageRow>> query_app_usage(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms);
// The same, always read name by name along the primary key (each name's rows in time order), the names spread
// over connections of their own.
HistoryResult<std::vector<AppUsageRow>> query_app_usage_by_name(HistoryDb& db, std::int64_t from_ms,
                                                                std::int64_t to_ms);
// Every recorded process name, in byte order, each found by a seek along the key.
HistoryResult<std::vector<std::string>> process_names(HistoryDb& db);
// Moments with process rows over from_ms ≤ ts_ms < to_ms (upper bound excluded).
HistoryResult<std::int64_t> count_process_snapshots(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms);
// Battery rows over from_ms ≤ ts_ms ≤ to_ms (both included; bounds saturate at the largest signed value).
HistoryResult<std::vector<BatterySampleRow>> query_battery_samples(HistoryDb& db, std::uint64_t from_ms,
                                                                   std::uint64_t to_ms);
// Whether any battery row exists.
HistoryResult<bool> has_battery_samples(HistoryDb& db);
// The newest non-NULL cycle count and, separately, the newest non-NULL capacity at or before at_ms (included).
HistoryResult<BatteryHealth> latest_battery_health(HistoryDb& db, std::uint64_t at_ms);
// Processes at discharging moments over from_ms ≤ ts_ms ≤ to_ms (both included), by processor sum descending,
// then name; with the number of such moments.
HistoryResult<BatteryAppUsage> query_battery_app_usage(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms);

}  // namespace vorn
