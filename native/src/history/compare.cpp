/*
 * Compares two time windows of recorded history and turns the differences into findings. The first
 * step gathers processor and memory samples, the last free-space reading of each mount and the
 * usage per application, and pairs them up by window. The second step touches no database: it
 * holds that comparison against the configured thresholds and words the findings. A failed read
 * ends the comparison with its error, while too little data merely leaves a row out.
 */
#include "history/compare.h"

#include <algorithm>
#include <map>

#include "history/history_reads.h"
#include "history/read_beside.h"
#include "history/history_text.h"
#include "history/stats.h"
#include "base/text_format.h"

namespace vorn {
namespace {

// Negative stored values count as zero; a plain cast would turn -1 into the largest unsigned
// number.
std::uint64_t as_u64(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// Each window's own rows only: two far-apart windows never read what lies between them.
HistoryResult<WindowValues> window_values(HistoryDb& db, std::uint64_t from, std::uint64_t to) {
    WindowValues out;
    // An empty or reversed window gives empty lists, not an error.
    if (from >= to) return out;
    auto gathered = gather_sample_series(db, from, to);
    if (!gathered) return std::unexpected(std::move(gathered.error()));
    // Success without gathered rows is not a failure: the samples are then read row by row below.
    if (*gathered) {
        GatheredRows& g = **gathered;
        out.cpu = std::move(g.values[0]);
        // Processor values are taken whole, memory values only where the bit of value 2 is set in
        // present: a row with 1 adds no memory value, a row with 3 does. The memory list can
        // therefore be shorter than the processor list, and equal indexes need not mean the same
        // sample.
        for (std::size_t i = 0; i < g.present.size(); ++i)
            if (g.present[i] & 2) out.memory.push_back(g.values[1][i]);
        return out;
    }
    auto samples = query_samples_before(db, saturate_i64(from), saturate_i64(to));
    if (!samples) return std::unexpected(std::move(samples.error()));
    out.cpu.reserve(samples->size());
    out.memory.reserve(samples->size());
    for (const SampleValues& r : *samples) {
        out.cpu.push_back(r.cpu);
        // A missing memory value is left out; counting it as zero would pull the median down.
        if (r.memory) out.memory.push_back(*r.memory);
    }
    return out;
}

}  // namespace

// A caller that already holds the later window's samples or application rows can pass them in; a
// null pointer makes that part be read here. What is passed must outlive the call and belong to
// the same later window, as the bounds are not compared. Disk readings are queried for both
// windows in either case.
HistoryResult<WindowComparison> compare_window_shifts(HistoryDb& db, std::uint64_t before_from,
                                                      std::uint64_t before_to, std::uint64_t after_from,
                                                      std::uint64_t after_to, const CompareConfig& config,
                                                      const WindowValues* after_values,
                                                      const std::vector<AppUsageRow>* after_apps) {
    WindowComparison out;
    out.before_from = before_from;
    out.before_to = before_to;
    out.after_from = after_from;
    out.after_to = after_to;

    // The applications of both windows are read beside the samples.
    using AppRows = HistoryResult<std::vector<AppUsageRow>>;
    struct WindowApps {
        AppRows before;
        std::optional<AppRows> after;
        // A later window that was not read counts as fine, because the caller may have supplied
        // its rows.
        bool ok() const { return before && (!after || *after); }
    };
    // One long window is enough, since a single task reads both.
    const bool long_windows = worth_reading_beside(before_from, before_to) || worth_reading_beside(after_from, after_to);
    ReadBeside<WindowApps> apps(db, long_windows, [=](HistoryDb& reader) {
        WindowApps read{query_app_usage(reader, saturate_i64(before_from), saturate_i64(before_to)), std::nullopt};
        // The later query is skipped when its rows were passed in, and also when the earlier query
        // failed, as the comparison then ends with that error anyway.
        if (read.before && !after_apps)
            read.after = query_app_usage(reader, saturate_i64(after_from), saturate_i64(after_to));
        return read;
    });

    auto before_read = window_values(db, before_from, before_to);
    if (!before_read) return std::unexpected(std::move(before_read.error()));
    // Declared outside the branch because after_values, and the references in sources, point into
    // it until the medians are done.
    WindowValues after_read;
    if (!after_values) {
        auto read = window_values(db, after_from, after_to);
        if (!read) return std::unexpected(std::move(read.error()));
        after_read = std::move(*read);
        after_values = &after_read;
    }
    struct Source {
        const char* metric;
        const std::vector<double>& earlier;
        const std::vector<double>& later;
    } sources[] = {{"cpu", before_read->cpu, after_values->cpu}, {"memory", before_read->memory, after_values->memory}};
    for (const auto& source : sources) {
        const std::vector<double>& earlier = source.earlier;
        const std::vector<double>& later = source.later;
        // Both windows need enough samples: with a minimum of 20, windows of 300 and 12 samples
        // give no row. The minimum has to be at least 1, since the medians below are dereferenced
        // directly.
        if (earlier.size() < config.min_samples_per_window || later.size() < config.min_samples_per_window) continue;
        const double before = *median(earlier);
        const double after = *median(later);
        // The spread comes from the earlier window alone, around its own median, so a noisy later
        // window does not soften the score.
        const double spread = median_abs_deviation(earlier, before).value_or(0.0);
        const double delta = after - before;
        out.shifts.push_back({source.metric, before, after, delta, robust_z(delta, spread, config.mad_floor),
                              earlier.size(), later.size()});
    }

    auto mounts = list_mounts(db);
    if (!mounts) return std::unexpected(std::move(mounts.error()));
    for (const auto& mount : *mounts) {
        // The last row of each window, read from the window's end.
        auto earlier = last_disk_point_before(db, mount, saturate_i64(before_from), saturate_i64(before_to));
        if (!earlier) return std::unexpected(std::move(earlier.error()));
        auto later = last_disk_point_before(db, mount, saturate_i64(after_from), saturate_i64(after_to));
        if (!later) return std::unexpected(std::move(later.error()));
        // A volume with readings in one window only is left out, so it never looks like a drop to
        // or from zero. The capacity kept is the later one.
        if (*earlier && *later)
            out.disks.push_back({mount, as_u64((*earlier)->available_bytes), as_u64((*later)->available_bytes),
                                 as_u64((*later)->total_bytes)});
    }

    WindowApps& read = apps.get();
    // The earlier result must be checked first: when it failed, after is empty as well, and the
    // merge below would fall back to after_apps, which may be null.
    if (!read.before) return std::unexpected(std::move(read.before.error()));
    if (read.after && !*read.after) return std::unexpected(std::move(read.after->error()));
    std::map<std::string, AppChange> merged;  // std::string orders byte by byte
    for (auto& row : *read.before) {
        auto& entry = merged[row.name];
        // The name is copied before the row is moved away on the next line.
        entry.name = row.name;
        entry.before = std::move(row);
    }
    for (const AppUsageRow& row : read.after ? **read.after : *after_apps) {
        auto& entry = merged[row.name];
        entry.name = row.name;
        // Copied, not moved, because these rows may belong to the caller.
        entry.after = row;
    }
    for (auto& [name, change] : merged) out.apps.push_back(std::move(change));
    return out;
}

// Looks for rises in use and drops in free space, in one pass each for metrics, disks and
// applications. The sort at the end sets the final order, not the order of the passes.
std::vector<Finding> shift_findings(const WindowComparison& comparison, const CompareConfig& config) {
    std::vector<Finding> out;
    for (const auto& row : comparison.shifts) {
        // Any metric other than "cpu" gets the memory threshold and wording, so a further metric
        // needs its own case here.
        const bool cpu = row.metric == "cpu";
        const double min_change = cpu ? config.cpu_min_change : config.memory_min_change;
        // Both conditions must hold. The score alone would flag a tiny rise over a very steady
        // history, and the change alone a rise within the usual swings: with a minimum of 10
        // points, a rise of 4 is skipped at any score. The negated form also skips a NaN, for
        // which each comparison is false.
        if (!(row.robust_z >= config.z_threshold && row.delta >= min_change)) continue;
        Finding f;
        f.id = "changed." + row.metric;
        f.severity = Severity::warning;
        f.title = std::string(cpu ? "CPU" : "Memory") + " use is higher than in the earlier period";
        // Each figure is rounded on its own, so medians of 20.4 and 35.6 can read as 20 and 36
        // with a difference of 15.
        f.summary = std::string(cpu ? "Median CPU use" : "Median memory use") + " rose from " + places(row.before_median, 0) + "% to " +
                    places(row.after_median, 0) + "% (" + signed_places(row.delta, 0) +
                    " points) between the two periods.";
        f.evidence = {
            {"Rule", "window comparison: robust z-score of the later median against the earlier distribution"},
            {"Earlier median", places(row.before_median, 1) + "% (" + std::to_string(row.before_samples) + " samples)"},
            {"Later median", places(row.after_median, 1) + "% (" + std::to_string(row.after_samples) + " samples)"},
            {"Robust z-score",
             places(row.robust_z, 1) + " (flagged at >= " + plain_number(config.z_threshold) + ")"},
            {"Minimum change required", places(min_change, 0) + " points"},
            {"Limitation", "A difference between two periods is an association with the period, not proof of what "
                           "changed or why."},
        };
        f.next_steps = {"Compare the applications listed below for the same periods."};
        out.push_back(std::move(f));
    }
    for (const auto& disk : comparison.disks) {
        // The figures are unsigned, so a volume that gained space must count as a drop of 0
        // instead of wrapping.
        const std::uint64_t drop =
            disk.before_available > disk.after_available ? disk.before_available - disk.after_available : 0;
        // Stands in for an unknown capacity of 0, which would divide by zero.
        const std::uint64_t total = disk.after_total == 0 ? 1 : disk.after_total;
        // Relative to the whole capacity, not to the earlier free space: going from 500 GB to 450
        // GB free on a 1000 GB volume is 5 percent.
        const double percent = static_cast<double>(drop) * 100.0 / static_cast<double>(total);
        if (!(percent >= config.disk_drop_percent)) continue;
        Finding f;
        f.id = "changed.disk." + disk.mount;
        f.severity = Severity::info;
        f.title = "Free space shrank between the two periods";
        f.summary = disk.mount + " lost " + human_bytes(drop) + " of free space (" + places(percent, 1) +
                    "% of its capacity).";
        f.evidence = {
            {"Free space, earlier", human_bytes(disk.before_available)},
            {"Free space, later", human_bytes(disk.after_available)},
            {"Rule", "free space at the last sample of the later period compared with the last sample of the "
                     "earlier period"},
            {"Minimum drop required", plain_number(config.disk_drop_percent) + "% of capacity"},
            {"Limitation", "Shows how much free space changed, not which files or programs used it."},
        };
        f.next_steps = {"Run the Storage map on this volume twice and compare to see which folders grew."};
        out.push_back(std::move(f));
    }
    for (const auto& app : comparison.apps) {
        // The snapshot minimum applies to the later window only; the earlier row may rest on
        // fewer.
        if (!app.after || as_u64(app.after->snapshots) < config.app_min_snapshots) continue;
        // An application without an earlier row starts from zero, so its whole later use counts as
        // the rise: with a limit of 20 points, a newcomer at 25 percent CPU is reported. The text
        // still says "not a top consumer", because its real earlier use is not known.
        const double before_cpu = app.before ? app.before->mean_cpu_percent : 0.0;
        const std::uint64_t before_mem = app.before ? app.before->mean_memory_bytes : 0;
        const auto& later = *app.after;
        const std::uint64_t mem_rise =
            later.mean_memory_bytes > before_mem ? later.mean_memory_bytes - before_mem : 0;
        // Either rise is enough: memory up by 600 MB passes a 500 MB limit even when CPU use fell.
        if (!(later.mean_cpu_percent - before_cpu >= config.app_cpu_rise || mem_rise >= config.app_memory_rise_bytes))
            continue;
        const std::string earlier_text =
            app.before ? places(app.before->mean_cpu_percent, 0) + "% CPU, " +
                             human_bytes(app.before->mean_memory_bytes) + " memory over " +
                             std::to_string(app.before->snapshots) + " snapshots"
                       : std::string("not a top consumer");
        Finding f;
        f.id = "changed.app." + app.name;
        f.severity = Severity::info;
        f.title = app.name + " uses more resources than before";
        f.summary = app.name + " averaged " + places(later.mean_cpu_percent, 0) + "% CPU and " +
                    human_bytes(later.mean_memory_bytes) + " memory in the later period; earlier it was " +
                    earlier_text + ".";
        f.evidence = {
            {"Later period", places(later.mean_cpu_percent, 1) + "% of one core, " +
                                 human_bytes(later.mean_memory_bytes) + " memory, seen in " +
                                 std::to_string(later.snapshots) + " snapshots"},
            {"Earlier period", earlier_text},
            {"Rule", "application mean CPU rose >= " + places(config.app_cpu_rise, 0) +
                         " points or mean memory rose >= " + human_bytes(config.app_memory_rise_bytes) +
                         " between periods, seen in >= " + std::to_string(config.app_min_snapshots) + " snapshots"},
            {"Limitation", "Only top consumers are recorded, so \"not a top consumer\" is not \"zero\"; being busier "
                           "in the later period is an association, not proof of cause."},
        };
        f.next_steps = {"This is an association with the period, not proof of cause."};
        out.push_back(std::move(f));
    }
    sort_findings(out);
    return out;
}

// Goes by the ids built in shift_findings, so the two must change together. Applications match by
// prefix because their name follows it; a "changed.disk." finding answers false.
bool is_behaviour_change(const Finding& finding) {
    return finding.id == "changed.cpu" || finding.id == "changed.memory" || finding.id.starts_with("changed.app.");
}

// Values go out unrounded, unlike in the finding texts.
nlohmann::json metric_shift_json(const MetricShiftRow& row) {
    nlohmann::json j = nlohmann::json::object();
    j["metric"] = row.metric;
    j["before_median"] = row.before_median;
    j["after_median"] = row.after_median;
    j["delta"] = row.delta;
    j["robust_z"] = row.robust_z;
    j["before_samples"] = row.before_samples;
    j["after_samples"] = row.after_samples;
    return j;
}

}  // namespace vorn
