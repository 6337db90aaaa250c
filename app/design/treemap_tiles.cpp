/*
 * Computes the treemap's tiles: items are sorted by value, placed by squarify(), then given a
 * share, a fill strength and texts. The sorted order links the steps, as values, rects and ranks
 * share one index, while TreemapTile::item points back into the caller's list.
 */
#include "design/treemap_tiles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "design/format.h"
#include "design/squarify.h"

namespace vorn {

// The largest tile has a fixed strength; the others grow with the square root of their share, so
// 0.25 gives 0.55 * (0.5 * 0.34 + 0.06), about 0.127.
double treemapFillAlpha(int rank, double share) {
    if (rank == 0) return 0.16;
    const double a = std::clamp(std::sqrt(std::max(0.0, share)) * 0.34 + 0.06, 0.06, 0.34);
    return 0.55 * a;
}

QString treemapSpokenPercent(double share) { return fixed(share * 100, share < 0.1 ? 1 : 0); }

std::vector<TreemapTile> treemapTiles(const std::vector<TreemapItem>& items, double width, double height) {
    std::vector<int> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // NaN would break the ordering the sort relies on and spoil the total, so non-finite values
    // count as 0.
    auto valueOf = [&](int i) { return std::isfinite(items[i].value) ? items[i].value : 0.0; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return valueOf(a) > valueOf(b); });
    double total = 0;
    std::vector<double> values;
    for (int i : order) {
        values.push_back(valueOf(i));
        total += valueOf(i);
    }
    const std::vector<QRectF> rects = squarify(values, QRectF(0, 0, std::max(0.0, width), std::max(0.0, height)));
    std::vector<TreemapTile> tiles;
    for (size_t r = 0; r < order.size(); ++r) {
        if (!(rects[r].width() > 0) || !(rects[r].height() > 0)) continue;
        const TreemapItem& it = items[order[r]];
        TreemapTile t;
        t.item = order[r];
        // Insetting each side by 1.5 leaves 3 px between neighbours; a rect 2 px wide would end at
        // -1, hence the floor at 0.
        t.rect = rects[r].adjusted(1.5, 1.5, -1.5, -1.5);
        if (t.rect.width() < 0) t.rect.setWidth(0);
        if (t.rect.height() < 0) t.rect.setHeight(0);
        t.share = total > 0 ? valueOf(order[r]) / total : 0;
        t.rank = static_cast<int>(r);
        t.fillAlpha = treemapFillAlpha(t.rank, t.share);
        t.showLabel = t.rect.width() >= 64 && t.rect.height() >= 34;
        t.showValue = t.rect.width() >= 64 && t.rect.height() >= 52;
        t.tooltip = it.label + u'\n' + it.valueText + QStringLiteral(" · ") + fixed(t.share * 100, 1) + u'%' +
                    (it.detail.isEmpty() ? QString() : u'\n' + it.detail);
        t.accessibleLabel = it.label + QStringLiteral(", ") + it.valueText + QStringLiteral(", ") +
                            treemapSpokenPercent(t.share) + QStringLiteral(" percent") +
                            (it.detail.isEmpty() ? QString() : QStringLiteral(", ") + it.detail);
        tiles.push_back(t);
    }
    return tiles;
}

}  // namespace vorn
