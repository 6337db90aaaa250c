/*
 * Paints the live chart and answers hover questions about it. The setters store their value and
 * emit changed, which schedules a repaint. paint and the hover methods take their positions from
 * the live_geometry functions with the same capacity and plotWidth(), so the reading found under
 * the pointer is the one marked.
 */
#include "design/live_plot.h"

#include <QJSValue>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "design/live_geometry.h"

namespace vorn {

LivePlot::LivePlot(QQuickItem* parent) : VornPaintedItem(parent) {
    connect(this, &LivePlot::changed, this, [this] { update(); });
}

// Emits even for an equal list, as no comparison is made, unlike the other setters.
void LivePlot::setSeries(const QVariantList& s) {
    series_ = s;
    emit changed();
}
void LivePlot::setCapacity(int c) {
    if (c == capacity_) return;
    capacity_ = c;
    emit changed();
}
void LivePlot::setHovered(int h) {
    if (h == hovered_) return;
    hovered_ = h;
    emit changed();
}

void LivePlot::setRightOverhang(double o) {
    if (o == overhang_) return;
    overhang_ = o;
    emit changed();
}

bool LivePlot::drawable() const { return liveDrawable(capacity_, plotWidth()); }

QVariant LivePlot::hoverIndex(double x, int n) const {
    const auto i = liveHoverIndex(x, n, capacity_, plotWidth());
    // An empty QVariant reaches QML as undefined, which keeps "no reading" apart from index 0.
    return i ? QVariant(*i) : QVariant();
}
double LivePlot::readoutLeft(int hovered, int n) const { return liveReadoutLeft(hovered, n, capacity_, plotWidth()); }
QString LivePlot::ageText(int hovered, int n, double stepSeconds) const { return liveAgeText(hovered, n, stepSeconds); }
QString LivePlot::accessibleLabel(const QStringList& labels, int n, double stepSeconds) const {
    return liveAccessibleLabel(labels, n, stepSeconds);
}

void LivePlot::paint(QPainter* p) {
    const double w = plotWidth(), h = height();
    const double bottom = h - kLiveBottomMargin, plotH = bottom - kLiveTop;
    // Written as a negation so that a NaN height is turned away too.
    if (!liveDrawable(capacity_, w) || !(plotH > 0)) return;
    const VornTokens& tk = tokens();

    QFont font = vornFont(10, 400, 0);
    p->setFont(font);
    for (int v : {0, 25, 50, 75, 100}) {
        const double y = bottom - plotH * v / 100.0;
        p->setPen(QPen(tk.gridLine, 1));
        p->drawLine(QPointF(kLiveLeft, y), QPointF(w, y));
        p->setPen(tk.inkFaint);
        p->drawText(QRectF(0, y - 8, 26, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    // Values are percentages: at height 124 the bottom is 106 and the plot 100 high, so 25 lies at
    // y 81. Out-of-range values stick to the edges and non-finite ones count as 0.
    auto yOf = [&](double v) { return bottom - plotH * std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 100.0) / 100.0; };
    for (qsizetype s = 0; s < series_.size(); ++s) {
        QVariant item = series_[s];
        // A list built in JavaScript can arrive with its items still wrapped as QJSValue, which
        // toMap() would not open.
        if (item.metaType() == QMetaType::fromType<QJSValue>()) item = item.value<QJSValue>().toVariant();
        const QVariantMap m = item.toMap();
        const std::vector<double> values = realsOf(m.value("values").toList());
        const int n = static_cast<int>(values.size());
        // One reading makes no line, so such a series is skipped whole, its end dot included.
        if (n < 2) continue;
        const QColor given(m.value("color").toString());
        // A missing or unreadable colour falls back by position: the first series gets the brand
        // tone, later ones the muted ink.
        const QColor color = m.value("color").isValid() && given.isValid() ? given : (s == 0 ? tk.brandTone : tk.inkMuted);
        QList<QPointF> pts;
        for (int k = 0; k < n; ++k) pts.append(QPointF(liveX(k, n, capacity_, w), yOf(values[k])));
        QPainterPath line(pts.front());
        for (int k = 1; k < n; ++k) {
            const double mx = (pts[k - 1].x() + pts[k].x()) / 2;
            // Both control points sit at the middle x, at the heights of their own ends, so the
            // curve leaves and arrives level and never rises above or dips below the two readings.
            line.cubicTo(QPointF(mx, pts[k - 1].y()), QPointF(mx, pts[k].y()), pts[k]);
        }
        // The first series is the main one: it alone has the filled area, the thicker line and,
        // below, the vertical hover line, which is thus drawn once.
        if (s == 0) {
            QPainterPath area = line;
            area.lineTo(pts.back().x(), bottom);
            area.lineTo(pts.front().x(), bottom);
            area.closeSubpath();
            p->fillPath(area, withAlpha(color, 0.1));
        }
        QPen pen(color, s == 0 ? 2 : 1.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p->strokePath(line, pen);
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(color, 0.18));
        p->drawEllipse(pts.back(), 6, 6);
        p->setBrush(color);
        p->drawEllipse(pts.back(), 3, 3);
        // hovered_ may be negative or beyond a shorter series; then no marker is drawn for it.
        if (hovered_ >= 0 && hovered_ < n) {
            if (s == 0) {
                p->setPen(QPen(withAlpha(tk.inkFaint, 0.6), 1));
                p->drawLine(QPointF(pts[hovered_].x(), kLiveTop), QPointF(pts[hovered_].x(), bottom));
            }
            p->setPen(Qt::NoPen);
            // The surface-coloured disc hides the line beneath, so the ring drawn over it looks
            // hollow.
            p->setBrush(tk.surface);
            p->drawEllipse(pts[hovered_], 4, 4);
            p->setPen(QPen(color, 2));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(pts[hovered_], 3.5, 3.5);
        }
        p->setBrush(Qt::NoBrush);
    }
}

}  // namespace vorn
