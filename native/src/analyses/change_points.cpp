#include "analyses/change_points.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <span>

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
// A segment long enough that its two sides, and the pieces of its scan, are worth a thread each.
constexpr std::size_t kSidesBeside = 100'000;
constexpr std::size_t kScanPieces = 4;

struct Strongest {
    double t = 0;
    std::size_t at = 0;
    bool found = false;
};

// The first cut in [first, last] with the largest t statistic above 0.
Strongest strongest_in(const std::vector<double>& s, std::size_t start, std::size_t end, double sigma,
                       std::size_t first, std::size_t last) {
    Strongest best;
    for (std::size_t c = first; c <= last; ++c) {
        const double a = static_cast<double>(c - start);
        const double b = static_cast<double>(end - c);
        const double diff = std::fabs((s[c] - s[start]) / a - (s[end] - s[c]) / b);
        const double t = diff / (sigma * std::sqrt(1.0 / b + 1.0 / a));
        if (t > best.t) best = {t, c, true};
    }
    return best;
}

// A long scan is cut into pieces worked on side by side; taking the pieces in order and a later one only when
// strictly stronger gives the cut the scan in one piece gives.
Strongest strongest_cut(const std::vector<double>& s, std::size_t start, std::size_t end, double sigma,
                        std::size_t min_segment) {
    const std::size_t first = start + min_segment, last = end - min_segment;
    if (end - start < kSidesBeside) return strongest_in(s, start, end, sigma, first, last);
    const std::size_t span = last - first + 1;
    std::future<Strongest> pieces[kScanPieces - 1];
    for (std::size_t p = 1; p < kScanPieces; ++p) {
        const std::size_t from = first + span * p / kScanPieces, to = first + span * (p + 1) / kScanPieces - 1;
        pieces[p - 1] = work_beside(true, [&s, start, end, sigma, from, to] {
            return strongest_in(s, start, end, sigma, from, to);
        });
    }
    Strongest best = strongest_in(s, start, end, sigma, first, first + span / kScanPieces - 1);
    for (auto& piece : pieces) {
        const Strongest got = piece.get();
        if (got.found && got.t > best.t) best = got;
    }
    return best;
}

// `scratch` is as long as `v`; a segment's medians are worked out in its own range of it, which no other
// segment being worked on uses.
void segment_change_points(const std::vector<double>& v, const std::vector<double>& s, std::vector<double>& scratch,
                           std::size_t start, std::size_t end, double sigma, std::size_t min_segment,
                           double min_shift, int depth, std::vector<SegmentSplit>& out) {
    if (depth >= kDepth || end - start < 2 * min_segment) return;
    const Strongest cut = strongest_cut(s, start, end, sigma, min_segment);
    if (!cut.found || cut.t < kTThreshold) return;
    const std::size_t best = cut.at;
    std::copy(v.begin() + static_cast<std::ptrdiff_t>(start), v.begin() + static_cast<std::ptrdiff_t>(end),
              scratch.begin() + static_cast<std::ptrdiff_t>(start));
    // A long segment's two sides are worked on side by side; the splits are listed as one after the other.
    const bool beside = end - start >= kSidesBeside;
    auto right_median = work_beside(beside, [&] {
        return median_in_place(std::span<double>(scratch.data() + best, end - best));
    });
    const auto before = median_in_place(std::span<double>(scratch.data() + start, best - start));
    const auto after = right_median.get();
    if (!before || !after || std::fabs(*before - *after) < min_shift) return;
    out.push_back({best, *before, *after, cut.t});
    auto right_splits = work_beside(beside, [&] {
        std::vector<SegmentSplit> found;
        segment_change_points(v, s, scratch, best, end, sigma, min_segment, min_shift, depth + 1, found);
        return found;
    });
    segment_change_points(v, s, scratch, start, best, sigma, min_segment, min_shift, depth + 1, out);
    const std::vector<SegmentSplit> right = right_splits.get();
    out.insert(out.end(), right.begin(), right.end());
}

}  // namespace

std::vector<double> absolute_steps(const std::vector<double>& v) {
    std::vector<double> out;
    if (v.size() < 2) return out;
    out.reserve(v.size());  // room for one more: the change points reuse it as scratch as long as the values
    for (std::size_t i = 0; i + 1 < v.size(); ++i) out.push_back(std::fabs(v[i + 1] - v[i]));
    return out;
}

std::vector<SegmentSplit> find_change_points(const std::vector<double>& values,
                                             double noise_floor, double min_median_shift) {
    const std::vector<double>& v = values;
    const std::size_t n = v.size();
    if (n < kFewestPoints) return {};
    // The steps are never below zero, so their median is their median distance from zero.
    std::vector<double> scratch = absolute_steps(v);
    const auto mad = median_in_place(scratch);
    const double noise = mad ? *mad * kRobustScale / kDifferenceFactor : 0.0;
    const double sigma = std::isnan(noise_floor) ? noise : std::fmax(noise, noise_floor);
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + v[i];
    std::size_t min_segment = n / 40 >= 9 ? n / 40 : 8;
    min_segment = std::min<std::size_t>(min_segment, 360);

    scratch.resize(n);
    std::vector<SegmentSplit> found;
    segment_change_points(v, sums, scratch, 0, n, sigma, min_segment, min_median_shift, 0, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const SegmentSplit& a, const SegmentSplit& b) { return a.t_stat > b.t_stat; });
    if (found.size() > kReturned) found.resize(kReturned);
    std::sort(found.begin(), found.end(),
              [](const SegmentSplit& a, const SegmentSplit& b) { return a.index < b.index; });
    return found;
}

}  // namespace vorn
