/*
 * Maps values to a sparkline's points in two steps: sparkRange picks the vertical scale, then
 * sparkPoints places the values in it. Both drop non-finite values first, so a gap closes up
 * instead of breaking the line.
 */
#include "design/spark_geometry.h"

#include <algorithm>
#include <cmath>

namespace vorn {

std::vector<double> finiteValues(const std::vector<double>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) out.push_back(v);
    return out;
}

SparkRange sparkRange(const std::vector<double>& raw, std::optional<double> maximum) {
    SparkRange r;
    if (maximum && std::isfinite(*maximum) && *maximum > 0) {
        r.bottom = 0;
        r.height = *maximum;
        return r;
    }
    const std::vector<double> values = finiteValues(raw);
    if (values.empty()) return r;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // Values 50 to 52 get 48 to 54 (middle 51, half 3), so that small wobbles do not fill the
    // whole height.
    const double mid = (*lo + *hi) / 2, half = std::max(3.0, (*hi - *lo) / 2);
    r.bottom = mid - half;
    r.height = 2 * half;
    if (!(r.height > 0)) r.height = 1;
    return r;
}

QList<QPointF> sparkPoints(const std::vector<double>& raw, const SparkRange& range, double width, double height) {
    const std::vector<double> values = finiteValues(raw);
    QList<QPointF> out;
    if (values.size() < 2) return out;
    const double h = range.height > 0 ? range.height : 1;
    const double n1 = static_cast<double>(values.size() - 1);
    for (size_t i = 0; i < values.size(); ++i) {
        // Values beyond a fixed maximum are held at the edge.
        const double t = std::clamp((values[i] - range.bottom) / h, 0.0, 1.0);
        // At height 20 the line runs from y 18 at the bottom to 2 at the top.
        out.append(QPointF(width * static_cast<double>(i) / n1, height - 2 - (height - 4) * t));
    }
    return out;
}

}  // namespace vorn
