/*
 * Draws a bar of weighted blocks and describes it for a legend and for accessibility. The kept
 * property, the label and paint all go through kept(), so they agree on which segments count,
 * their order and their colours. Nothing is cached: kept() is worked out again at each call.
 */
#include "design/segment_bar.h"

#include <QJSValue>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "design/format.h"
#include "design/segments.h"

namespace vorn {
namespace {

QVariantMap mapOf(QVariant v) {
    // Objects from QML can arrive wrapped in a QJSValue, which has to be unwrapped before toMap
    // finds the keys.
    if (v.metaType() == QMetaType::fromType<QJSValue>()) v = v.value<QJSValue>().toVariant();
    return v.toMap();
}

}  // namespace

SegmentBar::SegmentBar(QQuickItem* parent) : VornPaintedItem(parent) {
    connect(this, &SegmentBar::changed, this, [this] { update(); });
    // Default colours come from the ink token, so a theme change must also notify bindings to
    // `kept`; the base class would only repaint.
    connect(VornTheme::instance()->tk(), &VornTokenSet::changed, this, &SegmentBar::changed);
}

void SegmentBar::setSegments(const QVariantList& s) {
    segments_ = s;
    emit changed();
}

QVariantList SegmentBar::kept() const {
    std::vector<double> values;
    for (const QVariant& s : segments_) {
        bool ok = false;
        const double v = mapOf(s).value("value").toDouble(&ok);
        // An entry without a number still takes a place as NaN, so that the indices keptSegments
        // returns match segments_.
        values.push_back(ok ? v : std::nan(""));
    }
    const std::vector<KeptSegment> kept = keptSegments(values);
    QVariantList out;
    const int k = static_cast<int>(kept.size());
    for (int i = 0; i < k; ++i) {
        QVariantMap m = mapOf(segments_[kept[i].index]);
        const QColor own(m.value("color").toString());
        // The ramp runs over the kept segments, so dropped ones leave no gap in the shades; a
        // colour that is missing or cannot be parsed falls back to it.
        const QColor color = m.value("color").isValid() && own.isValid() ? own : withAlpha(tokens().ink, rampAlpha(i, k));
        const QString valueText = m.value("valueLabel").toString().isEmpty() ? fixed(values[kept[i].index], 0)
                                                                             : m.value("valueLabel").toString();
        out << QVariantMap{{"label", m.value("label").toString()}, {"value", values[kept[i].index]},
                           {"valueLabel", valueText}, {"color", color}, {"weight", kept[i].weight}};
    }
    return out;
}

QString SegmentBar::accessibleLabel() const {
    QStringList parts;
    for (const QVariant& v : kept()) {
        const QVariantMap m = v.toMap();
        parts << m.value("label").toString() + u' ' + m.value("valueLabel").toString();
    }
    return parts.join(QStringLiteral(", "));
}

void SegmentBar::paint(QPainter* p) {
    const double w = width(), h = height();
    if (!(w > 0) || !(h > 0)) return;
    QPainterPath pill;
    pill.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    // Blocks are plain rectangles; the clip alone rounds the bar's ends.
    p->setClipPath(pill);
    const QVariantList blocks = kept();
    if (blocks.isEmpty()) {
        p->fillRect(QRectF(0, 0, w, h), tokens().gridLine);
        return;
    }
    double weights = 0;
    for (const QVariant& b : blocks) weights += b.toMap().value("weight").toDouble();
    // Gaps come off first: 3 blocks in 100 px share 96, so a weight of 5,000 in 10,000 gets 48 px.
    // A bar narrower than its gaps shares 0.
    const double free = std::max(0.0, w - 2.0 * static_cast<double>(blocks.size() - 1));
    double x = 0;
    for (const QVariant& b : blocks) {
        const QVariantMap m = b.toMap();
        // The sum cannot be 0 here, as there is a block and weights are at least 1.
        const double bw = free * m.value("weight").toDouble() / weights;
        p->fillRect(QRectF(x, 0, bw, h), m.value("color").value<QColor>());
        x += bw + 2;
    }
}

}  // namespace vorn
