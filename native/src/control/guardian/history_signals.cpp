// The three signals judged from the history database.
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <set>

#include "base/unicode_text.h"
#include "control/guardian/guardian_stats.h"
#include "control/guardian/signals.h"
#include "control/guardian/threshold_values.h"
#include "history/history_queries.h"

namespace vorn::guardian {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kHourMs = 3'600'000;
constexpr const char* kNoDatabase = "no history database available";

SignalResult ok_result(std::string_view signal, json evidence, const char* confidence) {
    SignalResult r;
    r.signal = std::string(signal);
    r.status = "ok";
    r.severity = "none";
    r.confidence = confidence;
    r.evidence = std::move(evidence);
    return r;
}

// Starts from the ok result and overrides status, severity and start time, so both kinds carry the
// same fields.
SignalResult triggered_result(std::string_view signal, json evidence, const char* severity, const char* confidence,
                              std::uint64_t since) {
    SignalResult r = ok_result(signal, std::move(evidence), confidence);
    r.status = "triggered";
    r.severity = severity;
    r.since = since;
    return r;
}

// "daysToFull" as a real; missing or not a number counts as +infinity.
double days_to_full(const SignalResult& r) {
    // Evidence holds null here when free space is not shrinking; as infinity, such a mount ranks
    // behind each one with a finite estimate.
    auto it = r.evidence.find("daysToFull");
    if (it == r.evidence.end() || !it->is_number()) return std::numeric_limits<double>::infinity();
    return it->get<double>();
}

// Judges one mount: raw samples become bucket medians, these give a slope in bytes per day, and
// the newest free space divided by the daily loss gives the days left. Too little history ends
// early with a reason that names the mount.
SignalResult storage_of_mount(HistoryDb& db, const std::string& mount, std::uint64_t now_ms, std::uint64_t from,
                              const Thresholds& t) {
    const std::string signal = "storage_growth";
    auto rows = query_disk_series(db, mount, as_sql_time(from));
    if (!rows)
        return insufficient_signal_result(signal, mount + ": history unreadable: " + format_history_error(rows.error()));
    // Drops samples from before the epoch or later than now, such as those left after the clock
    // was set back. The unsigned casts below rely on it, and the code takes the first row as
    // oldest and the last as newest, so the rows must be in time order.
    std::erase_if(*rows, [&](const DiskPoint& p) { return p.ts_ms < 0 || static_cast<std::uint64_t>(p.ts_ms) > now_ms; });
    const std::size_t n = rows->size();
    // The test for zero stands apart from the threshold: without a "minSamples" entry, `front()`
    // on an empty list would still be undefined.
    if (n == 0 || (count_threshold(t, "minSamples") && n < *count_threshold(t, "minSamples")))
        return insufficient_signal_result(signal, mount + ": " + std::to_string(n) + " samples recorded, " +
                                                      count_needed_text(t, "minSamples") + " needed");
    const auto first_ts = static_cast<std::uint64_t>(rows->front().ts_ms);
    const double coverage = static_cast<double>(rows->back().ts_ms - rows->front().ts_ms) / kDayMs;
    // A missing "minDays" entry means no minimum. Coverage is the span from first to last sample,
    // so 259,200,000 ms counts as 3.0 days even with gaps inside.
    if (auto it = t.find("minDays"); it != t.end() && coverage < it->second)
        return insufficient_signal_result(signal, mount + ": history covers " + fixed_text(coverage, 1) + " days, " +
                                                      decimal_text(it->second) + " needed");
    std::vector<TimedValue> points;
    points.reserve(n);
    for (const auto& row : *rows)
        points.push_back({static_cast<std::uint64_t>(row.ts_ms), static_cast<double>(row.available_bytes)});
    std::vector<XYPoint> xy;
    // About 200 points keep the fit near 200 * 199 / 2 = 19,900 pairs however long the history is.
    // Counting x in days from the first sample makes the slope bytes per day.
    for (const auto& b : guardian_bucket_medians(points, 200))
        xy.push_back({static_cast<double>(b.t_ms - first_ts) / kDayMs, b.value});
    auto fit = guardian_theil_sen(xy);
    if (!fit) return insufficient_signal_result(signal, mount + ": no usable sample pairs");
    const double s = fit->slope;
    const double f = fit->negative_fraction;
    // Taken from the newest raw sample and not from a bucket median, so the estimate starts at the
    // free space last recorded.
    const double free = static_cast<double>(rows->back().available_bytes);
    const std::int64_t total = rows->back().total_bytes;
    std::optional<double> d;
    bool declining = false;
    // Only a falling slope gives an estimate; flat or rising space leaves `d` empty and avoids
    // dividing by zero. A slope of -2 GB a day with 20 GB free gives 10 days.
    if (s < 0) {
        d = free / (-s);
        // Two tests against noise: enough of the pairs must fall, and the loss over the covered
        // time must be large enough. Five days at -2 GB a day count as 10 GB against
        // "minDeclineBytes".
        declining = f >= real_threshold(t, "minFractionDeclining") &&
                    real_threshold(t, "minDeclineBytes") <= std::max(coverage * (-s), 0.0);
    }
    json evidence = {{"coverageDays", round_to(coverage, 1)},
                     {"daysToFull", d ? json(round_to(*d, 1)) : json(nullptr)},
                     {"fractionDeclining", round_to(f, 3)},
                     {"freeBytesNow", rows->back().available_bytes},
                     {"method", "Theil-Sen slope over bucket medians of free space"},
                     {"mount", mount},
                     {"samples", n},
                     {"slopeBytesPerDay", std::round(s)},
                     {"totalBytes", total}};
    // `declining` is true only where `d` was set, so the dereference relies on this order of
    // tests.
    if (declining && *d <= real_threshold(t, "daysToFullMax")) {
        // The limits are exclusive: 10 days is medium, exactly 7 is still medium and exactly 14 is
        // low.
        const char* severity = *d < 7 ? "high" : *d < 14 ? "medium" : "low";
        const char* confidence = f >= 0.9 && coverage >= 7 ? "high" : coverage >= 3 ? "medium" : "low";
        // The start time is the first sample used, not the moment the decline began.
        return triggered_result(signal, std::move(evidence), severity, confidence, first_ts);
    }
    return ok_result(signal, std::move(evidence), "medium");
}

// The mount with the smallest days to full among those of `status`; the earliest on a tie.
const SignalResult* nearest_to_full(const std::vector<SignalResult>& results, std::string_view status) {
    // Points into `results`, so it is valid only while that vector lives unchanged; null when no
    // mount has the status.
    const SignalResult* best = nullptr;
    for (const auto& r : results)
        if (r.status == status && (!best || std::strong_order(days_to_full(r), days_to_full(*best)) < 0)) best = &r;
    return best;
}

// Compares without regard to ASCII case, so the program's own processor use is not reported as an
// anomaly. The length check keeps the index inside both strings.
bool is_own_app(std::string_view name) {
    if (name.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "vorn"[i]) return false;
    }
    return true;
}

struct Anomaly {
    std::string name;
    double recent_min = 0;
    double median = 0;
    double threshold = 0;
    // How many times over its threshold the process ran: 30 against 10 gives 3. The floor of 1.0
    // keeps a tiny or zero threshold from blowing the ratio up.
    double rank() const { return recent_min / std::max(threshold, 1.0); }
};

}  // namespace

// Judges each mount alone and answers with a single one: the triggered mount nearest to full, else
// the ok mount nearest to full. One judged mount therefore outweighs others with too little
// history.
SignalResult eval_storage_growth(HistoryDb* db, std::uint64_t now_ms, const Thresholds& t) {
    const std::string signal = "storage_growth";
    if (!db) return insufficient_signal_result(signal, kNoDatabase);
    const std::uint64_t from = window_start(now_ms, count_or_zero(t, "windowDays"), kDayMs);
    auto mounts = list_mounts(*db);
    if (!mounts) return insufficient_signal_result(signal, "history unreadable: " + format_history_error(mounts.error()));
    if (mounts->empty()) return insufficient_signal_result(signal, "no disk samples recorded");
    std::vector<SignalResult> per_mount;
    for (const auto& mount : *mounts) per_mount.push_back(storage_of_mount(*db, mount, now_ms, from, t));
    if (const auto* best = nearest_to_full(per_mount, "triggered")) return *best;
    if (const auto* best = nearest_to_full(per_mount, "ok")) return *best;
    // No mount could be judged, so the first one's reason stands for them. The list is not empty,
    // because the case of no mounts returned earlier.
    return per_mount.front();
}

// Triggers on the share of samples at or above the limit together with the number of separate runs
// above it, so that one long stretch can be told from pressure that returns.
SignalResult eval_memory_pressure_recurring(HistoryDb* db, std::uint64_t now_ms, const Thresholds& t) {
    const std::string signal = "memory_pressure_recurring";
    if (!db) return insufficient_signal_result(signal, kNoDatabase);
    const std::uint64_t from = window_start(now_ms, count_or_zero(t, "windowHours"), kHourMs);
    auto rows = query_series(*db, MEMORY_SERIES_SQL, as_sql_time(from));
    if (!rows) return insufficient_signal_result(signal, "history unreadable: " + format_history_error(rows.error()));
    std::erase_if(*rows, [&](const SeriesPoint& p) { return p.ts_ms < 0 || static_cast<std::uint64_t>(p.ts_ms) > now_ms; });
    const std::size_t n = rows->size();
    if (n == 0 || (count_threshold(t, "minSamples") && n < *count_threshold(t, "minSamples")))
        return insufficient_signal_result(signal, std::to_string(n) + " memory samples recorded, " +
                                                      count_needed_text(t, "minSamples") + " needed");
    const double hours = static_cast<double>(rows->back().ts_ms - rows->front().ts_ms) / kHourMs;
    if (auto it = t.find("minCoverageHours"); it != t.end() && hours < it->second)
        return insufficient_signal_result(signal, "history covers " + fixed_text(hours, 1) + " hours, " +
                                                      decimal_text(it->second) + " needed");
    const double used = real_threshold(t, "usedPercent");
    std::uint64_t above = 0, episodes = 0;
    std::optional<std::uint64_t> first_above;
    bool previous_above = false;
    std::vector<double> percents;
    percents.reserve(n);
    // An episode begins where a sample is above and the one before it was not. With a limit of 80,
    // the values 85, 90, 70, 95 give three samples above, two episodes and a share of 0.75.
    for (const auto& row : *rows) {
        const bool is_above = row.value >= used;  // a NaN is never above
        if (is_above) {
            ++above;
            if (!previous_above) ++episodes;
            if (!first_above) first_above = static_cast<std::uint64_t>(row.ts_ms);
        }
        previous_above = is_above;
        percents.push_back(row.value);
    }
    const double share = static_cast<double>(above) / static_cast<double>(n);
    // `std::sort` needs a consistent order, which plain < does not give once a NaN is present;
    // `strong_order` ranks NaN values too.
    std::sort(percents.begin(), percents.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    // Nearest-rank 95th percentile: 50 samples give ceil(47.5) = 48, so index 47 after the step to
    // zero-based. The clamp keeps the index inside the list.
    std::size_t k = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
    k = std::clamp<std::size_t>(k, 1, n) - 1;
    json evidence = {{"coverageHours", round_to(hours, 1)},
                     {"episodes", episodes},
                     {"fractionAbove", round_to(share, 3)},
                     {"note", "Used memory percent as recorded; macOS counts cached files as used, so a high value "
                              "alone is not pressure."},
                     {"p95UsedPercent", round_to(percents[k], 1)},
                     {"samples", n},
                     {"usedPercentThreshold", used}};
    const auto min_episodes = count_threshold(t, "minEpisodes");
    // A missing "minEpisodes" entry sets no minimum, so the share alone decides.
    if (share >= real_threshold(t, "minFractionAbove") && (!min_episodes || episodes >= *min_episodes)) {
        const char* severity = share >= 0.6 ? "high" : share >= 0.4 ? "medium" : "low";
        const char* confidence = n >= 200 && hours >= 24 ? "high" : "medium";
        // Nothing was above only if the thresholds let a share of 0 through; the window's start
        // then serves as the start time.
        return triggered_result(signal, std::move(evidence), severity, confidence, first_above.value_or(from));
    }
    return ok_result(signal, std::move(evidence), "medium");
}

// Compares each process with its own past: hourly means are split into recent hours and a
// baseline, and a process is reported when even its quietest recent hour is above its usual range.
SignalResult eval_bg_cpu_anomaly(HistoryDb* db, std::uint64_t now_ms, const Thresholds& t,
                                 const std::vector<std::string>& foreground_apps) {
    const std::string signal = "bg_cpu_anomaly";
    if (!db) return insufficient_signal_result(signal, kNoDatabase);
    const std::uint64_t recent = count_or_zero(t, "recentHours");
    const std::uint64_t lookback = count_or_zero(t, "lookbackHours");
    const std::uint64_t windows = saturating_add(recent, lookback);
    // Name → hourly mean processor percent by window index (0 is the most recent hour).
    std::map<std::string, std::map<std::uint64_t, double>> hourly;
    std::uint64_t with_data = 0;
    // One query per hour, newest first. With 3 recent and 24 lookback hours, windows 0 to 2 are
    // recent and 3 to 26 form the baseline.
    for (std::uint64_t i = 0; i < windows; ++i) {
        const std::uint64_t end = window_start(now_ms, i, kHourMs);
        const std::uint64_t start = saturating_sub(end, kHourMs);
        auto rows = query_app_usage(*db, as_sql_time(start), as_sql_time(end));
        if (!rows) return insufficient_signal_result(signal, "history unreadable: " + format_history_error(rows.error()));
        // Counts hours in which some process was recorded, which shows whether sampling ran at
        // all.
        if (!rows->empty()) ++with_data;
        // An hour without a row leaves no entry, so it does not enter the baseline as a zero and
        // pull the median down.
        for (const auto& row : *rows) hourly[row.name][i] = row.mean_cpu_percent;
    }
    if (auto min_total = count_threshold(t, "minTotalWindows"); min_total && with_data < *min_total)
        return insufficient_signal_result(signal, "only " + std::to_string(with_data) +
                                                      " hours with recorded process samples, " +
                                                      count_needed_text(t, "minTotalWindows") + " needed");
    std::set<std::string> foreground;
    // Names are lower-cased here and again at the lookup, so differences in case do not defeat the
    // exclusion.
    for (const auto& app : foreground_apps) foreground.insert(unicode_lower(app));
    const auto min_baseline = count_threshold(t, "minBaselineWindows");
    const double k = real_threshold(t, "madMultiplier");
    const double floor_pct = real_threshold(t, "minCpuPct");
    std::uint64_t without_baseline = 0;
    std::vector<Anomaly> anomalies;
    for (const auto& [name, by_window] : hourly) {
        if (foreground.contains(unicode_lower(name)) || is_own_app(name)) continue;
        std::vector<double> recent_values, baseline_values;
        for (const auto& [i, mean] : by_window) (i < recent ? recent_values : baseline_values).push_back(mean);
        const bool in_every_recent_hour = recent_values.size() == recent;
        if (min_baseline && baseline_values.size() < *min_baseline) {
            // Counts only processes seen in each recent hour: those that lacked nothing but a long
            // enough past.
            if (in_every_recent_hour) ++without_baseline;
            continue;
        }
        if (!in_every_recent_hour) continue;
        const double m = guardian_median(baseline_values).value_or(0.0);
        const double mad = guardian_mad(baseline_values, m);
        // The factor 1.4826 scales the MAD to a standard deviation for normally distributed
        // values. The floor of 1.0 keeps a perfectly steady process, whose MAD is 0, from being
        // flagged for a tiny rise. With median 4, MAD 0.5 and k = 5 the spread 0.74 becomes 1 and
        // the threshold is 9; with MAD 2 it is about 18.8.
        const double threshold = m + k * std::max(1.4826 * mad, 1.0);
        // Only a finite recent value can show use above the usual: a process whose recent hours hold none is
        // not judged at all.
        std::optional<double> x;
        for (double v : recent_values)
            if (std::isfinite(v) && (!x || v < *x)) x = v;
        // This also skips every process when "recentHours" is 0, since the recent list is then
        // empty.
        if (!x) continue;
        // The lowest recent mean has to pass, so a single busy hour is not enough. The absolute
        // floor leaves out processes that are far above their usual but still small.
        if (*x > threshold && *x >= floor_pct) anomalies.push_back({name, *x, m, threshold});
    }
    json evidence = {{"foregroundKnown", !foreground_apps.empty()},
                     {"hoursWithData", with_data},
                     {"note", "Only recorded top-consumer samples are seen; a process missing from an hour is "
                              "unobserved, not idle. Foreground state is not recorded by history; only the "
                              "host-supplied foreground list is excluded."},
                     {"processesWithoutBaseline", without_baseline},
                     {"recentHours", recent}};
    if (anomalies.empty()) return ok_result(signal, std::move(evidence), "medium");
    std::stable_sort(anomalies.begin(), anomalies.end(), [](const Anomaly& a, const Anomaly& b) {
        // The arguments are swapped to put the highest rank first; equal ranks go by name, which
        // keeps the report's order stable between runs.
        auto order = std::strong_order(b.rank(), a.rank());
        if (order != 0) return order < 0;
        return a.name < b.name;
    });
    json rows = json::array();
    std::vector<std::string> targets;
    // At most five are reported, and `targets` lists the same names in the same order as the rows.
    for (std::size_t i = 0; i < anomalies.size() && i < 5; ++i) {
        const auto& a = anomalies[i];
        rows.push_back({{"anomalyThresholdCpuPct", round_to(a.threshold, 1)},
                        {"baselineMedianCpuPct", round_to(a.median, 1)},
                        {"name", a.name},
                        {"recentMinHourlyMeanCpuPct", round_to(a.recent_min, 1)}});
        targets.push_back(a.name);
    }
    evidence["processes"] = std::move(rows);
    evidence["method"] = "each of the last hours above the process's own median + k * 1.4826 * MAD (floor 1.0) and "
                         "above an absolute CPU floor";
    // Severity follows the first process, the one with the highest rank: 30 percent against a
    // threshold of 9 reaches 3 * 9 = 27 and is high.
    const char* severity = anomalies.front().recent_min >= 3 * anomalies.front().threshold ? "high" : "medium";
    // Without a foreground list an app in active use cannot be ruled out, so confidence drops to
    // low.
    SignalResult r = triggered_result(signal, std::move(evidence), severity,
                                      foreground_apps.empty() ? "low" : "medium",
                                      window_start(now_ms, recent, kHourMs));
    r.targets = std::move(targets);
    return r;
}

}  // namespace vorn::guardian
