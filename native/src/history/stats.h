// Robust statistics shared by the history answers and analyses: the median, the median absolute deviation
// and the Theil-Sen line. Pure functions on borrowed input; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "history/findings.h"
#include "history/history_configs.h"
#include "history/history_queries.h"

namespace vorn {

struct XYPoint {
    double x = 0;
    double y = 0;
};

struct LineFit {
    double slope = 0;
    double intercept = 0;
};

// The middle value (the mean of the two middle values for an even count); none for an empty list.
std::optional<double> median(std::span<const double> values);
// The same over a list the caller gives up: its order is changed.
std::optional<double> median_in_place(std::span<double> values);
inline std::optional<double> median_in_place(std::vector<double>& values) {
    return median_in_place(std::span<double>(values));
}
// The median of |v - center|; none for an empty list.
std::optional<double> median_abs_deviation(std::span<const double> values, double center);
// The median of the pairwise slopes, then the median of y - slope × x. When there are more than
// `max_points` points (and `max_points` is at least 2) they are first thinned evenly to `max_points`,
// keeping the first and the last. None when no pair has distinct x values.
std::optional<LineFit> theil_sen_fit(std::span<const XYPoint> points, std::size_t max_points);

// 0.6745 × difference ÷ max(spread, floor).
inline double robust_z(double difference, double spread, double floor) {
    return 0.6745 * difference / (spread > floor ? spread : floor);
}

// Whether the last `recent_samples` points of a metric's series ("cpu" or "memory") sit far above the
// device's usual level. Appends one coverage row (none for an empty series) and at most one finding.
void baseline_shift_finding(std::string_view metric, std::span<const SeriesPoint> points, double min_change,
                            const FindingsConfig& config, std::vector<Finding>& findings,
                            std::vector<Coverage>& coverage);

}  // namespace vorn
