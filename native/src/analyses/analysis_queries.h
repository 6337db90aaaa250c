// Reads of the analyses that give the same rows as the history store's queries at a fraction of the cost on a
// long history: series cut at the window's end, the mount list by skipping through the mount index, a
// volume's last row or summary without reading all its rows, and the application usage of a wide window by
// the table's own order. The caller holds the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/battery_sessions.h"
#include "history/history_db.h"
#include "history/history_queries.h"
#include "history/history_reads.h"

namespace vorn {

enum class SeriesKind { Cpu, Memory, Swap };

// Rows with from_ms <= ts_ms <= to_ms (both included), oldest first.
HistoryResult<std::vector<SeriesPoint>> query_series_between(HistoryDb& db, SeriesKind kind, std::uint64_t from_ms,
                                                             std::uint64_t to_ms);
HistoryResult<std::vector<DiskPoint>> query_disk_series_between(HistoryDb& db, std::string_view mount,
                                                                std::uint64_t from_ms, std::uint64_t to_ms);

// list_mounts: every recorded mount text in byte order.
HistoryResult<std::vector<std::string>> list_recorded_mounts(HistoryDb& db);

// The first row of a volume with from_ms <= ts_ms <= to_ms, or none.
HistoryResult<std::optional<DiskPoint>> first_disk_row_between(HistoryDb& db, std::string_view mount,
                                                               std::uint64_t from_ms, std::uint64_t to_ms);
// The last row of a volume with from_ms <= ts_ms <= to_ms, or none.
HistoryResult<std::optional<DiskPoint>> last_disk_row_between(HistoryDb& db, std::string_view mount,
                                                              std::uint64_t from_ms, std::uint64_t to_ms);

struct DiskWindowSummary {
    std::uint64_t rows = 0;
    DiskPoint first;
    DiskPoint last;
    std::int64_t min_available = 0;
};
// A volume's rows with from_ms <= ts_ms <= to_ms, summarised; none when there is no row.
HistoryResult<std::optional<DiskWindowSummary>> disk_summary_between(HistoryDb& db, std::string_view mount,
                                                                      std::uint64_t from_ms, std::uint64_t to_ms);

// query_app_usage (from_ms <= ts_ms < to_ms), read in the table's name order when the window covers much of the
// recorded processes, where that is cheaper than the time index and a sort.
HistoryResult<std::vector<AppUsageRow>> app_usage_between(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms);

// The charge and state of query_battery_samples (from_ms <= ts_ms <= to_ms), without the health columns that
// the discharging sessions do not use.
HistoryResult<std::vector<BatteryChargeReading>> battery_readings_between(HistoryDb& db, std::uint64_t from_ms,
                                                                    std::uint64_t to_ms);

// query_battery_app_usage (from_ms <= ts_ms <= to_ms), read the same way for a wide window.
// The processor, memory and swap series of from <= t < to in one pass over the samples, each value as its own
// series statement computes it (memory left out where the total is 0).
struct WindowSeries {
    std::vector<SeriesPoint> cpu;
    std::vector<SeriesPoint> memory;
    std::vector<SeriesPoint> swap;
};
// Without `swap`, the swap series is left empty.
HistoryResult<WindowSeries> window_series_all(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                              bool swap = true);
// How many samples window_series_all would read: those of from <= t < to.
HistoryResult<std::size_t> count_samples_between(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms);

// With `readings` (the window's battery readings in time order, already read) they are not read again.
HistoryResult<BatteryAppUsage> battery_app_usage_between(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         const std::vector<BatteryChargeReading>* readings = nullptr);

}  // namespace vorn
