/*
 * Finds stretches of high processor or memory use and words them as findings and JSON. The two
 * series are each walked with a single open run, which becomes an incident when it ends and is
 * long enough. The kept incidents then get their applications, over several connections when there
 * are many, and are sorted last. A finding quotes the thresholds of the config it is given, so it
 * needs the config the incidents were detected with.
 */
#include "history/incidents.h"

#include <algorithm>

#include "history/history_reads.h"
#include "history/read_beside.h"
#include "history/history_text.h"
#include "base/text_format.h"

namespace vorn {
namespace {

// So many incidents that their applications are worth reading on several connections.
constexpr std::size_t kIncidentsBeside = 24;

// The stretch being gathered for one metric. A `count` of 0 means that no run is open, and the
// other members then carry no meaning.
struct Run {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    double peak = 0;
    double sum = 0;
    std::uint64_t count = 0;
};

// A run long enough to be an incident is kept, its applications and snapshots still to be read.
void close_run(const std::string& metric, Run& run, const IncidentConfig& config, std::vector<Incident>& out) {
    const Run done = run;
    // Emptied before the test, so the caller goes on with no open run whether or not this one is
    // kept.
    run = Run{};
    // The duration runs from first to last sample: samples at 0, 60000 and 120000 ms last 120000
    // ms, not three intervals. Both minimums must be met.
    if (done.count == 0 || done.count < config.min_samples || done.last - done.first < config.min_duration_ms)
        return;
    Incident incident;
    incident.metric = metric;
    incident.start_ms = done.first;
    incident.end_ms = done.last;
    incident.peak = done.peak;
    incident.mean = done.sum / static_cast<double>(done.count);
    incident.samples = done.count;
    out.push_back(std::move(incident));
}

// Overwrites the incident's applications and snapshot count instead of adding to them, so reading
// an incident again after a failed read on another connection gives no doubles.
HistoryResult<void> read_apps(HistoryDb& db, Incident& incident, const IncidentConfig& config) {
    const std::int64_t from = saturate_i64(incident.start_ms);
    // One past the last sample, so that a window with an open end still covers a snapshot taken at
    // `end_ms`. The saturating sum keeps the highest time from wrapping to 0.
    const std::int64_t to = saturate_i64(saturating_add(incident.end_ms, 1));
    auto apps = query_app_usage(db, from, to);
    if (!apps) return std::unexpected(std::move(apps.error()));
    incident.apps = std::move(*apps);
    // For the processor the query's order stands. For memory the rows are put in order of mean
    // memory first, so that the cut below keeps the largest users of memory; equal rows keep the
    // query's order.
    if (incident.metric == "memory") {
        std::stable_sort(incident.apps.begin(), incident.apps.end(), [](const AppUsageRow& a, const AppUsageRow& b) {
            return a.mean_memory_bytes > b.mean_memory_bytes;
        });
    }
    if (incident.apps.size() > config.apps_kept) incident.apps.resize(config.apps_kept);
    auto snaps = count_process_snapshots(db, from, to);
    if (!snaps) return std::unexpected(std::move(snaps.error()));
    // The count is signed; a value below zero becomes 0 instead of wrapping to a huge number.
    incident.process_snapshots = *snaps > 0 ? static_cast<std::uint64_t>(*snaps) : 0;
    return {};
}

// Many incidents' applications are read in consecutive groups, each group on a connection of its own; the
// first failure in incident order is the one reported, as reading them one by one would have stopped there.
HistoryResult<void> read_all_apps(HistoryDb& db, std::vector<Incident>& incidents, const IncidentConfig& config) {
    const std::size_t n = incidents.size();
    const std::size_t parts = n >= kIncidentsBeside ? std::min(read_parts_wanted(), n) : 1;
    auto done = read_parts<HistoryResult<void>>(db, parts, parts > 1, [&](HistoryDb& reader, std::size_t p) {
        // Group bounds by integer division leave no gap and no overlap: 25 incidents in 4 parts
        // give the bounds 0, 6, 12, 18 and 25. Each thread therefore writes only to its own
        // elements, and the vector must not change size meanwhile.
        for (std::size_t i = n * p / parts; i < n * (p + 1) / parts; ++i)
            if (auto r = read_apps(reader, incidents[i], config); !r) return r;
        return HistoryResult<void>{};
    });
    for (auto& part : done)
        if (!part) return part;
    return {};
}

}  // namespace

HistoryResult<std::vector<Incident>> detect_incidents(HistoryDb& db, std::uint64_t from, std::uint64_t to,
                                                      const IncidentConfig& config) {
    auto series = query_sample_series_before(db, saturate_i64(from), saturate_i64(to));
    if (!series) return std::unexpected(std::move(series.error()));
    return detect_incidents_over(db, series->cpu, series->memory, to, config);
}

// Both series must be in ascending time order: the scan stops at the first point at or after `to`,
// and the pause between samples is an unsigned difference that would wrap if time went back.
HistoryResult<std::vector<Incident>> detect_incidents_over(HistoryDb& db, const std::vector<SeriesPoint>& cpu,
                                                           const std::vector<SeriesPoint>& memory, std::uint64_t to,
                                                           const IncidentConfig& config) {
    std::vector<Incident> out;
    struct Source {
        const char* metric;
        const std::vector<SeriesPoint>& points;
        double threshold;
    } sources[] = {{"cpu", cpu, config.cpu_threshold}, {"memory", memory, config.memory_threshold}};
    for (const auto& source : sources) {
        const std::string metric = source.metric;
        Run run;
        for (const auto& p : source.points) {
            // Cast to unsigned, a negative time would become huge and end the scan at the break
            // below, leaving the later points unread.
            if (p.ts_ms < 0) continue;
            const auto t = static_cast<std::uint64_t>(p.ts_ms);
            if (t >= to) break;
            // The pause is tested before the sample is looked at. With a `max_gap_ms` of 90000,
            // high samples at 0, 60000 and 200000 make two runs, as the third comes 140000 ms
            // after the second.
            if (run.count > 0 && t - run.last > config.max_gap_ms) close_run(metric, run, config, out);
            if (p.value >= source.threshold) {
                if (run.count == 0) {
                    run.first = t;
                    run.peak = p.value;
                }
                run.last = t;
                run.peak = std::max(run.peak, p.value);
                run.sum += p.value;
                ++run.count;
            } else if (run.count > 0) {
                close_run(metric, run, config, out);
            }
        }
        // A run still open at the last point is closed here; without this, a stretch lasting up to
        // the window's end would be lost.
        close_run(metric, run, config, out);
    }
    // Read before sorting, so the incident order in which a failure is reported is all processor
    // incidents, then all memory ones.
    if (auto r = read_all_apps(db, out, config); !r) return std::unexpected(std::move(r.error()));
    std::stable_sort(out.begin(), out.end(), [](const Incident& a, const Incident& b) {
        if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
        return a.metric < b.metric;
    });
    return out;
}

Finding incident_finding(const Incident& incident, const IncidentConfig& config) {
    const bool cpu = incident.metric == "cpu";
    const double threshold = cpu ? config.cpu_threshold : config.memory_threshold;
    // From first to last sample, with the fraction kept; the texts round it only for display.
    const double minutes = static_cast<double>(incident.end_ms - incident.start_ms) / 60000.0;
    const std::string label = cpu ? "CPU" : "memory";
    // The sentences name the measure as the charts do; the id keeps the metric's own word.
    const std::string measure = cpu ? "CPU use" : "Memory use";

    Finding f;
    f.id = "incident." + incident.metric + "." + std::to_string(incident.start_ms);
    f.title = "Sustained high " + label + " use";
    f.summary = measure + " was at or above " + places(threshold, 0) + "% for about " + places(minutes, 0) +
                " minutes (peak " + places(incident.peak, 0) + "%).";
    f.evidence.push_back({"Rule", measure + " stayed at or above " + places(threshold, 0) + "% for >= " +
                                      std::to_string(config.min_samples) + " consecutive samples and >= " +
                                      std::to_string(config.min_duration_ms / 60000) + " minutes"});
    f.evidence.push_back({"Duration", places(minutes, 0) + " minutes, " + std::to_string(incident.samples) + " samples"});
    f.evidence.push_back({"Peak / mean", places(incident.peak, 0) + "% / " + places(incident.mean, 0) + "%"});
    if (incident.apps.empty()) {
        f.evidence.push_back(
            {"Applications", "none recorded during this period (process recording may have been off or sampled too rarely)"});
    } else {
        for (const auto& app : incident.apps) {
            f.evidence.push_back({"Recorded top consumer: " + app.name,
                                  places(app.mean_cpu_percent, 0) + "% of one core, " +
                                      human_bytes(app.mean_memory_bytes) + " memory (mean over " +
                                      std::to_string(app.snapshots) + " of " +
                                      std::to_string(incident.process_snapshots) + " process snapshots)"});
        }
    }
    f.evidence.push_back({"Limitation",
                          "Applications listed were the top consumers when sampled; being busy at the same time is an "
                          "association, not proof they caused the incident. Gaps between samples are not visible."});
    f.next_steps.push_back("Replay the period to see the curve and the applications recorded during it.");
    // Either condition is enough: a mean of 97% for six minutes warns, and so does a mean of 91%
    // over 30 minutes. The unrounded length decides, so 29.9 minutes reads as "30" in the summary
    // yet does not meet the second condition.
    f.severity = (incident.mean >= 97.0 || minutes >= 30.0) ? Severity::warning : Severity::info;
    f.read_only = true;
    return f;
}

nlohmann::json app_usage_row_json(const AppUsageRow& row) {
    nlohmann::json j = nlohmann::json::object();
    j["name"] = row.name;
    j["snapshots_seen"] = row.snapshots > 0 ? static_cast<std::uint64_t>(row.snapshots) : 0;
    j["mean_cpu_percent"] = row.mean_cpu_percent;
    j["peak_cpu_percent"] = row.peak_cpu_percent;
    j["mean_memory_bytes"] = row.mean_memory_bytes;
    j["peak_memory_bytes"] = row.peak_memory_bytes;
    return j;
}

nlohmann::json incident_json(const Incident& incident) {
    nlohmann::json apps = nlohmann::json::array();
    for (const auto& a : incident.apps) apps.push_back(app_usage_row_json(a));
    nlohmann::json j = nlohmann::json::object();
    j["metric"] = incident.metric;
    j["start_ms"] = incident.start_ms;
    j["end_ms"] = incident.end_ms;
    j["peak"] = incident.peak;
    j["mean"] = incident.mean;
    j["samples"] = incident.samples;
    j["process_snapshots"] = incident.process_snapshots;
    j["apps"] = std::move(apps);
    return j;
}

}  // namespace vorn
