/*
 * Lays out the visible children by copying their properties into cells, passing these to
 * layoutBento and writing the placements back. Changes to the children or to the width only
 * request a polish, so several of them before a frame cost one layout in updatePolish.
 */
#include "design/bento_grid.h"

#include <QMetaProperty>

#include "design/bento_layout.h"

namespace vorn {

BentoGrid::BentoGrid(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, false); }

void BentoGrid::watch(QQuickItem* child) {
    auto relayout = [this] { polish(); };
    connect(child, &QQuickItem::implicitHeightChanged, this, relayout);
    connect(child, &QQuickItem::visibleChanged, this, relayout);
    const QMetaObject* mo = child->metaObject();
    // Children are plain items here, so these properties are found by name. A notify signal known
    // only at run time must be connected to a meta-method, which is why relayout() exists as a
    // slot beside the lambda.
    for (const char* name : {"span", "compactOrder"}) {
        const int i = mo->indexOfProperty(name);
        if (i >= 0 && mo->property(i).hasNotifySignal())
            connect(child, mo->property(i).notifySignal(), this, metaObject()->method(metaObject()->indexOfMethod("relayout()")));
    }
}

void BentoGrid::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange && data.item) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange && data.item) {
        // Without this, a child moved to another parent would keep triggering layouts here.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void BentoGrid::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // Height is ignored because updatePolish sets the implicit height itself, which can change the
    // height and would request another layout.
    if (now.width() != before.width()) polish();
}

void BentoGrid::updatePolish() {
    std::vector<BentoCell> cells;
    std::vector<QQuickItem*> items;
    for (QQuickItem* c : childItems()) {
        // Hidden children take no slot; cells and items stay parallel, so placement i belongs to
        // items[i].
        if (!c->isVisible()) continue;
        BentoCell cell;
        const QVariant span = c->property("span");
        if (span.isValid()) cell.span = span.toInt();
        const QVariant order = c->property("compactOrder");
        bool ok = false;
        const int o = order.toInt(&ok);
        // A null or non-numeric order stays absent, and the layout then uses the cell's index
        // among the visible children.
        if (order.isValid() && !order.isNull() && ok) cell.compactOrder = o;
        cell.height = c->implicitHeight();
        cells.push_back(cell);
        items.push_back(c);
    }
    const BentoLayout l = layoutBento(cells, width());
    for (size_t i = 0; i < items.size(); ++i) {
        const BentoPlacement& p = l.placement[i];
        items[i]->setPosition(QPointF(p.x, p.y));
        items[i]->setSize(QSizeF(p.width, p.height));
    }
    setImplicitHeight(l.height);
    if (l.compact != compact_) {
        compact_ = l.compact;
        emit compactChanged();
    }
}

}  // namespace vorn
