/*
 * Answers time-window questions over the samples and disk_samples tables. A window is half-open,
 * from <= t < before; a long one is cut into consecutive ranges, each range goes through the same
 * `_part` function that reads a window in one piece, and the results are joined in time order. The
 * first range that failed decides the answer of the whole read. The gathering reads have a third
 * outcome besides rows and error: an empty optional, which tells the caller to read row by row
 * instead. Daily disk figures come from stored summaries for whole days where these can be had,
 * and from the rows otherwise.
 */
#include "history/history_reads.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text_format.h"
#include "history/day_summaries.h"
#include "history/read_beside.h"

namespace vorn {
namespace {

// One prepared statement for one read, finalised when the read ends. These reads run rarely enough that
// preparing each time costs nothing next to the rows they walk.
class Query {
public:
    // A closed connection is turned into a stored SQLITE_MISUSE before SQLite is called at all.
    // stmt_ then stays null, ok() is false, the binds do nothing and step() hands back the stored
    // code, so callers need no check of their own after constructing.
    Query(HistoryDb& db, const char* sql) : db_(db) {
        if (!db.raw()) {
            rc_ = SQLITE_MISUSE;
            return;
        }
        rc_ = sqlite3_prepare_v2(db.raw(), sql, -1, &stmt_, nullptr);
    }
    // Finalising a null statement does nothing, so this also holds after a failed prepare. Copying
    // is deleted below because two copies would finalise the same statement twice.
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    // The detail is asked of the connection, not taken from rc_, so fetch it before anything else
    // runs on that connection.
    HistoryError error() const {
        if (!db_.raw()) return HistoryError::sqlite(SQLITE_MISUSE, "connection is closed");
        return db_.last_error();
    }
    // Parameters count from 1, while result columns count from 0. The first failed bind sticks in
    // rc_: later binds in the chain are skipped and the failure comes out of the next step().
    Query& bind(int i, std::int64_t v) {
        if (ok() && sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) rc_ = SQLITE_ERROR;
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end right
    // after it. The length is passed explicitly because a string_view need not end in a NUL.
    Query& bind(int i, std::string_view text) {
        if (ok() && sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
                        SQLITE_OK)
            rc_ = SQLITE_ERROR;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return ok() ? sqlite3_step(stmt_) : rc_; }
    // Readies the statement for another run with new bindings.
    void reset() {
        if (!stmt_) return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    bool is_null(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    // SQLite converts on reading: text fetched as an integer quietly becomes a number, often 0.
    // The readers below therefore test the stored type first and refuse the row. A whole number
    // stored as a real, such as 5.0, is not an integer here but does pass is_number.
    bool is_int(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_INTEGER; }
    bool is_number(int c) const {
        const int t = sqlite3_column_type(stmt_, c);
        return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
    }
    std::int64_t i64(int c) const { return sqlite3_column_int64(stmt_, c); }
    double real(int c) const { return sqlite3_column_double(stmt_, c); }
    std::string text(int c) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
    }

private:
    HistoryDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Returned as a bare std::unexpected so that it converts to whichever HistoryResult the calling
// read gives back.
std::unexpected<HistoryError> step_failed(const Query& q) { return std::unexpected(q.error()); }

// Carries code 0 because SQLite itself reported no error; the row was simply of the wrong kind.
// The column counts from 0, so column 1 from samples_part means cpu_percent.
std::unexpected<HistoryError> bad_value(int column) {
    return std::unexpected(HistoryError::sqlite(
        0, "unexpected value type in result column " + std::to_string(column)));
}

// The lower bound is the one parameter bound here, so the walk has to end itself at the first row
// at or past before_ms. This relies on the statement giving rows in rising time. With rows at 40,
// 90 and 100 and before_ms 100, two points come back.
HistoryResult<std::vector<SeriesPoint>> series_part(HistoryDb& db, SeriesStatement statement, std::int64_t from_ms,
                                                    std::int64_t before_ms) {
    Query q(db, statement.sql);
    q.bind(1, from_ms);
    std::vector<SeriesPoint> out;
    for (;;) {
        const int rc = q.step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return step_failed(q);
        if (!q.is_int(0)) return bad_value(0);
        const std::int64_t ts = q.i64(0);
        if (ts >= before_ms) break;  // rows come in time order
        // Tested after the bound, so an odd value in the first row beyond the window does not fail
        // the read.
        if (!q.is_number(1)) return bad_value(1);
        out.push_back({ts, q.real(1)});
    }
    return out;
}

// Unlike series_part, the upper bound is in the SQL. A null or wrongly typed value in one of the
// four columns fails the whole read rather than dropping its row.
HistoryResult<std::vector<SampleValues>> samples_part(HistoryDb& db, std::int64_t from_ms, std::int64_t before_ms) {
    Query q(db,
            "SELECT ts_ms, cpu_percent, mem_used_bytes, mem_total_bytes FROM samples WHERE ts_ms>=?1 AND ts_ms<?2 "
            "ORDER BY ts_ms");
    q.bind(1, from_ms).bind(2, before_ms);
    std::vector<SampleValues> out;
    for (;;) {
        const int rc = q.step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return step_failed(q);
        if (!q.is_int(0)) return bad_value(0);
        if (!q.is_number(1)) return bad_value(1);
        if (!q.is_int(2)) return bad_value(2);
        if (!q.is_int(3)) return bad_value(3);
        SampleValues v{q.i64(0), q.real(1), std::nullopt};
        // A total of 0 leaves the memory percent empty and avoids the division; the sample still
        // counts for the processor series. With 4 used of 16 the result is 25.0. The
        // multiplication comes first here and in gather_part's SQL alike, so both ways round to
        // the same double.
        const std::int64_t total = q.i64(3);
        // As the memory series computes it: 100.0 * used, then divided by the total.
        if (total > 0) v.memory = 100.0 * static_cast<double>(q.i64(2)) / static_cast<double>(total);
        out.push_back(v);
    }
    return out;
}

// SQLite passes each row to vorn_gather, which fills `rows` through the pointer bound as ?3;
// `rows` must stay where it is until run() returns. The SQL asks for no order, which is why the
// time order is tested afterwards.
HistoryResult<std::optional<GatheredRows>> gather_part(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    GatheredRows rows;
    // An empty window is a good answer with no rows. It must not be an empty optional, which would
    // send the caller to the row-by-row read.
    if (to_ms <= from_ms) return std::optional<GatheredRows>{std::move(rows)};
    auto st = db.cached(
        "SELECT vorn_gather(?3, ts_ms, cpu_percent, CASE WHEN mem_total_bytes>0 THEN "
        "100.0*mem_used_bytes/mem_total_bytes END, CAST(swap_used_bytes AS REAL)) FROM samples "
        "WHERE ts_ms>=?1 AND ts_ms<?2");
    if (!st) return std::unexpected(st.error());
    st->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms)).bind_rows(3, &rows);
    auto done = st->run();
    if (!done) return std::unexpected(done.error());
    // The processor percent is never null in a row the series statements accept.
    bool complete = !rows.refused && rows.in_time_order();
    // Bit 1 marks a present memory percent, and the mask 5 asks for the other two values,
    // processor and swap. A row with 5 is accepted without memory, 7 has all three, and a 3 (no
    // swap) makes the whole part answer none.
    for (std::size_t i = 0; complete && i < rows.present.size(); ++i) complete = (rows.present[i] & 5) == 5;
    if (!complete) return std::optional<GatheredRows>{};
    return std::optional<GatheredRows>{std::move(rows)};
}

// A long window's time ranges, each read on a connection of its own.
std::vector<std::int64_t> window_parts(std::int64_t from_ms, std::int64_t before_ms, std::int64_t align) {
    // The casts need both bounds non-negative: a negative start would turn into a huge unsigned
    // number. The two comparisons before them see to that, and a window that fails them is read as
    // one part.
    const bool wide = from_ms >= 0 && before_ms > from_ms &&
                      worth_reading_beside(static_cast<std::uint64_t>(from_ms), static_cast<std::uint64_t>(before_ms));
    return time_parts(from_ms, before_ms, wide ? read_parts_wanted() : 1, align);
}

// n + 1 bounds make n parts, and part i covers bounds[i] up to but not including bounds[i + 1].
// Neighbours share a bound, so a row is neither read twice nor lost: {0, 60000, 120000} gives two
// parts, and a row at 60000 belongs to the second. T cannot be deduced from a lambda, so callers
// name it.
template <class T>
std::vector<T> read_window_parts(HistoryDb& db, const std::vector<std::int64_t>& bounds,
                                 const std::function<T(HistoryDb&, std::int64_t, std::int64_t)>& read) {
    return read_parts<T>(db, bounds.size() - 1, bounds.size() > 2,
                         [&](HistoryDb& reader, std::size_t i) { return read(reader, bounds[i], bounds[i + 1]); });
}

constexpr std::int64_t kPartAlignMs = 60'000;

// The parts of one read joined in order; the first part that failed fails the read, as the read in one piece
// would have at its row.
template <class Row>
HistoryResult<std::vector<Row>> joined(std::vector<HistoryResult<std::vector<Row>>>& parts) {
    // All parts are checked before a row is moved, and their sizes summed so that the joined
    // vector is allocated once.
    std::size_t total = 0;
    for (auto& part : parts) {
        if (!part) return std::unexpected(std::move(part.error()));
        total += part->size();
    }
    // A window read in one piece is passed on without copying its rows.
    if (parts.size() == 1) return std::move(parts.front());
    std::vector<Row> out;
    out.reserve(total);
    for (auto& part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

}  // namespace

// An empty or reversed window skips the splitting, which is left to deal with rising bounds. The
// statement still runs, so a failing connection is reported rather than hidden behind an empty
// list.
HistoryResult<std::vector<SeriesPoint>> query_series_before(HistoryDb& db, SeriesStatement statement,
                                                            std::int64_t from_ms, std::int64_t before_ms) {
    if (before_ms <= from_ms) return series_part(db, statement, from_ms, before_ms);
    auto parts = read_window_parts<HistoryResult<std::vector<SeriesPoint>>>(
        db, window_parts(from_ms, before_ms, kPartAlignMs),
        [statement](HistoryDb& reader, std::int64_t a, std::int64_t b) { return series_part(reader, statement, a, b); });
    return joined(parts);
}

HistoryResult<std::vector<SampleValues>> query_samples_before(HistoryDb& db, std::int64_t from_ms,
                                                              std::int64_t before_ms) {
    if (before_ms <= from_ms) return samples_part(db, from_ms, before_ms);
    auto parts = read_window_parts<HistoryResult<std::vector<SampleValues>>>(
        db, window_parts(from_ms, before_ms, kPartAlignMs), samples_part);
    return joined(parts);
}

namespace {

// Into room reserved for every part.
template <class T>
void append_all(std::vector<T>& into, const std::vector<T>& part) {
    into.insert(into.end(), part.begin(), part.end());
}

SampleSeries split_samples(const std::vector<SampleValues>& rows) { return {cpu_points(rows), memory_points(rows)}; }

// `ts`, `present` and the three value columns are parallel: index i is one sample in each. Memory
// is tested per row and may come out shorter than the processor series; processor and swap are not
// tested, because gather_part has already refused rows lacking them.
GatheredSeries split_gathered(const GatheredRows& g, bool swap) {
    GatheredSeries out;
    out.cpu.reserve(g.ts.size());
    out.memory.reserve(g.ts.size());
    if (swap) out.swap.reserve(g.ts.size());
    for (std::size_t i = 0; i < g.ts.size(); ++i) {
        out.cpu.push_back({g.ts[i], g.values[0][i]});
        if (g.present[i] & 2) out.memory.push_back({g.ts[i], g.values[1][i]});
        if (swap) out.swap.push_back({g.ts[i], g.values[2][i]});
    }
    return out;
}

}  // namespace

HistoryResult<SampleSeries> query_sample_series_before(HistoryDb& db, std::int64_t from_ms, std::int64_t before_ms) {
    if (before_ms <= from_ms) {
        auto rows = samples_part(db, from_ms, before_ms);
        if (!rows) return std::unexpected(std::move(rows.error()));
        return split_samples(*rows);
    }
    // Each part is split into its series on the thread that read it; the parts are then joined in order.
    auto parts = read_window_parts<HistoryResult<SampleSeries>>(
        db, window_parts(from_ms, before_ms, kPartAlignMs),
        [](HistoryDb& reader, std::int64_t a, std::int64_t b) -> HistoryResult<SampleSeries> {
            auto rows = samples_part(reader, a, b);
            if (!rows) return std::unexpected(std::move(rows.error()));
            return split_samples(*rows);
        });
    SampleSeries out;
    std::size_t cpu = 0, memory = 0;
    for (auto& part : parts) {
        // A failed part ends the read before joining starts; the sums let both series be reserved
        // in full.
        if (!part) return std::unexpected(std::move(part.error()));
        cpu += part->cpu.size();
        memory += part->memory.size();
    }
    out.cpu.reserve(cpu);
    out.memory.reserve(memory);
    for (auto& part : parts) {
        append_all(out.cpu, part->cpu);
        append_all(out.memory, part->memory);
    }
    return out;
}

HistoryResult<std::optional<GatheredSeries>> gather_series(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                           bool swap) {
    // Clamping comes before the comparison. Two different bounds above the signed range both
    // become its maximum, so such a window counts as empty.
    const std::int64_t from = saturate_i64(from_ms), to = saturate_i64(to_ms);
    using Part = HistoryResult<std::optional<GatheredSeries>>;
    // The bounds were clamped from unsigned values and are not negative, so casting them back
    // loses nothing.
    auto read_part = [swap](HistoryDb& reader, std::int64_t a, std::int64_t b) -> Part {
        auto rows = gather_part(reader, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
        if (!rows) return std::unexpected(std::move(rows.error()));
        if (!*rows) return std::optional<GatheredSeries>{};
        return std::optional<GatheredSeries>{split_gathered(**rows, swap)};
    };
    if (to <= from) return read_part(db, from, to);
    auto parts = read_window_parts<Part>(db, window_parts(from, to, kPartAlignMs), read_part);
    std::size_t sizes[3] = {0, 0, 0};
    for (auto& part : parts) {
        if (!part) return std::unexpected(std::move(part.error()));
        // Parts are judged in time order, so a refusing part ahead of a failed one gives none, not
        // the error.
        if (!*part) return std::optional<GatheredSeries>{};  // read one by one by the caller
        sizes[0] += (*part)->cpu.size();
        sizes[1] += (*part)->memory.size();
        sizes[2] += (*part)->swap.size();
    }
    GatheredSeries out;
    out.cpu.reserve(sizes[0]);
    out.memory.reserve(sizes[1]);
    out.swap.reserve(sizes[2]);
    for (auto& part : parts) {
        append_all(out.cpu, (*part)->cpu);
        append_all(out.memory, (*part)->memory);
        append_all(out.swap, (*part)->swap);
    }
    return std::optional<GatheredSeries>{std::move(out)};
}

// Same reading as gather_series, but the columns stay as gathered instead of being split into
// points.
HistoryResult<std::optional<GatheredRows>> gather_sample_series(HistoryDb& db, std::uint64_t from_ms,
                                                                std::uint64_t to_ms) {
    const std::int64_t from = saturate_i64(from_ms), to = saturate_i64(to_ms);
    if (to <= from) return gather_part(db, from_ms, to_ms);
    auto parts = read_window_parts<HistoryResult<std::optional<GatheredRows>>>(
        db, window_parts(from, to, kPartAlignMs), [](HistoryDb& reader, std::int64_t a, std::int64_t b) {
            return gather_part(reader, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
        });
    for (auto& part : parts) {
        if (!part) return std::unexpected(std::move(part.error()));
        if (!*part) return std::optional<GatheredRows>{};  // read one by one by the caller
    }
    if (parts.size() == 1) return std::move(parts.front());
    GatheredRows rows;
    std::size_t total = 0;
    for (auto& part : parts) total += (*part)->ts.size();
    rows.ts.reserve(total);
    for (auto& v : rows.values) v.reserve(total);
    rows.present.reserve(total);
    // Times, values and presence bits are appended part by part in the same order; mixing the
    // order would pair a time with another sample's figures.
    for (auto& part : parts) {
        GatheredRows& g = **part;
        rows.ts.insert(rows.ts.end(), g.ts.begin(), g.ts.end());
        for (int k = 0; k < 3; ++k) rows.values[k].insert(rows.values[k].end(), g.values[k].begin(), g.values[k].end());
        rows.present.insert(rows.present.end(), g.present.begin(), g.present.end());
    }
    return std::optional<GatheredRows>{std::move(rows)};
}

std::vector<SeriesPoint> cpu_points(const std::vector<SampleValues>& rows) {
    std::vector<SeriesPoint> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.ts_ms, r.cpu});
    return out;
}

// Samples without a memory percent leave no point, so the result can be shorter than `rows` and
// must not be matched to it by index.
std::vector<SeriesPoint> memory_points(const std::vector<SampleValues>& rows) {
    std::vector<SeriesPoint> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        if (r.memory) out.push_back({r.ts_ms, *r.memory});
    return out;
}

namespace {

HistoryResult<std::vector<DiskPoint>> disk_series_part(HistoryDb& db, std::string_view mount, std::int64_t from_ms,
                                                       std::int64_t before_ms) {
    Query q(db,
            "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<?3 "
            "ORDER BY ts_ms");
    q.bind(1, mount).bind(2, from_ms).bind(3, before_ms);
    std::vector<DiskPoint> out;
    for (;;) {
        const int rc = q.step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return step_failed(q);
        for (int c = 0; c < 3; ++c)
            if (!q.is_int(c)) return bad_value(c);
        out.push_back({q.i64(0), q.i64(1), q.i64(2)});
    }
    return out;
}

}  // namespace

HistoryResult<std::vector<DiskPoint>> query_disk_series_before(HistoryDb& db, std::string_view mount,
                                                               std::int64_t from_ms, std::int64_t before_ms) {
    if (before_ms <= from_ms) return disk_series_part(db, mount, from_ms, before_ms);
    // One copy of the name lives in this frame and the readers share it by reference; they do not
    // change it.
    const std::string name(mount);
    auto parts = read_window_parts<HistoryResult<std::vector<DiskPoint>>>(
        db, window_parts(from_ms, before_ms, kPartAlignMs),
        [&name](HistoryDb& reader, std::int64_t a, std::int64_t b) { return disk_series_part(reader, name, a, b); });
    return joined(parts);
}

// Reading backwards with LIMIT 1 lets SQLite stop at the newest row. No row is an empty optional,
// not an error. The statement without an upper bound has no ?3, and binding one would fail, hence
// the separate bind.
HistoryResult<std::optional<DiskPoint>> last_disk_point_before(HistoryDb& db, std::string_view mount,
                                                               std::int64_t from_ms,
                                                               std::optional<std::int64_t> before_ms) {
    Query q(db, before_ms ? "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND "
                            "ts_ms>=?2 AND ts_ms<?3 ORDER BY ts_ms DESC LIMIT 1"
                          : "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND "
                            "ts_ms>=?2 ORDER BY ts_ms DESC LIMIT 1");
    q.bind(1, mount).bind(2, from_ms);
    if (before_ms) q.bind(3, *before_ms);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<DiskPoint>{};
    if (rc != SQLITE_ROW) return step_failed(q);
    for (int c = 0; c < 3; ++c)
        if (!q.is_int(c)) return bad_value(c);
    return std::optional<DiskPoint>{DiskPoint{q.i64(0), q.i64(1), q.i64(2)}};
}

namespace {

// The days from `from_ms` to `before_ms`; `last_ms` is the whole read's end, which the last day is cut at.
HistoryResult<std::vector<DiskDay>> disk_days_part(HistoryDb& db, std::string_view mount, std::int64_t from_ms,
                                                   std::int64_t before_ms, std::int64_t last_ms, std::int64_t day_ms) {
    // Two statements take turns: `first` finds the next row at or after `at`, `day` sums up from
    // that row to the end of its day. Days without rows are jumped over by one seek and leave no
    // entry.
    std::vector<DiskDay> out;
    auto first = db.cached(
        "SELECT ts_ms FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<?3 ORDER BY ts_ms LIMIT 1");
    if (!first) return std::unexpected(first.error());
    auto day = db.cached(
        "SELECT ts_ms, available_bytes, total_bytes, (SELECT MIN(available_bytes) FROM disk_samples WHERE mount=?1 "
        "AND ts_ms>=?2 AND ts_ms<?3) FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<?3 "
        "ORDER BY ts_ms DESC LIMIT 1");
    if (!day) return std::unexpected(day.error());
    for (std::int64_t at = from_ms; at < before_ms;) {
        // Both statements are kept by the connection and used again each round, so they are reset
        // before new bounds are bound.
        first->reset();
        first->bind(1, mount).bind(2, at).bind(3, before_ms);
        auto found = first->step();
        if (!found) return std::unexpected(found.error());
        if (!*found) break;
        auto ts = first->int64_at(0);
        if (!ts) return std::unexpected(ts.error());
        // Integer division drops the time of day; this is a true floor because times are not
        // negative here. With a day of 86,400,000 ms, a row at 90,000,000 belongs to the day
        // starting at 86,400,000.
        const std::int64_t start = *ts / day_ms * day_ms;
        // Written as a subtraction so that start + day_ms is computed only when it does not pass
        // last_ms. If the read ends at 100,000,000, the day starting at 86,400,000 ends there too
        // instead of at 172,800,000.
        const std::int64_t end = start > last_ms - day_ms ? last_ms : start + day_ms;
        day->reset();
        day->bind(1, mount).bind(2, *ts).bind(3, end);
        auto row = day->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;  // the row found a moment ago is gone: nothing more is there
        DiskDay d;
        d.day_start_ms = start;
        for (int c = 0; c < 4; ++c) {
            auto v = day->int64_at(c);
            if (!v) return std::unexpected(v.error());
            if (c == 0) d.last.ts_ms = *v;
            else if (c == 1) d.last.available_bytes = *v;
            else if (c == 2) d.last.total_bytes = *v;
            else d.min_available_bytes = *v;
        }
        out.push_back(d);
        // The end lies past the row just found, so the loop moves on with each round.
        at = end;
    }
    return out;
}

}  // namespace

HistoryResult<std::vector<DiskDay>> disk_days_before(HistoryDb& db, std::string_view mount, std::int64_t from_ms,
                                                     std::int64_t before_ms, std::int64_t day_ms) {
    // A zero day length would divide by zero, and below zero the division in disk_days_part would
    // round up into the wrong day.
    if (from_ms < 0 || day_ms <= 0) return std::unexpected(HistoryError::sqlite(0, "invalid day window"));
    const std::string name(mount);
    // Whole UTC days from the figures kept for them, the partial days at the ends from the rows.
    if (const auto days = whole_days_of(from_ms, before_ms); days && day_ms == kSummaryDayMs) {
        // The kept figures count only if both edge reads succeed as well. Otherwise the whole
        // window is read from the rows below, and an error met here is not returned.
        if (auto kept = disk_days_from_days(db, name, *days)) {
            // For a window from day 1.5 to day 4.25, days 2 and 3 are kept ones, this reads the
            // second half of day 1 and the next line the first quarter of day 4. Appending left,
            // kept, right keeps the oldest day first.
            auto left = disk_days_part(db, name, from_ms, days->start_ms(), before_ms, day_ms);
            auto right = disk_days_part(db, name, days->end_ms(), before_ms, before_ms, day_ms);
            if (left && right) {
                std::vector<DiskDay> out = std::move(*left);
                for (const auto& [d, figures] : *kept)
                    out.push_back(DiskDay{d * kSummaryDayMs, figures.min_available, figures.last});
                out.insert(out.end(), right->begin(), right->end());
                return out;
            }
        }
    }
    // Parts end on day bounds, so each part reads whole days as the read in one piece does.
    auto parts = read_window_parts<HistoryResult<std::vector<DiskDay>>>(
        db, window_parts(from_ms, before_ms, day_ms), [&](HistoryDb& reader, std::int64_t a, std::int64_t b) {
            // The end of the whole read is passed along with the part's own bounds, so that the
            // final day alone is cut short.
            return disk_days_part(reader, name, a, b, before_ms, day_ms);
        });
    std::vector<DiskDay> out;
    for (auto& part : parts) {
        if (!part) return std::unexpected(std::move(part.error()));
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

// An inclusive end of 999 becomes 1000, to be used with `<`. The largest unsigned value stays as
// it is in the addition and is then clamped to the signed maximum.
std::int64_t sql_bound_after(std::uint64_t inclusive_end) { return saturate_i64(saturating_add(inclusive_end, 1)); }

}  // namespace vorn
