/*
 * Reduces a time-ordered series to equal-width buckets and turns the result into JSON. One pass
 * filters the points to the window, and both the gap search and the bucketing work on that kept
 * list, so a dropped non-finite reading can itself widen a hole. Buckets are aligned to the
 * window's start, and only those that hold a point are created.
 */
#include "history/series.h"

#include <cmath>

#include "history/stats.h"

namespace vorn {
namespace {

// Casting a NaN or an out-of-range double to an integer is undefined behaviour, so NaN and
// negatives become 0 and values from 2^64 up saturate.
std::uint64_t truncate_to_u64(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

}  // namespace

BucketedSeries bucket_series(std::span<const TimedValue> points, std::uint64_t from, std::uint64_t to,
                             std::uint64_t max_buckets, double gap_factor) {
    BucketedSeries out;
    std::vector<TimedValue> kept;
    kept.reserve(points.size());
    for (const auto& p : points)
        if (p.ts_ms >= from && p.ts_ms < to && std::isfinite(p.value)) kept.push_back(p);
    out.raw_samples = kept.size();

    if (kept.size() >= 2) {
        std::vector<double> intervals;
        intervals.reserve(kept.size() - 1);
        for (std::size_t k = 1; k < kept.size(); ++k)
            intervals.push_back(static_cast<double>(kept[k].ts_ms - kept[k - 1].ts_ms));
        out.typical_interval_ms = truncate_to_u64(median(intervals).value_or(0.0));
        // With intervals 1000, 1000 and 5000 the median is 1000; a factor of 3 gives 3000, so only
        // the last hole is a gap.
        std::uint64_t threshold = truncate_to_u64(static_cast<double>(*out.typical_interval_ms) * gap_factor);
        if (threshold < 1) threshold = 1;
        for (std::size_t k = 1; k < kept.size(); ++k)
            if (kept[k].ts_ms - kept[k - 1].ts_ms > threshold) out.gaps.push_back({kept[k - 1].ts_ms, kept[k].ts_ms});
    }

    std::uint64_t span = to > from ? to - from : 0;
    if (span < 1) span = 1;
    const std::uint64_t divisor = max_buckets < 1 ? 1 : max_buckets;
    // Rounds up without the overflow that adding divisor - 1 first could cause. A span of 10 in 3
    // buckets gives width 4 and starts at offsets 0, 4 and 8, the last bucket ending past the
    // window.
    std::uint64_t width = span / divisor + (span % divisor != 0 ? 1 : 0);
    if (width < 1) width = 1;

    for (const auto& p : kept) {
        const std::uint64_t offset = p.ts_ms - from;
        const std::uint64_t start = from + (offset - offset % width);
        // Comparing with the last bucket alone is enough because the points ascend in time.
        if (!out.buckets.empty() && out.buckets.back().start == start) {
            Bucket& b = out.buckets.back();
            if (p.value < b.min) b.min = p.value;
            if (p.value > b.max) b.max = p.value;
            // Running mean, using the count before this point: 2 followed by 4 gives 2 + 2 / 2 =
            // 3. The count must therefore be raised afterwards.
            b.mean += (p.value - b.mean) / static_cast<double>(b.samples + 1);
            ++b.samples;
        } else {
            // start + width stays within the window's range, which lies below to <= UINT64_MAX; saturate anyway.
            const std::uint64_t end = start > UINT64_MAX - width ? UINT64_MAX : start + width;
            out.buckets.push_back({start, end, p.value, p.value, p.value, 1});
        }
    }
    return out;
}

nlohmann::json series_json(const BucketedSeries& series) {
    nlohmann::json buckets = nlohmann::json::array();
    for (const auto& b : series.buckets) {
        buckets.push_back({{"start", b.start},
                           {"end", b.end},
                           {"min", b.min},
                           {"mean", b.mean},
                           {"max", b.max},
                           {"samples", b.samples}});
    }
    nlohmann::json gaps = nlohmann::json::array();
    for (const auto& g : series.gaps) gaps.push_back({{"from", g.from}, {"to", g.to}});
    nlohmann::json out = nlohmann::json::object();
    out["buckets"] = std::move(buckets);
    out["gaps"] = std::move(gaps);
    out["raw_samples"] = series.raw_samples;
    out["typical_interval_ms"] =
        series.typical_interval_ms ? nlohmann::json(*series.typical_interval_ms) : nlohmann::json(nullptr);
    return out;
}

}  // namespace vorn
