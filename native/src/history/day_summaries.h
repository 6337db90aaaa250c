// Figures of whole UTC days of the process and disk rows, kept in the memory of the connection that reads the
// history, so that a long window's aggregates come from a few hundred days' figures and only its partial days
// from the rows. They are derived only: made from the rows the first time a window needs them, dropped for a
// day that a write of this connection or of the handle's recorder touched (write_journal.h), and dropped whole
// when any other connection changed the file (SQLite's data version) or a write did not say where. A day
// holding a value of a kind the figures cannot keep exactly is marked, and windows over it are read from the
// rows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

inline constexpr std::int64_t kSummaryDayMs = 86'400'000;

__extension__ typedef __int128 SumInt;

// A sum of doubles kept exactly on a grid of 2^-88 while every value is on it and smaller than 2^16: the same
// whatever order the values come in, so a sum of days' sums equals the sum of their rows to the last bit. A
// value off the grid makes the sum inexact; the plain sum in the order of addition is kept for that case.
class ExactSum {
public:
    void add(double v);
    void add(const ExactSum& other);
    bool exact() const { return exact_; }
    // The exact sum rounded once to a double, or the plain sum when inexact.
    double value() const;

private:
    SumInt scaled_ = 0;
    double plain_ = 0.0;
    bool exact_ = true;
};

// One process name over some rows: what the application figures are made of.
struct UsageFigures {
    std::int64_t count = 0;
    ExactSum cpu;
    double cpu_max = 0.0;
    SumInt memory = 0;  // exact: every value is an integer
    std::int64_t memory_max = 0;
    // Rows in time order; the first of equal maxima stays.
    void add(double cpu_percent, std::int64_t memory_bytes);
    // Figures of later rows.
    void add(const UsageFigures& later);
};

using UsageByName = std::map<std::string, UsageFigures, std::less<>>;

// One volume over some rows, in time order.
struct DiskFigures {
    std::uint64_t rows = 0;
    DiskPoint first;
    DiskPoint last;
    std::int64_t min_available = 0;
    void add(const DiskPoint& later);
    void add(const DiskFigures& later);
};

// A day's figures, or a mark that the day's rows are read instead.
template <class T>
struct DayFigures {
    bool refused = false;
    T value{};
};

using AppDays = std::map<std::int64_t, DayFigures<UsageByName>>;
using SnapshotDays = std::map<std::int64_t, DayFigures<std::int64_t>>;
using DiskDays = std::map<std::int64_t, DayFigures<std::optional<DiskFigures>>>;  // none: no row that day

// The UTC day holding a time (days before 1970 count down from -1).
std::int64_t summary_day_of(std::int64_t ts_ms);

class DaySummaries {
public:
    enum class Answer { Answered, Missing, Refused };

    // On the connection the figures belong to, before they are used: drops them when the file was changed by
    // another connection, or by this one without a note.
    void check(HistoryDb& owner);
    // Notes of this connection's own writes: `changes_before` is its count of changed rows before the write.
    void written_days(HistoryDb& owner, std::int64_t changes_before, std::int64_t first_day, std::int64_t last_day);
    void written_everywhere(HistoryDb& owner);

    // Days [first_day, end_day) added into `into`, in time order; Missing when a day is not held.
    Answer add_apps(std::int64_t first_day, std::int64_t end_day, UsageByName& into) const;
    Answer add_snapshots(std::int64_t first_day, std::int64_t end_day, std::int64_t& into) const;
    Answer add_disk(const std::string& mount, std::int64_t first_day, std::int64_t end_day,
                    std::optional<DiskFigures>& into) const;
    // The days that have rows, each with its day, oldest first.
    Answer disk_days(const std::string& mount, std::int64_t first_day, std::int64_t end_day,
                     std::vector<std::pair<std::int64_t, DiskFigures>>& into) const;

    // The days of [first_day, end_day) from the first not held to the last not held, as [first, end); none
    // when every day is held. Disk figures are those of `mount`.
    enum class Kind { Apps, Snapshots, Disk };
    std::optional<std::pair<std::int64_t, std::int64_t>> missing(Kind kind, const std::string& mount,
                                                                 std::int64_t first_day, std::int64_t end_day) const;
    // How many days' figures are held, of every kind.
    std::size_t days_held() const;

    // Figures made from the rows are kept only if nothing was dropped since `generation` was read.
    std::uint64_t generation() const;
    void keep_apps(std::uint64_t generation, AppDays days);
    void keep_snapshots(std::uint64_t generation, SnapshotDays days);
    void keep_disk(std::uint64_t generation, const std::string& mount, DiskDays days);

private:
    void drop_all_locked();
    void drop_days_locked(std::int64_t first_day, std::int64_t last_day);

    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    bool baseline_ = false;
    std::int64_t data_version_ = 0;
    std::int64_t changes_ = 0;
    AppDays apps_;
    SnapshotDays snapshots_;
    std::map<std::string, DiskDays, std::less<>> disks_;
};

// Made from the rows of days [first_day, end_day); a failed read is the caller's to give up on.
HistoryResult<AppDays> read_app_days(HistoryDb& db, std::int64_t first_day, std::int64_t end_day);
HistoryResult<SnapshotDays> read_snapshot_days(HistoryDb& db, std::int64_t first_day, std::int64_t end_day);
HistoryResult<DiskDays> read_disk_days(HistoryDb& db, const std::string& mount, std::int64_t first_day,
                                       std::int64_t end_day);

// The whole days of [from_ms, to_ms): [first_day, end_day), with from_ms <= first_day's start and end_day's
// start <= to_ms; none when no whole day fits or the window starts before 1970.
struct WholeDays {
    std::int64_t first_day = 0;
    std::int64_t end_day = 0;
    std::int64_t start_ms() const { return first_day * kSummaryDayMs; }
    std::int64_t end_ms() const { return end_day * kSummaryDayMs; }
};
std::optional<WholeDays> whole_days_of(std::int64_t from_ms, std::int64_t to_ms);

// A connection's figures for [from_ms, to_ms) from its whole days (made when missing) and its partial days'
// rows (`edge(a, b)`); none when the figures cannot answer exactly, so that the rows answer.
std::optional<UsageByName> app_usage_from_days(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms,
                                               const std::function<HistoryResult<UsageByName>(std::int64_t, std::int64_t)>& edge);
std::optional<std::int64_t> snapshots_from_days(HistoryDb& db, std::int64_t from_ms, std::int64_t to_ms,
                                                const std::function<HistoryResult<std::int64_t>(std::int64_t, std::int64_t)>& edge);
// Edges give their rows' figures (none without rows).
std::optional<std::optional<DiskFigures>> disk_from_days(
    HistoryDb& db, const std::string& mount, std::int64_t from_ms, std::int64_t to_ms,
    const std::function<HistoryResult<std::optional<DiskFigures>>(std::int64_t, std::int64_t)>& edge);
// The days with rows of [first_day, end_day) only (made when missing).
std::optional<std::vector<std::pair<std::int64_t, DiskFigures>>> disk_days_from_days(HistoryDb& db,
                                                                                    const std::string& mount,
                                                                                    const WholeDays& days);

}  // namespace vorn
