/*
 * Moves readings into the SQLite history database and answers questions from it. A write turns a
 * Snapshot into a Sample, then stores the sample row with its disk, process and battery rows in
 * one transaction; pruning and clearing delete inside transactions too. App usage and snapshot
 * counts first try figures kept for whole days and otherwise read the rows, sometimes spread over
 * several connections. Writes can make those kept figures stale, so write_sample, prune_history
 * and clear_history each set up a reporting guard before their Transaction, and the report goes
 * out once the transaction has ended.
 */
#include "history/history_queries.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <sqlite3.h>

#include "history/day_summaries.h"
#include "history/read_beside.h"

namespace vorn {
namespace {

// Carries an error from one result type into a function that returns another. Call it only after
// testing that r failed, because error() has no meaning on a result that holds a value.
template <class T>
std::unexpected<HistoryError> fail(const HistoryResult<T>& r) {
    return std::unexpected(r.error());
}

// Ends a transaction that did not reach its commit.
class Transaction {
public:
    // Starts nothing by itself: until begin() succeeds the destructor has nothing to roll back.
    explicit Transaction(HistoryDb& db) : db_(db) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        // The result is dropped because a destructor cannot report it, and the error that led here
        // is already on its way to the caller.
        if (open_) db_.exec("ROLLBACK");
    }
    HistoryResult<void> begin() {
        // DEFERRED takes no lock yet. A database busy with another connection therefore shows up
        // at the first statement that reads or writes, not here.
        auto st = db_.cached("BEGIN DEFERRED");
        if (!st) return fail(st);
        if (auto r = st->run(); !r) return fail(r);
        open_ = true;
        return {};
    }
    HistoryResult<void> commit() {
        auto st = db_.cached("COMMIT");
        if (!st) return fail(st);
        if (auto r = st->run(); !r) return fail(r);
        // Cleared only once COMMIT has succeeded. A commit that fails leaves open_ set, so the
        // destructor rolls the transaction back.
        open_ = false;
        return {};
    }

private:
    HistoryDb& db_;
    bool open_ = false;
};

// Tells the connection's day figures which days a write touched, however the write ends; the transaction it
// holds is ended first.
class WrittenDays {
public:
    // The change counter is read at construction, so the guard must exist before the first write
    // it covers. Declare it before the Transaction: locals are destroyed in reverse order, which
    // ends the transaction before the days are reported.
    WrittenDays(HistoryDb& db, std::int64_t first_day, std::int64_t last_day)
        : db_(db), before_(db.changes_so_far()), first_(first_day), last_(last_day) {}
    WrittenDays(const WrittenDays&) = delete;
    WrittenDays& operator=(const WrittenDays&) = delete;
    ~WrittenDays() { db_.written_days(before_, first_, last_); }
    // Narrows the reported range once the real end is known. Without this call the range given at
    // construction stands.
    void up_to(std::int64_t last_day) { last_ = last_day; }

private:
    HistoryDb& db_;
    std::int64_t before_;
    std::int64_t first_;
    std::int64_t last_;
};

// Turns an average into whole bytes, dropping the fraction: 1536.9 gives 1536. The upper test uses
// 2^64, which a double holds exactly, while the largest uint64 does not fit one; converting 2^64
// or more to an integer would be undefined behaviour.
std::uint64_t mean_bytes_from(double avg) {
    if (std::isnan(avg) || avg <= 0.0) return 0;
    if (avg >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(avg);
}

// Without the test a stored -5 would wrap to a number near 2^64.
std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// The range is tested on the full 64 bits, before narrowing: a stored 257 cut to eight bits would
// read as 1, which means discharging.
std::uint8_t state_from(std::int64_t v) { return v >= 0 && v <= 3 ? static_cast<std::uint8_t>(v) : 0; }

// Absent stays absent, so it is not confused with a count of 0; a negative count becomes 0.
std::optional<std::uint32_t> cycles_from(std::optional<std::int64_t> v) {
    if (!v) return std::nullopt;
    if (*v < 0) return 0u;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

// ---- writing

Sample sample_from_snapshot(const Snapshot& snapshot) {
    Sample s;
    // SQLite integers are signed 64-bit, so the unsigned readings are capped at the largest signed
    // value; a plain cast could store them as negative numbers.
    s.ts_ms = saturate_i64(snapshot.taken_at_unix_ms);
    s.cpu_percent = static_cast<double>(snapshot.cpu.usage_percent);
    s.mem_total_bytes = saturate_i64(snapshot.memory.total_bytes);
    s.mem_used_bytes = saturate_i64(snapshot.memory.used_bytes);
    s.swap_used_bytes = saturate_i64(snapshot.memory.swap_used_bytes);
    for (const auto& d : snapshot.disks) {
        if (d.removable || d.read_only || d.total_bytes == 0) continue;
        s.disks.push_back({d.mount_point, saturate_i64(d.total_bytes), saturate_i64(d.available_bytes)});
    }
    return s;
}

Sample merge_process_rows(Sample sample, const Snapshot& snapshot) {
    // A process can stand in both top lists, so name and pid together decide whether it was
    // already counted. With pid 10 at 20 % in both lists and pid 11 of the same name at 5 %, the
    // row gets 25, not 45. The views point into the snapshot's own strings, which outlive this
    // set.
    std::set<std::pair<std::string_view, std::uint32_t>> seen;
    struct Sum {
        double cpu = 0.0;
        std::uint64_t memory = 0;
    };
    std::map<std::string, Sum, std::less<>> by_name;  // std::string's order is byte order
    auto take = [&](const std::vector<ProcessMetrics>& list) {
        for (const auto& p : list) {
            if (!seen.emplace(p.name, p.pid).second) continue;
            Sum& sum = by_name[p.name];
            sum.cpu += static_cast<double>(p.cpu_percent);
            // The sum stops at the largest value instead of wrapping: with room for 10 more bytes,
            // adding 50 adds 10.
            std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - sum.memory;
            sum.memory += std::min(room, p.memory_bytes);
        }
    };
    // The processor list goes first, so for a process in both lists its figures there are the ones
    // kept.
    take(snapshot.top_processes_by_cpu);
    take(snapshot.top_processes_by_memory);
    sample.processes.clear();
    sample.processes.reserve(by_name.size());
    // Walking the map gives the rows in name order. The sum may still exceed the signed range, so
    // it is capped once more for storage.
    for (auto& [name, sum] : by_name) sample.processes.push_back({name, sum.cpu, saturate_i64(sum.memory)});
    return sample;
}

std::optional<BatteryRow> valid_battery_row(const BatteryRow& row) {
    // The finite test is needed beside the range: NaN compares false with both bounds and would
    // pass them.
    if (!std::isfinite(row.percent) || row.percent < 0.0 || row.percent > 100.0) return std::nullopt;
    BatteryRow out = row;
    // Only the capacity is dropped here, the charge is still kept. Values above 100 are allowed up
    // to and including 150, while 0 is not.
    if (out.capacity_pct &&
        !(std::isfinite(*out.capacity_pct) && *out.capacity_pct > 0.0 && *out.capacity_pct <= 150.0))
        out.capacity_pct.reset();
    return out;
}

HistoryResult<bool> write_sample(HistoryDb& db, const Sample& sample, const std::optional<BatteryRow>& battery) {
    const std::int64_t day = summary_day_of(sample.ts_ms);
    // All rows of a sample share its time, so a single day is touched.
    WrittenDays written(db, day, day);
    Transaction tx(db);
    if (auto r = tx.begin(); !r) return fail(r);
    {
        // The insert doubles as the test for an existing sample: on a time already taken, OR
        // IGNORE changes no row instead of failing.
        auto st = db.cached(
            "INSERT OR IGNORE INTO samples(ts_ms,cpu_percent,mem_total_bytes,mem_used_bytes,swap_used_bytes) "
            "VALUES(?1,?2,?3,?4,?5)");
        if (!st) return fail(st);
        st->bind(1, sample.ts_ms).bind(2, sample.cpu_percent).bind(3, sample.mem_total_bytes);
        st->bind(4, sample.mem_used_bytes).bind(5, sample.swap_used_bytes);
        auto changed = st->run();
        if (!changed) return fail(changed);
        // Leaves before the child rows, so figures of this reading are not mixed into the sample
        // already stored for that time.
        if (*changed == 0) {
            if (auto r = tx.commit(); !r) return fail(r);
            return false;
        }
    }
    // Child rows come after the samples row they belong to. A failure from here on returns early,
    // and the Transaction then undoes that row as well.
    if (!sample.disks.empty()) {
        auto st = db.cached(
            "INSERT OR IGNORE INTO disk_samples(ts_ms,mount,total_bytes,available_bytes) VALUES(?1,?2,?3,?4)");
        if (!st) return fail(st);
        for (const auto& d : sample.disks) {
            st->bind(1, sample.ts_ms).bind(2, std::string_view(d.mount)).bind(3, d.total_bytes);
            st->bind(4, d.available_bytes);
            if (auto r = st->run(); !r) return fail(r);
            // SQLite refuses new bindings on a statement that was stepped and not reset, so each
            // row ends with a reset.
            st->reset();
        }
    }
    if (!sample.processes.empty()) {
        auto st = db.cached(
            "INSERT OR IGNORE INTO process_samples(ts_ms,name,cpu_percent,memory_bytes) VALUES(?1,?2,?3,?4)");
        if (!st) return fail(st);
        for (const auto& p : sample.processes) {
            st->bind(1, sample.ts_ms).bind(2, std::string_view(p.name)).bind(3, p.cpu_percent);
            st->bind(4, p.memory_bytes);
            if (auto r = st->run(); !r) return fail(r);
            st->reset();
        }
    }
    if (battery) {
        // An invalid battery row is skipped without failing: the rest of the sample is still
        // written and the result is still true.
        if (auto row = valid_battery_row(*battery)) {
            auto st = db.cached(
                "INSERT OR IGNORE INTO battery_samples(ts_ms,percent,state,cycle_count,capacity_pct) "
                "VALUES(?1,?2,?3,?4,?5)");
            if (!st) return fail(st);
            st->bind(1, sample.ts_ms).bind(2, row->percent).bind(3, static_cast<std::int64_t>(row->state));
            // A missing value is stored as NULL, which latest_battery_health passes over to find
            // an older known value. A 0 here would count as a real figure.
            if (row->cycle_count) st->bind(4, static_cast<std::int64_t>(*row->cycle_count));
            else st->bind_null(4);
            if (row->capacity_pct) st->bind(5, *row->capacity_pct);
            else st->bind_null(5);
            if (auto r = st->run(); !r) return fail(r);
        }
    }
    if (auto r = tx.commit(); !r) return fail(r);
    return true;
}

HistoryResult<bool> record_sample(HistoryDb& db, const Snapshot& snapshot, bool include_processes,
                                  const std::optional<BatteryRow>& battery) {
    Sample sample = sample_from_snapshot(snapshot);
    // Without this step the sample has no process rows, so its moment does not count in
    // count_process_snapshots or in app usage.
    if (include_processes) sample = merge_process_rows(std::move(sample), snapshot);
    return write_sample(db, sample, battery);
}

HistoryResult<std::uint64_t> prune_history(HistoryDb& db, std::uint64_t now_ms, std::uint64_t max_rows,
                                           std::uint32_t keep_days) {
    // Computed in 64 bits: 50 days are already 4,320,000,000 ms, more than 32 bits hold. The
    // largest keep_days still fits.
    const std::uint64_t keep_ms = static_cast<std::uint64_t>(keep_days) * 86'400'000ull;
    // A keeping time longer than the clock's own value gives 0 instead of wrapping to a huge
    // cutoff that would delete everything. For example, now_ms of 1,000,000,000 with 30 days
    // (2,592,000,000 ms) gives 0.
    const std::uint64_t cutoff = keep_ms > now_ms ? 0 : now_ms - keep_ms;
    // Both deletions take the oldest rows: every day before the oldest time left was touched.
    WrittenDays written(db, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    Transaction tx(db);
    if (auto r = tx.begin(); !r) return fail(r);
    std::int64_t removed = 0;
    {
        auto st = db.cached("DELETE FROM samples WHERE ts_ms<?1");
        if (!st) return fail(st);
        st->bind(1, saturate_i64(cutoff));
        auto n = st->run();
        if (!n) return fail(n);
        removed += *n;
    }
    {
        // Skips the newest max_rows times and deletes the rest: of 5 samples with max_rows 3, the
        // 2 oldest go. SQLite accepts OFFSET only after a LIMIT, and -1 means no limit. It runs
        // after the cutoff, so it counts only samples that survived it.
        auto st = db.cached(
            "DELETE FROM samples WHERE ts_ms IN (SELECT ts_ms FROM samples ORDER BY ts_ms DESC LIMIT -1 OFFSET ?1)");
        if (!st) return fail(st);
        st->bind(1, saturate_i64(max_rows));
        auto n = st->run();
        if (!n) return fail(n);
        removed += *n;
    }
    {
        // Read after both deletions and inside the same transaction, so it sees exactly what they
        // left. The day found is included in the range, since part of it may have been deleted.
        auto st = db.cached("SELECT MIN(ts_ms) FROM samples");
        if (!st) return fail(st);
        auto row = st->step();
        if (!row) return fail(row);
        // MIN over an empty table still returns a row, holding NULL. The range then keeps its full
        // width, which is right when no sample is left.
        if (*row && sqlite3_column_type(st->raw(), 0) == SQLITE_INTEGER)
            written.up_to(summary_day_of(sqlite3_column_int64(st->raw(), 0)));
    }
    if (auto r = tx.commit(); !r) return fail(r);
    return non_negative(removed);
}

HistoryResult<void> clear_history(HistoryDb& db) {
    // Plays the part of WrittenDays for a write that touches every day. Declared before the
    // Transaction, it reports after that has ended, on early returns too.
    struct Everywhere {
        HistoryDb& db;
        ~Everywhere() { db.written_everywhere(); }
    } written{db};
    Transaction tx(db);
    if (auto r = tx.begin(); !r) return fail(r);
    // samples goes last: its child rows are gone by then, so the cascade finds nothing more to
    // delete.
    for (const char* sql : {"DELETE FROM battery_samples", "DELETE FROM process_samples", "DELETE FROM disk_samples",
                            "DELETE FROM samples"}) {
        auto st = db.cached(sql);
        if (!st) return fail(st);
        if (auto r = st->run(); !r) return fail(r);
    }
    // Must come before the rebuild below, as SQLite does not run VACUUM inside a transaction.
    if (auto r = tx.commit(); !r) return fail(r);
    // Deleted rows stay in the file's free pages and in the log until the file is rebuilt: rebuild it and fold
    // the log in, so the samples are gone from the disk and the file's size says so. The deletion has
    // happened either way; a rebuild that meets a busy recorder leaves the old size until the next delete.
    // The rebuild's scratch copy stays in memory, not in a shared temporary folder.
    (void)db.exec("PRAGMA temp_store=MEMORY");
    (void)db.exec("VACUUM");
    (void)db.exec("PRAGMA temp_store=DEFAULT");
    (void)db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return {};
}

// ---- reading

HistoryResult<std::optional<TimeSpan>> query_time_span(HistoryDb& db) {
    // Each bound on its own is read from one end of the key; MIN and MAX together would scan the table.
    auto st = db.cached("SELECT (SELECT MIN(ts_ms) FROM samples), (SELECT MAX(ts_ms) FROM samples)");
    if (!st) return fail(st);
    auto row = st->step();
    if (!row) return fail(row);
    if (!*row) return std::optional<TimeSpan>{};
    auto lo = st->optional_int64_at(0);
    if (!lo) return fail(lo);
    auto hi = st->optional_int64_at(1);
    if (!hi) return fail(hi);
    // An empty table shows up here, not as a missing row: the outer SELECT returns one row with
    // NULL in both columns.
    if (!*lo || !*hi) return std::optional<TimeSpan>{};
    return std::optional<TimeSpan>{TimeSpan{**lo, **hi}};
}

HistoryResult<std::int64_t> count_samples(HistoryDb& db) {
    auto st = db.cached("SELECT COUNT(*) FROM samples");
    if (!st) return fail(st);
    auto row = st->step();
    if (!row) return fail(row);
    if (!*row) return 0;
    return st->int64_at(0);
}

// Works for a statement that takes the start time as ?1 and returns an integer time in column 0
// and a real in column 1. An error partway discards the points read so far.
HistoryResult<std::vector<SeriesPoint>> query_series(HistoryDb& db, SeriesStatement statement, std::int64_t from_ms) {
    auto st = db.cached(statement.sql);
    if (!st) return fail(st);
    st->bind(1, from_ms);
    std::vector<SeriesPoint> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) break;
        auto ts = st->int64_at(0);
        if (!ts) return fail(ts);
        auto v = st->real_at(1);
        if (!v) return fail(v);
        out.push_back({*ts, *v});
    }
    return out;
}

HistoryResult<std::vector<DiskPoint>> query_disk_series(HistoryDb& db, std::string_view mount, std::int64_t from_ms) {
    auto st = db.cached(
        "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 ORDER BY ts_ms");
    if (!st) return fail(st);
    st->bind(1, mount).bind(2, from_ms);
    std::vector<DiskPoint> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) break;
        auto ts = st->int64_at(0);
        if (!ts) return fail(ts);
        auto avail = st->int64_at(1);
        if (!avail) return fail(avail);
        auto total = st->int64_at(2);
        if (!total) return fail(total);
        // The values are matched by position, so the SELECT's column order has to follow
        // DiskPoint's field order. Both sizes have the same type, and the compiler would not
        // notice a swap.
        out.push_back({*ts, *avail, *total});
    }
    return out;
}

HistoryResult<std::vector<std::string>> list_mounts(HistoryDb& db) {
    // One seek of the (mount, ts_ms) key per mount, in place of a pass over every disk row.
    std::vector<std::string> out;
    {
        // The first seek has no lower bound because there is no earlier mount to start after. No
        // row here means no disk was ever recorded, and the list is empty.
        auto st = db.cached("SELECT mount FROM disk_samples ORDER BY mount LIMIT 1");
        if (!st) return fail(st);
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) return out;
        auto m = st->text_at(0);
        if (!m) return fail(m);
        out.push_back(std::move(*m));
    }
    auto st = db.cached("SELECT mount FROM disk_samples WHERE mount>?1 ORDER BY mount LIMIT 1");
    if (!st) return fail(st);
    for (;;) {
        st->reset();
        // The strict comparison jumps over all remaining rows of the last mount: with rows A, A, B
        // the seeks give A, then B, then nothing. The view points into the vector's last string,
        // which push_back may move, so it is bound afresh for each seek.
        st->bind(1, std::string_view(out.back()));
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) return out;
        auto m = st->text_at(0);
        if (!m) return fail(m);
        out.push_back(std::move(*m));
    }
}

namespace {

// One row's processor and memory figures, at columns `first` and `first + 1`.
HistoryResult<void> add_usage_row(const Statement& st, int first, UsageFigures& into) {
    // Both columns are read before anything is added, so a row that fails leaves the figures
    // unchanged.
    auto cpu = st.real_at(first);
    if (!cpu) return fail(cpu);
    auto memory = st.int64_at(first + 1);
    if (!memory) return fail(memory);
    into.add(*cpu, *memory);
    return {};
}

// Through the time index: the window's rows in time order, summed by name.
HistoryResult<UsageByName> usage_by_time(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    UsageByName out;
    if (to_ms <= from_ms) return out;
    auto st = db.cached(
        "SELECT name, cpu_percent, memory_bytes FROM process_samples WHERE ts_ms>=?1 AND ts_ms<?2 ORDER BY ts_ms");
    if (!st) return fail(st);
    st->bind(1, from_ms).bind(2, to_ms);
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) break;
        // Checked before the raw read, because sqlite3_column_text would convert a number to text
        // instead of rejecting it.
        if (sqlite3_column_type(st->raw(), 0) != SQLITE_TEXT) {
            auto name = st->text_at(0);
            return fail(name);
        }
        // The view spares a string per row, and a copy is made only when a name is first seen.
        // SQLite's buffer is valid only until the next step, so the view must not be kept beyond
        // this pass.
        const std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(st->raw(), 0)));
        auto it = out.find(name);
        if (it == out.end()) it = out.emplace(std::string(name), UsageFigures{}).first;
        if (auto added = add_usage_row(*st, 1, it->second); !added) return fail(added);
    }
    return out;
}

// One name's rows in the window, in time order along the primary key (name, ts_ms).
HistoryResult<UsageFigures> usage_of(HistoryDb& db, const std::string& name, std::int64_t from_ms, std::int64_t to_ms) {
    auto st = db.cached("SELECT cpu_percent, memory_bytes FROM process_samples WHERE name=?1 AND ts_ms>=?2 AND ts_ms<?3");
    if (!st) return fail(st);
    st->bind(1, std::string_view(name)).bind(2, from_ms).bind(3, to_ms);
    // With no rows in the window the count stays 0, and the caller leaves such names out.
    UsageFigures out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) break;
        if (auto added = add_usage_row(*st, 0, out); !added) return fail(added);
    }
    return out;
}

// Needs a count above 0, since both means divide by it; usage_rows filters for that. The means
// cover only moments at which the name was recorded: a sum of 30 over 2 snapshots gives 15, even
// if the window holds 10.
AppUsageRow usage_row(const std::string& name, const UsageFigures& f) {
    AppUsageRow r;
    r.name = name;
    r.snapshots = f.count;
    const double n = static_cast<double>(f.count);
    r.mean_cpu_percent = f.cpu.value() / n;
    r.peak_cpu_percent = f.cpu_max;
    r.mean_memory_bytes = mean_bytes_from(static_cast<double>(f.memory) / n);
    r.peak_memory_bytes = non_negative(f.memory_max);
    return r;
}

// The names with rows, by mean processor descending, then name in byte order.
std::vector<AppUsageRow> usage_rows(const UsageByName& figures) {
    std::vector<AppUsageRow> out;
    out.reserve(figures.size());
    for (const auto& [name, f] : figures)
        if (f.count > 0) out.push_back(usage_row(name, f));
    // Names are unique keys of the map, so the name settles every tie and the order does not
    // depend on how the rows were read.
    std::stable_sort(out.begin(), out.end(), [](const AppUsageRow& a, const AppUsageRow& b) {
        if (a.mean_cpu_percent != b.mean_cpu_percent) return a.mean_cpu_percent > b.mean_cpu_percent;
        return a.name < b.name;
    });
    return out;
}

HistoryResult<std::vector<AppUsageRow>> app_usage_by_time(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    auto figures = usage_by_time(db, from_ms, to_ms);
    if (!figures) return fail(figures);
    return usage_rows(*figures);
}

}  // namespace

HistoryResult<std::vector<std::string>> process_names(HistoryDb& db) {
    std::vector<std::string> names;
    auto first = db.cached("SELECT name FROM process_samples ORDER BY name LIMIT 1");
    if (!first) return fail(first);
    auto next = db.cached("SELECT name FROM process_samples WHERE name>?1 ORDER BY name LIMIT 1");
    if (!next) return fail(next);
    for (;;) {
        // One loop serves both statements: the unbounded one until a name is found, then the one
        // that starts strictly after the last name. Each name costs one seek, however many rows it
        // has.
        Statement& seek = names.empty() ? *first : *next;
        seek.reset();
        if (!names.empty()) seek.bind(1, std::string_view(names.back()));
        auto found = seek.step();
        if (!found) return fail(found);
        if (!*found) break;
        auto text = seek.text_at(0);
        if (!text) return fail(text);
        names.push_back(std::move(*text));
    }
    return names;
}

// Whole days from the figures kept for them, the partial days at the ends through the time index; otherwise
// each recorded name found by a key seek, then the names' range reads spread over connections of their own.
HistoryResult<std::vector<AppUsageRow>> query_app_usage_by_name(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    // The callback reads a stretch from the rows themselves. If no value comes back, control falls
    // through to the full read below and nothing is reported as an error.
    if (auto kept = app_usage_from_days(db, from_ms, to_ms, [&](std::int64_t a, std::int64_t b) {
            return usage_by_time(db, a, b);
        }))
        return usage_rows(*kept);
    auto names = process_names(db);
    if (!names) return fail(names);
    // Never more parts than names, so each part has at least one name to read.
    const std::size_t parts = std::min(names->size(), read_parts_wanted());
    using Part = HistoryResult<UsageByName>;
    // Names are dealt out in runs, so that the parts together hold them in key order.
    auto read = read_parts<Part>(db, parts, parts > 1, [&](HistoryDb& reader, std::size_t p) -> Part {
        UsageByName figures;
        // Multiplying before dividing makes neighbouring runs meet without gap or overlap: 10
        // names in 4 parts split at 0, 2, 5, 7 and 10. The parts share names and only read it, so
        // the list must not change while they run.
        for (std::size_t i = names->size() * p / parts; i < names->size() * (p + 1) / parts; ++i) {
            auto one = usage_of(reader, (*names)[i], from_ms, to_ms);
            if (!one) return fail(one);
            if (one->count > 0) figures.emplace((*names)[i], std::move(*one));
        }
        return figures;
    });
    UsageByName all;
    // One failed part fails the whole answer, so a partial list is never returned as complete.
    for (auto& part : read) {
        if (!part) return fail(part);
        // merge leaves behind entries whose key is already present. Nothing is lost, because each
        // name belongs to exactly one part.
        all.merge(*part);
    }
    return usage_rows(all);
}

HistoryResult<std::vector<AppUsageRow>> query_app_usage(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    // Up to a day, looking the window's rows up through the time index is cheap; past that, a range read per
    // name along the primary key reads the same rows in key order without a lookup each.
    constexpr std::int64_t kDay = 86'400'000;
    // Has to come before the width test: a reversed window would wrap to a huge unsigned width
    // there.
    if (to_ms <= from_ms) return std::vector<AppUsageRow>{};
    // Subtracting as unsigned gives the right width even where the signed difference would
    // overflow; from -10 to 20 it is 30. A window of exactly one day still goes through the time
    // index.
    if (static_cast<std::uint64_t>(to_ms) - static_cast<std::uint64_t>(from_ms) <= kDay)
        return app_usage_by_time(db, from_ms, to_ms);
    return query_app_usage_by_name(db, from_ms, to_ms);
}

namespace {

HistoryResult<std::int64_t> count_snapshots_part(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    // The time index gives the times in order, so the distinct ones are counted as they pass, without a
    // table of those seen.
    auto st = db.cached(
        "SELECT COUNT(*) FROM (SELECT DISTINCT ts_ms FROM process_samples WHERE ts_ms>=?1 AND ts_ms<?2)");
    if (!st) return fail(st);
    st->bind(1, from_ms).bind(2, to_ms);
    auto row = st->step();
    if (!row) return fail(row);
    if (!*row) return 0;
    return st->int64_at(0);
}

}  // namespace

HistoryResult<std::int64_t> count_process_snapshots(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms) {
    if (auto kept = snapshots_from_days(db, from_ms, to_ms, [&](std::int64_t a, std::int64_t b) {
            return count_snapshots_part(db, a, b);
        }))
        return *kept;
    // A negative start is ruled out before the casts, which would turn it into a huge unsigned
    // time. Such a window, like an empty one, is asked for as a single part.
    const bool wide = from_ms >= 0 && to_ms > from_ms &&
                      worth_reading_beside(static_cast<std::uint64_t>(from_ms), static_cast<std::uint64_t>(to_ms));
    // Neighbouring bounds form half-open parts: 0, 100, 200 stand for 0 to 99 and 100 to 199, so a
    // moment on a border is counted once. Two bounds make one part, hence the comparison with 2
    // below.
    const auto bounds = time_parts(from_ms, to_ms, wide ? read_parts_wanted() : 1, 1);
    // Parts hold disjoint times, so their distinct counts add up.
    auto parts = read_parts<HistoryResult<std::int64_t>>(db, bounds.size() - 1, bounds.size() > 2,
                                                         [&](HistoryDb& reader, std::size_t i) {
                                                             return count_snapshots_part(reader, bounds[i], bounds[i + 1]);
                                                         });
    std::int64_t total = 0;
    for (auto& part : parts) {
        if (!part) return fail(part);
        total += *part;
    }
    return total;
}

HistoryResult<std::vector<BatterySampleRow>> query_battery_samples(HistoryDb& db, std::uint64_t from_ms,
                                                                   std::uint64_t to_ms) {
    auto st = db.cached(
        "SELECT ts_ms, percent, state, cycle_count, capacity_pct FROM battery_samples "
        "WHERE ts_ms>=?1 AND ts_ms<=?2 ORDER BY ts_ms");
    if (!st) return fail(st);
    // An upper bound of the largest uint64 becomes the largest signed time; cast directly it would
    // be -1 and match no time since 1970.
    st->bind(1, saturate_i64(from_ms)).bind(2, saturate_i64(to_ms));
    std::vector<BatterySampleRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) break;
        BatterySampleRow r;
        auto ts = st->int64_at(0);
        if (!ts) return fail(ts);
        r.ts_ms = *ts;
        auto pct = st->real_at(1);
        if (!pct) return fail(pct);
        r.percent = *pct;
        auto state = st->int64_at(2);
        if (!state) return fail(state);
        r.state = state_from(*state);
        auto cycles = st->optional_int64_at(3);
        if (!cycles) return fail(cycles);
        r.cycle_count = cycles_from(*cycles);
        auto cap = st->optional_real_at(4);
        if (!cap) return fail(cap);
        r.capacity_pct = *cap;
        out.push_back(r);
    }
    return out;
}

HistoryResult<bool> has_battery_samples(HistoryDb& db) {
    // EXISTS stops at the first row found, so the cost does not grow with the table, and it yields
    // 0 or 1 even when the table is empty.
    auto st = db.cached("SELECT EXISTS(SELECT 1 FROM battery_samples)");
    if (!st) return fail(st);
    auto row = st->step();
    if (!row) return fail(row);
    if (!*row) return false;
    auto v = st->int64_at(0);
    if (!v) return fail(v);
    return *v == 1;
}

HistoryResult<BatteryHealth> latest_battery_health(HistoryDb& db, std::uint64_t at_ms) {
    // Two separate lookups, because the newest row may hold only one of the values. If the row at
    // 100 has 300 cycles and no capacity, and the row at 90 has capacity 91, the result is 300 and
    // 91. A value never recorded stays absent.
    BatteryHealth health;
    {
        auto st = db.cached(
            "SELECT cycle_count FROM battery_samples WHERE ts_ms<=?1 AND cycle_count IS NOT NULL "
            "ORDER BY ts_ms DESC LIMIT 1");
        if (!st) return fail(st);
        st->bind(1, saturate_i64(at_ms));
        auto row = st->step();
        if (!row) return fail(row);
        if (*row) {
            auto v = st->int64_at(0);
            if (!v) return fail(v);
            health.cycle_count = cycles_from(*v);
        }
    }
    {
        auto st = db.cached(
            "SELECT capacity_pct FROM battery_samples WHERE ts_ms<=?1 AND capacity_pct IS NOT NULL "
            "ORDER BY ts_ms DESC LIMIT 1");
        if (!st) return fail(st);
        st->bind(1, saturate_i64(at_ms));
        auto row = st->step();
        if (!row) return fail(row);
        if (*row) {
            auto v = st->real_at(0);
            if (!v) return fail(v);
            health.capacity_pct = *v;
        }
    }
    return health;
}

HistoryResult<BatteryAppUsage> query_battery_app_usage(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    BatteryAppUsage usage;
    const std::int64_t from = saturate_i64(from_ms), to = saturate_i64(to_ms);
    {
        // The join keeps moments that have both a battery row and process rows. It yields a row
        // per process, so DISTINCT is needed to count each moment once.
        auto st = db.cached(
            "SELECT COUNT(DISTINCT p.ts_ms) FROM process_samples p JOIN battery_samples b ON b.ts_ms=p.ts_ms "
            "WHERE b.state=1 AND p.ts_ms>=?1 AND p.ts_ms<=?2");
        if (!st) return fail(st);
        st->bind(1, from).bind(2, to);
        auto row = st->step();
        if (!row) return fail(row);
        if (*row) {
            auto n = st->int64_at(0);
            if (!n) return fail(n);
            usage.moments = *n;
        }
    }
    // The join and the conditions must stay the same as in the count above, or an app's snapshots
    // could no longer be set against moments. Ordering is by sum, not mean: 10 % at 6 moments (60)
    // comes before 40 % at one.
    auto st = db.cached(
        "SELECT p.name, COUNT(*), SUM(p.cpu_percent), MAX(p.cpu_percent) "
        "FROM process_samples p JOIN battery_samples b ON b.ts_ms=p.ts_ms "
        "WHERE b.state=1 AND p.ts_ms>=?1 AND p.ts_ms<=?2 GROUP BY p.name "
        "ORDER BY SUM(p.cpu_percent) DESC, p.name ASC");
    if (!st) return fail(st);
    st->bind(1, from).bind(2, to);
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row);
        if (!*row) break;
        BatteryAppRow r;
        auto name = st->text_at(0);
        if (!name) return fail(name);
        r.name = std::move(*name);
        auto n = st->int64_at(1);
        if (!n) return fail(n);
        r.snapshots = *n;
        auto sum = st->real_at(2);
        if (!sum) return fail(sum);
        r.cpu_sum = *sum;
        auto max = st->real_at(3);
        if (!max) return fail(max);
        r.cpu_max = *max;
        usage.apps.push_back(std::move(r));
    }
    return usage;
}

}  // namespace vorn
