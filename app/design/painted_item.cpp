/*
 * Turns a subclass's `paint` into a scene graph texture. A change of size, tokens or pixel ratio
 * leads to updatePaintNode, which draws into a fresh image and puts it on the one image node the
 * item reuses.
 */
#include "design/painted_item.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace vorn {

VornPaintedItem::VornPaintedItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    connect(VornTheme::instance()->tk(), &VornTokenSet::changed, this, [this] { update(); });
}

// Called for update(), a new size, window or smoothness: each is a reason to draw again.
QSGNode* VornPaintedItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const QSize itemSize(qRound(width()), qRound(height()));
    if (itemSize.isEmpty() || !window()) {
        // The scene graph has handed over `old`, so returning null without deleting it would leak
        // the node.
        delete old;
        return nullptr;
    }
    const QSize pixels = itemSize * window()->effectiveDevicePixelRatio();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter must end before the image becomes a texture, hence the block.
        QPainter painter(&image);
        if (antialiasing())
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Whole pixels can differ from the ratio: 33 at 1.25 makes 41 pixels, so the scale is
        // 41/33 and the drawing still fills the image.
        painter.scale(qreal(pixels.width()) / itemSize.width(), qreal(pixels.height()) / itemSize.height());
        paint(&painter);
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
    }
    // The texture takes the image; the old texture (and its buffer) goes with the replacement.
    node->setTexture(window()->createTextureFromImage(image));
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(QRectF(QPointF(0, 0), itemSize));
    return node;
}

void VornPaintedItem::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemDevicePixelRatioHasChanged) update();
    QQuickItem::itemChange(change, value);
}

}  // namespace vorn
