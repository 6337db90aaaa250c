// The live chart's painter (QML `LivePlot`, used by LiveChart): grid at 0/25/50/75/100 % with labels,
// each series as a smooth line right-aligned on `capacity` slots (the first with a 10 % fill), a halo and
// dot on the newest reading, and the hover line and rings at `hovered` (-1 for none).
// `series`: [{label, values: [percent, oldest first], color (optional), unit}].
#pragma once

#include <QVariantList>

#include "design/painted_item.h"

namespace vorn {

class LivePlot : public vorn::VornPaintedItem {  // qualified: QML type registration matches bases by full name
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList series READ series WRITE setSeries NOTIFY changed)
    Q_PROPERTY(int capacity READ capacity WRITE setCapacity NOTIFY changed)
    Q_PROPERTY(int hovered READ hovered WRITE setHovered NOTIFY changed)
    // Px of the item beyond the plot's right edge, so the newest reading's halo is not cut off.
    Q_PROPERTY(double rightOverhang READ rightOverhang WRITE setRightOverhang NOTIFY changed)
public:
    explicit LivePlot(QQuickItem* parent = nullptr);
    QVariantList series() const { return series_; }
    void setSeries(const QVariantList& s);
    int capacity() const { return capacity_; }
    void setCapacity(int c);
    int hovered() const { return hovered_; }
    void setHovered(int h);
    double rightOverhang() const { return overhang_; }
    void setRightOverhang(double o);
    double plotWidth() const { return width() - overhang_; }
    void paint(QPainter* p) override;

    // The helpers LiveChart lays out its read-out with.
    Q_INVOKABLE QVariant hoverIndex(double x, int n) const;
    Q_INVOKABLE double readoutLeft(int hovered, int n) const;
    Q_INVOKABLE QString ageText(int hovered, int n, double stepSeconds) const;
    Q_INVOKABLE QString accessibleLabel(const QStringList& labels, int n, double stepSeconds) const;
    Q_INVOKABLE bool drawable() const;
signals:
    void changed();

private:
    QVariantList series_;
    int capacity_ = 45;
    int hovered_ = -1;
    double overhang_ = 0;
};

}  // namespace vorn
