/*
 * Projects when a volume will be full from its recorded free space, and looks through the recorded
 * volumes for steady fills. The forecast picks a mount, loads its rows, finds sudden jumps, fits a
 * robust line to the samples after the last one and divides the fitted free space by the slope.
 * Too little data or no clear decline gives an answer with a status and reason; a failed read or a
 * reversed window gives an error. The fill findings fit their own line per volume under configured
 * limits and share one result with the memory and processor shifts.
 */
#include "analyses/forecast.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>

#include "analyses/analysis_queries.h"
#include "history/read_beside.h"
#include "history/stats.h"
#include "base/text_format.h"

namespace vorn {
namespace {

// Up to 400 samples reach jump detection unchanged; a longer list is cut into 400 chunks, each
// reduced to its median, so that one odd reading in a large chunk does not pass for a jump.
constexpr std::uint64_t kJumpThinning = 400;
// The samples after the last jump must meet both minimums. The reason texts spell out 48 and 3 as
// literals, so a new value has to be changed there too.
constexpr std::uint64_t kMinRegimeSamples = 48;
constexpr double kMinRegimeDays = 3.0;
// Share of the volume's size per day below which a decline is ignored: on a 500 GB volume, 50 MB a
// day.
constexpr double kMinDeclineShare = 1e-4;
constexpr double kMaxHorizonDays = 365.0;
constexpr double kMsPerDay = 86'400'000.0;

constexpr const char* kMethod =
    "Theil-Sen robust slope on chunk medians of the latest regime (after the last detected jump), Sen rank "
    "confidence interval (95%).";
constexpr const char* kLimitation =
    "Projection of past growth only: it assumes the recent rate continues and cannot know about future downloads, "
    "cleanups, installs or restores. The confidence interval treats thinned points as independent, so it is "
    "optimistic when free space moves in slow waves.";

// The recorded columns are signed; a negative value becomes 0 instead of wrapping to a huge count.
std::uint64_t as_count(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }
double days_between(std::uint64_t a, std::uint64_t b) { return b < a ? 0.0 : static_cast<double>(b - a) / kMsPerDay; }

}  // namespace

std::expected<std::optional<std::string>, std::string> forecast_volume_mount(
    HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms, const std::optional<std::string>& volume) {
    auto mounts = list_recorded_mounts(db);
    if (!mounts) return std::unexpected(format_history_error(mounts.error()));
    // The choice rests on each volume's last row in the window.
    std::optional<std::pair<std::string, std::int64_t>> choice;
    // Without a requested volume the largest total size wins. A requested name must match exactly,
    // and one with no match leaves the choice empty, which is not an error.
    for (const std::string& mount : *mounts) {
        if (volume && mount != *volume) continue;
        auto last = last_disk_row_between(db, mount, from_ms, to_ms);
        if (!last) return std::unexpected(format_history_error(last.error()));
        if (!*last) continue;
        // Strictly greater, so on equal sizes the mount listed first stays.
        if (!choice || (*last)->total_bytes > choice->second) choice = {{mount, (*last)->total_bytes}};
    }
    if (!choice) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(choice->first)};
}

std::expected<std::optional<ChosenVolume>, std::string> choose_forecast_volume(
    HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms, const std::optional<std::string>& volume) {
    auto mount = forecast_volume_mount(db, from_ms, to_ms, volume);
    if (!mount) return std::unexpected(mount.error());
    if (!*mount) return std::optional<ChosenVolume>{};
    // Only the chosen volume's rows are read.
    auto rows = query_disk_series_between(db, **mount, from_ms, to_ms);
    if (!rows) return std::unexpected(format_history_error(rows.error()));
    // Keeps the rule that a ChosenVolume has rows; forecast_storage_with calls front() and back()
    // on them without checking.
    if (rows->empty()) return std::optional<ChosenVolume>{};
    return std::optional<ChosenVolume>{ChosenVolume{std::move(**mount), std::move(*rows)}};
}

nlohmann::json forecast_points_json(const std::vector<FreeSpaceJump>& jumps, const std::vector<ThinnedPoint>& thinned) {
    nlohmann::json out = nlohmann::json::array();
    // Each index points into the thinned list, so `thinned` must be the list the jumps were
    // detected in. The time given is that of the first sample after the step.
    for (const FreeSpaceJump& j : jumps)
        out.push_back({{"atMs", thinned[j.index].first_time}, {"deltaBytes", round_to(j.delta_bytes, 0)}});
    return out;
}

nlohmann::json forecast_not_ok_json(const std::string& reason, const std::optional<std::string>& volume,
                                    std::optional<std::uint64_t> free_bytes, std::optional<std::uint64_t> total_bytes,
                                    std::uint64_t samples, double coverage_days, nlohmann::json jumps) {
    return nlohmann::json{
        {"status", "insufficient_data"},
        {"reason", reason},
        {"volume", volume ? nlohmann::json(*volume) : nlohmann::json(nullptr)},
        {"freeBytesNow", free_bytes ? nlohmann::json(*free_bytes) : nlohmann::json(nullptr)},
        {"totalBytes", total_bytes ? nlohmann::json(*total_bytes) : nlohmann::json(nullptr)},
        {"slopeBytesPerDay", nullptr},
        {"ci95", nullptr},
        {"daysToFull", nullptr},
        {"samples", samples},
        {"coverageDays", round_to(coverage_days, 1)},
        {"jumps", std::move(jumps)},
        {"method", kMethod},
        {"limitation", kLimitation},
        {"minCoverageDays", kMinRegimeDays},
        {"minSamples", kMinRegimeSamples},
    };
}

std::expected<nlohmann::json, std::string> forecast_storage(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                            const std::optional<std::string>& volume) {
    if (from_ms > to_ms) return std::unexpected(std::string("fromMs must be <= toMs"));
    auto chosen = choose_forecast_volume(db, from_ms, to_ms, volume);
    if (!chosen) return std::unexpected(chosen.error());
    return forecast_storage_with(from_ms, to_ms, volume, *chosen);
}

std::expected<nlohmann::json, std::string> forecast_storage_with(std::uint64_t from_ms,
                                                                 std::uint64_t to_ms,
                                                                 const std::optional<std::string>& volume,
                                                                 const std::optional<ChosenVolume>& chosen_volume) {
    if (from_ms > to_ms) return std::unexpected(std::string("fromMs must be <= toMs"));
    const std::optional<ChosenVolume>* chosen = &chosen_volume;
    // Missing samples are a normal answer with 0 samples and 0 days, not an error.
    if (!*chosen)
        return forecast_not_ok_json("no recorded free-space samples for this volume in the range", volume,
                                    std::nullopt, std::nullopt, 0, 0.0, nlohmann::json::array());
    const ChosenVolume& vol = **chosen;
    // Rows are oldest first, so the last one is the current state. The size comes from it too, so
    // a resized volume is judged by its latest size.
    const std::uint64_t free_now = as_count(vol.rows.back().available_bytes);
    const std::uint64_t total = as_count(vol.rows.back().total_bytes);
    const double total_real = static_cast<double>(total);
    std::vector<TimePoint> points;
    points.reserve(vol.rows.size());
    for (const DiskPoint& r : vol.rows)
        points.push_back({as_count(r.ts_ms), static_cast<double>(as_count(r.available_bytes))});
    const std::uint64_t window_samples = points.size();
    const double window_days = days_between(points.front().time, points.back().time);

    const std::vector<ThinnedPoint> thinned = thin_points(points, kJumpThinning);
    const std::vector<FreeSpaceJump> jumps = detect_free_space_jumps(thinned, total_real);
    nlohmann::json jumps_json = forecast_points_json(jumps, thinned);

    // The regime begins at the first sample of the chunk after the last jump; with no jump, 0 lets
    // the whole window in.
    const std::uint64_t regime_start = jumps.empty() ? 0 : thinned[jumps.back().index].first_time;
    // The points are in time order: the regime is their tail from its start.
    const std::span<const TimePoint> regime(
        std::partition_point(points.begin(), points.end(), [&](const TimePoint& p) { return p.time < regime_start; }),
        points.end());
    const std::uint64_t regime_samples = regime.size();
    const double regime_days = regime.empty() ? 0.0 : days_between(regime.front().time, regime.back().time);

    // The limits apply to the regime, not the window: 60 days of history with a cleanup 2 days ago
    // is still too little. The reason tells a short history from a recent jump.
    if (regime_samples < kMinRegimeSamples || !(regime_days >= kMinRegimeDays)) {
        const std::string reason =
            jumps.empty()
                ? "need at least 3 days and 48 samples; have " + fixed_text(regime_days, 1) + " days and " +
                      std::to_string(regime_samples) + " samples"
                : "a jump in free space (cleanup, restore or large install) was detected; only " +
                      fixed_text(regime_days, 1) + " days and " + std::to_string(regime_samples) +
                      " samples exist since it, need 3 days and 48 samples";
        return forecast_not_ok_json(reason, vol.mount, free_now, total, regime_samples, regime_days,
                                    std::move(jumps_json));
    }

    // Four chunks per day: 3 days give 12, 10 days give 40, and 100 days or more give 400. The cap
    // bounds the work of the fit, which compares pairs of points: 400 points make up to 79,800
    // slopes.
    const std::uint64_t chunks = std::clamp<std::uint64_t>(real_to_u64(std::ceil(4.0 * regime_days)), 12, 400);
    const std::uint64_t first = regime.front().time;
    std::vector<std::pair<double, double>> pairs;
    // The regime is thinned afresh from the raw samples. Time counts in days from the regime's
    // start, so the slope is in bytes per day and the intercept is the level at that start.
    for (const ThinnedPoint& p : thin_points(regime, chunks)) pairs.emplace_back(days_between(first, p.mid_time), p.value);
    const auto fit = theil_sen_with_interval(pairs);
    if (!fit)
        return forecast_not_ok_json("could not fit a line to the recorded points", vol.mount, free_now, total,
                                    regime_samples, regime_days, std::move(jumps_json));

    const double v = fit->slope;
    const double x = fit->slope_low;
    const double y = fit->slope_high;
    // Reads the line at the last sample instead of taking the last reading, so a momentary dip
    // does not move the date. The line can leave the possible range, hence the limits of 0 and the
    // volume's size.
    double fitted = fit->intercept + v * days_between(first, regime.back().time);
    if (fitted < 0) fitted = 0;
    if (fitted > total_real) fitted = total_real;

    // Starts as a success without a date; the checks below overwrite status, reason, beyondHorizon
    // and daysToFull as needed. They work on the unrounded figures.
    nlohmann::json answer{
        {"status", "ok"},
        {"reason", nullptr},
        {"volume", vol.mount},
        {"freeBytesNow", free_now},
        {"totalBytes", total},
        {"fittedFreeBytesNow", round_to(fitted, 0)},
        {"slopeBytesPerDay", round_to(v, 0)},
        {"ci95", {round_to(x, 0), round_to(y, 0)}},
        {"daysToFull", nullptr},
        {"beyondHorizon", false},
        {"samples", regime_samples},
        {"windowSamples", window_samples},
        {"fitPoints", fit->points},
        {"coverageDays", round_to(regime_days, 1)},
        {"windowCoverageDays", round_to(window_days, 1)},
        {"regimeStartMs", first},
        {"jumps", std::move(jumps_json)},
        {"method", kMethod},
        {"limitation", kLimitation},
        {"minCoverageDays", kMinRegimeDays},
        {"minSamples", kMinRegimeSamples},
    };

    // Negated so that a NaN slope also counts as too small.
    const bool too_small = !(std::fabs(v) >= kMinDeclineShare * total_real);
    // The whole interval must lie below zero. With a slope of -2 GB a day and an interval from -5
    // to +1 GB, free space might even be growing, so no date is given.
    if (too_small || v >= 0 || y >= 0) {
        answer["status"] = "no_trend";
        if (v >= 0) answer["reason"] = "free space is not declining in the latest regime";
        else if (too_small) answer["reason"] = "the decline is too small to matter (under 0.01% of the volume per day)";
        else
            answer["reason"] =
                "the 95% confidence interval of the slope includes zero, so a decline cannot be told apart from noise";
        return answer;
    }

    // Looks ahead at most four times the observed span: 10 days of data allow 40 days, and from
    // 91.25 days on the cap of 365 applies.
    const double product = 4.0 * regime_days;
    const double horizon = std::isnan(product) ? kMaxHorizonDays : std::min(product, kMaxHorizonDays);
    answer["horizonDays"] = round_to(horizon, 1);
    const auto days_for = [&](double slope) { return fitted / std::fabs(slope); };
    // Each figure past the horizon becomes null on its own, so an expected date can come with an
    // open upper end.
    const auto figure = [&](bool present, double days) {
        return present && days <= horizon ? nlohmann::json(round_to(days, 1)) : nlohmann::json(nullptr);
    };
    // The steepest decline fills the volume soonest, so the lower slope gives the low figure. With
    // 100 GB fitted, slopes of -4, -2 and -1 GB a day give 25, 50 and 100 days; after 20 observed
    // days the horizon is 80, so high is null.
    const nlohmann::json low = figure(x < 0, days_for(x));
    const nlohmann::json expected = figure(true, days_for(v));
    const nlohmann::json high = figure(y < 0, days_for(y));
    // The expected figure decides: when it is past the horizon, daysToFull stays null even if the
    // low figure is within it. The status remains ok, as the decline itself is established.
    if (expected.is_null()) {
        answer["beyondHorizon"] = true;
        answer["reason"] = "at the recent rate the volume would not fill within " + fixed_text(horizon, 0) +
                           " days (limit = min(365 days, 4 x the " + fixed_text(regime_days, 1) +
                           " days observed)), so no date is given";
    } else {
        answer["daysToFull"] = {{"low", low}, {"expected", expected}, {"high", high}};
    }
    return answer;
}

// Steps without change count on neither side. For 10, 9, 9, 8, 8.5 and a negative slope, three
// steps move and two go down, giving about 0.67.
double direction_consistency(const std::vector<double>& v, double slope) {
    if (v.size() < 2 || slope == 0) return 0;
    std::uint64_t moving = 0;
    std::uint64_t agreeing = 0;
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        if (!(v[i + 1] == v[i])) ++moving;
        if ((v[i + 1] - v[i]) * slope > 0) ++agreeing;
    }
    return moving == 0 ? 0 : static_cast<double>(agreeing) / static_cast<double>(moving);
}

}  // namespace vorn

namespace vorn {
namespace {

// A threshold written plainly: no decimal point when whole ("30", "7"), else its shortest form.
std::string plain_number(double x) {
    if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) return fixed_text(x, 0);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buf, res.ptr);
}

}  // namespace

std::expected<DiskFillResult, std::string> disk_fill_findings(HistoryDb& db, std::uint64_t now_ms,
                                                              const FindingsConfig& config) {
    DiskFillResult result;
    // A lookback longer than now_ms gives 0 and so takes in the whole history, instead of wrapping
    // to a start far in the future.
    const std::uint64_t since = saturating_sub(now_ms, real_to_u64(config.lookback_days * kMsPerDay));
    // The memory and processor series are read beside the volumes.
    const bool beside = worth_reading_beside(since, now_ms);
    using Series = HistoryResult<std::vector<SeriesPoint>>;
    ReadBeside<Series> memory_read(db, beside, [since](HistoryDb& reader) {
        return query_series(reader, MEMORY_SERIES_SQL, saturate_i64(since));
    });
    ReadBeside<Series> cpu_read(db, beside, [since](HistoryDb& reader) {
        return query_series(reader, CPU_SERIES_SQL, saturate_i64(since));
    });
    auto mounts = list_recorded_mounts(db);
    if (!mounts) return std::unexpected(format_history_error(mounts.error()));
    // Each volume's rows are read beside the others'.
    using Rows = HistoryResult<std::vector<DiskPoint>>;
    // Held by pointer, so growth of the vector does not move a ReadBeside. The lambdas refer to
    // strings inside *mounts, so that list must stay unchanged and outlive the reads; being
    // declared earlier, it is destroyed later.
    std::vector<std::unique_ptr<ReadBeside<Rows>>> volume_reads;
    for (const std::string& mount : *mounts)
        volume_reads.push_back(std::make_unique<ReadBeside<Rows>>(db, beside, [&mount, since](HistoryDb& reader) {
            return query_disk_series(reader, mount, saturate_i64(since));
        }));
    // Results are taken in mount order, index for index with volume_reads. One failed read ends
    // the whole call and drops the findings gathered so far.
    for (std::size_t m = 0; m < mounts->size(); ++m) {
        const std::string& mount = (*mounts)[m];
        auto& rows = volume_reads[m]->get();
        if (!rows) return std::unexpected(format_history_error(rows.error()));
        if (rows->empty()) continue;
        const double span = days_between(as_count(rows->front().ts_ms), as_count(rows->back().ts_ms));
        const std::uint64_t total = as_count(rows->back().total_bytes);
        // Volumes below the size limit get no coverage entry, just like those without rows.
        if (total < config.disk_min_total_bytes) continue;
        const std::uint64_t n = rows->size();
        if (n < config.disk_min_samples || span < config.disk_min_span_days) {
            result.coverage.push_back({"disk " + mount, n, span, false,
                                       "needs at least " + std::to_string(config.disk_min_samples) + " samples over " +
                                           fixed_text(config.disk_min_span_days, 0) + " days (have " +
                                           std::to_string(n) + " over " + fixed_text(span, 1) + " days)"});
            continue;
        }
        result.coverage.push_back({"disk " + mount, n, span, true, ""});
        std::vector<XYPoint> points;
        std::vector<double> available;
        points.reserve(n);
        available.reserve(n);
        const double first_ts = static_cast<double>(rows->front().ts_ms);
        for (const DiskPoint& r : *rows) {
            const double y = static_cast<double>(r.available_bytes);
            points.push_back({(static_cast<double>(r.ts_ms) - first_ts) / kMsPerDay, y});
            available.push_back(y);
        }
        const auto fit = theil_sen_fit(points, 200);
        // Negated so that a NaN slope is dropped along with flat and growing ones. What passes
        // makes daily_loss positive for the division below.
        if (!fit || !(fit->slope < 0)) continue;
        const double slope = fit->slope;
        const double consistency = direction_consistency(available, slope);
        // Loss along the line over the span, as a percentage of the volume: 30 days at -1 GB a day
        // on 500 GB is 6%.
        const double decline = -(span * slope * 100.0) / static_cast<double>(total);
        if (decline < config.disk_min_decline_percent || consistency < config.disk_min_consistency) continue;
        const double daily_loss = -slope;
        // Starts from the last reading, where forecast_storage_with starts from the fitted line,
        // so the two can give different days for the same volume.
        const double days_to_full = available.back() / daily_loss;
        Severity severity;
        // Critical is tested first so that the most urgent level wins. A fill slower than both
        // limits gives no finding, though its coverage entry is already marked as sufficient.
        if (days_to_full <= config.disk_critical_days) severity = Severity::critical;
        else if (days_to_full <= config.disk_warning_days) severity = Severity::warning;
        else continue;
        const std::string span_text = fixed_text(span, 1);
        const std::string days_text = fixed_text(days_to_full, 0);
        Finding f;
        f.id = "trend.disk_fill." + mount;
        f.severity = severity;
        f.title = "Disk is filling at a steady rate";
        f.summary = "At the rate observed over the last " + span_text + " days, " + mount +
                    " would run out of free space in about " + days_text + " days.";
        f.evidence = {
            evidence_from_str("Rule", "disk_fill: Theil-Sen slope of free space over time"),
            evidence_from_text("Free space now", human_bytes(as_count(rows->back().available_bytes))),
            evidence_from_text("Free space at start of window", human_bytes(as_count(rows->front().available_bytes))),
            evidence_from_text("Observed change", human_bytes(real_to_u64(daily_loss)) + "/day"),
            evidence_from_text("Samples / window", std::to_string(n) + " over " + span_text + " days"),
            evidence_from_text("Direction consistency", fixed_text(consistency * 100.0, 0) + "% of steps (needs " +
                                                            fixed_text(config.disk_min_consistency * 100.0, 0) + "%)"),
            evidence_from_text("Projection", days_text + " days at constant rate; warn <= " +
                                                 plain_number(config.disk_warning_days) + " d, critical <= " +
                                                 plain_number(config.disk_critical_days) + " d"),
            evidence_from_str("Limitation",
                              "A straight-line projection of past behaviour, not a prediction: deleting, adding or "
                              "moving data changes it. It says nothing about why the space is being used."),
        };
        f.next_steps = {"Open the Storage map on this volume to see which folders grew.",
                        "Remember this is a straight-line projection: a change in usage changes the date."};
        f.read_only = true;
        result.findings.push_back(std::move(f));
    }
    auto& memory = memory_read.get();
    if (!memory) return std::unexpected(format_history_error(memory.error()));
    baseline_shift_finding("memory", *memory, config.memory_min_change, config, result.findings, result.coverage);
    auto& cpu = cpu_read.get();
    if (!cpu) return std::unexpected(format_history_error(cpu.error()));
    baseline_shift_finding("cpu", *cpu, config.cpu_min_change, config, result.findings, result.coverage);
    // Larger Severity values come first, then ids in text order. The coverage list keeps the order
    // in which it was gathered.
    std::stable_sort(result.findings.begin(), result.findings.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.id < b.id;
    });
    return result;
}

}  // namespace vorn
