// The sparkline's painter (QML `SparkPlot`, used by `Sparkline`): a baseline in `trackColor`, and with two
// or more values the line in `color` over a 10 % fill and a dot on the last value. `maximum` fixes the scale
// to 0..maximum (null, or 0 and below, fits the scale to the values).
#pragma once

#include <QColor>
#include <QVariant>

#include "design/painted_item.h"

namespace vorn {

class SparkPlot : public vorn::VornPaintedItem {  // qualified: QML type registration matches bases by full name
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY changed)
    Q_PROPERTY(QVariant maximum READ maximum WRITE setMaximum NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
public:
    explicit SparkPlot(QQuickItem* parent = nullptr);
    QVariantList values() const { return values_; }
    void setValues(const QVariantList& v);
    QVariant maximum() const { return maximum_; }
    void setMaximum(const QVariant& v);
    QColor color() const { return color_; }
    void setColor(const QColor& c);
    QColor trackColor() const { return track_; }
    void setTrackColor(const QColor& c);
    void paint(QPainter* p) override;
signals:
    void changed();

private:
    QVariantList values_;
    QVariant maximum_;
    QColor color_, track_;
};

}  // namespace vorn
