/*
 * Lays out a treemap greedily: it fills one row along the free rectangle's shorter side, fixes it,
 * cuts it off and goes on with what is left until the values run out. Values are first scaled so
 * that their sum equals the rectangle's area.
 */
#include "design/squarify.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn {
namespace {

bool positive(double v) { return std::isfinite(v) && v > 0; }

// The worst aspect ratio in a row of areas laid along `side`; only the largest and smallest can be
// the worst. Areas 6 and 6 on side 4 give max(6·16/144, 144/(16·6)) = 1.5.
double worst(double sum, double largest, double smallest, double side) {
    if (!(sum > 0) || !(side > 0)) return std::numeric_limits<double>::infinity();
    const double s2 = side * side, sum2 = sum * sum;
    return std::max(largest * s2 / sum2, sum2 / (s2 * smallest));
}

}  // namespace

std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect) {
    std::vector<QRectF> out(values.size(), QRectF(0, 0, 0, 0));
    double total = 0;
    for (double v : values)
        if (positive(v)) total += v;
    if (!(total > 0) || !(rect.width() > 0) || !(rect.height() > 0) || !std::isfinite(total)) return out;
    const double scale = rect.width() * rect.height() / total;
    std::vector<size_t> order;
    // Holds indices, so results land at their value's place and skipped values keep the empty
    // rectangle.
    for (size_t i = 0; i < values.size(); ++i)
        if (positive(values[i])) order.push_back(i);

    QRectF free = rect;
    size_t next = 0;
    while (next < order.size()) {
        const double side = std::min(free.width(), free.height());
        std::vector<size_t> row{order[next]};
        // A row starts with one value whatever its ratio, so each turn of the loop makes progress.
        double sum = values[order[next]] * scale, largest = sum, smallest = sum;
        size_t k = next + 1;
        for (; k < order.size(); ++k) {
            const double a = values[order[k]] * scale;
            const double with = worst(sum + a, std::max(largest, a), std::min(smallest, a), side);
            // In a 6×4 rectangle, area 6 alone is at 2.67 and a second 6 improves it to 1.5, but a
            // 4 would make it 4, so the row closes. A tie joins the row.
            if (with > worst(sum, largest, smallest, side)) break;
            row.push_back(order[k]);
            sum += a;
            largest = std::max(largest, a);
            smallest = std::min(smallest, a);
        }
        next = k;
        // Here 12 / 4 gives a column 3 wide with two blocks 2 high, leaving 3×4 free.
        const double thickness = side > 0 ? sum / side : 0;
        if (free.width() >= free.height()) {
            double y = free.top();
            for (size_t i : row) {
                const double h = values[i] * scale / sum * side;
                out[i] = QRectF(free.left(), y, thickness, h);
                y += h;
            }
            // setLeft keeps the right edge, so the free rectangle shrinks.
            free.setLeft(free.left() + thickness);
        } else {
            double x = free.left();
            for (size_t i : row) {
                const double w = values[i] * scale / sum * side;
                out[i] = QRectF(x, free.top(), w, thickness);
                x += w;
            }
            free.setTop(free.top() + thickness);
        }
    }
    return out;
}

}  // namespace vorn
