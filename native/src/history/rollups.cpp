/*
 * Turns stored history into JSON answers: per-day summaries, a padded replay around a time span,
 * and application usage. The day and replay paths read two kinds of rows, one on the caller's
 * connection and the other through ReadBeside, then join them once both are in. Day buckets are
 * keyed by their start and kept in an ordered map, so days come out oldest first whichever read
 * filled them. Errors travel up as unexpected values, and a failed read gives no partial answer.
 */
#include "history/rollups.h"

#include <cmath>
#include <map>

#include "history/history_reads.h"
#include "history/incidents.h"
#include "history/read_beside.h"
#include "history/series.h"
#include "history/stats.h"
#include "base/text_format.h"

namespace vorn {
namespace {

// Stored integers are signed while the answers are unsigned: a negative value becomes 0 instead of
// wrapping to a huge number.
std::uint64_t as_u64(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// Everything gathered for one UTC day. `memory` can be shorter than `cpu`, because a sample
// without a memory reading adds only its cpu value.
struct DayBucket {
    std::vector<double> cpu;
    std::vector<double> memory;
    std::map<std::string, DayDiskRow> disks;  // byte order of the mount text
};

// Starts from 0, so an empty list gives 0, as does one holding only negative values.
double max_or_zero(const std::vector<double>& values) {
    double m = 0;
    for (double v : values)
        if (v > m) m = v;  // a value that is not a number never compares greater
    return m;
}

// Drops points before the epoch, whose signed time would wrap when cast to unsigned. The order of
// the rest is kept.
std::vector<TimedValue> timed_values(const std::vector<SeriesPoint>& points) {
    std::vector<TimedValue> out;
    out.reserve(points.size());
    for (const auto& p : points)
        if (p.ts_ms >= 0) out.push_back({static_cast<std::uint64_t>(p.ts_ms), p.value});
    return out;
}

}  // namespace

// Builds one rollup per UTC day that has a sample or a volume row; days with neither are left out,
// not filled with zeros. When both reads fail, the samples' error is the one returned.
HistoryResult<std::vector<DayRollup>> daily_rollups(HistoryDb& db, std::uint64_t from, std::uint64_t to) {
    const std::int64_t since = saturate_i64(from);
    const std::int64_t until = saturate_i64(to);
    std::map<std::uint64_t, DayBucket> days;
    // The volumes' days are read beside the samples.
    struct VolumeDays {
        HistoryResult<std::vector<std::string>> mounts;
        std::vector<HistoryResult<std::vector<DiskDay>>> days;  // up to the first failed read
        // Checking the last entry is enough: the loop below stops at the first failure, so all
        // earlier entries succeeded. No mounts at all also counts as success.
        bool ok() const { return mounts && (days.empty() || days.back()); }
    };
    // The bounds are captured by value and the reads go through the `reader` passed in, so this
    // work shares neither `db` nor this function's locals with the sample query below.
    ReadBeside<VolumeDays> volumes(db, worth_reading_beside(as_u64(since), as_u64(until)), [=](HistoryDb& reader) {
        VolumeDays read{list_mounts(reader), {}};
        if (!read.mounts) return read;
        for (const auto& mount : *read.mounts) {
            // Per day: the lowest free space and the last row, read without walking the rows one by one.
            read.days.push_back(disk_days_before(reader, mount, since, until, static_cast<std::int64_t>(kDayMs)));
            if (!read.days.back()) break;
        }
        return read;
    });
    auto samples = query_samples_before(db, since, until);
    if (!samples) return std::unexpected(std::move(samples.error()));
    // Rows come in time order: look a day up only when the day changes.
    DayBucket* bucket = nullptr;
    std::uint64_t bucket_day = 0;
    auto day_of = [&](std::int64_t ts) -> DayBucket& {
        // Integer division floors to the day's start: with days of 86,400,000 ms, 90,000,000 /
        // 86,400,000 is 1, giving 86,400,000.
        const std::uint64_t start = as_u64(ts) / kDayMs * kDayMs;
        if (!bucket || start != bucket_day) {
            // Creates the day on first sight. The kept pointer stays valid while other days are
            // added, since std::map never moves its nodes.
            bucket = &days[start];
            bucket_day = start;
        }
        return *bucket;
    };
    for (const auto& p : *samples) {
        auto& day = day_of(p.ts_ms);
        day.cpu.push_back(p.cpu);
        if (p.memory) day.memory.push_back(*p.memory);
    }
    // The values now live in the buckets, so the rows' memory is given back before the volumes are
    // merged; clear() alone would keep the capacity.
    samples->clear();
    samples->shrink_to_fit();

    VolumeDays& read = volumes.get();
    if (!read.mounts) return std::unexpected(std::move(read.mounts.error()));
    // `days` may be shorter than `mounts` after a failed read, so it sets the loop's limit; index
    // m names the same volume in both.
    for (std::size_t m = 0; m < read.days.size(); ++m) {
        const std::string& mount = (*read.mounts)[m];
        auto& rows = read.days[m];
        if (!rows) return std::unexpected(std::move(rows.error()));
        bucket = nullptr;
        for (const auto& r : *rows) {
            // A day with volume rows but no samples is created here and ends up with 0 samples and
            // zero cpu and memory figures.
            auto& day = day_of(r.day_start_ms);
            DayDiskRow& row = day.disks.try_emplace(mount).first->second;
            row.mount = mount;
            row.min_available_bytes = as_u64(r.min_available_bytes);
            row.last_available_bytes = as_u64(r.last.available_bytes);
            row.total_bytes = as_u64(r.last.total_bytes);
        }
    }

    std::vector<DayRollup> out;
    out.reserve(days.size());
    for (auto& [start, bucket] : days) {
        DayRollup day;
        day.day_start_ms = start;
        // Ten samples of which three lack memory count as 10, not 7.
        day.samples = std::max(bucket.cpu.size(), bucket.memory.size());
        day.cpu_median = median(bucket.cpu).value_or(0.0);
        day.cpu_max = max_or_zero(bucket.cpu);
        // Absent memory readings were never added, so they don't pull the median down; 0 stands
        // for a day without any.
        day.memory_median_percent = median(bucket.memory).value_or(0.0);
        day.memory_max_percent = max_or_zero(bucket.memory);
        for (auto& [mount, row] : bucket.disks) day.disks.push_back(std::move(row));
        out.push_back(std::move(day));
    }
    return out;
}

nlohmann::json day_rollup_json(const DayRollup& day) {
    nlohmann::json disks = nlohmann::json::array();
    for (const auto& d : day.disks)
        disks.push_back({{"mount", d.mount},
                         {"min_available_bytes", d.min_available_bytes},
                         {"last_available_bytes", d.last_available_bytes},
                         {"total_bytes", d.total_bytes}});
    nlohmann::json j = nlohmann::json::object();
    j["day_start_ms"] = day.day_start_ms;
    j["samples"] = day.samples;
    j["cpu_median"] = day.cpu_median;
    j["cpu_max"] = day.cpu_max;
    j["memory_median_percent"] = day.memory_median_percent;
    j["memory_max_percent"] = day.memory_max_percent;
    j["disks"] = std::move(disks);
    return j;
}

// Widens the span by the padding on both sides: 10,000 to 20,000 with a pad of 5,000 gives 5,000
// to 25,000. A pad larger than the start stops at 0.
HistoryResult<ReplayWindow> replay_window(HistoryDb& db, std::uint64_t start_ms, std::uint64_t end_ms,
                                          std::uint64_t pad_ms) {
    ReplayWindow out;
    out.from_ms = saturating_sub(start_ms, pad_ms);
    out.to_ms = saturating_add(end_ms, pad_ms);
    const std::int64_t since = saturate_i64(out.from_ms);
    const std::int64_t until = sql_bound_after(out.to_ms);  // points at to_ms belong to the replay
    // The applications are read beside the samples.
    ReadBeside<HistoryResult<std::vector<AppUsageRow>>> apps_read(
        db, worth_reading_beside(out.from_ms, out.to_ms),
        [=](HistoryDb& reader) { return query_app_usage(reader, since, until); });
    auto series = query_sample_series_before(db, since, until);
    if (!series) return std::unexpected(std::move(series.error()));
    out.cpu = std::move(series->cpu);
    out.memory = std::move(series->memory);
    auto& apps = apps_read.get();
    if (!apps) return std::unexpected(std::move(apps.error()));
    out.apps = std::move(*apps);
    return out;
}

HistoryResult<nlohmann::json> rollups_answer(HistoryDb& db, std::uint64_t from, std::uint64_t to) {
    auto days = daily_rollups(db, from, to);
    if (!days) return std::unexpected(std::move(days.error()));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& d : *days) list.push_back(day_rollup_json(d));
    // Days are cut from epoch milliseconds with no local offset, and the answer says so for
    // whoever labels them.
    return nlohmann::json{{"days", std::move(list)}, {"day_boundary", "UTC"}};
}

HistoryResult<nlohmann::json> replay_answer(HistoryDb& db, std::uint64_t start_ms, std::uint64_t end_ms,
                                            std::uint64_t pad_ms, std::uint64_t max_buckets) {
    auto window = replay_window(db, start_ms, end_ms, pad_ms);
    if (!window) return std::unexpected(std::move(window.error()));
    const std::uint64_t buckets = clamp_max_buckets(max_buckets);
    // One past the end, so a point exactly at `to_ms` still falls into a bucket, matching the
    // inclusive end of the read.
    const std::uint64_t bucket_to = saturating_add(window->to_ms, 1);
    auto curve = [&](const std::vector<SeriesPoint>& points) {
        auto values = timed_values(points);
        return series_json(bucket_series(values, window->from_ms, bucket_to, buckets, kSeriesGapFactor));
    };
    nlohmann::json apps = nlohmann::json::array();
    for (const auto& a : window->apps) apps.push_back(app_usage_row_json(a));
    nlohmann::json j = nlohmann::json::object();
    j["from_ms"] = window->from_ms;
    j["to_ms"] = window->to_ms;
    j["cpu"] = curve(window->cpu);
    j["memory"] = curve(window->memory);
    j["apps"] = std::move(apps);
    return j;
}

// Passes `to` on as the bound itself, without the step past the end that a replay takes. The
// snapshot count goes along so that an empty list can be told apart from a range in which no
// processes were sampled.
HistoryResult<nlohmann::json> app_usage_answer(HistoryDb& db, std::uint64_t from, std::uint64_t to) {
    auto apps = query_app_usage(db, saturate_i64(from), saturate_i64(to));
    if (!apps) return std::unexpected(std::move(apps.error()));
    auto snapshots = count_process_snapshots(db, saturate_i64(from), saturate_i64(to));
    if (!snapshots) return std::unexpected(std::move(snapshots.error()));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : *apps) list.push_back(app_usage_row_json(a));
    nlohmann::json j = nlohmann::json::object();
    j["apps"] = std::move(list);
    j["process_snapshots"] = as_u64(*snapshots);
    j["limitation"] =
        "Only applications that were among the top consumers when sampled are recorded; absence does not mean zero "
        "use. Per-application battery and network cost are not measured.";
    return j;
}

}  // namespace vorn
