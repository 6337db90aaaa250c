// Window-bounded reads behind the history answers. Each gives exactly the rows (or the figures) of the history
// store's query it names, but reads along the tables' keys and stops at the window's end, so that a window
// deep in the past does not read the rest of the history and a year of samples is walked once, not per metric.
//
// Same threading rules as the store's queries: the caller guards the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

// One sample's processor percent and, when its memory total is above 0, its memory percent (the value of the
// memory series for that moment).
struct SampleValues {
    std::int64_t ts_ms = 0;
    double cpu = 0;
    std::optional<double> memory;
};

// query_series for from_ms <= t < before_ms.
HistoryResult<std::vector<SeriesPoint>> query_series_before(HistoryDb& db, SeriesStatement statement,
                                                            std::int64_t from_ms, std::int64_t before_ms);
// The processor and memory series of from_ms <= t < before_ms in one pass.
HistoryResult<std::vector<SampleValues>> query_samples_before(HistoryDb& db, std::int64_t from_ms,
                                                              std::int64_t before_ms);
// The samples of from <= t < to gathered in one step of SQLite (see GatheredRows): per sample its time, and
// as values its processor percent, its memory percent (absent where the total is 0) and its swap bytes as
// a real, each as the series statements compute it. None when a row is not of those kinds or the rows did
// not come in time order: the caller then reads them row by row.
HistoryResult<std::optional<GatheredRows>> gather_sample_series(HistoryDb& db, std::uint64_t from_ms,
                                                                std::uint64_t to_ms);
// The processor and memory series of query_samples_before's rows (cpu_points, memory_points below), a long
// window's parts split into them side by side.
struct SampleSeries {
    std::vector<SeriesPoint> cpu;
    std::vector<SeriesPoint> memory;
};
HistoryResult<SampleSeries> query_sample_series_before(HistoryDb& db, std::int64_t from_ms, std::int64_t before_ms);
// gather_sample_series's rows as the processor, memory (where known) and swap series (when `swap`), each part
// split into them on the thread that read it; none where the gathering refused a row.
struct GatheredSeries {
    std::vector<SeriesPoint> cpu;
    std::vector<SeriesPoint> memory;
    std::vector<SeriesPoint> swap;
};
HistoryResult<std::optional<GatheredSeries>> gather_series(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                           bool swap);
// The two series split out of query_samples_before's rows.
std::vector<SeriesPoint> cpu_points(const std::vector<SampleValues>& rows);
std::vector<SeriesPoint> memory_points(const std::vector<SampleValues>& rows);

// query_disk_series for from_ms <= t < before_ms.
HistoryResult<std::vector<DiskPoint>> query_disk_series_before(HistoryDb& db, std::string_view mount,
                                                               std::int64_t from_ms, std::int64_t before_ms);
// The last row of query_disk_series for from_ms <= t < before_ms (no upper bound when none), if any.
HistoryResult<std::optional<DiskPoint>> last_disk_point_before(HistoryDb& db, std::string_view mount,
                                                               std::int64_t from_ms,
                                                               std::optional<std::int64_t> before_ms);
// One volume's rows of one UTC day (from_ms <= t < before_ms), summed up: the day's start, the lowest available
// figure and the day's last row.
struct DiskDay {
    std::int64_t day_start_ms = 0;
    std::int64_t min_available_bytes = 0;
    DiskPoint last;
    bool operator==(const DiskDay&) const = default;
};
// query_disk_series for 0 <= from_ms <= t < before_ms, grouped by UTC day of length day_ms, oldest day first.
// Each day costs three key seeks and one pass over that day's available figures.
HistoryResult<std::vector<DiskDay>> disk_days_before(HistoryDb& db, std::string_view mount, std::int64_t from_ms,
                                                     std::int64_t before_ms, std::int64_t day_ms);

// The exclusive SQL bound just past an inclusive end: end + 1 without wrapping, clamped to the signed range.
std::int64_t sql_bound_after(std::uint64_t inclusive_end);

}  // namespace vorn
