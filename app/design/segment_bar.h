// The segmented bar's painter (QML `SegmentBar`, used by SegmentedBar): blocks 2 px apart with widths in
// proportion to their weights inside a pill of the item's height, or one gridLine track when no segment
// has a positive value. `segments`: [{label, value, color (optional), valueLabel (optional)}]; `kept`
// answers the kept segments with their colours for the legend; `accessibleLabel` names them as the legend
// writes them.
#pragma once

#include <QVariantList>

#include "design/painted_item.h"

namespace vorn {

class SegmentBar : public vorn::VornPaintedItem {  // qualified: QML type registration matches bases by full name
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList segments READ segments WRITE setSegments NOTIFY changed)
    Q_PROPERTY(QVariantList kept READ kept NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
public:
    explicit SegmentBar(QQuickItem* parent = nullptr);
    QVariantList segments() const { return segments_; }
    void setSegments(const QVariantList& s);
    // [{label, value, valueLabel, color}] of the kept segments, in order, colours resolved.
    QVariantList kept() const;
    QString accessibleLabel() const;
    void paint(QPainter* p) override;
signals:
    void changed();

private:
    QVariantList segments_;
};

}  // namespace vorn
