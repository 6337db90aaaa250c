// The segmented bar's parts and the default colours of ranked items: segments of a positive, finite value
// are kept in order, each weighted value ÷ total × 10,000 rounded but never below 1; the ramp gives item i
// of n the colour ink at alpha 0.88 − 0.68 × t^0.8, t = i ÷ (n − 1).
#pragma once

#include <vector>

namespace vorn {

struct KeptSegment {
    int index = 0;   // position in the given list
    int weight = 1;  // share of the bar's width
};

std::vector<KeptSegment> keptSegments(const std::vector<double>& values);
double rampAlpha(int i, int n);

}  // namespace vorn
