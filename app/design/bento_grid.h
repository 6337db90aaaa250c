// The 12-column card grid (QML `BentoGrid`): its children are `BentoItem`s (span, compactOrder); below
// 640 px they stack in one column in compact order, from 640 px they fill rows of up to 12 spans with
// widths in proportion to the spans, 12 px apart, each row as tall as its tallest item. The grid's
// implicitHeight is the laid-out height. Give it a width (e.g. anchors or Layout.fillWidth).
#pragma once

#include <QQuickItem>

namespace vorn {

class BentoGrid : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool compact READ compact NOTIFY compactChanged)
public:
    explicit BentoGrid(QQuickItem* parent = nullptr);
    bool compact() const { return compact_; }
signals:
    void compactChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void updatePolish() override;

private slots:
    void relayout() { polish(); }

private:
    void watch(QQuickItem* child);
    bool compact_ = false;
};

}  // namespace vorn
