// Median helpers for the analyses until the shared statistics module is on main.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace vorn::analysis {

// Median of the finite values; none when no value is finite.
inline std::optional<double> median_of(const std::vector<double>& values) {
    std::vector<double> v;
    v.reserve(values.size());
    for (double x : values)
        if (std::isfinite(x)) v.push_back(x);
    if (v.empty()) return std::nullopt;
    const std::size_t n = v.size();
    std::nth_element(v.begin(), v.begin() + n / 2, v.end());
    const double hi = v[n / 2];
    if (n % 2 == 1) return hi;
    const double lo = *std::max_element(v.begin(), v.begin() + n / 2);
    return (lo + hi) * 0.5;
}

inline std::optional<double> mad_of(const std::vector<double>& values, double center) {
    if (values.empty()) return std::nullopt;
    std::vector<double> d;
    d.reserve(values.size());
    for (double x : values) d.push_back(std::fabs(x - center));
    return median_of(d);
}

}  // namespace vorn::analysis
