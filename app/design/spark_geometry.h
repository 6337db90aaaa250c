// Sparkline geometry: its vertical range and the points of its line. Plain functions.
#pragma once

#include <QPointF>
#include <QList>

#include <optional>
#include <vector>

namespace vorn {

struct SparkRange {
    double bottom = 0, height = 1;
};

// With a positive maximum 0..maximum; otherwise centred on the middle of the smallest and largest value with
// a half-height of at least 3. A height not above 0 counts as 1. Values that are not finite are ignored.
SparkRange sparkRange(const std::vector<double>& values, std::optional<double> maximum);

// Point i of n at x = width·i/(n−1), y = height − 2 − (height − 4)·clamp((v − bottom)/range, 0, 1); fewer
// than 2 finite values give no points.
QList<QPointF> sparkPoints(const std::vector<double>& values, const SparkRange& range, double width, double height);

// The finite values of a list, in order.
std::vector<double> finiteValues(const std::vector<double>& values);

}  // namespace vorn
