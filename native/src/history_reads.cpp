/*
 * Reads metric and disk rows from a start time and stops stepping at the first row at or past the
 * end. The end is checked in code, not in the disk query, so the early stop depends on rows
 * arriving in ascending time. The first error ends a read and discards the rows gathered so far.
 */
#include "history_reads.h"

#include "text_format.h"

namespace vorn {

HistoryResult<std::vector<SeriesPoint>> query_series_before(HistoryDb& db, SeriesStatement statement,
                                                            std::int64_t from_ms, std::int64_t before_ms) {
    auto stmt = db.cached(statement.sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, from_ms);
    std::vector<SeriesPoint> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        auto ts = stmt->int64_at(0);
        if (!ts) return std::unexpected(std::move(ts.error()));
        // Checked before the value is read, so an unreadable value at or past the end cannot fail
        // the read.
        if (*ts >= before_ms) break;
        auto value = stmt->real_at(1);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back({*ts, *value});
    }
    return out;
}

HistoryResult<std::vector<DiskPoint>> query_disk_series_before(HistoryDb& db, std::string_view mount,
                                                               std::int64_t from_ms, std::int64_t before_ms) {
    auto stmt = db.cached(
        "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 ORDER BY ts_ms");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, mount).bind(2, from_ms);
    std::vector<DiskPoint> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        auto ts = stmt->int64_at(0);
        if (!ts) return std::unexpected(std::move(ts.error()));
        if (*ts >= before_ms) break;
        auto available = stmt->int64_at(1);
        if (!available) return std::unexpected(std::move(available.error()));
        auto total = stmt->int64_at(2);
        if (!total) return std::unexpected(std::move(total.error()));
        out.push_back({*ts, *available, *total});
    }
    return out;
}

// An inclusive end of 999 becomes 1000; the largest unsigned value stays put instead of wrapping
// to 0, then is clamped to the signed maximum.
std::int64_t sql_bound_after(std::uint64_t inclusive_end) { return saturate_i64(saturating_add(inclusive_end, 1)); }

}  // namespace vorn
