/*
 * Looks for moments when the level of CPU use, memory use or free disk space shifted within a
 * window, and gathers what was recorded close to each moment as possible explanations.
 * investigate_causality reads the series, incidents and volume up front and passes pointers to
 * them to investigate_causality_with, which reads for itself whatever it was not given. That
 * function finds and ranks the change points and matches the strongest against storage steps,
 * incidents, changes in other metrics and process snapshots. Each match becomes a contributor
 * record with a score set by fixed rules. The records are then merged and sorted for the JSON
 * list, while the narrative picks its best match straight from the unmerged ones.
 */
#include "analyses/causality.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "analyses/analysis_queries.h"
#include "analyses/app_names.h"
#include "analyses/change_points.h"
#include "analyses/forecast.h"
#include "history/read_beside.h"
#include "history/history_queries.h"
#include "history/incidents.h"
#include "history/stats.h"
#include "base/text_format.h"
#include "base/work_beside.h"

namespace vorn {
namespace {

// Applies on each side of a change point, and a distance of exactly 30 minutes still matches. The
// evidence texts say "30 minutes" in words, so they have to change together with this value.
constexpr std::uint64_t kMatchWindowMs = 1'800'000;
// Half-widths of 30 minutes, 2 hours and 6 hours around a change point. They must stay in
// ascending order, because process_contributors takes the first one that holds enough snapshots
// and the narrowest gives the closest match in time.
constexpr std::uint64_t kProcessWindowsMs[] = {1'800'000, 7'200'000, 21'600'000};
// Caps how many change points are matched against evidence, which bounds the snapshot queries made
// for each. Change points beyond it still appear in the JSON.
constexpr std::size_t kInvestigated = 8;
constexpr std::size_t kNarrated = 3;
// Lowest score the narrative will quote. The fixed scores for storage (0.4), metric (0.35) and
// incident (0.6, or 0.3 for disk) all reach it, but a process matched to a disk change is capped
// at 0.25 and so appears only in the contributor list.
constexpr double kNarrativeFloor = 0.3;
constexpr std::uint64_t kFewestSamples = 30;
// A series long enough that its change points are worth a thread of their own.
constexpr std::size_t kSplitsBeside = 50'000;
constexpr std::size_t kContributorsReturned = 10;
// In percentage points of one core, for the average recorded use of an application.
constexpr double kCpuRise = 10.0;
// In bytes: 100 x 1024 x 1024, or 100 MiB. It also serves for disk changes, where processes are
// compared by memory.
constexpr double kMemoryRise = 104'857'600.0;

constexpr const char* kMethod =
    "change points: binary segmentation with CUSUM (cpu, memory) and free-space jumps (disk); evidence: "
    "time-window correlation with rule-based scores; no model, no AI";

std::string one(double x) { return fixed_text(x, 1); }
std::string none(double x) { return fixed_text(x, 0); }

// Subtracts the smaller from the larger, since an unsigned difference taken the wrong way round
// would wrap to a huge value and no match window would hold.
std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }
// Turns a signed database value into an unsigned one. A negative value becomes 0, where a plain
// cast would make it enormous.
std::uint64_t count_of(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// One detected jump in free space, kept apart from the change point list so that CPU and memory
// changes can cite it. The size is signed: negative means space was used up.
struct StorageStep {
    std::uint64_t at_ms = 0;
    double step_bytes = 0;
};

// How a metric reads in a sentence, as a name at its start, and a level of it.
const char* metric_words(std::string_view metric) {
    // Any metric other than cpu and memory reads as free space, so a new metric would need its own
    // case here, in metric_title and in level_text.
    return metric == "cpu" ? "CPU use" : metric == "memory" ? "memory use" : "free space";
}
const char* metric_title(std::string_view metric) {
    return metric == "cpu" ? "CPU use" : metric == "memory" ? "Memory use" : "Free space";
}
std::string level_text(std::string_view metric, double x) {
    return metric == "disk" ? human_bytes(real_to_u64(x)) : none(x) + "%";
}

// Formats per-application figures, which are measured against one core or in bytes. level_text
// formats whole-system levels, which are percentages except for disk.
std::string value_text(bool cpu, double x) {
    if (cpu) return one(x) + "% of one core";
    return human_bytes(real_to_u64(x));
}

// Used only for CPU and memory changes. The name holds the full mount and the size of the step but
// not its time, and it is part of the key for merging, so the same step found near two change
// points ends up as one entry. The score of 0.4 reads as low confidence.
ContributorRecord storage_contributor(const StorageStep& s, const std::string& mount, const ChangePointRecord& c,
                                      std::uint64_t now_ms) {
    const std::string change = signed_human_bytes(s.step_bytes);
    ContributorRecord r;
    r.name = "Free space on " + mount + " changed by " + change;
    r.statement = "free space on " + truncate_text_80(mount) + " changed by " + change + " around the same time";
    r.evidence = {evidence_from_text("When", local_minute_text(s.at_ms, now_ms)),
                  evidence_from_str("Rule", "a step in free space larger than 6 robust sigmas of the usual step and 1% "
                                            "of the volume, within 30 minutes of the change"),
                  evidence_from_str("Limitation", "free space cannot say which program wrote or removed the data")};
    r.uncertainty = "free space is sampled at the recorder interval, so the exact moment is approximate";
    r.kind = "storage";
    r.metric = c.metric;
    r.score = 0.4;
    r.change_point_at_ms = c.at_ms;
    return r;
}

// Describes one incident as evidence for the change point c. The record carries the metric and
// time of c, not those of the incident, because the narrative finds its matches by those two
// fields.
ContributorRecord incident_contributor(const Incident& i, const ChangePointRecord& c, bool disk, std::uint64_t now_ms) {
    std::string apps;
    for (const AppUsageRow& app : i.apps) {
        if (!apps.empty()) apps += ", ";
        apps += truncate_text_80(app.name);
    }
    if (apps.empty()) apps = "none recorded";
    ContributorRecord r;
    const std::string word = i.metric == "cpu" ? "CPU" : i.metric;
    const std::string title = i.metric == "cpu" ? "CPU" : i.metric == "memory" ? "Memory" : i.metric;
    r.name = title + " incident " + local_minute_text(i.start_ms, now_ms) + " to " + local_minute_text(i.end_ms, now_ms);
    r.statement = "a recorded " + word + " incident (peak " + none(i.peak) + "%) began at " +
                  local_minute_text(i.start_ms, now_ms);
    r.evidence = {evidence_from_text("Peak / mean", one(i.peak) + "% / " + one(i.mean) + "%"),
                  evidence_from_text("Samples", std::to_string(i.samples)),
                  evidence_from_text("Top apps recorded during it", std::move(apps)),
                  evidence_from_str("Rule", "an incident record (sustained >= 90%) overlapping the change point +/- 30 "
                                            "minutes"),
                  evidence_from_str("Limitation",
                                    "the incident and the change overlap in time; that does not show one led to the other")};
    r.uncertainty = std::to_string(i.process_snapshots) + " process snapshots during the incident";
    r.kind = "incident";
    r.metric = c.metric;
    // An incident in the same metric counts as medium confidence. For a disk change the incident
    // concerns another metric, so it gets 0.3, which is low but still just enough to be quoted in
    // the narrative.
    r.score = disk ? 0.3 : 0.6;
    r.change_point_at_ms = c.at_ms;
    return r;
}

// Here other supplies the text and c is the change being explained. The name depends only on the
// metric of other, so all "Memory use also changed" records merge into one entry in the final
// list; their scores are equal, so the first one added stays.
ContributorRecord metric_contributor(const ChangePointRecord& other, const ChangePointRecord& c, std::uint64_t now_ms) {
    ContributorRecord r;
    r.name = std::string(metric_title(other.metric)) + " also changed";
    r.statement = std::string(metric_words(other.metric)) + " also changed within 30 minutes (from " +
                  level_text(other.metric, other.before) + " to " + level_text(other.metric, other.after) + ")";
    r.evidence = {evidence_from_text("When", local_minute_text(other.at_ms, now_ms)),
                  evidence_from_text("Before / after", one(other.before) + " / " + one(other.after)),
                  evidence_from_str("Rule", "a change point in another metric within 30 minutes"),
                  evidence_from_str("Limitation", "metrics often move together without one driving the other")};
    r.uncertainty = "co-movement of two measurements only";
    r.kind = "metric";
    r.metric = c.metric;
    r.score = 0.35;
    r.change_point_at_ms = c.at_ms;
    return r;
}

// Compares each application's average use before and after the change point and appends those that
// rose enough. All the reads come before the first append, so a failed read leaves out as it was.
std::expected<void, std::string> process_contributors(HistoryDb& db, std::uint64_t from, std::uint64_t end,
                                                      const ChangePointRecord& c,
                                                      std::vector<ContributorRecord>& out) {
    const std::uint64_t t = c.at_ms;
    std::uint64_t before_from = 0, after_end = 0, m = 0, l = 0;
    bool chosen = false;
    // Widens the span until both sides hold at least two snapshots, clipped to the investigated
    // window. With a change 10 minutes after the start, the earlier side stays 10 minutes long
    // however wide w gets. If no width is enough, the values of the widest one remain and are used
    // below.
    for (std::uint64_t w : kProcessWindowsMs) {
        before_from = std::max(from, saturating_sub(t, w));
        after_end = std::min(saturating_add(t, w), end);
        auto mb = count_process_snapshots(db, saturate_i64(before_from), saturate_i64(t));
        if (!mb) return std::unexpected(format_history_error(mb.error()));
        auto la = count_process_snapshots(db, saturate_i64(t), saturate_i64(after_end));
        if (!la) return std::unexpected(format_history_error(la.error()));
        m = count_of(*mb);
        l = count_of(*la);
        if (m >= 2 && l >= 2) {
            chosen = true;
            break;
        }
    }
    // l is a divisor further down, so having no later snapshots must end the work here. Having no
    // earlier ones is allowed: every application then starts from an average of 0.
    if (!chosen && l == 0) return {};
    const bool cpu = std::string_view(c.metric) == "cpu";
    const bool disk = std::string_view(c.metric) == "disk";
    // For a disk change there is no per-process disk figure to compare, so growth in memory is
    // measured instead.
    const double threshold = cpu ? kCpuRise : kMemoryRise;
    const char* word = cpu ? "CPU" : "memory";

    auto before_rows = query_app_usage(db, saturate_i64(before_from), saturate_i64(t));
    if (!before_rows) return std::unexpected(format_history_error(before_rows.error()));
    auto after_rows = query_app_usage(db, saturate_i64(t), saturate_i64(after_end));
    if (!after_rows) return std::unexpected(format_history_error(after_rows.error()));
    // Both sides are keyed by the normalized name so that an application can be found again across
    // the change. When two groups share a key, emplace keeps the first.
    std::map<std::string, AppEntry> before;
    for (AppEntry& e : group_app_rows(*before_rows)) before.emplace(normalize_app_name(e.name), std::move(e));
    std::map<std::string, AppEntry> after;
    for (AppEntry& e : group_app_rows(*after_rows)) after.emplace(normalize_app_name(e.name), std::move(e));

    const auto measure = [&](const AppEntry& e) { return cpu ? e.avg_cpu : e.avg_memory; };
    for (const auto& [key, a_row] : after) {
        const auto b_it = before.find(key);
        // Capped at m so that the share of snapshots cannot exceed 1. It is 0 when the application
        // was not seen before or when there were no earlier snapshots.
        const std::uint64_t b = (m > 0 && b_it != before.end()) ? std::min(b_it->second.samples_seen, m) : 0;
        // Spreads the average over all snapshots, counting those without the application as zero
        // use: 40% seen in 3 of 12 snapshots gives 10%. Without this, an application caught once
        // at a high value would look like a steady load. The test of b comes first because b_it
        // may be the end iterator and m may be 0.
        const double x0 = b > 0 ? static_cast<double>(b) * measure(b_it->second) / static_cast<double>(m) : 0.0;
        const std::uint64_t a = std::min(a_row.samples_seen, l);
        const double x1 = static_cast<double>(a) * measure(a_row) / static_cast<double>(l);
        const double rise = x1 - x0;
        // Absence counts as new only against at least two earlier snapshots; with fewer, not
        // having seen the application says too little.
        const bool is_new = b == 0 && m >= 2;
        // A new application passes at half the threshold, which is 5 points of CPU or 50 MiB, and
        // one seen before needs the full 10 points or 100 MiB. A fall in use never passes.
        if (!(rise >= threshold || (rise >= 0.5 * threshold && is_new))) continue;
        const double score = process_rise_score(a, l, m, is_new, rise, threshold, disk);
        const std::string n = truncate_text_80(a_row.name);
        ContributorRecord r;
        r.name = a_row.name;
        r.statement = is_new ? n + " appeared among the top processes (average recorded " + word + " " +
                                   value_text(cpu, x1) + " afterwards, absent from " + std::to_string(m) +
                                   " earlier snapshots)"
                             : n + "'s average recorded " + word + " rose from " + value_text(cpu, x0) + " to " +
                                   value_text(cpu, x1);
        r.evidence = {
            evidence_from_text("Before", value_text(cpu, x0) + " avg " + word + ", seen in " + std::to_string(b) +
                                             " of " + std::to_string(m) + " snapshots"),
            evidence_from_text("After", value_text(cpu, x1) + " avg " + word + ", seen in " + std::to_string(a) +
                                            " of " + std::to_string(l) + " snapshots"),
            evidence_from_text("Rise", value_text(cpu, rise) + " (threshold " + value_text(cpu, threshold) + ")"),
            evidence_from_str("Rule", "process score = 0.45 x rise/(4 x threshold) + 0.25 if newly in the top list + "
                                      "0.15 x share of later snapshots + 0.15 if >= 3 snapshots on each side"),
            evidence_from_str("Limitation", "association in time only; the process may be unrelated"),
        };
        r.uncertainty = std::to_string(m) + " process snapshots before and " + std::to_string(l) +
                        " after; applications outside the recorded top list are unobserved; helper processes merged "
                        "by name rule";
        // Added because the figures quoted for a disk change are memory figures, which say nothing
        // about writes.
        if (disk) r.uncertainty += "; Vorn does not record which process wrote to disk, so this is only a loose time match";
        r.kind = "process";
        r.metric = c.metric;
        r.score = score;
        r.change_point_at_ms = c.at_ms;
        out.push_back(std::move(r));
    }
    return {};
}

}  // namespace

// Adds up four parts whose maxima are 0.15, 0.25, 0.45 and 0.15, so the total cannot pass 1. For
// example, a new application with a CPU rise of 20 against a threshold of 10, seen in 4 of 5 later
// snapshots with 6 earlier ones, scores 0.12 + 0.25 + 0.225 + 0.15 = 0.745. The weights are also
// written out in the "Rule" evidence text of process_contributors and must match it.
double process_rise_score(std::uint64_t seen_after, std::uint64_t after_snapshots, std::uint64_t before_snapshots,
                          bool is_new, double rise, double threshold, bool disk_change) {
    const double share = after_snapshots == 0 ? 0.0 : static_cast<double>(seen_after) / static_cast<double>(after_snapshots);
    // The part for the rise is full at four times the threshold, which is 40 points of CPU or 400
    // MiB, and larger rises add nothing more. A negative rise counts as 0.
    const double novelty_and_rise = (is_new ? 0.25 : 0.0) + 0.45 * std::min(1.0, std::max(0.0, rise / (4 * threshold)));
    double score = 0.15 * share + novelty_and_rise;
    score += (before_snapshots >= 3 && after_snapshots >= 3) ? 0.15 : 0.0;
    // The cap lies below kNarrativeFloor, which keeps a memory comparison from being told as the
    // explanation of a disk change.
    if (disk_change && score > 0.25) score = 0.25;
    score = std::clamp(score, 0.0, 1.0);
    // Rounded before it is returned, so ranking, confidence and the JSON all work from the same
    // number: 0.6996 becomes 0.7 and counts as high.
    return round_to(score, 3);
}

// Each limit belongs to the higher level. Of the contributors built here only processes can reach
// high, since the largest fixed score is 0.6.
const char* contributor_confidence(double score) {
    if (score >= 0.7) return "high";
    if (score >= 0.45) return "medium";
    return "low";
}

// The significance has two scales, a t statistic for CPU and memory and a multiple of the
// detection scale for disk; the method field tells the reader which one applies.
nlohmann::json change_points_json(const std::vector<ChangePointRecord>& points) {
    nlohmann::json out = nlohmann::json::array();
    for (const ChangePointRecord& p : points) {
        const bool disk = std::string_view(p.metric) == "disk";
        out.push_back({
            {"after", round_to(p.after, 3)},
            {"atMs", p.at_ms},
            {"before", round_to(p.before, 3)},
            {"metric", p.metric},
            {"method", disk ? "free-space jump over detection threshold (x threshold)"
                            : "binary segmentation, CUSUM t statistic"},
            {"significance", round_to(p.significance, 3)},
        });
    }
    return out;
}

// The statement is left out, as it serves only the narrative. The confidence is derived here from
// the score, so the two cannot disagree.
nlohmann::json contributors_json(const std::vector<ContributorRecord>& contributors) {
    nlohmann::json out = nlohmann::json::array();
    for (const ContributorRecord& c : contributors) {
        out.push_back({
            {"changePointAtMs", c.change_point_at_ms},
            {"confidence", contributor_confidence(c.score)},
            {"evidence", c.evidence},
            {"kind", c.kind},
            {"metric", c.metric},
            {"name", c.name},
            {"score", c.score},
            {"uncertainty", c.uncertainty},
        });
    }
    return out;
}

std::expected<nlohmann::json, std::string> investigate_causality(HistoryDb& db, std::uint64_t from_ms,
                                                                 std::uint64_t to_ms,
                                                                 const std::optional<std::string>& metric,
                                                                 std::uint64_t now_ms) {
    // An unknown metric or a reversed range goes straight to investigate_causality_with, which
    // words the error, so nothing is read for a request that will be refused.
    const bool known = !metric || *metric == "cpu" || *metric == "memory" || *metric == "disk";
    if (from_ms > to_ms || !known) return investigate_causality_with(db, from_ms, to_ms, metric, {}, now_ms);
    // One pass over the window's samples gives both series and the incidents; on a failed read the plain path
    // answers, so its error is the one reported.
    const std::uint64_t end = saturating_add(to_ms, 1);
    // The volume's rows are read beside the samples; a failed read is left to the plain path, which reads it
    // again and reports its own error.
    const bool with_disk = !metric || *metric == "disk";
    ReadBeside<std::expected<std::optional<ChosenVolume>, std::string>> chosen(
        db, with_disk && worth_reading_beside(from_ms, end),
        [&](HistoryDb& reader) { return choose_forecast_volume(reader, from_ms, to_ms, std::nullopt); });
    // Both series are read even when one metric was asked for, because the incident search below
    // needs CPU and memory together.
    auto series = window_series_all(db, from_ms, end, false);
    if (!series) return investigate_causality_with(db, from_ms, to_ms, metric, {}, now_ms);
    // The change points are found while the incidents are looked for.
    SeriesChangePoints change_points(series->cpu, series->memory);
    // These settings must stay equal to the ones in investigate_causality_with. Otherwise the same
    // request could yield different incidents depending on which of the two did the reading.
    auto incidents = detect_incidents_over(db, series->cpu, series->memory, end,
                                           IncidentConfig{90.0, 90.0, 3, 120'000, 300'000, 3});
    if (!incidents) return investigate_causality_with(db, from_ms, to_ms, metric, {}, now_ms);
    // Holds pointers to locals of this function, so it is good only for the call below. The volume
    // stays null unless its read succeeds.
    CausalityReadings readings{&series->cpu, &series->memory, &*incidents, nullptr, &change_points};
    if (with_disk) {
        auto& volume = chosen.get();
        // A null pointer means the volume must still be read, whereas a pointer to an empty
        // optional means the read worked and found no volume. Only the second spares
        // investigate_causality_with the read.
        if (volume) readings.volume = &*volume;
    }
    return investigate_causality_with(db, from_ms, to_ms, metric, readings, now_ms);
}

namespace {

// The values are copied one for one and in order, because the index in each resulting split is
// used to look up a time in rows. CPU and memory have their own detection settings.
std::vector<SegmentSplit> splits_of(const std::vector<SeriesPoint>& rows, bool cpu) {
    std::vector<double> values;
    values.reserve(rows.size());
    for (const SeriesPoint& p : rows) values.push_back(p.value);
    return cpu ? find_change_points(values, 1.0, 10.0) : find_change_points(values, 0.5, 5.0);
}

}  // namespace

// Prepares the search for both series, CPU in slot 0 and memory in slot 1. Only pointers to the
// series are kept, so both vectors must outlive this work and stay unchanged while it runs.
SeriesChangePoints::SeriesChangePoints(const std::vector<SeriesPoint>& cpu, const std::vector<SeriesPoint>& memory) {
    const std::vector<SeriesPoint>* rows[2] = {&cpu, &memory};
    // The lambda copies the pointer and k, since the rows array and the loop counter are gone once
    // the constructor returns.
    for (int k = 0; k < 2; ++k)
        found_[k] = work_beside(rows[k]->size() >= kSplitsBeside,
                                [series = rows[k], k] { return splits_of(*series, k == 0); });
}

// Fetches the result on first use and keeps it, so get() on the work runs once per series. There
// is no lock around the kept value, so calls for one object must not overlap. The returned
// reference points into this object.
const std::vector<SegmentSplit>& SeriesChangePoints::get(int which) {
    if (!got_[which]) got_[which] = found_[which].get();
    return *got_[which];
}

// Each field of readings is optional, and a null one is read from db here. Whatever is passed in
// must cover the same window, since nothing here compares it with from_ms and to_ms. A failed read
// ends the whole investigation with its error; no partial result is returned.
std::expected<nlohmann::json, std::string> investigate_causality_with(HistoryDb& db, std::uint64_t from_ms,
                                                                      std::uint64_t to_ms,
                                                                      const std::optional<std::string>& metric,
                                                                      const CausalityReadings& readings,
                                                                      std::uint64_t now_ms) {
    if (from_ms > to_ms) return std::unexpected(std::string("fromMs must be <= toMs"));
    std::vector<const char*> metrics;
    if (!metric) metrics = {"cpu", "memory", "disk"};
    else if (*metric == "cpu") metrics = {"cpu"};
    else if (*metric == "memory") metrics = {"memory"};
    else if (*metric == "disk") metrics = {"disk"};
    else return std::unexpected("unknown metric `" + *metric + "`: use cpu, memory or disk");

    // Used only for the limitations at the end, to tell whether the window begins before the first
    // record.
    auto span = query_time_span(db);
    if (!span) return std::unexpected(format_history_error(span.error()));

    // Keyed by metric name and filled for each requested metric, with 0 where nothing was found,
    // so the limitations can name a metric that has no readings.
    std::map<std::string, std::uint64_t> sample_counts;
    std::vector<ChangePointRecord> points;
    std::vector<StorageStep> storage_steps;
    std::string disk_mount;
    for (const char* name : metrics) {
        const std::string_view m = name;
        if (m == "cpu" || m == "memory") {
            const std::vector<SeriesPoint>* held = m == "cpu" ? readings.cpu : readings.memory;
            // Series the caller has read are used where they are: a year's are megabytes.
            HistoryResult<std::vector<SeriesPoint>> read;
            if (!held) {
                read = query_series_between(db, m == "cpu" ? SeriesKind::Cpu : SeriesKind::Memory, from_ms, to_ms);
                if (!read) return std::unexpected(format_history_error(read.error()));
            }
            // Refers to either the caller's series or the local one, so read has to stay alive as
            // long as rows is used.
            const std::vector<SeriesPoint>& rows = held ? *held : *read;
            sample_counts[name] = rows.size();
            // Splits prepared in advance are taken only together with a held series, because their
            // indexes are positions in that same series.
            const std::vector<SegmentSplit> splits =
                held && readings.change_points
                    ? (m == "cpu" ? readings.change_points->cpu() : readings.change_points->memory())
                    : splits_of(rows, m == "cpu");
            for (const SegmentSplit& s : splits)
                points.push_back({name, count_of(rows[s.index].ts_ms), s.before, s.after, s.t_stat});
            continue;
        }
        std::expected<std::optional<ChosenVolume>, std::string> read_volume;
        if (!readings.volume) {
            read_volume = choose_forecast_volume(db, from_ms, to_ms, std::nullopt);
            if (!read_volume) return std::unexpected(read_volume.error());
        }
        const std::optional<ChosenVolume>& chosen = readings.volume ? *readings.volume : *read_volume;
        // A missing volume is not an error: the disk metric gets a count of 0, which later becomes
        // a limitation, and the other metrics are unaffected.
        if (!chosen) {
            sample_counts[name] = 0;
            continue;
        }
        const ChosenVolume& vol = *chosen;
        disk_mount = vol.mount;
        sample_counts[name] = vol.rows.size();
        // Relies on a chosen volume having at least one row. The latest recorded size stands for
        // the whole window.
        const double total = static_cast<double>(count_of(vol.rows.back().total_bytes));
        std::vector<TimePoint> tp;
        tp.reserve(vol.rows.size());
        for (const DiskPoint& r : vol.rows) tp.push_back({count_of(r.ts_ms), static_cast<double>(count_of(r.available_bytes))});
        // From here on, steps and jump indexes refer to the thinned points in p, not to vol.rows.
        const std::vector<ThinnedPoint> p = thin_points(tp, 400);
        std::vector<double> steps;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) steps.push_back(p[i + 1].value - p[i].value);
        const double median_step = median(steps).value_or(0.0);
        const double deviation = median_abs_deviation(steps, median_step).value_or(0.0);
        // The largest of three yardsticks, so that a very steady volume does not turn tiny steps
        // into significant ones; the 1.0 keeps the division below from being by zero. On a 500 GB
        // volume with little variation the scale is 5 GB, so a 20 GB jump against a median step of
        // 0 gets a significance of 4.
        const double scale = std::max({kRobustJumpFactor * deviation, 0.01 * total, 1.0});
        for (const FreeSpaceJump& j : detect_free_space_jumps(p, total)) {
            const std::size_t at = j.index;
            std::vector<double> left, right;
            // The level before is the median of up to five points ahead of the jump, and the level
            // after is that of up to five starting at it. Near the edges fewer are used: a jump at
            // index 3 has points 0 to 2 on its left. Medians keep a single odd reading from
            // setting either level.
            for (std::size_t k = at >= 5 ? at - 5 : 0; k < at; ++k) left.push_back(p[k].value);
            for (std::size_t k = at; k < std::min(at + 5, p.size()); ++k) right.push_back(p[k].value);
            points.push_back({name, p[at].first_time, median(left).value_or(0.0), median(right).value_or(0.0),
                              std::fabs(j.delta_bytes - median_step) / scale});
            storage_steps.push_back({p[at].first_time, j.delta_bytes});
        }
    }

    // Puts equal times and metrics next to each other, which std::unique needs, as it only
    // compares neighbours. The stable sort means the one found first is kept.
    std::stable_sort(points.begin(), points.end(), [](const ChangePointRecord& a, const ChangePointRecord& b) {
        if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
        return std::string_view(a.metric) < std::string_view(b.metric);
    });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const ChangePointRecord& a, const ChangePointRecord& b) {
                                 return a.at_ms == b.at_ms && std::string_view(a.metric) == b.metric;
                             }),
                 points.end());

    // Ranks indexes and leaves points itself in time order, which is how the JSON lists it. Equal
    // significance puts the earlier change first.
    std::vector<std::size_t> ranked(points.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
        if (points[a].significance != points[b].significance) return points[a].significance > points[b].significance;
        return points[a].at_ms < points[b].at_ms;
    });
    if (ranked.size() > kInvestigated) ranked.resize(kInvestigated);

    // to_ms is inclusive, while the calls taking end expect the first moment past the window. The
    // saturating add keeps the largest possible to_ms from wrapping to 0.
    const std::uint64_t end = saturating_add(to_ms, 1);
    HistoryResult<std::vector<Incident>> incidents =
        readings.incidents ? HistoryResult<std::vector<Incident>>(*readings.incidents)
                           : detect_incidents(db, from_ms, end, IncidentConfig{90.0, 90.0, 3, 120'000, 300'000, 3});
    if (!incidents) return std::unexpected(format_history_error(incidents.error()));

    std::vector<ContributorRecord> contributors;
    // Goes from the most significant change down. The merge further on depends on this order,
    // since among records with equal scores it keeps the first.
    for (std::size_t idx : ranked) {
        const ChangePointRecord& c = points[idx];
        const bool disk = std::string_view(c.metric) == "disk";
        // Disk changes are left out because their own jump is in storage_steps and would be
        // offered as its own explanation.
        if (!disk)
            for (const StorageStep& s : storage_steps)
                if (abs_diff(s.at_ms, c.at_ms) <= kMatchWindowMs)
                    contributors.push_back(storage_contributor(s, disk_mount, c, now_ms));
        for (const Incident& i : *incidents) {
            // Tests whether the change lies within the incident widened by 30 minutes on both
            // sides: an incident from 10:00 to 10:10 matches changes from 9:30 to 10:40.
            if (i.start_ms > saturating_add(c.at_ms, kMatchWindowMs) || c.at_ms > saturating_add(i.end_ms, kMatchWindowMs))
                continue;
            // CPU and memory changes take only incidents of their own metric. A disk change takes
            // either kind, at the lower score.
            if (disk || i.metric == c.metric) contributors.push_back(incident_contributor(i, c, disk, now_ms));
        }
        // Runs over all change points, not just the ranked ones, so a weak change can still
        // support a strong one.
        for (const ChangePointRecord& other : points)
            if (std::string_view(other.metric) != c.metric && abs_diff(other.at_ms, c.at_ms) <= kMatchWindowMs)
                contributors.push_back(metric_contributor(other, c, now_ms));
        if (auto done = process_contributors(db, from_ms, end, c, contributors); !done)
            return std::unexpected(done.error());
    }

    // Narrative.
    std::uint64_t most_samples = 0;
    // One metric with enough samples is sufficient for a narrative about changes. Any metric that
    // falls short is named in the limitations instead.
    bool enough = false;
    for (const auto& [name, count] : sample_counts) {
        most_samples = std::max(most_samples, count);
        if (count >= kFewestSamples) enough = true;
    }
    std::string narrative;
    if (!enough) {
        // One recorded moment counts once, however many measurements it holds.
        narrative = (most_samples == 0 ? std::string("No recorded samples fall")
                                       : "Only " + std::to_string(most_samples) +
                                             (most_samples == 1 ? " recorded sample falls" : " recorded samples fall")) +
                    " between " + local_minute_text(from_ms, now_ms) + " and " + local_minute_text(to_ms, now_ms) +
                    ", too few to look for changes. Nothing can be said about this period yet.";
    } else if (points.empty()) {
        narrative = "No notable change in CPU, memory or free disk space was found in the recorded data between " +
                    local_minute_text(from_ms, now_ms) + " and " + local_minute_text(to_ms, now_ms) +
                    ". This covers only what Vorn recorded.";
    } else {
        // The most significant changes are picked first and only then put in time order, so the
        // text reads as a sequence of events. The min keeps the end iterator in range when fewer
        // than three are ranked.
        std::vector<std::size_t> told(ranked.begin(), ranked.begin() + std::min(kNarrated, ranked.size()));
        std::stable_sort(told.begin(), told.end(), [&](std::size_t a, std::size_t b) { return points[a].at_ms < points[b].at_ms; });
        for (std::size_t idx : told) {
            const ChangePointRecord& c = points[idx];
            const std::string_view m = c.metric;
            std::string description;
            if (m == "cpu") description = "average CPU use moved from " + none(c.before) + "% to " + none(c.after) + "%";
            else if (m == "memory")
                description = "memory in use moved from " + none(c.before) + "% to " + none(c.after) + "%";
            else
                description = "free space on " + truncate_text_80(disk_mount) + " moved from " +
                              human_bytes(real_to_u64(c.before)) + " to " + human_bytes(real_to_u64(c.after));
            const ContributorRecord* best = nullptr;
            for (const ContributorRecord& r : contributors) {
                // Both time and metric must agree, because changes in two metrics can share the
                // same moment. A score of exactly 0.3 is accepted.
                if (r.change_point_at_ms != c.at_ms || std::string_view(r.metric) != m || !(r.score >= kNarrativeFloor))
                    continue;
                // Equal scores go to the name that sorts first, so the choice between differently
                // named records does not depend on the order they were added. The pointer stays
                // valid because contributors no longer grows at this point.
                if (!best || r.score > best->score || (r.score == best->score && r.name <= best->name)) best = &r;
            }
            if (!narrative.empty()) narrative += " ";
            narrative += "Around " + local_minute_text(c.at_ms, now_ms) + ", " + description + ". ";
            narrative += best ? "The closest match in the recorded evidence is that " + best->statement + " (" +
                                    contributor_confidence(best->score) + " confidence)."
                              : "Nothing in the recorded top processes, incidents or storage lined up with it; "
                                "whatever happened may not have been recorded.";
        }
        narrative += " These are coincidences in time found in recorded data; they do not show what caused the change.";
    }

    std::vector<std::string> limitations = {
        "Based only on what Vorn recorded; applications outside the recorded top-process list are unobserved.",
        "A match in time is not proof of cause: several things can change at once, and the cause may not have been "
        "recorded.",
        "Startup items are not stored in the history, and the recorded battery level and power state are not part "
        "of this analysis.",
        "Short bursts are reported as incidents, not as change points; change points are sustained shifts in level.",
    };
    // An empty span means no history at all. Otherwise the note appears only if the window starts
    // before the oldest record.
    if (!*span) limitations.push_back("No history has been recorded yet.");
    else if (from_ms < count_of((*span)->oldest_ms))
        limitations.push_back("Monitoring began at " + local_minute_text(count_of((*span)->oldest_ms), now_ms) +
                              "; nothing before that time was recorded, so the part of the range before it is unknown.");
    // Runs over every requested metric, even when another had enough samples for a narrative.
    for (const auto& [name, count] : sample_counts)
        if (count < kFewestSamples)
            limitations.push_back(
                (count == 0 ? std::string("No readings of ") + metric_words(name) + " fall in this range"
                 : count == 1 ? std::string("Only 1 reading of ") + metric_words(name) + " falls in this range"
                              : "Only " + std::to_string(count) + " readings of " + metric_words(name) +
                                    " fall in this range") +
                ", so changes in it were not looked for (that needs at least " + std::to_string(kFewestSamples) +
                ").");

    // Merge same kind and name: a later one replaces the kept one only with a strictly higher score.
    std::map<std::pair<std::string, std::string>, const ContributorRecord*> kept;
    // An application that rose at two change points with scores 0.52 and 0.61 is listed once, with
    // the score, evidence and time of the 0.61 record. On equal scores the record from the more
    // significant change stays.
    for (const ContributorRecord& r : contributors) {
        auto [it, inserted] = kept.try_emplace({r.kind, r.name}, &r);
        if (!inserted && r.score > it->second->score) it->second = &r;
    }
    std::vector<ContributorRecord> final_list;
    for (const auto& [key, r] : kept) final_list.push_back(*r);
    // Sorted before the cut below, so that the ten kept are the highest scores; names settle ties
    // and make the order repeatable.
    std::stable_sort(final_list.begin(), final_list.end(), [](const ContributorRecord& a, const ContributorRecord& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.name < b.name;
    });
    if (final_list.size() > kContributorsReturned) final_list.resize(kContributorsReturned);

    nlohmann::json metric_names = nlohmann::json::array();
    for (const char* name : metrics) metric_names.push_back(name);
    // Lists all change points, including those beyond kInvestigated that were not matched against
    // evidence, and returns the window as it was asked for, with to_ms still inclusive.
    return nlohmann::json{
        {"changePoints", change_points_json(points)},
        {"contributors", contributors_json(final_list)},
        {"limitations", limitations},
        {"method", kMethod},
        {"metrics", metric_names},
        {"narrative", narrative},
        {"window", {{"fromMs", from_ms}, {"toMs", to_ms}}},
    };
}

}  // namespace vorn
