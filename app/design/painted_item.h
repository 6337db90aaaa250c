// Base of the design system's painted items: antialiased, repainted whenever the theme's tokens change.
#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "design/theme.h"

namespace vorn {

class VornPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS  // known to QML tooling as the painted items' base
public:
    explicit VornPaintedItem(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {
        setAntialiasing(true);
        connect(VornTheme::instance()->tk(), &VornTokenSet::changed, this, [this] { update(); });
    }
    const VornTokens& tokens() const { return VornTheme::instance()->tk()->tokens(); }
};

// Reals of a QML list (numbers, or anything convertible); other entries become NaN.
std::vector<double> realsOf(const QVariantList& list);

}  // namespace vorn
