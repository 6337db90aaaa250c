// The squarified treemap layout: one rectangle per value, in the values' order, filling rows along the
// shorter side of the free rectangle and closing a row when the next value would worsen its worst aspect
// ratio. Values of 0 or less (or not finite) get an empty rectangle, and so does every value when the total
// or the rectangle is empty. Callers pass the values largest first.
#pragma once

#include <QRectF>

#include <vector>

namespace vorn {

std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect);

}  // namespace vorn
