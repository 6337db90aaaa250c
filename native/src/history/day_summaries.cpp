/*
 * Answers queries over long windows of the recorded process and disk rows by adding up figures
 * held per UTC day instead of rereading every row. The *_from_days functions split a window into
 * whole days and two edges; from_days tries the held figures, has a read_*_days function make the
 * missing ones, stores them through keep_* and tries once more. An empty outer optional means the
 * figures could not answer and the caller must use the rows. check() has to run before the figures
 * are used and the written_* notes after each write of the connection. The maps, change counters
 * and generation share one mutex.
 */
#include "history/day_summaries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "history/read_beside.h"
#include "history/write_journal.h"

namespace vorn {

// ---- sums

namespace {

// A double of magnitude 2^-36 or more has its last bit at 2^-88 or above, so it lies on the grid.
// 0.1, for example, has its last bit at 2^-56 and is kept exactly.
constexpr int kGridBits = 88;
constexpr double kLargestOnGrid = 65536.0;  // 2^16: a sum of 2^23 such values still fits in the integer
// Figures are kept for at most this many days between the oldest and newest rows (over a century).
constexpr std::int64_t kMostDays = 40'000;

}  // namespace

// The plain sum is updated before any test, so value() has a complete fallback whichever value
// first leaves the grid. Once exact_ is false it stays false and the integer is no longer read.
void ExactSum::add(double v) {
    plain_ += v;
    if (!exact_) return;
    // Written as a negated "less than" because each comparison with NaN is false; fabs(v) >= limit
    // would let NaN through to the integer cast below.
    if (!(std::fabs(v) < kLargestOnGrid)) {  // NaN too
        exact_ = false;
        return;
    }
    // Multiplying by a power of two changes only the exponent, so nothing is rounded here and a
    // fractional part in the result proves that v is off the grid. The range test above keeps the
    // result below 2^104, which the cast to the 128-bit integer can hold.
    const double scaled = std::ldexp(v, kGridBits);
    if (scaled != std::trunc(scaled)) {
        exact_ = false;
        return;
    }
    // On overflow the builtin still stores the wrapped result, which does no harm because exact_
    // turns false and value() then returns plain_.
    if (__builtin_add_overflow(scaled_, static_cast<SumInt>(scaled), &scaled_)) exact_ = false;
}

// Inexactness spreads: one inexact day makes the whole window's sum inexact. The plain parts are
// still added, so value() keeps a usable figure.
void ExactSum::add(const ExactSum& other) {
    plain_ += other.plain_;
    if (!exact_) return;
    if (!other.exact_ || __builtin_add_overflow(scaled_, other.scaled_, &scaled_)) exact_ = false;
}

double ExactSum::value() const {
    if (!exact_) return plain_;
    // The conversion rounds once, to nearest; the power of two is exact.
    return std::ldexp(static_cast<double>(scaled_), -kGridBits);
}

void UsageFigures::add(double cpu_percent, std::int64_t memory_bytes) {
    // The count test must come before ++count. It lets the first row set both maxima, even when
    // its values are below the default 0.
    if (count == 0 || cpu_percent > cpu_max) cpu_max = cpu_percent;
    if (count == 0 || memory_bytes > memory_max) memory_max = memory_bytes;
    ++count;
    cpu.add(cpu_percent);
    memory += memory_bytes;
}

void UsageFigures::add(const UsageFigures& later) {
    // Empty figures carry default zero maxima that were never measured, so they must not reach the
    // comparisons below.
    if (later.count == 0) return;
    if (count == 0 || later.cpu_max > cpu_max) cpu_max = later.cpu_max;
    if (count == 0 || later.memory_max > memory_max) memory_max = later.memory_max;
    count += later.count;
    cpu.add(later.cpu);
    memory += later.memory;
}

// Points must arrive oldest first: first is taken from the first call and last from the latest,
// without comparing times. Only min_available is independent of the order.
void DiskFigures::add(const DiskPoint& later) {
    if (rows == 0) {
        first = later;
        min_available = later.available_bytes;
    }
    min_available = std::min(min_available, later.available_bytes);
    last = later;
    ++rows;
}

void DiskFigures::add(const DiskFigures& later) {
    if (later.rows == 0) return;
    if (rows == 0) {
        *this = later;
        return;
    }
    min_available = std::min(min_available, later.min_available);
    last = later.last;
    rows += later.rows;
}

std::int64_t summary_day_of(std::int64_t ts_ms) {
    // Integer division truncates toward zero, so times before 1970 need one day less unless they
    // fall on a day start. -1 ms gives quotient 0 and remainder -1, hence day -1; -86,400,000 ms
    // gives -1 with remainder 0 and stays -1.
    const std::int64_t d = ts_ms / kSummaryDayMs;
    return ts_ms % kSummaryDayMs < 0 ? d - 1 : d;
}

std::optional<WholeDays> whole_days_of(std::int64_t from_ms, std::int64_t to_ms) {
    if (from_ms < 0 || to_ms <= from_ms) return std::nullopt;
    // The start is rounded up and the end down, so only complete days remain. A window from day 10
    // at 12:00 to day 13 at 06:00 gives first 11 and end 13, that is days 11 and 12. Negative
    // starts were refused above, so plain division rounds down here.
    const std::int64_t first = from_ms / kSummaryDayMs + (from_ms % kSummaryDayMs != 0 ? 1 : 0);
    const std::int64_t end = to_ms / kSummaryDayMs;
    if (end <= first) return std::nullopt;
    return WholeDays{first, end};
}

// ---- the figures held

void DaySummaries::drop_all_locked() {
    apps_.clear();
    snapshots_.clear();
    disks_.clear();
    // Needs lock_ held. The new generation makes keep_* refuse figures whose reading began before
    // this drop.
    ++generation_;
}

void DaySummaries::check(HistoryDb& owner) {
    // The recorder's notes first, then this connection's version: a commit between the two looks is in the
    // version kept here and seen by the recorder's connection at the next look.
    WriteJournal::Notes notes;
    if (WriteJournal* journal = owner.writes_noted()) notes = journal->take();
    const auto version = owner.data_version();
    const std::int64_t changes = owner.changes_so_far();
    std::lock_guard guard(lock_);
    // The figures can be kept only if the version was read now, an earlier check left a baseline,
    // and this connection's own change count has not moved without a note. Version and count are
    // both needed, because SQLite's data version does not move for commits made on the same
    // connection.
    const bool trusted = version && baseline_ && changes == changes_;
    if (notes.verified) {
        // Every commit since the last check is known: only the days the recorder wrote go. A moved version
        // without a noted write has no known cause.
        if (!trusted || notes.foreign || (*version != data_version_ && notes.days.empty())) {
            drop_all_locked();
        } else if (!notes.days.empty()) {
            for (const auto& [first_day, last_day] : notes.days) drop_days_locked(first_day, last_day);
            // drop_days_locked leaves the generation alone, so its callers raise it, here once for
            // all the noted ranges.
            ++generation_;
        }
    } else if (!trusted || *version != data_version_) {
        drop_all_locked();
    }
    // If the version could not be read, the baseline is lost and the next check() drops
    // everything, whatever it reads then.
    baseline_ = version.has_value();
    data_version_ = version.value_or(0);
    changes_ = changes;
}

void DaySummaries::written_days(HistoryDb& owner, std::int64_t changes_before, std::int64_t first_day,
                                std::int64_t last_day) {
    const std::int64_t changes = owner.changes_so_far();
    std::lock_guard guard(lock_);
    // A write that changed no row, such as a delete that matched nothing, leaves the figures valid
    // and the generation as it was.
    if (changes == changes_before) return;
    // A change not noted before this write leaves nothing to trust.
    if (changes_before != changes_) {
        drop_all_locked();
        // changes_ keeps its old value on this path. The cleared baseline makes the next check()
        // drop again and take fresh counters.
        baseline_ = false;
        return;
    }
    drop_days_locked(first_day, last_day);
    ++generation_;
    changes_ = changes;
}

// Both ends are inclusive, unlike the [first, end) ranges elsewhere: 5 and 7 remove days 5, 6 and
// 7. Needs lock_ held and first_day <= last_day, since erase wants its iterators in order. Disk
// figures go for every mount, as the note does not name one.
void DaySummaries::drop_days_locked(std::int64_t first_day, std::int64_t last_day) {
    auto drop = [&](auto& days) { days.erase(days.lower_bound(first_day), days.upper_bound(last_day)); };
    drop(apps_);
    drop(snapshots_);
    for (auto& [mount, days] : disks_) drop(days);
}

void DaySummaries::written_everywhere(HistoryDb& owner) {
    const std::int64_t changes = owner.changes_so_far();
    std::lock_guard guard(lock_);
    drop_all_locked();
    // Taking over the new count marks this write as noted; otherwise the next check() would see an
    // unexplained change and drop the figures made since.
    changes_ = changes;
}

std::size_t DaySummaries::days_held() const {
    std::lock_guard guard(lock_);
    // Days without rows and refused days count too, and a day held for two mounts counts twice.
    std::size_t n = apps_.size() + snapshots_.size();
    for (const auto& [mount, days] : disks_) n += days.size();
    return n;
}

std::uint64_t DaySummaries::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

namespace {

// Walks days [first, end) of a map in order; Missing at the first day not held, Refused at a marked one.
template <class T, class F>
DaySummaries::Answer walk_days(const std::map<std::int64_t, DayFigures<T>>& days, std::int64_t first,
                               std::int64_t end, F&& each) {
    // The first pass only checks that the days are all there and usable; `each` runs in the
    // second. A caller's total is therefore untouched unless the result is Answered. With days 3,
    // 4 and 6 held, [3, 7) stops at day 5 with Missing before anything is added.
    auto it = days.lower_bound(first);
    for (std::int64_t d = first; d < end; ++d, ++it) {
        if (it == days.end() || it->first != d) return DaySummaries::Answer::Missing;
        if (it->second.refused) return DaySummaries::Answer::Refused;
    }
    for (it = days.lower_bound(first); it != days.end() && it->first < end; ++it) each(it->first, it->second.value);
    return DaySummaries::Answer::Answered;
}

// The span of [first, end) from its first day missing in `days` to its last.
template <class T>
std::optional<std::pair<std::int64_t, std::int64_t>> missing_in(const std::map<std::int64_t, DayFigures<T>>* days,
                                                                std::int64_t first, std::int64_t end) {
    if (first >= end) return std::nullopt;
    if (!days) return std::pair{first, end};
    // Held days are trimmed from both ends only, so the result is one span that may include held
    // days. With 3, 5 and 7 held, [3, 8) gives [4, 7), and day 5 is made again and overwritten.
    // Refused days count as held, so they are not reread each time.
    std::int64_t from = first;
    for (auto it = days->lower_bound(first); from < end && it != days->end() && it->first == from; ++it) ++from;
    if (from == end) return std::nullopt;
    std::int64_t to = end;
    for (auto it = days->lower_bound(end); to > from && it != days->begin() && std::prev(it)->first == to - 1; --it)
        --to;
    return std::pair{from, to};
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> DaySummaries::missing(Kind kind, const std::string& mount,
                                                                           std::int64_t first_day,
                                                                           std::int64_t end_day) const {
    std::lock_guard guard(lock_);
    if (kind == Kind::Apps) return missing_in(&apps_, first_day, end_day);
    if (kind == Kind::Snapshots) return missing_in(&snapshots_, first_day, end_day);
    auto held = disks_.find(mount);
    // A mount with no entry has no day held, and the null map makes the whole range missing.
    return missing_in(held == disks_.end() ? nullptr : &held->second, first_day, end_day);
}

DaySummaries::Answer DaySummaries::add_apps(std::int64_t first_day, std::int64_t end_day, UsageByName& into) const {
    std::lock_guard guard(lock_);
    return walk_days(apps_, first_day, end_day, [&](std::int64_t, const UsageByName& day) {
        for (const auto& [name, figures] : day) into[name].add(figures);
    });
}

DaySummaries::Answer DaySummaries::add_snapshots(std::int64_t first_day, std::int64_t end_day,
                                                 std::int64_t& into) const {
    std::lock_guard guard(lock_);
    return walk_days(snapshots_, first_day, end_day, [&](std::int64_t, std::int64_t n) { into += n; });
}

DaySummaries::Answer DaySummaries::add_disk(const std::string& mount, std::int64_t first_day, std::int64_t end_day,
                                            std::optional<DiskFigures>& into) const {
    std::lock_guard guard(lock_);
    auto held = disks_.find(mount);
    // A mount never read is Missing, not empty. Once its days have been made, days without rows
    // are present as empty optionals and are skipped below.
    if (held == disks_.end()) return Answer::Missing;
    return walk_days(held->second, first_day, end_day, [&](std::int64_t, const std::optional<DiskFigures>& day) {
        if (!day) return;
        if (!into) into = *day;
        else into->add(*day);
    });
}

DaySummaries::Answer DaySummaries::disk_days(const std::string& mount, std::int64_t first_day, std::int64_t end_day,
                                             std::vector<std::pair<std::int64_t, DiskFigures>>& into) const {
    std::lock_guard guard(lock_);
    auto held = disks_.find(mount);
    if (held == disks_.end()) return Answer::Missing;
    return walk_days(held->second, first_day, end_day, [&](std::int64_t d, const std::optional<DiskFigures>& day) {
        if (day) into.emplace_back(d, *day);
    });
}

void DaySummaries::keep_apps(std::uint64_t generation, AppDays days) {
    std::lock_guard guard(lock_);
    // A different generation means days were dropped after the caller began reading. Its figures
    // may predate that write, so they are discarded and the days stay missing.
    if (generation != generation_) return;
    for (auto& [d, figures] : days) apps_.insert_or_assign(d, std::move(figures));
}

void DaySummaries::keep_snapshots(std::uint64_t generation, SnapshotDays days) {
    std::lock_guard guard(lock_);
    if (generation != generation_) return;
    for (auto& [d, figures] : days) snapshots_.insert_or_assign(d, std::move(figures));
}

void DaySummaries::keep_disk(std::uint64_t generation, const std::string& mount, DiskDays days) {
    std::lock_guard guard(lock_);
    if (generation != generation_) return;
    // The entry for the mount is created only after the generation test, so a refused result
    // leaves no trace in disks_.
    DiskDays& held = disks_[mount];
    for (auto& [d, figures] : days) held.insert_or_assign(d, std::move(figures));
}

// ---- made from the rows

namespace {

// Day-aligned time ranges of [first_day, end_day), one per part.
std::vector<std::int64_t> day_parts(std::int64_t first_day, std::int64_t end_day) {
    // Callers read part i as bounds[i] to bounds[i + 1] and turn each bound back into a day. The
    // bounds must therefore lie on day starts: with a bound inside a day, the rows of that day
    // before it would belong to no part's days.
    const std::int64_t from = first_day * kSummaryDayMs, to = end_day * kSummaryDayMs;
    const bool wide = worth_reading_beside(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to));
    return time_parts(from, to, wide ? read_parts_wanted() : 1, kSummaryDayMs);
}

// Every day of [first, end) present, as empty figures where no row fell.
template <class T>
std::map<std::int64_t, DayFigures<T>> every_day(std::int64_t first, std::int64_t end) {
    std::map<std::int64_t, DayFigures<T>> days;
    // Days without rows must be present, or walk_days would report them as Missing on every query
    // and they would be read again and again. Keys come in ascending order, so the hint at the end
    // is always right.
    for (std::int64_t d = first; d < end; ++d) days.emplace_hint(days.end(), d, DayFigures<T>{});
    return days;
}

// The day of a time read as a number that is not an integer (that day's rows answer instead).
std::optional<std::int64_t> day_of_real(double ts) {
    // The limit lies just below the largest 64-bit integer, about 9.22e18, so the cast that
    // follows stays in range. Flooring first puts -0.5 ms on day -1 rather than day 0.
    if (!std::isfinite(ts) || std::fabs(ts) > 9.0e18) return std::nullopt;
    return summary_day_of(static_cast<std::int64_t>(std::floor(ts)));
}

}  // namespace

namespace {

// Parts of disjoint days joined; the first failed part fails the whole.
template <class Days>
HistoryResult<Days> joined_days(std::vector<HistoryResult<Days>>& parts) {
    Days out;
    for (auto& part : parts) {
        if (!part) return std::unexpected(std::move(part.error()));
        // merge moves map nodes without copying the figures, and leaves a key behind when it is
        // already present. It is right only because no two parts share a day.
        out.merge(*part);
    }
    return out;
}

}  // namespace

HistoryResult<AppDays> read_app_days(HistoryDb& db, std::int64_t first_day, std::int64_t end_day) {
    auto names = process_names(db);
    if (!names) return std::unexpected(names.error());
    const std::int64_t from = first_day * kSummaryDayMs, to = end_day * kSummaryDayMs;
    // The work is split by process name, not by time, so every part covers all the days and the
    // results need the join by day at the end.
    const std::size_t parts = std::min(names->size(), read_parts_wanted());
    using Part = HistoryResult<AppDays>;
    auto read = read_parts<Part>(db, std::max<std::size_t>(parts, 1), parts > 1, [&](HistoryDb& reader,
                                                                                     std::size_t p) -> Part {
        AppDays days = every_day<UsageByName>(first_day, end_day);
        // With no names, parts is 0; this return keeps the slice computation below from dividing
        // by it. The days still come back as present and empty.
        if (names->empty()) return days;
        // No ORDER BY is needed: the count, the maxima and an exact sum do not depend on row
        // order, and app_usage_from_days gives up on inexact sums.
        auto st = reader.cached(
            "SELECT ts_ms, cpu_percent, memory_bytes FROM process_samples WHERE name=?1 AND ts_ms>=?2 AND ts_ms<?3");
        if (!st) return std::unexpected(st.error());
        // Consecutive slices share their bounds, so every name falls in exactly one part. Ten
        // names in four parts give 0-2, 2-5, 5-7 and 7-10, ends excluded.
        for (std::size_t i = names->size() * p / parts; i < names->size() * (p + 1) / parts; ++i) {
            const std::string& name = (*names)[i];
            st->reset();
            st->bind(1, std::string_view(name)).bind(2, from).bind(3, to);
            // Remembers the entry of the last day seen, so the name is looked up once per run of
            // rows of one day. The pointer stays valid because inserting into a std::map does not
            // move its elements. The starting day lies outside any day a row can have.
            UsageFigures* figures = nullptr;
            std::int64_t figures_day = std::numeric_limits<std::int64_t>::min();
            for (;;) {
                auto row = st->step();
                if (!row) return std::unexpected(row.error());
                if (!*row) break;
                sqlite3_stmt* raw = st->raw();
                std::int64_t day = 0;
                // SQLite stores a type with each value, so a time may be a real number. Text and
                // blobs sort above all numbers and are already excluded by ts_ms<?3.
                bool whole = sqlite3_column_type(raw, 0) == SQLITE_INTEGER;
                if (whole) {
                    day = summary_day_of(sqlite3_column_int64(raw, 0));
                } else {
                    auto at = day_of_real(sqlite3_column_double(raw, 0));
                    if (!at) continue;
                    day = *at;
                }
                auto it = days.find(day);
                if (it == days.end()) continue;
                const int cpu_type = sqlite3_column_type(raw, 1);
                if (!whole || (cpu_type != SQLITE_FLOAT && cpu_type != SQLITE_INTEGER) ||
                    sqlite3_column_type(raw, 2) != SQLITE_INTEGER) {
                    // The mark covers the whole day for all names, as one flag is kept per day. A
                    // single NULL or text figure thus sends windows over that day to the rows.
                    it->second.refused = true;
                    continue;
                }
                if (day != figures_day) {
                    figures = &it->second.value[name];
                    figures_day = day;
                }
                figures->add(sqlite3_column_double(raw, 1), sqlite3_column_int64(raw, 2));
            }
        }
        return days;
    });
    AppDays out;
    for (auto& part : read) {
        if (!part) return std::unexpected(std::move(part.error()));
        if (out.empty()) {
            out = std::move(*part);
            continue;
        }
        // joined_days would not do here: each part holds the same days, and its merge would lose
        // all but the first part's names. A day refused in one part is refused in the result.
        for (auto& [d, figures] : *part) {
            DayFigures<UsageByName>& day = out[d];
            day.refused = day.refused || figures.refused;
            for (auto& [name, usage] : figures.value) day.value.insert_or_assign(name, std::move(usage));
        }
    }
    return out;
}

HistoryResult<SnapshotDays> read_snapshot_days(HistoryDb& db, std::int64_t first_day, std::int64_t end_day) {
    const auto bounds = day_parts(first_day, end_day);
    using Part = HistoryResult<SnapshotDays>;
    auto read = read_parts<Part>(db, bounds.size() - 1, bounds.size() > 2, [&](HistoryDb& reader,
                                                                              std::size_t i) -> Part {
        // Each part creates only its own days, which gives joined_days the disjoint keys it needs.
        SnapshotDays days = every_day<std::int64_t>(summary_day_of(bounds[i]), summary_day_of(bounds[i + 1]));
        // The time index gives the times in order: each new one is a moment.
        auto st = reader.cached("SELECT ts_ms FROM process_samples WHERE ts_ms>=?1 AND ts_ms<?2 ORDER BY ts_ms");
        if (!st) return std::unexpected(st.error());
        st->bind(1, bounds[i]).bind(2, bounds[i + 1]);
        std::optional<std::int64_t> previous;
        for (;;) {
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            sqlite3_stmt* raw = st->raw();
            if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER) {
                auto at = day_of_real(sqlite3_column_double(raw, 0));
                if (auto it = at ? days.find(*at) : days.end(); it != days.end()) it->second.refused = true;
                continue;
            }
            const std::int64_t ts = sqlite3_column_int64(raw, 0);
            // Counts moments, not rows: times 1000, 1000 and 6000 give 2. This relies on the ORDER
            // BY, and the day-aligned bounds keep rows of one moment within a single part.
            if (previous == ts) continue;
            previous = ts;
            if (auto it = days.find(summary_day_of(ts)); it != days.end()) ++it->second.value;
        }
        return days;
    });
    return joined_days(read);
}

HistoryResult<DiskDays> read_disk_days(HistoryDb& db, const std::string& mount, std::int64_t first_day,
                                       std::int64_t end_day) {
    const auto bounds = day_parts(first_day, end_day);
    using Part = HistoryResult<DiskDays>;
    auto read = read_parts<Part>(db, bounds.size() - 1, bounds.size() > 2, [&](HistoryDb& reader,
                                                                              std::size_t i) -> Part {
        DiskDays days =
            every_day<std::optional<DiskFigures>>(summary_day_of(bounds[i]), summary_day_of(bounds[i + 1]));
        // The ORDER BY is required, because DiskFigures::add takes first and last from the order
        // of the calls.
        auto st = reader.cached(
            "SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<?3 "
            "ORDER BY ts_ms");
        if (!st) return std::unexpected(st.error());
        st->bind(1, std::string_view(mount)).bind(2, bounds[i]).bind(3, bounds[i + 1]);
        for (;;) {
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            sqlite3_stmt* raw = st->raw();
            const bool whole = sqlite3_column_type(raw, 0) == SQLITE_INTEGER;
            const auto day = whole ? std::optional(summary_day_of(sqlite3_column_int64(raw, 0)))
                                   : day_of_real(sqlite3_column_double(raw, 0));
            auto it = day ? days.find(*day) : days.end();
            if (it == days.end()) continue;
            if (!whole || sqlite3_column_type(raw, 1) != SQLITE_INTEGER ||
                sqlite3_column_type(raw, 2) != SQLITE_INTEGER) {
                it->second.refused = true;
                continue;
            }
            const DiskPoint point{sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1),
                                  sqlite3_column_int64(raw, 2)};
            // The value is created at the first usable row, so a day without rows stays an empty
            // optional and cannot be mistaken for a volume with 0 bytes available.
            if (!it->second.value) it->second.value.emplace();
            it->second.value->add(point);
        }
        return days;
    });
    return joined_days(read);
}

// ---- answers from the days

namespace {

// The days [first, last] from the oldest time to the newest of a time key's rows (`ends` reads MIN, then MAX);
// none when there is no row; a failed read, or a newest time that is not a number, is an error here.
using RowDays = std::optional<std::pair<std::int64_t, std::int64_t>>;
// The result has three states: an empty outer optional when the range is unknown and the rows must
// answer, an empty inner one when there is nothing to add, and otherwise the two days, both
// inclusive.
std::optional<RowDays> days_with_rows(HistoryDb& db, const char* min_sql, const char* max_sql,
                                      const std::string* mount) {
    std::optional<double> ends[2];
    const char* sql[2] = {min_sql, max_sql};
    for (int k = 0; k < 2; ++k) {
        auto st = db.cached(sql[k]);
        if (!st) return std::nullopt;
        if (mount) st->bind(1, std::string_view(*mount));
        auto row = st->step();
        if (!row) return std::nullopt;
        const int type = *row ? sqlite3_column_type(st->raw(), 0) : SQLITE_NULL;
        // MIN and MAX over no rows still return one row, holding NULL, so this is the normal case
        // of an empty table or unknown mount.
        if (type == SQLITE_NULL) return RowDays{};
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
            if (k == 1) return std::nullopt;  // a text time sorts last: the newest number is not known
            return RowDays{};                  // only text times, which no window holds
        }
        ends[k] = sqlite3_column_double(st->raw(), 0);
    }
    const auto first = day_of_real(*ends[0]), last = day_of_real(*ends[1]);
    if (!first || !last) return std::nullopt;
    return RowDays{std::pair{*first, *last}};
}

std::optional<RowDays> process_days(HistoryDb& db) {
    return days_with_rows(db, "SELECT MIN(ts_ms) FROM process_samples", "SELECT MAX(ts_ms) FROM process_samples",
                          nullptr);
}

std::optional<RowDays> disk_days_of(HistoryDb& db, const std::string& mount) {
    return days_with_rows(db, "SELECT MIN(ts_ms) FROM disk_samples WHERE mount=?1",
                          "SELECT MAX(ts_ms) FROM disk_samples WHERE mount=?1", &mount);
}

// Asks `answer` for the days that can hold rows, making the missing ones from the rows once (from the first
// missing to the last: a day written since, or the oldest after a prune, is read alone). Days of the window
// before the oldest row or after the newest hold nothing.
template <class Read, class Keep, class Answer>
bool from_days(HistoryDb& db, DaySummaries& held, DaySummaries::Kind kind, const std::string& mount,
               const WholeDays& window, const std::optional<RowDays>& rows, Read&& read, Keep&& keep,
               Answer&& answer) {
    using A = DaySummaries::Answer;
    if (!rows) return false;
    if (!*rows) return true;
    // The last day with rows is inclusive, hence the + 1. A window [100, 200) over rows from day
    // 150 to day 170 becomes [150, 171), so empty days outside the recorded range are neither made
    // nor held.
    WholeDays days{std::max(window.first_day, (*rows)->first), std::min(window.end_day, (*rows)->second + 1)};
    if (days.end_day <= days.first_day) return true;
    if (days.end_day - days.first_day > kMostDays) return false;  // times far apart: the rows answer
    A got = answer(days);
    if (got == A::Missing) {
        // Must be read before the rows. A drop during the read then changes the generation and
        // keep refuses the result; read afterwards, it would let outdated figures in.
        const std::uint64_t generation = held.generation();
        // The fallback serves the case where the days were filled between the answer and this
        // call, so that nothing is missing any more.
        const auto missing = held.missing(kind, mount, days.first_day, days.end_day).value_or(
            std::pair{days.first_day, days.end_day});
        auto made = read(db, missing.first, missing.second);
        if (!made) return false;
        keep(generation, std::move(*made));
        got = answer(days);
    }
    // There is one retry only. If keep refused the figures or a day is marked, the caller falls
    // back to the rows instead of looping.
    return got == A::Answered;
}

}  // namespace

std::optional<UsageByName> app_usage_from_days(
    HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms,
    const std::function<HistoryResult<UsageByName>(std::int64_t, std::int64_t)>& edge) {
    DaySummaries* held = db.day_summaries();
    const auto days = whole_days_of(from_ms, to_ms);
    if (!held || !days) return std::nullopt;
    // Edge, whole days and later edge are joined in time order. An edge is an empty range when the
    // window starts or ends exactly on a day start.
    auto before = edge(from_ms, days->start_ms());
    if (!before) return std::nullopt;
    UsageByName out = std::move(*before);
    const bool answered = from_days(
        db, *held, DaySummaries::Kind::Apps, {}, *days, process_days(db), read_app_days,
        [&](std::uint64_t generation, AppDays made) { held->keep_apps(generation, std::move(made)); },
        [&](const WholeDays& inner) {
            // Works on a copy because this can run twice; out changes only when the days have
            // answered in full.
            UsageByName sum = out;
            auto got = held->add_apps(inner.first_day, inner.end_day, sum);
            if (got == DaySummaries::Answer::Answered) out = std::move(sum);
            return got;
        });
    if (!answered) return std::nullopt;
    auto after = edge(days->end_ms(), to_ms);
    if (!after) return std::nullopt;
    for (const auto& [name, figures] : *after) out[name].add(figures);
    // An inexact sum depends on the order of addition, so grouping by day could differ in the last
    // bits from adding the rows directly. One such name rejects the whole result.
    for (const auto& [name, figures] : out)
        if (!figures.cpu.exact()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> snapshots_from_days(
    HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms,
    const std::function<HistoryResult<std::int64_t>(std::int64_t, std::int64_t)>& edge) {
    DaySummaries* held = db.day_summaries();
    const auto days = whole_days_of(from_ms, to_ms);
    if (!held || !days) return std::nullopt;
    std::int64_t total = 0;
    const bool answered = from_days(
        db, *held, DaySummaries::Kind::Snapshots, {}, *days, process_days(db), read_snapshot_days,
        [&](std::uint64_t generation, SnapshotDays made) { held->keep_snapshots(generation, std::move(made)); },
        [&](const WholeDays& inner) {
            std::int64_t sum = 0;
            auto got = held->add_snapshots(inner.first_day, inner.end_day, sum);
            if (got == DaySummaries::Answer::Answered) total = sum;
            return got;
        });
    if (!answered) return std::nullopt;
    // Counts can be added in any order, so both edges are read only once the days have answered.
    // The ranges are half-open and meet at day starts, so no moment is counted twice.
    auto before = edge(from_ms, days->start_ms());
    auto after = edge(days->end_ms(), to_ms);
    if (!before || !after) return std::nullopt;
    return *before + total + *after;
}

std::optional<std::optional<DiskFigures>> disk_from_days(
    HistoryDb& db, const std::string& mount, std::int64_t from_ms, std::int64_t to_ms,
    const std::function<HistoryResult<std::optional<DiskFigures>>(std::int64_t, std::int64_t)>& edge) {
    DaySummaries* held = db.day_summaries();
    const auto days = whole_days_of(from_ms, to_ms);
    if (!held || !days) return std::nullopt;
    // Has to be read first, since the earliest point of the window becomes the first of the
    // result.
    auto before = edge(from_ms, days->start_ms());
    if (!before) return std::nullopt;
    std::optional<DiskFigures> out = *before;
    const bool answered = from_days(
        db, *held, DaySummaries::Kind::Disk, mount, *days, disk_days_of(db, mount),
        [&](HistoryDb& reader, std::int64_t a, std::int64_t b) { return read_disk_days(reader, mount, a, b); },
        [&](std::uint64_t generation, DiskDays made) { held->keep_disk(generation, mount, std::move(made)); },
        [&](const WholeDays& inner) {
            std::optional<DiskFigures> sum = out;
            auto got = held->add_disk(mount, inner.first_day, inner.end_day, sum);
            if (got == DaySummaries::Answer::Answered) out = sum;
            return got;
        });
    if (!answered) return std::nullopt;
    auto after = edge(days->end_ms(), to_ms);
    if (!after) return std::nullopt;
    // An edge without rows is an empty optional and leaves the figures as they are. If nothing
    // came before, the edge's figures become the result.
    if (*after) {
        if (!out) out = **after;
        else out->add(**after);
    }
    // The outer optional is set even when out is empty: "no rows in the window" is an answer,
    // unlike the nullopt returns above.
    return std::optional<std::optional<DiskFigures>>{out};
}

std::optional<std::vector<std::pair<std::int64_t, DiskFigures>>> disk_days_from_days(HistoryDb& db,
                                                                                    const std::string& mount,
                                                                                    const WholeDays& days) {
    DaySummaries* held = db.day_summaries();
    if (!held) return std::nullopt;
    std::vector<std::pair<std::int64_t, DiskFigures>> out;
    const bool answered = from_days(
        db, *held, DaySummaries::Kind::Disk, mount, days, disk_days_of(db, mount),
        [&](HistoryDb& reader, std::int64_t a, std::int64_t b) { return read_disk_days(reader, mount, a, b); },
        [&](std::uint64_t generation, DiskDays made) { held->keep_disk(generation, mount, std::move(made)); },
        [&](const WholeDays& inner) {
            // disk_days appends, and this can run a second time after missing days are made, so
            // each attempt starts from an empty list.
            out.clear();
            return held->disk_days(mount, inner.first_day, inner.end_day, out);
        });
    if (!answered) return std::nullopt;
    // An empty list is a valid answer: the mount has no rows in these days.
    return out;
}

}  // namespace vorn
