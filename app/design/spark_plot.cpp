/*
 * Paints a sparkline from values set in QML. The setters ignore equal values and otherwise emit
 * `changed`, which asks for a repaint; paint then converts the list, has the geometry functions
 * place it, and draws track, fill, line and dot in that order, later ones on top.
 */
#include "design/spark_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "design/spark_geometry.h"

namespace vorn {

std::vector<double> realsOf(const QVariantList& list) {
    std::vector<double> out;
    out.reserve(list.size());
    for (const QVariant& v : list) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // NaN holds the place, so the result is as long as the list; the geometry functions skip
        // it later.
        out.push_back(ok ? d : std::nan(""));
    }
    return out;
}

SparkPlot::SparkPlot(QQuickItem* parent) : VornPaintedItem(parent) {
    connect(this, &SparkPlot::changed, this, [this] { update(); });
}

void SparkPlot::setValues(const QVariantList& v) {
    if (v == values_) return;
    values_ = v;
    emit changed();
}
void SparkPlot::setMaximum(const QVariant& v) {
    if (v == maximum_) return;
    maximum_ = v;
    emit changed();
}
void SparkPlot::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit changed();
}
void SparkPlot::setTrackColor(const QColor& c) {
    if (c == track_) return;
    track_ = c;
    emit changed();
}

void SparkPlot::paint(QPainter* p) {
    const double w = width(), h = height();
    if (!(w > 0) || !(h > 0)) return;
    // An unset colour is invalid and is looked up at each paint, so it follows the theme.
    const QColor track = track_.isValid() ? track_ : tokens().gridLine;
    const QColor line = color_.isValid() ? color_ : tokens().inkMuted;
    p->setPen(QPen(track, 1));
    // Half a pixel up, the 1 px line covers the bottom row instead of straddling the edge.
    p->drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    std::optional<double> max;
    bool ok = false;
    // A null from QML must not be read as a number; without a maximum the scale fits the values.
    if (maximum_.isValid() && !maximum_.isNull()) {
        const double m = maximum_.toDouble(&ok);
        if (ok) max = m;
    }
    const std::vector<double> values = realsOf(values_);
    const QList<QPointF> pts = sparkPoints(values, sparkRange(values, max), w, h);
    if (pts.size() < 2) return;
    QPainterPath path(pts.front());
    for (qsizetype i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    // The fill is closed along the bottom on a copy, so that the stroke below follows only the
    // values.
    QPainterPath area = path;
    area.lineTo(pts.back().x(), h);
    area.lineTo(pts.front().x(), h);
    area.closeSubpath();
    p->fillPath(area, withAlpha(line, 0.1));
    QPen pen(line, 1.5);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->drawPath(path);
    p->setPen(Qt::NoPen);
    p->setBrush(line);
    p->drawEllipse(pts.back(), 2.5, 2.5);
}

}  // namespace vorn
