#include "analyses/analysis_queries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn {
namespace {

HistoryResult<DiskPoint> disk_point_at(Statement& st) {
    auto ts = st.int64_at(0);
    if (!ts) return std::unexpected(ts.error());
    auto available = st.int64_at(1);
    if (!available) return std::unexpected(available.error());
    auto total = st.int64_at(2);
    if (!total) return std::unexpected(total.error());
    return DiskPoint{*ts, *available, *total};
}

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

std::uint64_t mean_bytes(double avg) {
    if (std::isnan(avg) || avg <= 0.0) return 0;
    if (avg >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(avg);
}

}  // namespace

HistoryResult<std::vector<SeriesPoint>> query_series_between(HistoryDb& db, SeriesKind kind, std::uint64_t from_ms,
                                                             std::uint64_t to_ms) {
    if (from_ms > to_ms) return std::vector<SeriesPoint>{};
    const SeriesStatement statement = kind == SeriesKind::Cpu      ? CPU_SERIES_SQL
                                      : kind == SeriesKind::Memory ? MEMORY_SERIES_SQL
                                                                   : SWAP_SERIES_SQL;
    return query_series_before(db, statement, saturate_i64(from_ms), sql_bound_after(to_ms));
}

HistoryResult<WindowSeries> window_series_all(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    WindowSeries out;
    if (to_ms == 0 || to_ms <= from_ms) return out;
    auto rows = gather_sample_series(db, from_ms, to_ms);
    if (!rows) return std::unexpected(rows.error());
    if (*rows) {
        const GatheredRows& g = **rows;
        out.cpu.reserve(g.ts.size());
        out.memory.reserve(g.ts.size());
        out.swap.reserve(g.ts.size());
        for (std::size_t i = 0; i < g.ts.size(); ++i) {
            out.cpu.push_back({g.ts[i], g.values[0][i]});
            if (g.present[i] & 2) out.memory.push_back({g.ts[i], g.values[1][i]});
            out.swap.push_back({g.ts[i], g.values[2][i]});
        }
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
        auto ts = st->int64_at(0);
        auto cpu = st->real_at(1);
        auto memory = st->optional_real_at(2);
        auto swap = st->real_at(3);
        if (!ts) return std::unexpected(ts.error());
        if (!cpu) return std::unexpected(cpu.error());
        if (!memory) return std::unexpected(memory.error());
        if (!swap) return std::unexpected(swap.error());
        out.cpu.push_back({*ts, *cpu});
        if (*memory) out.memory.push_back({*ts, **memory});
        out.swap.push_back({*ts, *swap});
    }
    return out;
}

HistoryResult<std::size_t> count_samples_between(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    if (to_ms == 0 || to_ms <= from_ms) return 0;
    auto st = db.cached("SELECT COUNT(*) FROM samples WHERE ts_ms>=?1 AND ts_ms<?2");
    if (!st) return std::unexpected(st.error());
    st->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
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

HistoryResult<std::optional<DiskWindowSummary>> disk_summary_between(HistoryDb& db, std::string_view mount,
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
    return std::optional<DiskWindowSummary>{
        DiskWindowSummary{static_cast<std::uint64_t>(*count), **first, last->value_or(**first), *lowest}};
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
    if (!*lo || !*hi) return false;
    const double span = static_cast<double>(**hi) - static_cast<double>(**lo) + 1.0;
    const double covered = std::min(static_cast<double>(to_ms), static_cast<double>(**hi) + 1.0) -
                           std::max(static_cast<double>(from_ms), static_cast<double>(**lo));
    return covered > 0.2 * span;
}

HistoryResult<std::vector<AppUsageRow>> app_usage_between(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    auto is_wide = wide_process_window(db, from_ms, to_ms);
    if (!is_wide) return std::unexpected(is_wide.error());
    const bool wide = *is_wide;
    if (!wide) return query_app_usage(db, from_ms, to_ms);
    // "+ts_ms" keeps the time index out, so rows come in key (name) order and group as they are read.
    auto st = db.cached(
        "SELECT name, COUNT(*), AVG(cpu_percent), MAX(cpu_percent), AVG(memory_bytes), MAX(memory_bytes) "
        "FROM process_samples WHERE +ts_ms>=?1 AND +ts_ms<?2 GROUP BY name "
        "ORDER BY AVG(cpu_percent) DESC, name ASC");
    if (!st) return std::unexpected(st.error());
    st->bind(1, from_ms).bind(2, to_ms);
    std::vector<AppUsageRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        AppUsageRow r;
        auto name = st->text_at(0);
        auto n = st->int64_at(1);
        auto mean_cpu = st->real_at(2);
        auto peak_cpu = st->real_at(3);
        auto mean_mem = st->real_at(4);
        auto peak_mem = st->int64_at(5);
        if (!name) return std::unexpected(name.error());
        if (!n) return std::unexpected(n.error());
        if (!mean_cpu) return std::unexpected(mean_cpu.error());
        if (!peak_cpu) return std::unexpected(peak_cpu.error());
        if (!mean_mem) return std::unexpected(mean_mem.error());
        if (!peak_mem) return std::unexpected(peak_mem.error());
        r.name = std::move(*name);
        r.snapshots = *n;
        r.mean_cpu_percent = *mean_cpu;
        r.peak_cpu_percent = *peak_cpu;
        r.mean_memory_bytes = mean_bytes(*mean_mem);
        r.peak_memory_bytes = *peak_mem < 0 ? 0 : static_cast<std::uint64_t>(*peak_mem);
        out.push_back(std::move(r));
    }
    return out;
}

HistoryResult<std::vector<BatteryChargeReading>> battery_readings_between(HistoryDb& db, std::uint64_t from_ms,
                                                                    std::uint64_t to_ms) {
    auto st = db.cached("SELECT ts_ms, percent, state FROM battery_samples WHERE ts_ms>=?1 AND ts_ms<=?2 ORDER BY ts_ms");
    if (!st) return std::unexpected(st.error());
    st->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms));
    std::vector<BatteryChargeReading> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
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

HistoryResult<BatteryAppUsage> battery_app_usage_between(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         const std::vector<BatteryChargeReading>* readings) {
    const std::int64_t from = saturate_i64(from_ms);
    const std::int64_t to = saturate_i64(to_ms);
    auto is_wide = wide_process_window(db, from, to == INT64_MAX ? to : to + 1);
    if (!is_wide) return std::unexpected(is_wide.error());
    if (!*is_wide) return query_battery_app_usage(db, from_ms, to_ms);
    // The discharging readings of the window split into runs of consecutive readings; each application's rows
    // are read along its key over each run only, and kept where a discharging reading shares the row's time.
    std::vector<std::int64_t> on_battery;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    bool in_run = false;
    auto add = [&](std::int64_t ts, bool discharging) {
        if (!discharging) {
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
        names.clear();
    }
    BatteryAppUsage out;
    std::vector<char> seen(on_battery.size(), 0);
    // SQLite 3.43 and later sum reals with Kahan-Babuska-Neumaier compensation; older ones add plainly. The
    // sums run in time order per name, as the joined GROUP BY read them, so they match its SUM exactly.
    static const bool compensated = sqlite3_libversion_number() >= 3043000;
    auto rows = db.cached(
        "SELECT ts_ms, cpu_percent FROM process_samples WHERE name=?1 AND ts_ms>=?2 AND ts_ms<=?3 ORDER BY ts_ms");
    if (!rows) return std::unexpected(rows.error());
    for (const std::string& name : names) {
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
                if (at == on_battery.size() || on_battery[at] != *ts) continue;
                seen[at] = 1;
                const double v = *cpu;
                if (count == 0 || v > max) max = v;
                if (compensated) {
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
        const double total = compensated && std::isfinite(err) ? sum + err : sum;
        out.apps.push_back({name, count, total, max});
    }
    out.moments = static_cast<std::int64_t>(std::count(seen.begin(), seen.end(), 1));
    std::stable_sort(out.apps.begin(), out.apps.end(), [](const BatteryAppRow& a, const BatteryAppRow& b) {
        if (a.cpu_sum != b.cpu_sum) return a.cpu_sum > b.cpu_sum;
        return a.name < b.name;
    });
    return out;
}

}  // namespace vorn
