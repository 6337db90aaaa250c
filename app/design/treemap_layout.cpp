/*
 * Turns a list of QML items into laid-out tile maps and tracks which tile is hovered. New items or
 * a changed size lead to rebuild(), which runs treemapTiles() and publishes the result through
 * tilesChanged. Hover moves through enter() and leave(), both of which ignore ids that openable()
 * does not find among the current items.
 */
#include "design/treemap_layout.h"

#include <QJSValue>

namespace vorn {
namespace {

// An entry may arrive as a wrapped JavaScript object, which is unwrapped first; one that is no map
// gives an empty map, so an item without id and with value 0.
QVariantMap mapOf(QVariant v) {
    if (v.metaType() == QMetaType::fromType<QJSValue>()) v = v.value<QJSValue>().toVariant();
    return v.toMap();
}

// A missing or null id matches nothing, not even another null, so an item without an id is never
// openable.
bool sameId(const QVariant& a, const QVariant& b) { return a.isValid() && !a.isNull() && a == b; }

}  // namespace

void TreemapLayout::setItems(const QVariantList& list) {
    // Kept index for index with items_, since rebuild() looks up both with the same t.item.
    itemsVariant_ = list;
    items_.clear();
    for (const QVariant& v : list) {
        const QVariantMap m = mapOf(v);
        TreemapItem it;
        it.id = m.value("id");
        it.label = m.value("label").toString();
        it.valueText = m.value("valueText").toString();
        it.detail = m.value("detail").toString();
        bool ok = false;
        it.value = m.value("value").toDouble(&ok);
        if (!ok) it.value = 0;
        it.openable = m.value("openable").toBool();
        items_.push_back(it);
    }
    // Handlers of this signal still read the old tiles; rebuild() replaces them next.
    emit itemsChanged();
    rebuild();
    // A hovered id that no longer names an openable item would dim the whole map: clear it.
    if (hovered_.isValid() && !openable(hovered_)) {
        hovered_ = QVariant();
        emit hoveredChanged();
        emit hoverReported(hovered_);
    }
}

void TreemapLayout::setWidth(double w) {
    if (w == width_) return;
    width_ = w;
    rebuild();
}

void TreemapLayout::setHeight(double h) {
    if (h == height_) return;
    height_ = h;
    rebuild();
}

bool TreemapLayout::openable(const QVariant& id) const {
    for (const TreemapItem& it : items_)
        if (it.openable && sameId(id, it.id)) return true;
    return false;
}

void TreemapLayout::rebuild() {
    tiles_.clear();
    for (const TreemapTile& t : treemapTiles(items_, width_, height_)) {
        const TreemapItem& it = items_[t.item];
        tiles_ << QVariantMap{{"id", it.id},
                              {"label", it.label},
                              {"valueText", it.valueText},
                              {"detail", it.detail},
                              {"openable", it.openable},
                              {"x", t.rect.x()},
                              {"y", t.rect.y()},
                              {"width", t.rect.width()},
                              {"height", t.rect.height()},
                              {"share", t.share},
                              {"rank", t.rank},
                              {"fillAlpha", t.fillAlpha},
                              {"showLabel", t.showLabel},
                              {"showValue", t.showValue},
                              {"tooltip", t.tooltip},
                              {"accessibleLabel", t.accessibleLabel},
                              {"item", itemsVariant_.value(t.item)}};
    }
    // Also the change signal of width and height, so it is sent even when no tile results.
    emit tilesChanged();
}

void TreemapLayout::enter(const QVariant& id) {
    if (!openable(id)) return;  // a tile that cannot be opened never becomes the hovered one
    if (!sameId(hovered_, id)) {
        hovered_ = id;
        emit hoveredChanged();
    }
    emit hoverReported(hovered_);
}

void TreemapLayout::leave(const QVariant& id) {
    if (!openable(id)) return;
    // When the pointer goes from A to B and enter(B) comes before leave(A), B is already held: it
    // stays hovered, and B is reported again.
    if (sameId(hovered_, id)) {
        hovered_ = QVariant();
        emit hoveredChanged();
    }
    emit hoverReported(hovered_);
}

}  // namespace vorn
