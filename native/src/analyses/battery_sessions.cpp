/*
 * Cuts battery readings into discharging sessions, fits a drain rate to each one that is long
 * enough, and pools those rates into one mean with a 95% interval. discharge_stats runs the chain:
 * split_discharge_sessions builds runs and closes them through close_discharge_session, then
 * pool_session_rates combines the results. Readings are expected in time order, since one that
 * does not move the clock forward within a run is dropped. session_limitations turns the counts
 * gathered on the way into sentences for the reader.
 */
#include "analyses/battery_sessions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analyses/forecast_math.h"

namespace vorn {
namespace {
constexpr std::uint64_t kMinGapLimitMs = 600'000;
// Rises of up to two points are tolerated as noise: from 50, a reading of 52 stays in the run and
// 52.5 cuts it.
constexpr double kRiseCut = 2.0;
constexpr std::size_t kMinReadings = 5;
constexpr std::uint64_t kMinDurationMs = 1'200'000;
constexpr std::uint64_t kFitPoints = 40;
constexpr double kWholePercentFloor = 0.41;  // standard-error floor × hours for whole-percent readings
constexpr double kMsPerHour = 3'600'000.0;

// The order is tested first because the unsigned subtraction would wrap for an end before the
// start.
double hours_between(std::uint64_t start, std::uint64_t end) {
    return end < start ? 0.0 : static_cast<double>(end - start) / kMsPerHour;
}
}  // namespace

// Repeated or backward times give no gap, so they cannot pull the median down.
std::vector<std::uint64_t> positive_gaps(const std::vector<BatteryChargeReading>& r) {
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < r.size(); ++i)
        if (r[i].ts_ms > r[i - 1].ts_ms) gaps.push_back(r[i].ts_ms - r[i - 1].ts_ms);
    return gaps;
}

// The limit follows the recording's own rhythm: a median gap of 3 minutes allows 15, while a
// median of 1 minute would allow 5 and is raised to the floor of 10. No positive gap at all also
// gives the floor.
std::optional<std::uint64_t> session_gap_limit(const std::vector<BatteryChargeReading>& readings) {
    std::vector<std::uint64_t> gaps = positive_gaps(readings);
    if (gaps.empty()) return kMinGapLimitMs;
    std::sort(gaps.begin(), gaps.end());
    const std::uint64_t median = gaps[gaps.size() / 2];  // the upper middle value for an even count
    // Five times the median would overflow here. The empty result tells split_discharge_sessions
    // not to cut at gaps.
    if (median > UINT64_MAX / 5) return std::nullopt;
    return std::max(median * 5, kMinGapLimitMs);
}

// Leaves run empty on each path, so the caller can start the next one at once. A single reading
// vanishes, a short run is stored without a rate, and a longer one gets a fitted rate. Times in
// the run must rise, or the duration would wrap.
void close_discharge_session(std::vector<BatteryChargeReading>& run, std::vector<DischargeSession>& sessions) {
    if (run.size() < 2) {
        run.clear();
        return;
    }
    DischargeSession s;
    s.start_ms = run.front().ts_ms;
    s.end_ms = run.back().ts_ms;
    s.start_pct = run.front().percent;
    s.end_pct = run.back().percent;
    s.samples = run.size();
    const std::uint64_t duration = s.end_ms - s.start_ms;
    // Both limits apply: ten readings within 15 minutes are still too short. Such a run is kept
    // because its time counts towards the hours on battery.
    if (run.size() < kMinReadings || duration < kMinDurationMs) {
        sessions.push_back(s);
        run.clear();
        return;
    }
    const double hours = static_cast<double>(duration) / kMsPerHour;
    std::vector<TimePoint> points;
    points.reserve(run.size());
    // The thinning copies the time field untouched, so it carries the hours as a real's bit pattern.
    for (const BatteryChargeReading& r : run) {
        const double x = static_cast<double>(r.ts_ms - s.start_ms) / kMsPerHour;
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof x);
        std::memcpy(&bits, &x, sizeof x);
        points.push_back({bits, r.percent});
    }
    std::vector<std::pair<double, double>> pairs;
    // Theil-Sen takes a median of slopes over pairs of points, whose number grows with the square
    // of the point count, so long runs are thinned first.
    for (const ThinnedPoint& p : thin_points(points, kFitPoints)) {
        double x;
        std::memcpy(&x, &p.mid_time, sizeof x);
        pairs.emplace_back(x, p.value);
    }
    double raw_rate;
    double se;
    if (auto fit = theil_sen_with_interval(pairs)) {
        // Falling charge has a negative slope, while the drain rate is reported as a positive
        // number.
        raw_rate = -fit->slope;
        se = std::max((fit->slope_high - fit->slope_low) / 3.919928, 0.0);
    } else {
        // Without a fit the rate comes from the two end points alone. The zero error does not
        // survive, because the floor below replaces it.
        raw_rate = (s.start_pct - s.end_pct) / hours;
        se = 0;
    }
    // A run whose charge crept up within the tolerance counts as no drain, not as a negative rate.
    const double rate = std::max(raw_rate, 0.0);
    // The floor shrinks with length: half an hour gives at least 0.82 percent per hour, four hours
    // about 0.10.
    se = std::max(se, kWholePercentFloor / hours);
    const double half = se * kSenIntervalFactor;
    s.usable = true;
    s.pct_per_hour = rate;
    s.standard_error = se;
    s.ci95_low = std::max(rate - half, 0.0);
    s.ci95_high = rate + half;
    sessions.push_back(s);
    run.clear();
}

SessionSplit split_discharge_sessions(const std::vector<BatteryChargeReading>& readings) {
    SessionSplit split;
    const std::optional<std::uint64_t> limit = session_gap_limit(readings);
    std::vector<BatteryChargeReading> run;
    for (const BatteryChargeReading& r : readings) {
        // A reading in another state ends the run without counting as a cut, and is not part of
        // any session.
        if (r.state != 1) {
            close_discharge_session(run, split.sessions);
            continue;
        }
        if (!run.empty()) {
            const BatteryChargeReading& last = run.back();
            // Keeps times strictly rising within a run; of two readings with the same time the
            // first stays.
            if (r.ts_ms <= last.ts_ms) continue;
            // The gap is tested before the rise, so a reading that shows both is counted once, as
            // a gap. After either cut the reading itself opens the next run.
            if (limit && r.ts_ms - last.ts_ms > *limit) {
                close_discharge_session(run, split.sessions);
                ++split.gap_cuts;
            } else if (r.percent > last.percent + kRiseCut) {
                close_discharge_session(run, split.sessions);
                ++split.rise_cuts;
            }
        }
        run.push_back(r);
    }
    // Closes the run still open when the readings end; without it the latest session would be
    // lost.
    close_discharge_session(run, split.sessions);
    return split;
}

// df is the number of sessions minus one and at least 1 when called from pool_session_rates. Two
// sessions give 12.706, three give 4.303.
double student_t_95(std::uint64_t df) {
    static constexpr double kTable[30] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                          2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                          2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    if (df >= 1 && df <= 30) return kTable[df - 1];
    if (df >= 31 && df <= 60) return 2.0;
    return kSenIntervalFactor;
}

// Weights each rate by its session's length: 1 hour at 10 and 3 hours at 6 pool to 7. Sessions
// without a rate are left out of the hours as well.
std::optional<PooledDrain> pool_session_rates(const std::vector<DischargeSession>& sessions) {
    std::vector<const DischargeSession*> usable;
    for (const DischargeSession& s : sessions)
        if (s.usable) usable.push_back(&s);
    if (usable.empty()) return std::nullopt;
    double total_hours = 0;
    for (const DischargeSession* s : usable) total_hours += hours_between(s->start_ms, s->end_ms);
    // One session keeps its own interval, as the spread term below would divide by n - 1 = 0.
    if (usable.size() == 1) {
        const DischargeSession& s = *usable.front();
        return PooledDrain{*s.pct_per_hour, s.ci95_low, s.ci95_high, 1, total_hours};
    }
    const double n = static_cast<double>(usable.size());
    double mean = 0;
    for (const DischargeSession* s : usable) mean += hours_between(s->start_ms, s->end_ms) / total_hours * *s->pct_per_hour;
    double own = 0;
    double spread = 0;
    for (const DischargeSession* s : usable) {
        const double w = hours_between(s->start_ms, s->end_ms) / total_hours;
        const double d = *s->pct_per_hour - mean;
        own += w * w * s->standard_error * s->standard_error;
        spread += w * w * d * d;
    }
    // Adds the sessions' own errors to the scatter between them. In the example of 10 and 6, with
    // standard errors of 0.5, that is 0.156 + 2 * 1.125 = 2.406; the half width is then 12.706 *
    // 1.551, about 19.7, so the interval runs from 0 to 26.7.
    const double variance = own + n / (n - 1) * spread;
    const double half = student_t_95(usable.size() - 1) * std::sqrt(variance);
    return PooledDrain{mean, std::max(mean - half, 0.0), mean + half, usable.size(), total_hours};
}

DischargeStats discharge_stats(const std::vector<BatteryChargeReading>& readings) {
    SessionSplit split = split_discharge_sessions(readings);
    DischargeStats stats;
    stats.pooled = pool_session_rates(split.sessions);
    stats.samples = readings.size();
    stats.gap_cuts = split.gap_cuts;
    stats.rise_cuts = split.rise_cuts;
    // Sums all sessions, including those without a rate, and has to run before the list is moved
    // away on the next line.
    for (const DischargeSession& s : split.sessions) stats.on_battery_hours += hours_between(s.start_ms, s.end_ms);
    stats.sessions = std::move(split.sessions);
    return stats;
}

std::vector<std::string> session_limitations(const DischargeStats& stats) {
    std::vector<std::string> out = {
        "Only battery percent, charging state and, where the OS reports them, cycle count and capacity are "
        "recorded. Screen brightness, charger wattage, temperature and workload are not recorded, so a change in "
        "drain can be measured but not explained.",
        "Time asleep or powered off is not observed. Sessions are cut at gaps in the recording, and charge lost "
        "during sleep is not part of any rate.",
        "Most systems report whole percent, so short sessions are coarse; that rounding is included in the "
        "intervals.",
        "Intervals are 95% intervals computed from sessions recorded on this PC. They describe the past and are "
        "not a guarantee about the future.",
    };
    if (stats.gap_cuts > 0)
        out.push_back(stats.gap_cuts == 1
                          ? std::string("1 gap in the recording (sleep or shutdown) ended a session and was excluded.")
                          : std::to_string(stats.gap_cuts) +
                                " gaps in the recording (sleep or shutdown) ended a session and were excluded.");
    if (stats.rise_cuts > 0)
        out.push_back(stats.rise_cuts == 1
                          ? std::string("1 session was cut because the charge rose while reported as discharging.")
                          : std::to_string(stats.rise_cuts) +
                                " sessions were cut because the charge rose while reported as discharging.");
    // Runs of a single reading are not in this count, since they were dropped before being stored.
    std::uint64_t short_runs = 0;
    for (const DischargeSession& s : stats.sessions)
        if (!s.usable) ++short_runs;
    if (short_runs > 0)
        out.push_back(short_runs == 1
                          ? std::string("1 discharging run was too short to give a rate and was not used.")
                          : std::to_string(short_runs) +
                                " discharging runs were too short to give a rate and were not used.");
    if (stats.pooled && stats.pooled->sessions == 1)
        out.push_back(
            "Only one usable session: the interval reflects that session alone and cannot show how much drain "
            "varies between sessions.");
    return out;
}

}  // namespace vorn
