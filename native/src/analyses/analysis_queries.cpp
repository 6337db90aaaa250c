/*
 * Reads windows of the recorded history for the analyses, choosing for each kind of question a way
 * that avoids rows the answer does not need. Process usage first passes through
 * wide_process_window, which decides between a read by time and a read name by name. The battery
 * readings fetched by battery_readings_between can be handed on to battery_app_usage_between,
 * which matches process rows to them by equal times. Long battery reads are split into parts that
 * run on their own connection argument and are joined in order afterwards. An empty vector or
 * inner optional means that no row matched, while a failed statement comes back as the error.
 */
#include "analyses/analysis_queries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "history/day_summaries.h"
#include "history/read_beside.h"

namespace vorn {
namespace {

// Runs of discharging readings: up to this many are always read one by one; a step to a run along the time
// index costs about as much as reading this many rows.
constexpr std::size_t kMostRuns = 256;
// Both limits must be passed before runs are merged. With 300 runs, 300 * 10 = 3000 is set against
// the charging readings: 2000 of those merge the runs into one range, 5000 leave them apart. With
// 200 runs they stay apart whatever the count.
constexpr std::size_t kRowsPerStep = 10;

// Expects a statement standing on a row whose first three columns are time, available bytes and
// total bytes, in that order. A column that cannot be read as an integer ends the call with its
// error, so no half-filled point gets out.
HistoryResult<DiskPoint> disk_point_at(Statement& st) {
    auto ts = st.int64_at(0);
    if (!ts) return std::unexpected(ts.error());
    auto available = st.int64_at(1);
    if (!available) return std::unexpected(available.error());
    auto total = st.int64_at(2);
    if (!total) return std::unexpected(total.error());
    return DiskPoint{*ts, *available, *total};
}

// Runs a statement that yields at most one wanted row. The SQL must take the mount as ?1 and the
// included time bounds as ?2 and ?3, and select the columns in the order disk_point_at reads them.
// An empty inner optional means no such row, which callers must keep apart from an error.
HistoryResult<std::optional<DiskPoint>> one_disk_row(HistoryDb& db, const char* sql, std::string_view mount,
                                                     std::uint64_t from_ms, std::uint64_t to_ms) {
    auto st = db.cached(sql);
    if (!st) return std::unexpected(st.error());
    st->bind(1, mount).bind(2, saturate_i64(from_ms)).bind(3, saturate_i64(to_ms));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<DiskPoint>{};
    auto point = disk_point_at(*st);
    if (!point) return std::unexpected(point.error());
    return std::optional<DiskPoint>{*point};
}

}  // namespace

HistoryResult<std::vector<SeriesPoint>> query_series_between(HistoryDb& db, SeriesKind kind, std::uint64_t from_ms,
                                                             std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::vector<SeriesPoint>{};
    const SeriesStatement statement = kind == SeriesKind::Cpu      ? CPU_SERIES_SQL
                                      : kind == SeriesKind::Memory ? MEMORY_SERIES_SQL
                                                                   : SWAP_SERIES_SQL;
    // The end is included here but the shared statement stops before its bound, so the bound
    // passed is the one just after to_ms. Passing to_ms itself would lose a sample taken exactly
    // at the window's end.
    return query_series_before(db, statement, saturate_i64(from_ms), sql_bound_after(to_ms));
}

// Tries the gathered read first and falls back to a plain row loop when that gives no series. The
// end is excluded, unlike in query_series_between, so windows that touch share no sample: one at
// 2000 belongs to [2000, 3000) and not to [1000, 2000).
HistoryResult<WindowSeries> window_series_all(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms, bool swap) {
    WindowSeries out;
    if (to_ms == 0 || to_ms <= from_ms) return out;
    auto rows = gather_series(db, from_ms, to_ms, swap);
    if (!rows) return std::unexpected(rows.error());
    if (*rows) {
        out.cpu = std::move((*rows)->cpu);
        out.memory = std::move((*rows)->memory);
        out.swap = std::move((*rows)->swap);
        return out;
    }
    // Rows that the gathering refused: read one by one, which names the bad value.
    auto st = db.cached(
        "SELECT ts_ms, cpu_percent, CASE WHEN mem_total_bytes>0 THEN 100.0*mem_used_bytes/mem_total_bytes END, "
        "CAST(swap_used_bytes AS REAL) FROM samples WHERE ts_ms>=?1 AND ts_ms<?2 ORDER BY ts_ms");
    if (!st) return std::unexpected(st.error());
    st->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms));
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // All four columns are read before the checks, and the checks follow column order, so a
        // row with several bad values reports the leftmost. The swap column is checked even when
        // the caller did not ask for the swap series.
        auto ts = st->int64_at(0);
        auto cpu = st->real_at(1);
        auto memory = st->optional_real_at(2);
        auto swap_value = st->real_at(3);
        if (!ts) return std::unexpected(ts.error());
        if (!cpu) return std::unexpected(cpu.error());
        if (!memory) return std::unexpected(memory.error());
        if (!swap_value) return std::unexpected(swap_value.error());
        out.cpu.push_back({*ts, *cpu});
        // A sample whose total is 0 has a NULL percentage and adds no memory point. The memory
        // series can thus be shorter than the processor series, and the two must be matched by
        // time, not by index.
        if (*memory) out.memory.push_back({*ts, **memory});
        if (swap) out.swap.push_back({*ts, *swap_value});
    }
    return out;
}

// Keeps the same half-open bounds as window_series_all; a change to one must be made to the other,
// or the count no longer tells how many samples that read covers.
HistoryResult<std::size_t> count_samples_between(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    if (to_ms == 0 || to_ms <= from_ms) return 0;
    auto st = db.cached("SELECT COUNT(*) FROM samples WHERE ts_ms>=?1 AND ts_ms<?2");
    if (!st) return std::unexpected(st.error());
    st->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so the column is read
    // without asking whether a row came.
    auto n = st->int64_at(0);
    if (!n) return std::unexpected(n.error());
    return static_cast<std::size_t>(*n);
}

HistoryResult<std::vector<DiskPoint>> query_disk_series_between(HistoryDb& db, std::string_view mount,
                                                                std::uint64_t from_ms, std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::vector<DiskPoint>{};
    return query_disk_series_before(db, mount, saturate_i64(from_ms), sql_bound_after(to_ms));
}

HistoryResult<std::vector<std::string>> list_recorded_mounts(HistoryDb& db) {
    // One probe of the (mount, ts_ms) key per distinct mount instead of a pass over every row.
    std::vector<std::string> mounts;
    {
        // The first mount needs a statement of its own, as there is no earlier text yet to search
        // after. An empty table ends here with an empty list.
        auto st = db.cached("SELECT mount FROM disk_samples ORDER BY mount LIMIT 1");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return mounts;
        auto text = st->text_at(0);
        if (!text) return std::unexpected(text.error());
        mounts.push_back(std::move(*text));
    }
    for (;;) {
        // The strict comparison makes every step land on a later mount, which both skips the
        // remaining rows of the current one and ends the loop. Three recorded mounts cost four
        // lookups, the last finding nothing, however many rows each mount has.
        auto st = db.cached("SELECT mount FROM disk_samples WHERE mount>?1 ORDER BY mount LIMIT 1");
        if (!st) return std::unexpected(st.error());
        st->bind(1, std::string_view(mounts.back()));
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return mounts;
        auto text = st->text_at(0);
        if (!text) return std::unexpected(text.error());
        mounts.push_back(std::move(*text));
    }
}

HistoryResult<std::optional<DiskPoint>> last_disk_row_between(HistoryDb& db, std::string_view mount,
                                                              std::uint64_t from_ms, std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::optional<DiskPoint>{};
    return one_disk_row(db,
                        "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 "
                        "AND ts_ms<=?3 ORDER BY ts_ms DESC LIMIT 1",
                        mount, from_ms, to_ms);
}

HistoryResult<std::optional<DiskPoint>> first_disk_row_between(HistoryDb& db, std::string_view mount,
                                                               std::uint64_t from_ms, std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::optional<DiskPoint>{};
    return one_disk_row(db,
                        "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 "
                        "AND ts_ms<=?3 ORDER BY ts_ms LIMIT 1",
                        mount, from_ms, to_ms);
}

namespace {

// Summarises straight from the rows with three statements: first row, last row, then count and
// minimum. The first row is looked up before the others because MIN over no rows is NULL, which
// could not be read as the lowest value; an empty window therefore returns early.
HistoryResult<std::optional<DiskWindowSummary>> disk_rows_summary(HistoryDb& db, std::string_view mount,
                                                                  std::uint64_t from_ms, std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::optional<DiskWindowSummary>{};
    auto first = first_disk_row_between(db, mount, from_ms, to_ms);
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::optional<DiskWindowSummary>{};
    auto last = last_disk_row_between(db, mount, from_ms, to_ms);
    if (!last) return std::unexpected(last.error());
    auto st = db.cached(
        "SELECT COUNT(*), MIN(available_bytes) FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<=?3");
    if (!st) return std::unexpected(st.error());
    st->bind(1, mount).bind(2, saturate_i64(from_ms)).bind(3, saturate_i64(to_ms));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    auto count = st->int64_at(0);
    if (!count) return std::unexpected(count.error());
    auto lowest = st->int64_at(1);
    if (!lowest) return std::unexpected(lowest.error());
    // Should the last row not be found although the first was, the first stands in for it, so a
    // summary has both ends filled.
    return std::optional<DiskWindowSummary>{
        DiskWindowSummary{static_cast<std::uint64_t>(*count), **first, last->value_or(**first), *lowest}};
}

}  // namespace

// Passes the window to disk_from_days together with `edge`, which that call can use for stretches
// not covered by whole days. The figures are only a shortcut: when they give no result, the same
// window is summarised from its rows, and no error is raised for it.
HistoryResult<std::optional<DiskWindowSummary>> disk_summary_between(HistoryDb& db, std::string_view mount,
                                                                      std::uint64_t from_ms, std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::optional<DiskWindowSummary>{};
    // Whole UTC days from the figures kept for them, the partial days at the ends from the rows.
    const auto edge = [&](std::int64_t a, std::int64_t b) -> HistoryResult<std::optional<DiskFigures>> {
        if (b <= a) return std::optional<DiskFigures>{};
        // `edge` gets a half-open stretch [a, b) while disk_rows_summary includes its end, hence b
        // - 1. Without it a row at midnight would count both in the partial day before and in the
        // day it opens. The check above also keeps b - 1 from falling below a.
        auto rows = disk_rows_summary(db, mount, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b - 1));
        if (!rows) return std::unexpected(rows.error());
        if (!*rows) return std::optional<DiskFigures>{};
        return std::optional<DiskFigures>{DiskFigures{(*rows)->rows, (*rows)->first, (*rows)->last, (*rows)->min_available}};
    };
    if (auto kept = disk_from_days(db, std::string(mount), saturate_i64(from_ms), sql_bound_after(to_ms), edge)) {
        if (!*kept) return std::optional<DiskWindowSummary>{};
        const DiskFigures& f = **kept;
        return std::optional<DiskWindowSummary>{DiskWindowSummary{f.rows, f.first, f.last, f.min_available}};
    }
    return disk_rows_summary(db, mount, from_ms, to_ms);
}

// Whether [from_ms, to_ms) covers more than a fifth of the recorded process times.
HistoryResult<bool> wide_process_window(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    // Two statements: SQLite answers a lone MIN or MAX from the time index, both together by a scan.
    auto bound = [&](const char* sql) -> HistoryResult<std::optional<std::int64_t>> {
        auto st = db.cached(sql);
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<std::int64_t>{};
        return st->optional_int64_at(0);
    };
    auto lo = bound("SELECT MIN(ts_ms) FROM process_samples");
    if (!lo) return std::unexpected(lo.error());
    auto hi = bound("SELECT MAX(ts_ms) FROM process_samples");
    if (!hi) return std::unexpected(hi.error());
    // MIN and MAX over an empty table give a row holding NULL, so both bounds come back empty. The
    // window then counts as narrow and the time-ordered query is used.
    if (!*lo || !*hi) return false;
    // The arithmetic is in doubles so that extreme times cannot overflow an integer. With records
    // from 0 to 999 the span is 1000: the window [0, 201) covers 201, more than 200, and is wide,
    // while [0, 200) is not. The window is cut to the recorded times first, so one wholly outside
    // them covers nothing or less and is narrow.
    const double span = static_cast<double>(**hi) - static_cast<double>(**lo) + 1.0;
    const double covered = std::min(static_cast<double>(to_ms), static_cast<double>(**hi) + 1.0) -
                           std::max(static_cast<double>(from_ms), static_cast<double>(**lo));
    return covered > 0.2 * span;
}

// Both branches are meant to give the same rows for the half-open window; the width only decides
// which way of reading is cheaper.
HistoryResult<std::vector<AppUsageRow>> app_usage_between(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    auto is_wide = wide_process_window(db, from_ms, to_ms);
    if (!is_wide) return std::unexpected(is_wide.error());
    const bool wide = *is_wide;
    if (!wide) return query_app_usage(db, from_ms, to_ms);
    // Each name's rows in key order, as one pass over the whole key would group them, read side by side.
    return query_app_usage_by_name(db, from_ms, to_ms);
}

namespace {

// from_ms <= ts_ms <= to_ms, both included.
HistoryResult<std::vector<BatteryChargeReading>> battery_readings_part(HistoryDb& db, std::int64_t from_ms,
                                                                       std::int64_t to_ms) {
    auto st = db.cached("SELECT ts_ms, percent, state FROM battery_samples WHERE ts_ms>=?1 AND ts_ms<=?2 ORDER BY ts_ms");
    if (!st) return std::unexpected(st.error());
    st->bind(1, from_ms).bind(2, to_ms);
    std::vector<BatteryChargeReading> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // Times are signed in the table but unsigned in the reading, so a negative one is stored
        // as 0 below instead of wrapping to a huge value.
        auto ts = st->int64_at(0);
        auto percent = st->real_at(1);
        auto state = st->int64_at(2);
        if (!ts) return std::unexpected(ts.error());
        if (!percent) return std::unexpected(percent.error());
        if (!state) return std::unexpected(state.error());
        // A stored state outside 0..3 reads as 0, as the store reads it.
        out.push_back({*ts < 0 ? 0 : static_cast<std::uint64_t>(*ts), *percent,
                       *state >= 0 && *state <= 3 ? static_cast<int>(*state) : 0});
    }
    return out;
}

}  // namespace

HistoryResult<std::vector<BatteryChargeReading>> battery_readings_between(HistoryDb& db, std::uint64_t from_ms,
                                                                    std::uint64_t to_ms) {
    const std::int64_t from = saturate_i64(from_ms), to = saturate_i64(to_ms);
    // A long window's readings are read in consecutive parts side by side: part i holds bounds[i] up to
    // bounds[i + 1] - 1, the last part up to `to` itself.
    const bool wide = to > from && worth_reading_beside(from_ms, to_ms);
    // With one part wanted the window stays whole and is read without the parallel path. `bounds`
    // holds one entry more than there are parts, which is why the count below subtracts one.
    const auto bounds = time_parts(from, to, wide ? read_parts_wanted() : 1, 60'000);
    const std::size_t count = bounds.size() - 1;
    auto parts = read_parts<HistoryResult<std::vector<BatteryChargeReading>>>(
        db, count, count > 1, [&](HistoryDb& reader, std::size_t i) {
            // battery_readings_part includes both ends, so an inner part stops one millisecond
            // before the next begins. Sharing the bound would return a reading at that time twice.
            return battery_readings_part(reader, bounds[i], i + 1 == count ? to : bounds[i + 1] - 1);
        });
    std::vector<BatteryChargeReading> out;
    for (auto& part : parts) {
        // Parts are joined in index order, which keeps the result in time order;
        // battery_app_usage_between depends on that when it is given these readings. The first
        // failing part in that order decides the error.
        if (!part) return std::unexpected(std::move(part.error()));
        if (out.empty()) out = std::move(*part);
        else out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

// Joins process rows to discharging readings by hand when reading by name pays off, and otherwise
// leaves it to query_battery_app_usage. Given `readings` must cover exactly this window and be in
// time order: they replace the table read, and the matching below walks them forward only.
HistoryResult<BatteryAppUsage> battery_app_usage_between(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         const std::vector<BatteryChargeReading>* readings) {
    const std::int64_t from = saturate_i64(from_ms);
    const std::int64_t to = saturate_i64(to_ms);
    // The width test excludes its end while this window includes `to`, hence the added
    // millisecond. At INT64_MAX the sum would overflow, so the end is left as it is.
    auto is_wide = wide_process_window(db, from, to == INT64_MAX ? to : to + 1);
    if (!is_wide) return std::unexpected(is_wide.error());
    // With the window's readings at hand, a window longer than a day is read name by name too: the joined
    // read sorts every process row of the window.
    const bool by_name = *is_wide || (readings && worth_reading_beside(from_ms, to_ms));
    if (!by_name) return query_battery_app_usage(db, from_ms, to_ms);
    // The discharging readings of the window split into runs of consecutive readings; each application's rows
    // are read along its key over each run only, and kept where a discharging reading shares the row's time.
    std::vector<std::int64_t> on_battery;
    // Each pair holds the first and last time of a run, both included.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    bool in_run = false;
    std::size_t charging = 0;
    // Called once per reading in time order; a reading that is not discharging closes the open
    // run. Discharging at 10 and 20, charging at 30 and discharging at 40 give on_battery {10, 20,
    // 40}, runs {10, 20} and {40, 40}, and a charging count of 1.
    auto add = [&](std::int64_t ts, bool discharging) {
        if (!discharging) {
            ++charging;
            in_run = false;
            return;
        }
        on_battery.push_back(ts);
        if (in_run) runs.back().second = ts;
        else runs.emplace_back(ts, ts);
        in_run = true;
    };
    if (readings) {
        for (const BatteryChargeReading& r : *readings) add(static_cast<std::int64_t>(r.ts_ms), r.state == 1);
    } else {
        auto st = db.cached("SELECT ts_ms, state FROM battery_samples WHERE ts_ms>=?1 AND ts_ms<=?2 ORDER BY ts_ms");
        if (!st) return std::unexpected(st.error());
        st->bind(1, from).bind(2, to);
        for (;;) {
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto ts = st->int64_at(0);
            auto state = st->int64_at(1);
            if (!ts) return std::unexpected(ts.error());
            if (!state) return std::unexpected(state.error());
            add(*ts, *state == 1);
        }
    }
    // Many runs that are short beside the moments between them are read as one range per name: a step to each
    // run would cost more than the rows skipped. The rows are matched to the discharging moments alike.
    if (runs.size() > kMostRuns && runs.size() * kRowsPerStep > charging)
        runs = {{runs.front().first, runs.back().second}};
    // Distinct names are found by stepping through the name order, as list_recorded_mounts does
    // for mounts. They come from the whole table, not just the window, so some may turn out to
    // have no matching row.
    std::vector<std::string> names;
    {
        auto first = db.cached("SELECT name FROM process_samples ORDER BY name LIMIT 1");
        if (!first) return std::unexpected(first.error());
        auto row = first->step();
        if (!row) return std::unexpected(row.error());
        if (*row) {
            auto name = first->text_at(0);
            if (!name) return std::unexpected(name.error());
            names.push_back(std::move(*name));
        }
    }
    if (!runs.empty()) {
        auto next = db.cached("SELECT name FROM process_samples WHERE name>?1 ORDER BY name LIMIT 1");
        if (!next) return std::unexpected(next.error());
        while (!names.empty()) {
            // SQLite refuses new bindings on a statement that has been stepped but not reset, so
            // the reset has to come first.
            next->reset();
            next->bind(1, std::string_view(names.back()));
            auto row = next->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto name = next->text_at(0);
            if (!name) return std::unexpected(name.error());
            names.push_back(std::move(*name));
        }
    } else {
        // Without a discharging reading no process row can match, so the names are dropped and the
        // result stays empty with 0 moments.
        names.clear();
    }
    BatteryAppUsage out;
    // SQLite 3.43 and later sum reals with Kahan-Babuska-Neumaier compensation; older ones add plainly. The
    // sums run in time order per name, as the joined GROUP BY read them, so they match its SUM exactly.
    static const bool compensated = sqlite3_libversion_number() >= 3043000;
    // The names are read in runs side by side, each part marking the discharging moments it found rows at.
    struct NamesRead {
        std::vector<BatteryAppRow> apps;
        // One mark per entry of on_battery. Each part fills a vector of its own, so parts running
        // at once do not write to shared memory; the marks are combined after they finish.
        std::vector<char> seen;
    };
    using Part = HistoryResult<NamesRead>;
    const std::size_t parts = std::min(names.size(), read_parts_wanted());
    // The lambda takes its statement from `reader`, not from `db`, since parts may run at the same
    // time. What it captures from outside, such as names, runs and on_battery, is only read and
    // must not change until all parts are done.
    auto read = read_parts<Part>(db, parts, parts > 1, [&](HistoryDb& reader, std::size_t p) -> Part {
        NamesRead part{{}, std::vector<char>(on_battery.size(), 0)};
        auto rows = reader.cached(
            "SELECT ts_ms, cpu_percent FROM process_samples WHERE name=?1 AND ts_ms>=?2 AND ts_ms<=?3 ORDER BY ts_ms");
        if (!rows) return std::unexpected(rows.error());
        // Multiplying before dividing spreads the names without gaps or overlaps: 10 names in 3
        // parts give 0 to 2, 3 to 5 and 6 to 9.
        for (std::size_t n = names.size() * p / parts; n < names.size() * (p + 1) / parts; ++n) {
            const std::string& name = names[n];
            std::int64_t count = 0;
            double sum = 0, err = 0, max = 0;
            std::size_t at = 0;  // position in on_battery, only moving forward
            for (const auto& [run_from, run_to] : runs) {
                rows->reset();
                rows->bind(1, std::string_view(name)).bind(2, run_from).bind(3, run_to);
                for (;;) {
                    auto row = rows->step();
                    if (!row) return std::unexpected(row.error());
                    if (!*row) break;
                    auto ts = rows->int64_at(0);
                    auto cpu = rows->real_at(1);
                    if (!ts) return std::unexpected(ts.error());
                    if (!cpu) return std::unexpected(cpu.error());
                    while (at < on_battery.size() && on_battery[at] < *ts) ++at;
                    // A row between discharging moments is passed over; merged runs bring in many
                    // of these, as they span charging time too. `at` stays on a matched moment, so
                    // further rows of this name with the same time are counted as well.
                    if (at == on_battery.size() || on_battery[at] != *ts) continue;
                    part.seen[at] = 1;
                    const double v = *cpu;
                    // The first value is taken as it is, so the starting 0 never stands as a peak
                    // that no row had.
                    if (count == 0 || v > max) max = v;
                    if (compensated) {
                        // `volatile` forces the rounded sum to be stored and keeps the correction
                        // from being simplified away. Adding 1 twice to a sum of 1e16 leaves sum
                        // unchanged, but err collects 2, and the total becomes 1e16 + 2.
                        const volatile double t = sum + v;
                        if (std::fabs(sum) > std::fabs(v)) err += (sum - t) + v;
                        else err += (v - t) + sum;
                        sum = t;
                    } else {
                        sum += v;
                    }
                    ++count;
                }
            }
            if (count == 0) continue;
            // An infinite sum turns err into NaN through infinity minus infinity. The correction
            // is then left out, so the total stays infinite instead of becoming NaN.
            const double total = compensated && std::isfinite(err) ? sum + err : sum;
            part.apps.push_back({name, count, total, max});
        }
        return part;
    });
    std::vector<char> seen(on_battery.size(), 0);
    for (auto& part : read) {
        if (!part) return std::unexpected(std::move(part.error()));
        for (auto& app : part->apps) out.apps.push_back(std::move(app));
        // Several names often have rows at the same moment, so marks are merged and not added up:
        // {1, 0, 1} and {1, 1, 0} make 3 moments, not 4.
        for (std::size_t i = 0; i < seen.size(); ++i) seen[i] |= part->seen[i];
    }
    // Counts the discharging readings at which at least one process row was found, which can be
    // fewer than on_battery holds.
    out.moments = static_cast<std::int64_t>(std::count(seen.begin(), seen.end(), 1));
    // Highest processor sum first; equal sums fall back to the name, so the order does not depend
    // on how the names were split into parts.
    std::stable_sort(out.apps.begin(), out.apps.end(), [](const BatteryAppRow& a, const BatteryAppRow& b) {
        if (a.cpu_sum != b.cpu_sum) return a.cpu_sum > b.cpu_sum;
        return a.name < b.name;
    });
    return out;
}

}  // namespace vorn
