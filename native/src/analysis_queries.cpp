/*
 * Reads the recorded samples of one time window from the history database, oldest first. Both
 * queries work alike: an inverted window ends early, a cached statement is bound and stepped to
 * its end, and the first failure is returned as the error, which drops the rows gathered so far.
 */
#include "analysis_queries.h"

namespace vorn {

HistoryResult<std::vector<SeriesPoint>> query_series_between(HistoryDb& db, SeriesKind kind, std::uint64_t from_ms,
                                                             std::uint64_t to_ms) {
    const char* sql = nullptr;
    switch (kind) {
        case SeriesKind::Cpu:
            sql = "SELECT ts_ms, cpu_percent FROM samples WHERE ts_ms>=?1 AND ts_ms<=?2 ORDER BY ts_ms";
            break;
        case SeriesKind::Memory:
            // The factor 100.0 comes first so that SQLite divides reals; two integers would be cut
            // to a whole number. 4 used of 16 gives 25.0. Rows with a total of zero are left out,
            // as they have no percentage.
            sql = "SELECT ts_ms, 100.0*mem_used_bytes/mem_total_bytes FROM samples WHERE ts_ms>=?1 AND ts_ms<=?2 "
                  "AND mem_total_bytes>0 ORDER BY ts_ms";
            break;
        case SeriesKind::Swap:
            sql = "SELECT ts_ms, CAST(swap_used_bytes AS REAL) FROM samples WHERE ts_ms>=?1 AND ts_ms<=?2 "
                  "ORDER BY ts_ms";
            break;
    }
    std::vector<SeriesPoint> rows;
    // Compared before saturation, on the caller's own unsigned values; an inverted window is an
    // empty result, not an error.
    if (from_ms > to_ms) return rows;
    auto stmt = db.cached(sql);
    if (!stmt) return std::unexpected(stmt.error());
    // SQLite integers are signed, so an open end such as UINT64_MAX is bound as the largest signed
    // value and still matches every later row.
    stmt->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms));
    while (true) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto ts = stmt->int64_at(0);
        if (!ts) return std::unexpected(ts.error());
        auto value = stmt->real_at(1);
        if (!value) return std::unexpected(value.error());
        rows.push_back({*ts, *value});
    }
    return rows;
}

HistoryResult<std::vector<DiskPoint>> query_disk_series_between(HistoryDb& db, std::string_view mount,
                                                                std::uint64_t from_ms, std::uint64_t to_ms) {
    std::vector<DiskPoint> rows;
    if (from_ms > to_ms) return rows;
    auto stmt = db.cached(
        "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<=?3 "
        "ORDER BY ts_ms");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, mount).bind(2, saturate_i64(from_ms)).bind(3, saturate_i64(to_ms));
    while (true) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // All three columns belong to the row of the current step, so they are read before the
        // next one.
        auto ts = stmt->int64_at(0);
        auto available = stmt->int64_at(1);
        auto total = stmt->int64_at(2);
        if (!ts) return std::unexpected(ts.error());
        if (!available) return std::unexpected(available.error());
        if (!total) return std::unexpected(total.error());
        rows.push_back({*ts, *available, *total});
    }
    return rows;
}

}  // namespace vorn
