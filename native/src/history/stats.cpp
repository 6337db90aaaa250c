/*
 * Computes medians, the spread around a centre and a robust line, and uses the first two to judge
 * whether a metric's latest samples sit above its earlier level. The helpers all end in the
 * in-place median, and its empty result for an empty list is what carries "no answer" up to the
 * callers. The baseline check reports through the two lists it is handed: coverage first, then
 * possibly a finding.
 */
#include "history/stats.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "history/history_text.h"

namespace vorn {

// Selects the middle by partial ordering instead of a full sort. For {4, 1, 3, 2} the element at
// index 2 is 3, the largest before it is 2, and the result is 2.5.
std::optional<double> median_in_place(std::span<double> values) {
    if (values.empty()) return std::nullopt;
    const std::size_t n = values.size();
    const std::size_t mid = n / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (n % 2 == 1) return upper;
    // After nth_element nothing before mid exceeds the upper value, so the largest of that part is
    // the other middle value.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) * 0.5;
}

std::optional<double> median(std::span<const double> values) {
    // The selection reorders its input, so it runs on a copy and the caller's time order survives.
    std::vector<double> copy(values.begin(), values.end());
    return median_in_place(copy);
}

std::optional<double> median_abs_deviation(std::span<const double> values, double center) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - center));
    return median_in_place(deviations);
}

// Work and memory grow with the square of the points kept, which is what the thinning bounds.
std::optional<LineFit> theil_sen_fit(std::span<const XYPoint> points, std::size_t max_points) {
    std::vector<XYPoint> kept;
    const std::size_t n = points.size();
    if (max_points >= 2 && n > max_points) {
        kept.reserve(max_points);
        // Integer steps that hit both ends: 10 points thinned to 4 take indices 0, 3, 6 and 9.
        for (std::size_t i = 0; i < max_points; ++i) kept.push_back(points[i * (n - 1) / (max_points - 1)]);
    } else {
        kept.assign(points.begin(), points.end());
    }
    constexpr double kMinDx = 2.220446049250313e-16;
    std::vector<double> slopes;
    slopes.reserve(kept.size() * (kept.size() > 0 ? kept.size() - 1 : 0) / 2);
    for (std::size_t j = 0; j < kept.size(); ++j) {
        for (std::size_t k = j + 1; k < kept.size(); ++k) {
            const double dx = kept[k].x - kept[j].x;
            if (!(std::fabs(dx) > kMinDx)) continue;  // also skips a dx that is not a number
            slopes.push_back((kept[k].y - kept[j].y) / dx);
        }
    }
    auto slope = median_in_place(slopes);
    // No usable pair means no slope; this also covers zero or one point.
    if (!slope) return std::nullopt;
    std::vector<double> offsets;
    offsets.reserve(kept.size());
    for (const auto& p : kept) offsets.push_back(p.y - *slope * p.x);
    auto intercept = median_in_place(offsets);
    return LineFit{*slope, intercept.value_or(0.0)};
}

void baseline_shift_finding(std::string_view metric, std::span<const SeriesPoint> points, double min_change,
                            const FindingsConfig& config, std::vector<Finding>& findings,
                            std::vector<Coverage>& coverage) {
    if (points.empty()) return;
    const std::int64_t first = points.front().ts_ms;
    const std::int64_t last = points.back().ts_ms;
    // Relies on ascending times; a single instant gives a span of 0 days.
    const double span_days = (last > first ? static_cast<double>(last - first) : 0.0) / 86'400'000.0;
    Coverage row{std::string(metric), points.size(), span_days, true, ""};
    if (points.size() < config.min_samples || span_days < config.min_days) {
        row.assessable = false;
        row.needs = "needs at least " + std::to_string(config.min_samples) + " samples over " +
                    plain_number(config.min_days) + " days to learn this device's normal (have " +
                    std::to_string(points.size()) + " over " + places(span_days, 1) + " days)";
        coverage.push_back(std::move(row));
        return;
    }
    // Recorded before the checks below, so an assessable metric is listed even when nothing is
    // found.
    coverage.push_back(std::move(row));

    // The cap keeps the subtractions below from wrapping. If the recent part takes every point,
    // the baseline is empty and its median ends the check.
    const std::size_t recent_count = std::min<std::size_t>(config.recent_samples, points.size());
    std::vector<double> baseline, recent;
    baseline.reserve(points.size() - recent_count);
    for (std::size_t k = 0; k < points.size() - recent_count; ++k) baseline.push_back(points[k].value);
    for (std::size_t k = points.size() - recent_count; k < points.size(); ++k) recent.push_back(points[k].value);

    // The baseline leaves out the recent samples, so a shift does not raise the level it is
    // measured against.
    auto usual = median(baseline);
    auto now = median(recent);
    if (!usual || !now) return;
    auto spread = median_abs_deviation(baseline, *usual);
    if (!spread) return;
    const double difference = *now - *usual;
    // The floor stops a nearly flat baseline from inflating the score. A difference of 30 with a
    // spread of 5 above the floor gives 0.6745 × 30 / 5, about 4.05.
    const double z = robust_z(difference, *spread, config.mad_floor);
    for (double v : recent) {
        // One sample can veto the finding: each must lie on the same side as the shift and at
        // least half as far out. With a usual 20 and a recent median of 60, a sample of 35 ends
        // the check because 40 is needed. The negated comparisons also reject NaN.
        if (!(difference * (v - *usual) > 0) || !(std::fabs(v - *usual) >= 0.5 * std::fabs(difference))) return;
    }
    // The difference keeps its sign, so with a positive minimum change a drop is not reported.
    if (!(z >= config.z_threshold && difference >= min_change)) return;

    const bool memory = metric == "memory";
    const std::string m(metric);
    Finding f;
    f.id = memory ? "trend.memory_baseline" : "trend.cpu_baseline";
    f.severity = Severity::warning;
    f.title = memory ? "Memory use is well above this device's normal" : "CPU use is well above this device's normal";
    f.summary = "The last " + std::to_string(config.recent_samples) + " samples average " + places(*now, 0) +
                "% against a usual " + places(*usual, 0) + "% on this device (" + signed_places(difference, 0) +
                " points).";
    f.evidence = {
        {"Rule", m + "_baseline: robust z-score (median/MAD) of recent samples against earlier history"},
        {"Usual (median of earlier samples)", places(*usual, 1) + "%"},
        {"Typical spread (MAD)", places(*spread, 1) + " points"},
        {"Recent (median of last samples)", places(*now, 1) + "%"},
        {"Robust z-score", places(z, 1) + " (flagged at >= " + plain_number(config.z_threshold) + ")"},
        {"Minimum change required",
         places(min_change, 0) + " points (observed " + signed_places(difference, 1) + ")"},
        {"Baseline size", std::to_string(baseline.size()) + " samples over " + places(span_days, 1) + " days"},
        {"Limitation", "Shows that recent use differs from this device's earlier pattern. It does not identify a "
                       "cause; a legitimate new workload looks identical."},
    };
    f.next_steps = {"Open the process list to see what is using the resources now.",
                    "A one-off busy period is normal; this appears only when the last samples are all elevated."};
    findings.push_back(std::move(f));
}

}  // namespace vorn
