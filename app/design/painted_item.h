// Base of the design system's painted items: `paint` draws the item, antialiased, into an image at the window's
// pixel ratio that becomes the item's texture; repainted on update(), on a new size or pixel ratio, and whenever
// the theme's tokens change. The image is handed to the scene graph and not kept: a painted item holds one
// buffer, where QQuickPaintedItem keeps two on the software path (its pixmap and the texture's first copy) and
// an image beside the texture on the others.
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "design/theme.h"

class QPainter;

namespace vorn {

class VornPaintedItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS  // known to QML tooling as the painted items' base
public:
    explicit VornPaintedItem(QQuickItem* parent = nullptr);
    const VornTokens& tokens() const { return VornTheme::instance()->tk()->tokens(); }
    // Draws the item in item coordinates (0..width, 0..height) on a cleared, transparent image.
    virtual void paint(QPainter* painter) = 0;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
};

// Reals of a QML list (numbers, or anything convertible); other entries become NaN.
std::vector<double> realsOf(const QVariantList& list);

}  // namespace vorn
