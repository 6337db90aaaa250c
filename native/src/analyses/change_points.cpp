#include "analyses/change_points.h"

#include <algorithm>
#include <cmath>

#include "base/work_beside.h"
#include "history/stats.h"

namespace vorn {
namespace {
constexpr std::size_t kFewestPoints = 30;
constexpr double kRobustScale = 1.4826;
constexpr double kDifferenceFactor = 1.4142135623730951;
constexpr double kTThreshold = 8.0;
constexpr int kDepth = 3;
constexpr std::size_t kReturned = 4;
// A segment long enough that its two sides are worth a thread each.
constexpr std::size_t kSidesBeside = 100'000;
}  // namespace

std::vector<double> absolute_steps(const std::vector<double>& v) {
    std::vector<double> out;
    if (v.size() < 2) return out;
    out.reserve(v.size() - 1);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) out.push_back(std::fabs(v[i + 1] - v[i]));
    return out;
}

void segment_change_points(const std::vector<double>& v, const std::vector<double>& s, std::size_t start,
                           std::size_t end, double sigma, std::size_t min_segment, double min_shift, int depth,
                           std::vector<SegmentSplit>& out) {
    if (depth >= kDepth || end - start < 2 * min_segment) return;
    double best_t = 0;
    std::size_t best = 0;
    bool found = false;
    for (std::size_t c = start + min_segment; c <= end - min_segment; ++c) {
        const double a = static_cast<double>(c - start);
        const double b = static_cast<double>(end - c);
        const double diff = std::fabs((s[c] - s[start]) / a - (s[end] - s[c]) / b);
        const double t = diff / (sigma * std::sqrt(1.0 / b + 1.0 / a));
        if (t > best_t) best_t = t, best = c, found = true;
    }
    if (!found || best_t < kTThreshold) return;
    // A long segment's two sides are worked on side by side; the splits are listed as one after the other.
    const bool beside = end - start >= kSidesBeside;
    auto right_median = work_beside(beside, [&] {
        std::vector<double> right(v.begin() + best, v.begin() + end);
        return median_in_place(right);
    });
    std::vector<double> left(v.begin() + start, v.begin() + best);
    const auto before = median_in_place(left);
    const auto after = right_median.get();
    if (!before || !after || std::fabs(*before - *after) < min_shift) return;
    out.push_back({best, *before, *after, best_t});
    auto right_splits = work_beside(beside, [&] {
        std::vector<SegmentSplit> found;
        segment_change_points(v, s, best, end, sigma, min_segment, min_shift, depth + 1, found);
        return found;
    });
    segment_change_points(v, s, start, best, sigma, min_segment, min_shift, depth + 1, out);
    const std::vector<SegmentSplit> right = right_splits.get();
    out.insert(out.end(), right.begin(), right.end());
}

std::vector<SegmentSplit> find_change_points(const std::vector<double>& values,
                                             double noise_floor, double min_median_shift) {
    const std::vector<double>& v = values;
    const std::size_t n = v.size();
    if (n < kFewestPoints) return {};
    const auto mad = median_abs_deviation(absolute_steps(v), 0.0);
    const double noise = mad ? *mad * kRobustScale / kDifferenceFactor : 0.0;
    const double sigma = std::isnan(noise_floor) ? noise : std::fmax(noise, noise_floor);
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + v[i];
    std::size_t min_segment = n / 40 >= 9 ? n / 40 : 8;
    min_segment = std::min<std::size_t>(min_segment, 360);

    std::vector<SegmentSplit> found;
    segment_change_points(v, sums, 0, n, sigma, min_segment, min_median_shift, 0, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const SegmentSplit& a, const SegmentSplit& b) { return a.t_stat > b.t_stat; });
    if (found.size() > kReturned) found.resize(kReturned);
    std::sort(found.begin(), found.end(),
              [](const SegmentSplit& a, const SegmentSplit& b) { return a.index < b.index; });
    return found;
}

}  // namespace vorn
