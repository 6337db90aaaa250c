/*
 * Does the arithmetic behind the storage forecast on plain lists, without touching the database.
 * Long sample lists are cut into chunks of near-equal size and replaced by medians; such points
 * are then searched for sudden steps or fitted with a line whose slope is the median of the
 * pairwise slopes. Samples are expected in time order, and nothing is kept between calls.
 */
#include "analyses/forecast_math.h"

#include <algorithm>
#include <cmath>

#include "history/stats.h"

namespace vorn {

// Needs at least as many points as chunks, so that no chunk is empty; thin_points sees to that.
// Ten points in 4 chunks split at 0, 2, 5, 7 and 10.
ThinnedPoint chunk_medians(std::span<const TimePoint> points, std::uint64_t chunks, std::uint64_t index) {
    const std::uint64_t n = points.size();
    // (i × n) / m in 128 bits so a long list never overflows.
    const auto bound = [&](std::uint64_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(i) * n / chunks);
    };
    const std::uint64_t a = bound(index);
    const std::uint64_t b = bound(index + 1);
    std::vector<double> values;
    values.reserve(b - a);
    for (std::uint64_t k = a; k < b; ++k) values.push_back(points[k].value);
    return ThinnedPoint{points[a].time, points[a + (b - a) / 2].time, median_in_place(values).value_or(NAN)};
}

std::vector<ThinnedPoint> thin_points(std::span<const TimePoint> points, std::uint64_t most) {
    std::vector<ThinnedPoint> out;
    if (points.size() <= most) {
        out.reserve(points.size());
        for (const TimePoint& p : points) out.push_back({p.time, p.time, p.value});
        return out;
    }
    out.reserve(most);
    for (std::uint64_t i = 0; i < most; ++i) out.push_back(chunk_medians(points, most, i));
    return out;
}

std::pair<std::uint64_t, std::uint64_t> sen_interval_indices(std::uint64_t pair_count, std::uint64_t slope_count) {
    const double n = static_cast<double>(pair_count);
    const double slopes = static_cast<double>(slope_count);
    // The root is the standard deviation of Kendall's S for n points without ties.
    const double c = kSenIntervalFactor * std::sqrt(n * (n - 1) * (2 * n + 5) / 18.0);
    double lower = std::floor((slopes - c) / 2.0) - 1.0;
    if (lower < 0) lower = 0;
    const double upper = std::ceil((slopes + c) / 2.0);
    const std::uint64_t last = slope_count == 0 ? 0 : slope_count - 1;
    const auto to_index = [&](double x) {
        // NaN and negatives are caught here and large values by the next test, because casting an
        // out-of-range double is undefined.
        if (!(x >= 0)) return std::uint64_t{0};
        if (x >= static_cast<double>(last)) return last;
        return static_cast<std::uint64_t>(x);
    };
    return {to_index(lower), to_index(upper)};
}

std::optional<SenFit> theil_sen_with_interval(const std::vector<std::pair<double, double>>& pairs) {
    const std::size_t n = pairs.size();
    if (n < 3) return std::nullopt;
    std::vector<double> slopes;
    slopes.reserve(n * (n - 1) / 2);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const double dx = pairs[j].first - pairs[i].first;
            // Points at the same time have no slope and are skipped, so there can be fewer than
            // n(n-1)/2 slopes.
            if (std::fabs(dx) > 1e-12) slopes.push_back((pairs[j].second - pairs[i].second) / dx);
        }
    if (slopes.empty()) return std::nullopt;
    std::sort(slopes.begin(), slopes.end());
    const std::size_t count = slopes.size();
    const double slope = count % 2 ? slopes[count / 2] : (slopes[count / 2 - 1] + slopes[count / 2]) * 0.5;
    const auto [lo, hi] = sen_interval_indices(n, count);
    std::vector<double> residuals;
    residuals.reserve(n);
    for (const auto& [x, y] : pairs) residuals.push_back(y - slope * x);
    return SenFit{slope, median(residuals).value_or(NAN), slopes[lo], slopes[hi], n};
}

std::vector<FreeSpaceJump> detect_free_space_jumps(const std::vector<ThinnedPoint>& p, double total_bytes) {
    std::vector<FreeSpaceJump> jumps;
    if (p.size() < 8) return jumps;
    std::vector<double> steps;
    steps.reserve(p.size() - 1);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) steps.push_back(p[i + 1].value - p[i].value);
    const double m = median(steps).value_or(NAN);
    const double d = median_abs_deviation(steps, m).value_or(0.0);
    // Keeps small steps on a quiet disk, where the deviation may be 0, from counting as jumps: on
    // 500 GB a step must differ from the median step by more than 5 GB.
    const double floor = 0.01 * total_bytes;
    const double robust = kRobustJumpFactor * d;
    const double threshold = std::isnan(floor) ? robust : std::max(robust, floor);
    // The stored index i + 1 is the first point after the step.
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (std::fabs(steps[i] - m) > threshold) jumps.push_back({i + 1, steps[i]});
    return jumps;
}

}  // namespace vorn
