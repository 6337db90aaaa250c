/*
 * Sorts the cells into rows of indexes first, then computes positions in one pass shared by the
 * compact and the wide form.
 */
#include "design/bento_layout.h"

#include <algorithm>
#include <numeric>

namespace vorn {

BentoLayout layoutBento(const std::vector<BentoCell>& cells, double width) {
    BentoLayout out;
    out.placement.resize(cells.size());
    // Written as a negation so that NaN also becomes 0, which gives the compact form.
    if (!(width > 0)) width = 0;
    out.compact = width < kBentoCompactBelow;
    if (out.compact) {
        std::vector<int> order(cells.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Explicit orders compete with plain indexes, and ties go to the lower index: orders
            // none, none, 0 give keys 0, 1, 0 and the display order 0, 2, 1.
            const int ka = cells[a].compactOrder.value_or(a), kb = cells[b].compactOrder.value_or(b);
            return ka != kb ? ka < kb : a < b;
        });
        for (int i : order) out.rows.push_back({i});
    } else {
        std::vector<std::vector<int>> rows(1);
        int sum = 0;
        for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
            const int span = std::max(cells[i].span, 1);
            // Spans 8, 4, 6 give rows {8, 4} and {6}. A span above 12 opens a new row even at the
            // start, leaving an empty one that is dropped below.
            if (sum + span > kBentoColumns) {
                rows.emplace_back();
                sum = 0;
            }
            rows.back().push_back(i);
            sum += span;
        }
        for (auto& r : rows)
            if (!r.empty()) out.rows.push_back(std::move(r));
    }
    double y = 0;
    for (const std::vector<int>& row : out.rows) {
        double tallest = 0, spans = 0;
        for (int i : row) {
            tallest = std::max(tallest, cells[i].height);
            spans += std::max(cells[i].span, 1);
        }
        // Gaps come off before sharing: at width 1212, spans 8 and 4 split 1200 into 800 and 400.
        // A lone item fills its row whatever its span.
        const double free = std::max(0.0, width - kBentoGap * static_cast<double>(row.size() - 1));
        double x = 0;
        for (int i : row) {
            const double w = out.compact ? width : free * std::max(cells[i].span, 1) / spans;
            out.placement[i] = {x, y, w, tallest};
            x += w + kBentoGap;
        }
        y += tallest + kBentoGap;
    }
    out.height = y;
    return out;
}

}  // namespace vorn
