/*
 * Turns the recorded process samples of a time window into a JSON answer that ranks applications
 * by cost. app_cost_apps passes straight on to app_cost_apps_with, which checks the window, reads
 * the usage rows, obtains the snapshot count and hands both to app_cost_of_rows. That last step
 * touches no database, so a caller that already holds the rows and the count can enter there. A
 * failed read comes back as error text in the unexpected branch, never as a partial answer.
 */
#include "analyses/appcost.h"

#include <algorithm>

#include "analyses/analysis_queries.h"
#include "history/history_queries.h"
#include "base/text_format.h"

namespace vorn {

// Merging costs one step of confidence: 30 samples give "high" for a single process but "medium"
// for a merged application. Below 10 samples the answer is "low" either way.
const char* app_confidence(std::uint64_t samples_seen, bool merged) {
    if (samples_seen >= 30) return merged ? "medium" : "high";
    if (samples_seen >= 10) return merged ? "low" : "medium";
    return "low";
}

nlohmann::json app_cost_rows_json(const std::vector<AppEntry>& entries, std::size_t count,
                                  std::uint64_t process_snapshots) {
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < entries.size() && i < count; ++i) {
        const AppEntry& e = entries[i];
        // An application seen in 45 of 60 snapshots gets 0.75. With no snapshots the share is 0,
        // which avoids a division by zero.
        const double share = process_snapshots == 0
                                 ? 0.0
                                 : round_to(static_cast<double>(e.samples_seen) / static_cast<double>(process_snapshots), 4);
        rows.push_back({
            {"avgCpuPct", round_to(e.avg_cpu, 2)},
            {"avgRssBytes", round_to(e.avg_memory, 0)},
            {"confidence", app_confidence(e.samples_seen, e.merged())},
            {"merged", e.merged()},
            {"mergedFrom", e.merged_from},
            {"name", e.name},
            {"observedShare", share},
            {"peakCpuPct", round_to(e.peak_cpu, 2)},
            {"peakRssBytes", e.peak_memory},
            {"samplesSeen", e.samples_seen},
            {"share", "of recorded top-process samples"},
        });
    }
    return rows;
}

std::expected<nlohmann::json, std::string> app_cost_apps(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         std::optional<std::uint64_t> top) {
    return app_cost_apps_with(db, from_ms, to_ms, top, std::nullopt);
}

std::expected<nlohmann::json, std::string> app_cost_apps_with(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                              std::optional<std::uint64_t> top,
                                                              std::optional<std::uint64_t> process_snapshots) {
    if (from_ms > to_ms) return std::unexpected(std::string("fromMs must be <= toMs"));
    const std::int64_t from = saturate_i64(from_ms);
    // The bound handed to the queries is one past toMs. The saturating add matters for the largest
    // to_ms, which would otherwise wrap to 0 and turn the window around.
    const std::int64_t end = saturate_i64(saturating_add(to_ms, 1));
    auto rows = app_usage_between(db, from, end);
    if (!rows) return std::unexpected(format_history_error(rows.error()));
    std::uint64_t snaps = 0;
    // A supplied count saves one query. It must cover the same window as the rows, or
    // observedShare loses its meaning.
    if (process_snapshots) {
        snaps = *process_snapshots;
    } else {
        auto snapshots = count_process_snapshots(db, from, end);
        if (!snapshots) return std::unexpected(format_history_error(snapshots.error()));
        // A negative count is raised to 0 before the cast, which would otherwise make it a huge
        // unsigned number.
        snaps = static_cast<std::uint64_t>(std::max<std::int64_t>(*snapshots, 0));
    }
    return app_cost_of_rows(*rows, top, snaps);
}

nlohmann::json app_cost_of_rows(const std::vector<AppUsageRow>& rows, std::optional<std::uint64_t> top,
                                std::uint64_t snaps) {
    // No value means 20 rows, 0 becomes 1 and 500 becomes 200.
    const std::uint64_t count = std::clamp<std::uint64_t>(top.value_or(20), 1, 200);
    // All rows are grouped before the cut to count, so totalApps can be larger than the number of
    // rows in apps.
    const std::vector<AppEntry> entries = group_app_rows(rows);
    return nlohmann::json{
        {"apps", app_cost_rows_json(entries, count, snaps)},
        {"basis", "recorded top-process samples"},
        {"limitation",
         "Computed only from recorded top-process samples. Applications below the recorded top list at the time "
         "of a sample are unobserved (absence does not mean zero use). CPU is percent of one core as the OS "
         "reports it. Per-application battery, network and disk cost are not measured."},
        {"mergeApproximation",
         "For merged apps, average = sum of members' (average x samples seen) / the largest member's samples "
         "seen, which is exact when helpers always appear together and an upper estimate otherwise; peak = the "
         "largest single recorded member peak (a lower bound on the app's true peak)."},
        {"mergeRule",
         "Process names are compared case-insensitively after removing a trailing \".exe\", trailing "
         "parenthesised qualifiers such as \"(Renderer)\" or \"(GPU)\", and a trailing \" Helper\". Names that "
         "match afterwards are one app, e.g. \"Google Chrome\" and \"Google Chrome Helper (Renderer)\"."},
        {"processSnapshots", snaps},
        {"totalApps", entries.size()},
    };
}

}  // namespace vorn
