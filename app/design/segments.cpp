/*
 * Computes block weights and default shades for ranked segments.
 */
#include "design/segments.h"

#include <algorithm>
#include <cmath>

namespace vorn {

std::vector<KeptSegment> keptSegments(const std::vector<double>& values) {
    std::vector<KeptSegment> out;
    double total = 0;
    for (double v : values)
        if (std::isfinite(v) && v > 0) total += v;
    // Finite values can still add up to infinity, which would make the shares meaningless.
    if (!(total > 0) || !std::isfinite(total)) return out;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!std::isfinite(v) || v <= 0) continue;
        // 1 in 1,000,000 rounds to 0 and is raised to 1, so weights may add up to slightly more
        // than 10,000.
        out.push_back({static_cast<int>(i), std::max(1, static_cast<int>(std::lround(v / total * 10000)))});
    }
    return out;
}

double rampAlpha(int i, int n) {
    const double t = n > 1 ? std::clamp(static_cast<double>(i) / (n - 1), 0.0, 1.0) : 0.0;
    return 0.88 - 0.68 * std::pow(t, 0.8);
}

}  // namespace vorn
