/*
 * Computes medians, the median absolute deviation around a given center, and a line fit that
 * resists outliers. All three end in one median routine that reorders its input, so they hand it
 * vectors of their own. Empty input gives no value.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorn {
namespace {

// Sorts in place; `values` is the caller's own copy.
std::optional<double> median_in_place(std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    const std::size_t n = values.size();
    const std::size_t mid = n / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (n % 2 == 1) return upper;
    // Nothing before mid exceeds the upper middle value now, so the largest there is the lower
    // one: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) * 0.5;
}

}  // namespace

std::optional<double> median(std::span<const double> values) {
    std::vector<double> copy(values.begin(), values.end());
    return median_in_place(copy);
}

std::optional<double> median_abs_deviation(std::span<const double> values, double center) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - center));
    return median_in_place(deviations);
}

std::optional<LineFit> theil_sen_fit(std::span<const XYPoint> points, std::size_t max_points) {
    std::vector<XYPoint> kept;
    const std::size_t n = points.size();
    if (max_points >= 2 && n > max_points) {
        kept.reserve(max_points);
        // Even picks that keep both ends: 6 points cut to 4 take indices 0, 1, 3, 5. A limit below
        // 2 would make the divisor zero or wrap, so it thins nothing.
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
    // No slope is left when there are fewer than two points or all share one x.
    if (!slope) return std::nullopt;
    std::vector<double> offsets;
    offsets.reserve(kept.size());
    // For (0,0), (1,1), (2,4) the slope is 2 and the offsets 0, -1, 0, so the intercept is 0.
    for (const auto& p : kept) offsets.push_back(p.y - *slope * p.x);
    auto intercept = median_in_place(offsets);
    return LineFit{*slope, intercept.value_or(0.0)};
}

}  // namespace vorn
