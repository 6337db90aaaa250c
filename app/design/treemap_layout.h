// The treemap's state and tiles for QML (`TreemapLayout`, used by Treemap): give it `items`
// [{id, label, valueText, value, openable, detail}], `width`, `height` and `selected`; it answers `tiles`
// [{id, label, valueText, detail, openable, x, y, width, height, share, rank, fillAlpha, showLabel,
// showValue, tooltip, accessibleLabel}] and keeps the hovered id: enter(id) / leave(id) from openable
// tiles (leave clears only the id it still holds), and a hovered id that no longer names an openable item
// after new items is cleared. `hoverReported(id)` follows every enter, leave or clearing.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include "design/treemap_tiles.h"

namespace vorn {

class TreemapLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY tilesChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY tilesChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)
    Q_PROPERTY(QVariant hovered READ hovered NOTIFY hoveredChanged)
public:
    using QObject::QObject;
    QVariantList items() const { return itemsVariant_; }
    void setItems(const QVariantList& items);
    double width() const { return width_; }
    void setWidth(double w);
    double height() const { return height_; }
    void setHeight(double h);
    QVariantList tiles() const { return tiles_; }
    QVariant hovered() const { return hovered_; }

    Q_INVOKABLE void enter(const QVariant& id);
    Q_INVOKABLE void leave(const QVariant& id);

signals:
    void itemsChanged();
    void tilesChanged();
    void hoveredChanged();
    void hoverReported(const QVariant& id);

private:
    void rebuild();
    bool openable(const QVariant& id) const;
    QVariantList itemsVariant_;
    std::vector<TreemapItem> items_;
    double width_ = 0, height_ = 0;
    QVariantList tiles_;
    QVariant hovered_;
};

}  // namespace vorn
