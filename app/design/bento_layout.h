// The card grid's layout: below 640 px one column in compact order, from 640 px greedy rows of at most 12
// span units with widths in proportion to the spans. Plain function; BentoGrid places its items with it.
#pragma once

#include <optional>
#include <vector>

namespace vorn {

struct BentoCell {
    int span = 12;
    std::optional<int> compactOrder;  // absent: the item's index
    double height = 0;                // the item's own (implicit) height
};

struct BentoPlacement {
    double x = 0, y = 0, width = 0, height = 0;
};

struct BentoLayout {
    bool compact = false;
    std::vector<std::vector<int>> rows;     // item indexes per row, in display order
    std::vector<BentoPlacement> placement;  // per item, by index
    double height = 0;                      // includes the gap under the last row
};

inline constexpr double kBentoCompactBelow = 640;
inline constexpr int kBentoColumns = 12;
inline constexpr double kBentoGap = 12;

BentoLayout layoutBento(const std::vector<BentoCell>& cells, double width);

}  // namespace vorn
