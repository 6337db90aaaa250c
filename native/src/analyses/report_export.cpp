/*
 * Builds the diagnostic report for a time window, once as Markdown for people and once as JSON for
 * programs. export_report starts several reads and calculations beside the main one, collects
 * their results, and writes both forms from the same values. The volume rows, series and incidents
 * are read once and shared with the forecast and the causality analysis, so the sections describe
 * the same data. The first failed read it meets ends the export with an error text instead of a
 * partial report. The Markdown must be finished before the JSON is put together, because the JSON
 * takes over the parts by moving them.
 */
#include "analyses/report_export.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analyses/analysis_queries.h"
#include "analyses/appcost.h"
#include "analyses/causality.h"
#include "analyses/forecast.h"
#include "history/history_queries.h"
#include "history/read_beside.h"
#include "history/stats.h"
#include "base/json_compact.h"
#include "base/text_format.h"
#include "base/work_beside.h"

namespace vorn {
namespace {

// Goes word for word into both the Markdown and the JSON. It has to be checked whenever a new kind
// of data is added to the report.
constexpr const char* kPrivacy =
    "Contains only recorded system measurements (CPU, memory, free disk space, top application names). It contains "
    "no keystrokes, documents, file names or file contents.";
// Limits the incidents in the JSON; the Markdown lists each one found.
constexpr std::size_t kIncidentRows = 25;
// A series long enough that its summaries are worth a thread of their own.
constexpr std::size_t kLongSeries = 50'000;

// Answers an empty string when the value is no object, the key is missing or its value is not
// text, so callers can append the result without checks.
std::string text_of(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_of(const nlohmann::json& v) { return v.is_number() ? v.get<double>() : 0.0; }

std::uint64_t unsigned_of(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    // Tested before the signed case because the library counts unsigned values as integers too. A
    // value of 2^63 or more read as signed would come out negative and be turned into 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // Negative numbers become 0 instead of wrapping to a huge unsigned value.
    if (it->is_number_integer()) return it->get<std::int64_t>() < 0 ? 0 : it->get<std::uint64_t>();
    return 0;
}

// The history stores signed numbers while the report uses unsigned ones; a plain cast would turn
// -1 into 18446744073709551615.
std::uint64_t count_of(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// What disk_summary_between answers, from a volume's rows of the window (oldest first, never empty).
DiskWindowSummary summary_of_rows(const std::vector<DiskPoint>& rows) {
    DiskWindowSummary out{rows.size(), rows.front(), rows.back(), rows.front().available_bytes};
    // The minimum starts at the first row: free space of 50, 30 and 40 gives first 50, last 40 and
    // minimum 30.
    for (const DiskPoint& r : rows) out.min_available = std::min(out.min_available, r.available_bytes);
    return out;
}

// Each recorded volume's summary of the window in mount order, up to the first failed read, but the forecast
// volume's, which the export takes from that volume's rows.
struct VolumeSummaries {
    HistoryResult<std::vector<std::string>> mounts;
    // Two levels: the outer one carries an error text, the inner one is empty when there is no
    // forecast volume.
    std::expected<std::optional<std::string>, std::string> forecast_mount;
    // Pairs each summary with its mount so that export_report can match the two lists again. An
    // entry without a summary inside is a volume without rows in the window, not a failure.
    std::vector<std::pair<std::string, HistoryResult<std::optional<DiskWindowSummary>>>> summaries;
    // Looking at the last summary is enough, because read_summaries stops right after storing a
    // failed one.
    bool ok() const {
        return mounts && forecast_mount && (summaries.empty() || summaries.back().second.has_value());
    }
};

VolumeSummaries read_summaries(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    // The forecast mount starts as "none, no error", so an early return for failed mounts does not
    // show a second error.
    VolumeSummaries out{list_recorded_mounts(db), std::optional<std::string>{}, {}};
    if (!out.mounts) return out;
    out.forecast_mount = forecast_volume_mount(db, from_ms, to_ms, std::nullopt);
    if (!out.forecast_mount) return out;
    for (const std::string& mount : *out.mounts) {
        // With no forecast volume the comparison is false for each mount, and all of them are
        // summarised here.
        if (*out.forecast_mount == mount) continue;
        auto summary = disk_summary_between(db, mount, from_ms, to_ms);
        const bool failed = !summary;
        // The failed result is stored too, before the loop ends, so that its error can still reach
        // the caller.
        out.summaries.emplace_back(mount, std::move(summary));
        if (failed) break;
    }
    return out;
}

// Returns a reference into obj, so obj must outlive it; do not pass a temporary. For a missing key
// it refers to a static null, which lets calls be nested and tested with is_string or is_number.
const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
    static const nlohmann::json kNull;
    if (!obj.is_object()) return kNull;
    auto it = obj.find(key);
    return it == obj.end() ? kNull : *it;
}

std::string compact(const nlohmann::json& v) { return dump_compact(v); }

// The report is read by people: the forecast's status and the incidents' metrics in words, not their codes
// (the JSON beside it keeps the codes).
std::string forecast_status_words(const std::string& status) {
    if (status == "ok") return "Free space is falling at a steady rate";
    if (status == "no_trend") return "No trend toward full";
    if (status == "insufficient_data") return "Not enough recorded history for a trend";
    // A status without wording of its own is shown as its code rather than dropped;
    // incident_measure does the same for metrics.
    return status;
}

std::string incident_measure(const std::string& metric) {
    return metric == "cpu" ? "CPU use" : metric == "memory" ? "Memory use" : metric;
}

}  // namespace

// The counterpart of the nulls that median_max_summary writes: a missing figure reads "n/a" and
// not 0.
std::string number_or_na(const nlohmann::json& value) {
    if (!value.is_number()) return "n/a";
    return fixed_text(value.get<double>(), 1);
}

// Values that are not a number are left out of both figures. Infinite ones are left out of the
// median but can still be the maximum.
nlohmann::json median_max_summary(const std::vector<SeriesPoint>& series) {
    if (series.empty()) return {{"median", nullptr}, {"max", nullptr}};
    double max = std::numeric_limits<double>::lowest();
    std::vector<double> finite;
    finite.reserve(series.size());
    for (const SeriesPoint& p : series) {
        if (!std::isnan(p.value) && p.value > max) max = p.value;
        if (std::isfinite(p.value)) finite.push_back(p.value);
    }
    // The median may reorder its input, which is fine for this separate copy; the series itself
    // stays in time order.
    const double med = median_in_place(finite).value_or(0.0);
    const auto stored = [](double x) {
        // Checked after rounding, so a result that is not finite ends as null, JSON having no
        // notation for it.
        const double r = round_to(x, 1);
        return std::isfinite(r) ? nlohmann::json(r) : nlohmann::json(nullptr);
    };
    return {{"median", stored(med)}, {"max", stored(max)}};
}

std::string or_none_text(const std::optional<std::string>& text) { return text ? *text : "none"; }

// Appends to the array it is given. Of the applications just the names go in, at full length,
// whereas the Markdown shortens them.
void export_incident_rows_json(const std::vector<Incident>& incidents, std::size_t most, nlohmann::json& rows) {
    for (std::size_t i = 0; i < incidents.size() && i < most; ++i) {
        const Incident& inc = incidents[i];
        nlohmann::json apps = nlohmann::json::array();
        for (const AppUsageRow& a : inc.apps) apps.push_back(a.name);
        rows.push_back({
            {"metric", inc.metric},
            {"startMs", inc.start_ms},
            {"endMs", inc.end_ms},
            {"samples", inc.samples},
            {"processSnapshots", inc.process_snapshots},
            {"peak", inc.peak},
            {"mean", inc.mean},
            {"apps", std::move(apps)},
        });
    }
}

// Both ends of the window belong to it. On success the result is an object with the Markdown under
// "report" and the data under "json".
std::expected<nlohmann::json, std::string> export_report(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         std::uint64_t now_ms) {
    if (from_ms > to_ms) return std::unexpected(std::string("fromMs must be <= toMs"));
    // For history errors; the forecast and causality calls already fail with plain text and are
    // passed on as they are.
    const auto failed = [](const HistoryError& e) { return std::unexpected(format_history_error(e)); };

    // The application figures, the forecast volume's rows and the other volumes' summaries are read beside the
    // samples, each on a connection of its own.
    const std::uint64_t end = saturating_add(to_ms, 1);
    // end is exclusive, so a window up to 999 is read up to 1000 and a sample at 999 still counts.
    // The saturating addition keeps the largest possible to_ms from wrapping to 0.
    const bool beside = worth_reading_beside(from_ms, end);
    // The functions given to these readers refer to from_ms, to_ms and end, so those must not
    // change before the results are collected.
    ReadBeside<HistoryResult<std::vector<AppUsageRow>>> app_rows(db, beside, [&](HistoryDb& reader) {
        return app_usage_between(reader, saturate_i64(from_ms), saturate_i64(end));
    });
    ReadBeside<std::expected<std::optional<ChosenVolume>, std::string>> chosen(db, beside, [&](HistoryDb& reader) {
        return choose_forecast_volume(reader, from_ms, to_ms, std::nullopt);
    });
    ReadBeside<VolumeSummaries> summaries(db, beside,
                                          [&](HistoryDb& reader) { return read_summaries(reader, from_ms, to_ms); });

    // The processor and memory series of from <= t <= to in one pass.
    auto series = window_series_all(db, from_ms, end, false);
    if (!series) return failed(series.error());
    // Pointers into series, used by the work running beside as well as by the rest of this
    // function; series must not be moved or reassigned from here on.
    const std::vector<SeriesPoint>* cpu = &series->cpu;
    const std::vector<SeriesPoint>* memory = &series->memory;
    // Their change points and summaries are worked out while the rest of the report is read.
    SeriesChangePoints change_points(*cpu, *memory);
    // The processor series decides for the memory summary and the forecast too. At 49,999 samples
    // this is false, at 50,000 true.
    const bool long_series = cpu->size() >= kLongSeries;
    auto cpu_summary_beside = work_beside(long_series, [cpu] { return median_max_summary(*cpu); });
    auto memory_summary_beside = work_beside(long_series, [memory] { return median_max_summary(*memory); });
    auto snapshots = count_process_snapshots(db, saturate_i64(from_ms), saturate_i64(end));
    // The forecast and the investigation look at the same volume's rows, and its summary is taken from them.
    auto& volume = chosen.get();
    // volume is a reference to the reader's own result, which the forecast, the disk table and the
    // causality analysis all use; it has to stay unmodified until they are done.
    if (!volume) return std::unexpected(volume.error());
    auto forecast_beside =
        work_beside(long_series, [&] { return forecast_storage_with(from_ms, to_ms, std::nullopt, *volume); });
    VolumeSummaries& read = summaries.get();
    if (!read.mounts) return failed(read.mounts.error());
    if (!read.forecast_mount) return std::unexpected(read.forecast_mount.error());
    nlohmann::json disks = nlohmann::json::array();
    // Position in read.summaries, which follows the order of the mounts but lacks the forecast
    // volume. With mounts A, B, C and forecast volume B the list holds A and C: A takes position
    // 0, B uses its rows, and C takes position 1.
    std::size_t next = 0;
    for (const std::string& mount : *read.mounts) {
        HistoryResult<std::optional<DiskWindowSummary>> summary = std::optional<DiskWindowSummary>{};
        const bool listed = next < read.summaries.size() && read.summaries[next].first == mount;
        if (*volume && (*volume)->mount == mount) {
            summary = summary_of_rows((*volume)->rows);
            // The two readers may have settled on different volumes. Then this mount has a summary
            // after all, and it must be stepped over or the later mounts would no longer match.
            if (listed) ++next;
        } else if (listed) {
            summary = std::move(read.summaries[next++].second);
        } else {  // left out beside as the forecast volume, which a sample written since has changed
            summary = disk_summary_between(db, mount, from_ms, to_ms);
        }
        // A failure stored by read_summaries comes out here. It is the last entry of that list,
        // and returning means that the mounts after it are not looked at.
        if (!summary) return failed(summary.error());
        // A volume known from other times but without rows in this window gets no entry.
        if (!*summary) continue;
        const DiskWindowSummary& d = **summary;
        disks.push_back({
            {"mount", mount},
            {"samples", d.rows},
            {"firstFreeBytes", count_of(d.first.available_bytes)},
            {"lastFreeBytes", count_of(d.last.available_bytes)},
            {"minFreeBytes", count_of(d.min_available)},
            {"totalBytes", count_of(d.last.total_bytes)},
            {"firstMs", count_of(d.first.ts_ms)},
            {"lastMs", count_of(d.last.ts_ms)},
        });
    }
    // Counted earlier but checked here, so an error in the volumes is reported first. The count is
    // used only below this check.
    if (!snapshots) return failed(snapshots.error());
    // The series above hold exactly the incident window's samples, so they are not read again.
    auto incidents = detect_incidents_over(db, *cpu, *memory, end, IncidentConfig{90.0, 90.0, 3, 120'000, 300'000, 3});
    if (!incidents) return failed(incidents.error());
    nlohmann::json incident_rows = nlohmann::json::array();
    export_incident_rows_json(*incidents, kIncidentRows, incident_rows);

    // From here on the results of the work running beside are collected, each one checked before a
    // later step uses it.
    auto& apps = app_rows.get();
    if (!apps) return failed(apps.error());
    auto app_cost = app_cost_of_rows(*apps, 10, count_of(*snapshots));
    auto forecast = forecast_beside.get();
    if (!forecast) return std::unexpected(forecast.error());
    // Same window, same rows: the investigation reuses the series, incidents and volume read above.
    auto causality =
        investigate_causality_with(db, from_ms, to_ms, std::nullopt,
                                   {&*cpu, &*memory, &*incidents, &*volume, &change_points}, now_ms);
    if (!causality) return std::unexpected(causality.error());

    std::optional<std::uint64_t> first_ms, last_ms;
    // Takes first and last from the ends of the processor series, which therefore has to be in
    // time order. Both stay empty without samples and become "none" in the Markdown and null in
    // the JSON.
    if (!cpu->empty()) first_ms = count_of(cpu->front().ts_ms), last_ms = count_of(cpu->back().ts_ms);
    // Copies the notes of the analyses into one list, used for the closing Markdown section and
    // the JSON alike.
    nlohmann::json limitations = nlohmann::json::array();
    if (const nlohmann::json& list = member(*causality, "limitations"); list.is_array())
        for (const nlohmann::json& text : list) limitations.push_back(text);
    limitations.push_back(member(app_cost, "limitation"));
    limitations.push_back(member(*forecast, "limitation"));
    if (cpu->empty()) limitations.push_back("No samples were recorded in this range.");

    // Constant JSON values may only be indexed with keys that exist; median_max_summary writes
    // "median" and "max" even for an empty series.
    const nlohmann::json cpu_summary = cpu_summary_beside.get();
    const nlohmann::json memory_summary = memory_summary_beside.get();
    const std::uint64_t process_snapshots = count_of(*snapshots);

    std::string md;
    md += "# Vorn diagnostic report\n\nRange: " + local_minute_text(from_ms, now_ms) + " to " + local_minute_text(to_ms, now_ms) +
          "\n\nBuilt only from data Vorn recorded on this device. " + kPrivacy + "\n\n";
    md += "## Coverage\n\n";
    md += "- Samples in range: " + std::to_string(cpu->size()) + "\n- First / last sample: " +
          or_none_text(first_ms ? std::optional(local_minute_text(*first_ms, now_ms)) : std::nullopt) + " / " +
          or_none_text(last_ms ? std::optional(local_minute_text(*last_ms, now_ms)) : std::nullopt) +
          "\n- Process snapshots: " + std::to_string(process_snapshots) + "\n\n";
    md += "## CPU and memory\n\n";
    md += "- CPU: median " + number_or_na(cpu_summary["median"]) + "%, maximum " + number_or_na(cpu_summary["max"]) +
          "%\n- Memory in use: median " + number_or_na(memory_summary["median"]) + "%, maximum " +
          number_or_na(memory_summary["max"]) + "%\n\n";
    md += "## Disks\n\n";
    if (disks.empty()) md += "No disk samples in this range.\n\n";
    for (const nlohmann::json& d : disks)
        md += "- " + truncate_text_80(d["mount"].get<std::string>()) + ": free " +
              human_bytes(unsigned_of(d, "lastFreeBytes")) + " at the end (lowest " +
              human_bytes(unsigned_of(d, "minFreeBytes")) + "), size " + human_bytes(unsigned_of(d, "totalBytes")) +
              "\n";
    md += "\n## Storage forecast\n\n";
    md += "- Status: " + forecast_status_words(text_of(*forecast, "status")) + "\n";
    // Optional parts of the forecast are tested by type, so a missing or null field drops its
    // line.
    if (const nlohmann::json& reason = member(*forecast, "reason"); reason.is_string())
        md += "- Note: " + reason.get<std::string>() + "\n";
    if (const nlohmann::json& slope = member(*forecast, "slopeBytesPerDay"); slope.is_number()) {
        const nlohmann::json& ci = member(*forecast, "ci95");
        // A missing or short interval shows 0 for the bound it lacks instead of reading past the
        // array.
        const auto element = [&](std::size_t i) { return ci.is_array() && ci.size() > i ? number_of(ci[i]) : 0.0; };
        md += "- Trend: " + signed_human_bytes(slope.get<double>()) + " per day (95% interval " +
              signed_human_bytes(element(0)) + " to " + signed_human_bytes(element(1)) + ")\n";
    }
    // Each bound is looked up separately, so an open one reads "n/a" beside the known ones.
    if (const nlohmann::json& days = member(*forecast, "daysToFull"); days.is_object())
        md += "- Days until full: " + number_or_na(member(days, "expected")) + " expected (earliest " +
              number_or_na(member(days, "low")) + ", latest " + number_or_na(member(days, "high")) + ")\n";
    md += "\n## Performance incidents\n\n";
    if (incidents->empty()) md += "None recorded in this range.\n";
    for (const Incident& inc : *incidents) {
        std::string apps;
        for (const AppUsageRow& a : inc.apps) {
            if (!apps.empty()) apps += ", ";
            apps += truncate_text_80(a.name);
        }
        md += "- " + incident_measure(inc.metric) + " " + local_minute_text(inc.start_ms, now_ms) + " to " +
              local_minute_text(inc.end_ms, now_ms) +
              ": peak " + fixed_text(inc.peak, 0) + "%, mean " + fixed_text(inc.mean, 0) +
              "%; top apps recorded: " + (inc.apps.empty() ? std::string("none") : apps) + "\n";
    }
    md += "\n## Application cost (recorded top-process samples only)\n\n";
    if (const nlohmann::json& listed = member(app_cost, "apps"); listed.is_array())
        for (const nlohmann::json& app : listed) {
            // The memory figure is a mean and may be fractional, so it is converted to whole bytes
            // for display; anything but a number counts as 0.
            const nlohmann::json& rss = member(app, "avgRssBytes");
            const nlohmann::json& seen = member(app, "samplesSeen");
            md += "- " + truncate_text_80(text_of(app, "name")) + ": average CPU " +
                  number_or_na(member(app, "avgCpuPct")) + "%, peak " + number_or_na(member(app, "peakCpuPct")) +
                  "%, average memory " + human_bytes(rss.is_number() ? real_to_u64(rss.get<double>()) : 0) +
                  ", seen in " + compact(seen) + " samples (" + text_of(app, "confidence") + " confidence)\n";
        }
    md += "\n## What changed\n\n";
    md += text_of(*causality, "narrative") + "\n\n";
    if (const nlohmann::json& list = member(*causality, "contributors"); list.is_array())
        for (const nlohmann::json& c : list)
            md += "- " + truncate_text_80(text_of(c, "name")) + " (" + text_of(c, "kind") + "): score " +
                  compact(member(c, "score")) + ", " + text_of(c, "confidence") + " confidence\n";
    md += "\n## Limitations\n\n";
    for (const nlohmann::json& text : limitations) md += "- " + (text.is_string() ? text.get<std::string>() : "") + "\n";

    // app_cost, forecast, causality and the lists are moved from here, so nothing below may read
    // them. The optional times are turned into explicit nulls, which keeps the keys present for
    // readers of the JSON.
    nlohmann::json report{
        {"schema", 1},
        {"generatedAtMs", now_ms},
        {"range", {{"fromMs", from_ms}, {"toMs", to_ms}}},
        {"coverage",
         {{"samples", cpu->size()},
          {"firstMs", first_ms ? nlohmann::json(*first_ms) : nlohmann::json(nullptr)},
          {"lastMs", last_ms ? nlohmann::json(*last_ms) : nlohmann::json(nullptr)},
          {"processSnapshots", process_snapshots}}},
        {"summary", {{"cpuPercent", cpu_summary}, {"memoryPercent", memory_summary}}},
        {"disks", std::move(disks)},
        {"incidents", std::move(incident_rows)},
        {"appCost", std::move(app_cost)},
        {"forecast", std::move(*forecast)},
        {"causality", std::move(*causality)},
        {"limitations", std::move(limitations)},
        {"privacy", kPrivacy},
    };
    return nlohmann::json{{"report", std::move(md)}, {"json", std::move(report)}};
}

}  // namespace vorn
