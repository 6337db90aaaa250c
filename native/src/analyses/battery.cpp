/*
 * Answers three questions about recorded battery readings as JSON: how fast the battery drained in
 * a window, whether two periods differ, and how long the present charge may last. Each operation
 * first asks whether any battery sample exists and gives a "no_battery" answer if not. Then it
 * reads its readings and lets discharge_stats cut them into sessions and pool their rates. The
 * pooled rate is optional, and its absence leads to "insufficient_data" rather than an error.
 * Errors are kept for failed reads and bad arguments.
 */
#include "analyses/battery.h"

#include <algorithm>
#include <cmath>

#include "analyses/analysis_queries.h"
#include "base/text_format.h"
#include "base/work_beside.h"

namespace vorn {
namespace {

// Upper limit in hours for each figure of the estimate, applied after the division by the drain
// rate.
constexpr double kMaxHours = 72.0;
// Smallest drain rate, in percent per hour, used as a divisor. The lower end of an interval can be
// 0; a charge of 50 then gives 50 / 0.05 = 1000 hours, which the cap above cuts to 72.
constexpr double kMinRate = 0.05;
constexpr double kMinEstimateHours = 3.0;
constexpr std::uint64_t kMinEstimateSessions = 2;
// Thirty minutes: an older reading is not taken as the present charge.
constexpr std::uint64_t kRecentReadingMs = 1'800'000;
// Readings enough that their sessions are worth a thread of their own.
constexpr std::size_t kReadingsBeside = 20'000;

nlohmann::json pooled_json(const DischargeStats& stats) {
    if (!stats.pooled) return nullptr;
    return rate_interval_json(stats.pooled->mean, stats.pooled->ci95_low, stats.pooled->ci95_high);
}

// Counts the sessions behind the pooled rate, so runs too short to give a rate are left out.
std::uint64_t usable_count(const DischargeStats& stats) { return stats.pooled ? stats.pooled->sessions : 0; }

// One digit after the point, cut toward zero, so "need 3 hours … have 2.9 hours" never reads "have 3.0".
std::string cut_tenths(double hours) {
    if (!std::isfinite(hours)) return fixed_text(hours, 1);
    return fixed_text(std::trunc(hours * 10.0) / 10.0, 1);
}

}  // namespace

// Serves battery_compare, which needs only the statistics. battery_drain and battery_estimate read
// the rows themselves because they use the readings again afterwards.
std::expected<DischargeStats, std::string> load_discharge_stats(HistoryDb& db, std::uint64_t from_ms,
                                                                std::uint64_t to_ms) {
    auto rows = battery_readings_between(db, from_ms, to_ms);
    if (!rows) return std::unexpected(format_history_error(rows.error()));
    return discharge_stats(*rows);
}

// This is a normal answer, not an error. battery_compare adds a verdict to it and battery_estimate
// adds the profile.
nlohmann::json battery_status_json() {
    return {
        {"status", "no_battery"},
        {"samples", 0},
        {"message",
         "No battery readings have been recorded on this machine (a desktop, or the OS reports no battery)."},
        {"limitations",
         {"Battery readings exist only on machines where the OS reports a battery; nothing is invented for others."}},
    };
}

nlohmann::json rate_interval_json(double mean, double low, double high) {
    // The inner pair of numbers becomes a JSON array, while the outer pairs, which begin with a
    // string, become the keys of an object.
    return {{"mean", round_to(mean, 3)}, {"ci95", {round_to(low, 3), round_to(high, 3)}}};
}

nlohmann::json drain_sessions_json(const std::vector<DischargeSession>& sessions) {
    nlohmann::json out = nlohmann::json::array();
    for (const DischargeSession& s : sessions) {
        // The rate is dereferenced only for a usable session, because close_discharge_session sets
        // usable and pct_per_hour together. Short runs stay in the list with null in place of the
        // rate and interval.
        out.push_back({
            {"startMs", s.start_ms},
            {"endMs", s.end_ms},
            {"startPct", s.start_pct},
            {"endPct", s.end_pct},
            {"pctPerHour", s.usable ? nlohmann::json(round_to(*s.pct_per_hour, 3)) : nlohmann::json(nullptr)},
            {"ci95", s.usable ? nlohmann::json{round_to(s.ci95_low, 3), round_to(s.ci95_high, 3)}
                              : nlohmann::json(nullptr)},
            {"samples", s.samples},
            {"usable", s.usable},
        });
    }
    return out;
}

// onBatteryHours covers all sessions, also those without a rate, so it can be above 0 while
// usableSessions is 0 and the drain is null.
nlohmann::json battery_period_json(const DischargeStats& stats, std::uint64_t from_ms, std::uint64_t to_ms) {
    return {
        {"fromMs", from_ms},
        {"toMs", to_ms},
        {"samples", stats.samples},
        {"onBatteryHours", round_to(stats.on_battery_hours, 2)},
        {"usableSessions", usable_count(stats)},
        {"drainPctPerHour", pooled_json(stats)},
    };
}

nlohmann::json battery_top_apps_json(const std::vector<BatteryAppRow>& rows, std::uint64_t moments) {
    nlohmann::json out = nlohmann::json::array();
    for (const BatteryAppRow& r : rows) {
        // The limit counts rows already written, so an application skipped below does not use up
        // one of the five places. The order is that of the incoming rows.
        if (out.size() >= 5) break;
        // A negative count becomes 0 and is dropped by the next check, which also keeps the
        // average below from dividing by zero.
        const std::uint64_t seen = r.snapshots < 0 ? 0 : static_cast<std::uint64_t>(r.snapshots);
        if (seen < 2) continue;
        // Both counts must be high enough. With 40 moments an application seen 10 times gets
        // "medium", since "high" needs 20 sightings; seen 5 times it gets "low".
        const char* confidence = moments >= 30 && seen >= 20 ? "high" : moments >= 10 && seen >= 8 ? "medium" : "low";
        out.push_back({
            {"name", r.name},
            {"avgCpuPct", round_to(r.cpu_sum / static_cast<double>(seen), 1)},
            {"peakCpuPct", round_to(r.cpu_max, 1)},
            {"observedShare", round_to(static_cast<double>(seen) / static_cast<double>(std::max<std::uint64_t>(moments, 1)), 3)},
            {"snapshotsSeen", seen},
            {"confidence", confidence},
            {"wording",
             "Seen among the top processes in samples taken while on battery. This is an association, not proof "
             "that it drained the battery."},
        });
    }
    return out;
}

// Names without a branch of their own, such as "balanced", get the last text. The note does not
// affect the figures; battery_estimate chooses its headline separately, by the same two names as
// the second branch.
std::string profile_note(const std::string& profile) {
    if (profile == "development") return "Builds and tools can make drain bursty; the range is wide for that reason.";
    if (profile == "presentation" || profile == "travel") return "Plan on the low end: running out is costly for this profile.";
    return "Label only: Vorn does not change power settings.";
}

std::expected<nlohmann::json, std::string> battery_drain(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms) {
    auto any = has_battery_samples(db);
    if (!any) return std::unexpected(format_history_error(any.error()));
    // The check takes no window. A machine with battery samples but none between from_ms and to_ms
    // goes on and ends with "insufficient_data" instead.
    if (!*any) return battery_status_json();
    // The readings are read once: for the sessions and for the on-battery moments of the applications.
    auto readings = battery_readings_between(db, from_ms, to_ms);
    if (!readings) return std::unexpected(format_history_error(readings.error()));
    // The sessions are worked out while the applications are read.
    auto sessions = work_beside(readings->size() >= kReadingsBeside, [&] { return discharge_stats(*readings); });
    auto health = latest_battery_health(db, to_ms);
    if (!health) return std::unexpected(format_history_error(health.error()));
    nlohmann::json health_json = nullptr;
    // health stays null unless at least one of the two values is known, and each key is written
    // only when its own value is.
    if (health->cycle_count || health->capacity_pct) {
        health_json = nlohmann::json{{"source", "os_battery_report"}};
        if (health->cycle_count) health_json["cycleCount"] = *health->cycle_count;
        if (health->capacity_pct) health_json["capacityPct"] = round_to(*health->capacity_pct, 1);
    }
    // The same readings are handed over by pointer while the session work may still be using them
    // by reference, so the vector must not be changed before sessions.get().
    auto apps = battery_app_usage_between(db, from_ms, to_ms, &*readings);
    if (!apps) return std::unexpected(format_history_error(apps.error()));
    // The session figures are collected after the last database read, so nothing above this line
    // can use them.
    const std::optional<DischargeStats> stats = sessions.get();
    std::vector<std::string> limitations = session_limitations(*stats);
    const std::uint64_t moments = apps->moments < 0 ? 0 : static_cast<std::uint64_t>(apps->moments);
    limitations.push_back(
        "Top apps come only from recorded top-process samples taken while on battery; an app outside the top list "
        "is unobserved, not idle. Association is not cause.");
    // The status depends on the pooled rate alone. A window with one run of three readings lists
    // that session but still reports "insufficient_data".
    return nlohmann::json{
        {"status", stats->pooled ? "ok" : "insufficient_data"},
        {"samples", stats->samples},
        {"onBatteryHours", round_to(stats->on_battery_hours, 2)},
        {"usableSessions", usable_count(*stats)},
        {"drainPctPerHour", pooled_json(*stats)},
        {"sessions", drain_sessions_json(stats->sessions)},
        {"health", health_json},
        {"topApps", battery_top_apps_json(apps->apps, moments)},
        {"processSnapshotsOnBattery", moments},
        {"method",
         "Theil-Sen slope per discharging session, duration-weighted pooling, 95% interval (Student t over "
         "sessions)."},
        {"limitations", limitations},
    };
}

// Each period is cut into sessions and pooled on its own, then the two intervals are compared. The
// verdict describes period B relative to period A, so swapping the arguments swaps "lower" and
// "higher".
std::expected<nlohmann::json, std::string> battery_compare(HistoryDb& db, const PeriodArg& period_a,
                                                           const PeriodArg& period_b) {
    const std::uint64_t a_from = period_a.from_ms, a_to = period_a.to_ms;
    const std::uint64_t b_from = period_b.from_ms, b_to = period_b.to_ms;
    auto any = has_battery_samples(db);
    if (!any) return std::unexpected(format_history_error(any.error()));
    if (!*any) {
        // The verdict is added here so that a caller finds that key whether or not the machine has
        // a battery.
        nlohmann::json answer = battery_status_json();
        answer["verdict"] = "inconclusive";
        return answer;
    }
    auto a = load_discharge_stats(db, a_from, a_to);
    if (!a) return std::unexpected(a.error());
    auto b = load_discharge_stats(db, b_from, b_to);
    if (!b) return std::unexpected(b.error());
    std::vector<std::string> limitations = session_limitations(*a);
    // Both lists begin with the same fixed texts, which are kept once. Texts that carry different
    // counts, such as 2 gaps and 3 gaps, are both kept, without saying which period they belong
    // to.
    for (std::string& text : session_limitations(*b))
        if (std::find(limitations.begin(), limitations.end(), text) == limitations.end())
            limitations.push_back(std::move(text));
    limitations.push_back(
        "Periods can differ in brightness, charger use, temperature and workload; this comparison measures that "
        "drain differed, not why.");
    limitations.push_back("'Inconclusive' means the intervals overlap. It does not mean the two periods drain equally.");

    // Without a rate on both sides the three defaults below stand: inconclusive, the note about a
    // missing session, and a null difference.
    const bool ok = a->pooled && b->pooled;
    std::string verdict = "inconclusive";
    std::string note = "At least one period has no usable discharging session.";
    nlohmann::json difference = nullptr;
    if (ok) {
        const PooledDrain& pa = *a->pooled;
        const PooledDrain& pb = *b->pooled;
        // The comparison is strict, so intervals that just touch count as overlapping. With A at
        // 10 (9 to 11) and B at 6 (5 to 7), 9 > 7 gives "lower" and a difference of -4.
        if (pa.ci95_low > pb.ci95_high) {
            verdict = "lower";
            note = "Period B drained slower than period A: the 95% intervals do not overlap.";
        } else if (pb.ci95_low > pa.ci95_high) {
            verdict = "higher";
            note = "Period B drained faster than period A: the 95% intervals do not overlap.";
        } else {
            note = "The 95% intervals overlap, so the data cannot tell the periods apart.";
        }
        // The difference is given even when the verdict is inconclusive. It is B minus A, so a
        // negative number means that B drained more slowly.
        difference = round_to(pb.mean - pa.mean, 3);
    }
    nlohmann::json b_json = battery_period_json(*b, b_from, b_to);
    b_json["verdict"] = verdict;
    return nlohmann::json{
        {"status", ok ? "ok" : "insufficient_data"},
        {"a", battery_period_json(*a, a_from, a_to)},
        {"b", std::move(b_json)},
        {"verdict", verdict},
        {"verdictMeans", "Describes period b relative to period a."},
        {"differencePctPerHour", difference},
        {"note", note},
        {"method",
         "Verdict is 'lower' or 'higher' only when the two 95% intervals do not overlap (stricter than a "
         "significance test)."},
        {"limitations", limitations},
    };
}

namespace {
// Shared by the three early exits of battery_estimate. The hours under "have" are those of usable
// sessions, the same measure the threshold is tested against, and 0 when there is no pooled rate.
nlohmann::json battery_insufficient_json(const std::string& profile, const DischargeStats& stats, std::uint64_t usable,
                                         const std::vector<std::string>& limitations, const std::string& reason) {
    return {
        {"status", "insufficient_data"},
        {"profile", profile},
        {"reason", reason},
        {"needed", {{"minOnBatteryHours", kMinEstimateHours}, {"minUsableSessions", kMinEstimateSessions}}},
        {"have",
         {{"onBatteryHours", stats.pooled ? round_to(stats.pooled->hours, 2) : 0.0}, {"usableSessions", usable}}},
        {"limitations", limitations},
    };
}
}  // namespace

// Arguments are checked before the database is touched. After that come the battery check, the
// amount of history and the source of the charge, each with its own early answer; the hours are
// worked out only when all have passed.
std::expected<nlohmann::json, std::string> battery_estimate(HistoryDb& db, std::uint64_t now_ms,
                                                            const std::string& profile, std::optional<double> percent,
                                                            std::optional<std::uint32_t> lookback_days) {
    static const char* const kProfiles[] = {"travel", "presentation", "development", "balanced", "responsiveness"};
    // The match is exact and case-sensitive.
    if (std::find(std::begin(kProfiles), std::end(kProfiles), profile) == std::end(kProfiles))
        return std::unexpected("unknown profile `" + profile +
                               "` (expected one of travel, presentation, development, balanced, responsiveness)");
    // Both ends are accepted; 0 percent simply gives 0 hours. NaN and infinities are refused.
    if (percent && !(std::isfinite(*percent) && *percent >= 0 && *percent <= 100))
        return std::unexpected(std::string("percent must be between 0 and 100"));
    auto any = has_battery_samples(db);
    if (!any) return std::unexpected(format_history_error(any.error()));
    if (!*any) {
        nlohmann::json answer = battery_status_json();
        answer["profile"] = profile;
        return answer;
    }
    // No value means 14 days, 0 becomes 1 and 1000 becomes 365. The upper limit also keeps the
    // multiplication on the next line far from overflow.
    const std::uint64_t days = std::clamp<std::uint64_t>(lookback_days.value_or(14), 1, 365);
    // Stops at 0 when now_ms is smaller than the lookback, instead of wrapping to a far future
    // start.
    const std::uint64_t from = saturating_sub(now_ms, days * 86'400'000ULL);
    auto rows = battery_readings_between(db, from, now_ms);
    if (!rows) return std::unexpected(format_history_error(rows.error()));
    const DischargeStats stats = discharge_stats(*rows);
    std::vector<std::string> limitations = session_limitations(stats);
    const std::uint64_t usable = usable_count(stats);
    // This exit must come first, since the pooled value is dereferenced right after it.
    if (!stats.pooled)
        return battery_insufficient_json(profile, stats, usable, limitations,
                                         "No usable discharging session has been recorded in the window.");
    const PooledDrain& pooled = *stats.pooled;
    const double hours = pooled.hours;
    // Both conditions must hold: one session of 10 hours is not enough, and neither are two
    // sessions of 2.9 hours together.
    if (usable < kMinEstimateSessions || hours < kMinEstimateHours)
        return battery_insufficient_json(profile, stats, usable, limitations,
                                         "Need at least 3 hours on battery across 2 sessions; have " +
                                             cut_tenths(hours) + " hours across " + std::to_string(usable) + ".");
    double charge = 0;
    std::string source;
    // A percent in the request wins over the recorded readings, so no recent reading is needed in
    // that case.
    if (percent) {
        charge = *percent;
        source = "request";
    } else {
        // The empty test must come first, because back() needs an element. Taking the last row as
        // the newest relies on rows in time order. A reading exactly 30 minutes old still counts,
        // and one stamped after now_ms would get age 0.
        const bool recent = !rows->empty() &&
                            saturating_sub(now_ms, rows->back().ts_ms) <=
                                kRecentReadingMs;
        if (!recent)
            return battery_insufficient_json(
                profile, stats, usable, limitations,
                "No recent battery reading and no percent given; cannot say how much charge there is now.");
        charge = rows->back().percent;
        source = "latest_recorded_reading";
    }
    const double m = pooled.mean;
    const double l = pooled.ci95_low;
    const double u = pooled.ci95_high;
    // The fastest drain gives the shortest time, so the upper end of the interval yields the low
    // figure. A charge of 60 with a mean of 10 and an interval of 8 to 12 gives 5, 6 and 7.5
    // hours.
    const double low_hours = std::min(charge / std::max(u, kMinRate), kMaxHours);
    const double expected_hours = std::min(charge / std::max(m, kMinRate), kMaxHours);
    const double high_hours = std::min(charge / std::max(l, kMinRate), kMaxHours);
    // Tells whether the high figure reached the cap, written as a rate: at a charge of 60 that
    // happens when the lower drain bound is at most 60 / 72, about 0.83 percent per hour.
    const bool capped = charge / kMaxHours >= std::max(l, kMinRate);
    // Two profiles get the cautious end as their headline; the range itself is the same for all
    // profiles.
    const double headline = (profile == "presentation" || profile == "travel") ? low_hours : expected_hours;

    limitations.push_back(
        "Assumes the next hours look like the recorded sessions. Profiles are labels only: drain is not recorded "
        "per profile, so every profile uses the same recorded sessions.");
    limitations.push_back("A range, never a guarantee. Battery wear, temperature and heavy new workloads can end it sooner.");
    if (source == "latest_recorded_reading")
        limitations.push_back("The current charge is the latest recorded reading, which may be a few minutes old.");

    // relativeHalfWidth is half the interval divided by the mean: 8 to 12 around 10 gives 0.2. A
    // mean of 0 gives 0 instead of a division by zero.
    return nlohmann::json{
        {"status", "ok"},
        {"profile", profile},
        {"profileNote", profile_note(profile)},
        {"percentNow", round_to(charge, 1)},
        {"percentSource", source},
        {"hoursRemaining",
         {{"low", round_to(low_hours, 2)}, {"expected", round_to(expected_hours, 2)}, {"high", round_to(high_hours, 2)}}},
        {"headlineHours", round_to(headline, 2)},
        {"cappedAtMaxHours", capped},
        {"maxHours", kMaxHours},
        {"guarantee", false},
        {"uncertainty", "Range from the 95% interval of your recorded drain (" + fixed_text(l, 1) + " to " +
                            fixed_text(u, 1) + " %/h over " + std::to_string(usable) + " sessions, " +
                            fixed_text(hours, 1) + " h on battery); a range, never a guarantee."},
        {"uncertaintyDetail",
         {
             {"drainPctPerHour", rate_interval_json(m, l, u)},
             {"relativeHalfWidth", m > 0 ? round_to((u - l) / (2 * m), 3) : 0.0},
             {"usableSessions", usable},
             {"onBatteryHours", round_to(hours, 2)},
             {"lookbackDays", days},
             {"method", "charge divided by the 95% interval of recorded drain"},
         }},
        {"limitations", limitations},
    };
}

}  // namespace vorn
