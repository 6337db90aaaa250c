/*
 * Computes medians, deviations and trends that a few wild samples cannot pull far. Non-finite
 * values are filtered out before a median is taken, and both the slope fit and the bucket
 * reduction rest on `guardian_median`. The fit's cost grows with the square of the point count, so
 * a long series should go through the bucket reduction first.
 */
#include "control/guardian/guardian_stats.h"

#include <cmath>

namespace vorn::guardian {
namespace {

std::vector<double> finite_only(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) out.push_back(v);
    return out;
}

}  // namespace

std::optional<double> guardian_median(std::span<const double> values) { return median(finite_only(values)); }

double guardian_mad(std::span<const double> values, double center) {
    if (!std::isfinite(center)) return 0.0;
    return median_abs_deviation(finite_only(values), center).value_or(0.0);
}

std::optional<TheilSenFit> guardian_theil_sen(std::span<const XYPoint> points) {
    std::vector<double> slopes;
    std::uint64_t negative = 0;
    for (std::size_t j = 0; j < points.size(); ++j) {
        for (std::size_t k = j + 1; k < points.size(); ++k) {
            const double dx = points[k].x - points[j].x;
            // Two points at the same x have no slope, and the division would give infinity or NaN.
            if (dx == 0.0) continue;
            const double slope = (points[k].y - points[j].y) / dx;
            if (slope < 0) ++negative;
            slopes.push_back(slope);
        }
    }
    auto m = guardian_median(slopes);
    // Also covers an empty slope list, so the share below never divides by zero.
    if (!m) return std::nullopt;
    return TheilSenFit{*m, static_cast<double>(negative) / static_cast<double>(slopes.size()), slopes.size()};
}

std::vector<TimedValue> guardian_bucket_medians(std::span<const TimedValue> points, std::uint64_t buckets) {
    if (buckets == 0 || points.size() <= buckets) return {points.begin(), points.end()};
    const std::uint64_t first = points.front().t_ms;
    const std::uint64_t last = points.back().t_ms;
    // The width rounds down, so slightly more points than `buckets` can come out: times 0 to 1000
    // with 200 buckets give width 5, and the point at 1000 falls in bucket 200, the 201st.
    std::uint64_t width = (last - first) / buckets;
    if (width == 0) width = 1;
    std::vector<TimedValue> out;
    std::size_t start = 0;
    while (start < points.size()) {
        const std::uint64_t bucket = (points[start].t_ms - first) / width;
        std::size_t end = start;
        // Summing 64-bit times could overflow 64 bits.
        unsigned __int128 sum = 0;
        std::vector<double> values;
        while (end < points.size() && (points[end].t_ms - first) / width == bucket) {
            sum += points[end].t_ms;
            values.push_back(points[end].value);
            ++end;
        }
        const auto count = static_cast<unsigned __int128>(end - start);
        out.push_back({static_cast<std::uint64_t>(sum / count), guardian_median(values).value_or(0.0)});
        start = end;
    }
    return out;
}

}  // namespace vorn::guardian
