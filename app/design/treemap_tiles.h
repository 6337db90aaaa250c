// The treemap's tiles: items sorted largest first, laid out by squarify over the box, each non-empty
// rectangle shrunk by 1.5 px a side, with its share, rank, fill alpha, which texts fit, and its tooltip and
// accessibility texts. Plain functions.
#pragma once

#include <QRectF>
#include <QString>
#include <QVariant>

#include <vector>

namespace vorn {

struct TreemapItem {
    QVariant id;
    QString label, valueText, detail;
    double value = 0;
    bool openable = false;
};

struct TreemapTile {
    int item = 0;  // index in the given list
    QRectF rect;
    double share = 0;
    int rank = 0;
    double fillAlpha = 0;  // of ink
    bool showLabel = false, showValue = false;
    QString tooltip, accessibleLabel;
};

std::vector<TreemapTile> treemapTiles(const std::vector<TreemapItem>& items, double width, double height);
// ink alpha of a tile's base fill: 0.16 for the largest, else 0.55 × clamp(√share × 0.34 + 0.06, 0.06, 0.34).
double treemapFillAlpha(int rank, double share);
// "5.0" below a share of 0.1, "25" from 0.1 up (for the spoken "… percent").
QString treemapSpokenPercent(double share);

}  // namespace vorn
