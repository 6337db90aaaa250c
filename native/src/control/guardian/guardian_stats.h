// The robust statistics of the history-based guardian signals: the median and the median absolute deviation
// over finite values only, the Theil-Sen slope over every pair (no thinning) with the share of falling
// pairs, and the reduction of a long series to bucket medians. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "history/stats.h"

namespace vorn::guardian {

struct TheilSenFit {
    double slope = 0;               // median of the finite pairwise slopes
    double negative_fraction = 0;   // share of all slopes formed that are below zero
    std::uint64_t pairs = 0;        // slopes formed
};

struct TimedValue {
    std::uint64_t t_ms = 0;
    double value = 0;
    bool operator==(const TimedValue&) const = default;
};

// None when no finite value is left.
std::optional<double> guardian_median(std::span<const double> values);
// The median of |x − center| over the finite deviations; 0.0 when there is none. No scale factor.
double guardian_mad(std::span<const double> values, double center);
// Pairs in input order; a pair whose dx is exactly 0 is skipped. None when no finite slope was formed.
std::optional<TheilSenFit> guardian_theil_sen(std::span<const XYPoint> points);
// Points in ascending time; runs of points with the same bucket number (width (last − first) / buckets, at
// least 1 ms) become one point at their mean time with their median value. Unchanged when buckets is 0 or
// the points are not more than the buckets.
std::vector<TimedValue> guardian_bucket_medians(std::span<const TimedValue> points, std::uint64_t buckets);

}  // namespace vorn::guardian
