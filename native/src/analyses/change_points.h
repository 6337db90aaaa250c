// Lasting level shifts of one recorded series: binary segmentation with a CUSUM-style two-sample t
// statistic, three levels deep, keeping the strongest four. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorn {

struct SegmentSplit {
    std::uint64_t index = 0;  // first position after the shift
    double before = 0;        // median of the left side of the segment split
    double after = 0;         // median of its right side
    double t_stat = 0;
};

// `values` are the series values in ascending time.
std::vector<SegmentSplit> find_change_points(const std::vector<double>& values,
                                             double noise_floor, double min_median_shift);
std::vector<double> absolute_steps(const std::vector<double>& values);

}  // namespace vorn
