/*
 * Keeps the values QML sets and answers from them: setters store the value as given, with a parsed
 * copy for data and markers, then emit a signal. The window, the texts and the positions are
 * worked out afresh at each read by the chart_geometry functions, so no derived value can go
 * stale. The cursor lives in a ChartSync, a given one or the plot's own. hoverAt(), tapAt() and
 * key() only move that cursor; its signal comes back through syncConnection_ and causes the
 * repaint and the new tooltip.
 */
#include "design/chart_plot.h"

#include <QJSValue>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vorn {

ChartData chartDataFromVariant(const QVariant& raw) {
    // The exact type is asked for, so a value that is merely convertible takes the map path below.
    if (raw.canConvert<ChartData>() && raw.metaType() == QMetaType::fromType<ChartData>()) return raw.value<ChartData>();
    QVariant v = raw;
    if (v.canConvert<QJSValue>() && v.metaType() == QMetaType::fromType<QJSValue>()) v = v.value<QJSValue>().toVariant();
    const QVariantMap m = v.toMap();
    if (m.isEmpty()) return {};
    try {
        return ChartData::fromResponse(QJsonObject::fromVariantMap(m));
    } catch (...) {
        // A reply that fromResponse() rejects by throwing becomes an empty series, so the
        // exception never leaves the setter.
        return {};
    }
}

ChartPlot::ChartPlot(QQuickItem* parent) : VornPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    auto repaint = [this] { update(); };
    connect(this, &ChartPlot::dataChanged, this, repaint);
    connect(this, &ChartPlot::dragChanged, this, repaint);
    connect(this, &ChartPlot::cursorChanged, this, repaint);
    // Cursor x and tooltip are computed from the data and the window, so a change of either must
    // announce them too. syncChanged has no repaint of its own; it reaches update() through
    // cursorChanged.
    connect(this, &ChartPlot::dataChanged, this, &ChartPlot::cursorChanged);
    connect(this, &ChartPlot::syncChanged, this, &ChartPlot::cursorChanged);
    connect(this, &ChartPlot::dataChanged, this, &ChartPlot::accessibleNameChanged);
    connect(this, &ChartPlot::titleChanged, this, &ChartPlot::accessibleNameChanged);
}

void ChartPlot::setTitle(const QString& t) {
    if (t == title_) return;
    title_ = t;
    emit titleChanged();
}

void ChartPlot::geometryChange(const QRectF& now, const QRectF& before) {
    VornPaintedItem::geometryChange(now, before);
    // The mapping from time to x depends on the width alone, so a change of height moves neither
    // cursor nor tooltip.
    if (now.width() != before.width()) emit cursorChanged();
}

void ChartPlot::setData(const QVariant& v) {
    dataVariant_ = v;
    data_ = chartDataFromVariant(v);
    emit dataChanged();
}

std::optional<qint64> ChartPlot::optionalMs(const QVariant& v) const {
    bool ok = false;
    const double d = v.toDouble(&ok);
    // NaN and infinity are refused before llround(), whose result for them is unspecified. 0 is a
    // valid time, hence the optional; 1500.5 gives 1501.
    if (!v.isValid() || v.isNull() || !ok || !std::isfinite(d)) return std::nullopt;
    return std::llround(d);
}

void ChartPlot::setFrom(const QVariant& v) {
    // Stored unparsed: window() reads it through optionalMs() at each call, so null leaves this
    // end to chartWindow().
    from_ = v;
    emit dataChanged();
}

void ChartPlot::setTo(const QVariant& v) {
    to_ = v;
    emit dataChanged();
}

void ChartPlot::setMarkers(const QVariantList& list) {
    markersVariant_ = list;
    markers_.clear();
    for (const QVariant& item : list) {
        QVariant v = item;
        if (v.metaType() == QMetaType::fromType<QJSValue>()) v = v.value<QJSValue>().toVariant();
        const QVariantMap m = v.toMap();
        ChartMarker mk;
        mk.start = optionalMs(m.value("start")).value_or(0);
        mk.end = optionalMs(m.value("end")).value_or(0);
        mk.label = m.value("label").toString();
        mk.payload = m.value("payload");
        mk.strong = m.value("strong").toBool();
        // An entry is added even for an unreadable item (times 0, empty label), so index i means
        // the same marker in markers_ and markersVariant_. tapAt() relies on this.
        markers_.push_back(mk);
    }
    emit dataChanged();
}

ChartWindow ChartPlot::window() const { return chartWindow(data_, optionalMs(from_), optionalMs(to_)); }

void ChartPlot::setSync(ChartSync* s) {
    if (s == sync_) return;
    // Set before activeSync() is called below, so the new connection goes to the given cursor, or
    // to the plot's own when s is null. Without the disconnect the former sync would go on
    // notifying this plot.
    sync_ = s;
    if (syncConnection_) disconnect(syncConnection_);
    syncConnection_ = connect(activeSync(), &ChartSync::cursorChanged, this, &ChartPlot::cursorChanged);
    emit syncChanged();
}

ChartSync* ChartPlot::activeSync() {
    if (sync_) return sync_;
    if (!own_) {
        // Made on first need and owned by the plot as its QObject parent. This is why the cursor
        // getters are not const.
        own_ = new ChartSync(this);
        if (!syncConnection_) syncConnection_ = connect(own_, &ChartSync::cursorChanged, this, &ChartPlot::cursorChanged);
    }
    return own_;
}

void ChartPlot::setDragStart(const QVariant& v) {
    dragStart_ = v;
    emit dragChanged();
}

void ChartPlot::setDragEnd(const QVariant& v) {
    dragEnd_ = v;
    emit dragChanged();
}

bool ChartPlot::cursorShown() { return hasBuckets() && chartCursorShown(activeSync()->cursor(), window()); }

double ChartPlot::cursorX() {
    const auto c = activeSync()->cursor();
    // 0 is also a real position, the left edge; cursorShown() tells the two apart.
    return c ? chartXAt(*c, window(), width()) : 0;
}

double ChartPlot::tooltipX() { return chartTooltipLeft(cursorX(), width()); }

QString ChartPlot::tooltipText() {
    // Also guards the dereference below: a cursor that is not set is never shown.
    if (!cursorShown()) return {};
    return chartTooltip(data_, window(), *activeSync()->cursor());
}

// The explicit optional picks the overload; a bare qint64 converts equally well to QVariant, and
// the call would be ambiguous.
void ChartPlot::hoverAt(double x) { activeSync()->moveCursor(std::optional<qint64>(chartMsAt(x, window(), width()))); }

void ChartPlot::leave() { activeSync()->moveCursor(std::optional<qint64>()); }

QVariant ChartPlot::tapAt(double x) {
    const qint64 t = chartMsAt(x, window(), width());
    activeSync()->moveCursor(std::optional<qint64>(t));
    const int i = chartMarkerAt(markers_, t);
    // Answers the caller's own object, not the parsed copy. Where markers overlap, the first in
    // the list wins.
    return i >= 0 ? markersVariant_.value(i) : QVariant();
}

bool ChartPlot::key(int k) {
    if (!hasBuckets()) return false;
    std::optional<ChartKey> step;
    switch (k) {
    case Qt::Key_Right: step = ChartKey::right; break;
    case Qt::Key_Left: step = ChartKey::left; break;
    case Qt::Key_Home: step = ChartKey::home; break;
    case Qt::Key_End: step = ChartKey::end; break;
    case Qt::Key_Escape: activeSync()->moveCursor(std::optional<qint64>()); return true;
    default: return false;
    }
    // step is set here, as the other branches have returned.
    activeSync()->moveCursor(chartKeyStep(data_, activeSync()->cursor(), *step));
    return true;
}

QVariant ChartPlot::zoomSpan(double a, double b) const {
    const auto span = chartZoomSpan(a, b, window(), width());
    if (!span) return {};
    // Doubles, because a JS number is one; millisecond times stay exact up to 2^53.
    return QVariantList{static_cast<double>(span->first), static_cast<double>(span->second)};
}

QVariantMap ChartPlot::labelLayout(const QVariantList& widths, double labelHeight, double boxWidth, double boxHeight) const {
    const QStringList texts = gridLabels();
    std::vector<double> w;
    // Widths pair with texts by position, and surplus ones are ignored. As the layout may leave
    // labels out, the text is looked up by b.index below, not by the place in the result.
    for (qsizetype i = 0; i < texts.size() && i < widths.size(); ++i) w.push_back(widths.at(i).toDouble());
    const ChartLabelLayout layout = chartLabelLayout(w, labelHeight, boxWidth, boxHeight);
    QVariantList labels;
    for (const ChartLabelBox& b : layout.labels)
        labels.append(QVariantMap{{"index", b.index}, {"text", texts.value(b.index)}, {"x", b.x}, {"y", b.y},
                                  {"width", b.width}, {"height", b.height}});
    return QVariantMap{{"plotWidth", layout.plotWidth}, {"labels", labels}};
}

void ChartPlot::paint(QPainter* p) {
    const double w = width(), h = height();
    // Written as a negation so that NaN is refused as well.
    if (!(w > 0) || !(h > 0)) return;
    const VornTokens& tk = tokens();
    const ChartWindow win = window();
    auto x = [&](qint64 t) { return chartXAt(t, win, w); };
    const double top = chartValueTop(data_);
    auto y = [&](double v) { return chartYAt(v, top, h); };

    p->setPen(QPen(tk.gridLine, 1));
    for (int i = 0; i < 5; ++i) {
        const double gy = chartGridLineY(i, h);
        p->drawLine(QPointF(0, gy), QPointF(w, gy));
    }
    // Marker lines set a pen and put NoPen back, so that the dot of a lone bucket gets no outline.
    p->setPen(Qt::NoPen);
    for (const ChartGap& g : data_.gaps) p->fillRect(QRectF(QPointF(x(g.from), 0), QPointF(x(g.to), h)), tk.gapFill);
    for (const ChartMarker& m : markers_) {
        // Held within the plot: a marker starting at x -40 is shaded from 0.
        const double a = std::clamp(x(m.start), 0.0, w), b = std::clamp(x(m.end), 0.0, w);
        // A reference period takes half of dataTrack's own alpha: an opacity of 50 % outright would wash out the
        // line over it. A strong marker is the brand tone at 22 %, so the two shades differ in either theme
        // (the cursor line's tint was as faint as the reference in the dark one).
        p->fillRect(QRectF(QPointF(a, 0), QPointF(b, h)),
                    m.strong ? withAlpha(tk.brandTone, 0.22) : withAlpha(tk.dataTrack, tk.dataTrack.alphaF() * 0.5));
        p->setPen(QPen(m.strong ? tk.brandTone : tk.inkFaint, 1.5));
        p->drawLine(QPointF(a, 0), QPointF(a, h));
        p->setPen(Qt::NoPen);
    }
    for (const std::vector<int>& run : chartRuns(data_)) {
        // The middle of a bucket: 1000 to 1500 gives 1250. Band, line and cursor dot all use it,
        // so they meet at the same x.
        auto mid = [&](int i) { return x(data_.buckets[i].start + (data_.buckets[i].end - data_.buckets[i].start) / 2); };
        // One point gives a band without width and a line without length, so a lone bucket is
        // drawn as a 2 px bar from min to max with a dot at the mean.
        if (run.size() == 1) {
            const ChartBucket& b = data_.buckets[run.front()];
            p->fillRect(QRectF(QPointF(mid(run.front()) - 1, y(b.max)), QPointF(mid(run.front()) + 1, y(b.min))), tk.dataTrack);
            p->setBrush(tk.dataInk);
            p->drawEllipse(QPointF(mid(run.front()), y(b.mean)), 2.4, 2.4);
            // Reset, or drawRect() for the drag band would fill with this colour.
            p->setBrush(Qt::NoBrush);
            continue;
        }
        QPainterPath band;
        band.moveTo(mid(run.front()), y(data_.buckets[run.front()].max));
        for (size_t k = 1; k < run.size(); ++k) band.lineTo(mid(run[k]), y(data_.buckets[run[k]].max));
        // Back along the minima to close the outline: a run 4, 5, 6 goes max 4, 5, 6, then min 6,
        // 5, 4. The test precedes the decrement, so the unsigned k ends the loop at 0 instead of
        // wrapping.
        for (size_t k = run.size(); k-- > 0;) band.lineTo(mid(run[k]), y(data_.buckets[run[k]].min));
        band.closeSubpath();
        p->fillPath(band, tk.dataTrack);
        QPainterPath line;
        line.moveTo(mid(run.front()), y(data_.buckets[run.front()].mean));
        for (size_t k = 1; k < run.size(); ++k) line.lineTo(mid(run[k]), y(data_.buckets[run[k]].mean));
        QPen pen(tk.dataInk, 1.8);
        pen.setJoinStyle(Qt::RoundJoin);
        p->strokePath(line, pen);
    }
    bool okA = false, okB = false;
    const double da = dragStart_.toDouble(&okA), db = dragEnd_.toDouble(&okB);
    if (dragStart_.isValid() && dragEnd_.isValid() && !dragStart_.isNull() && !dragEnd_.isNull() && okA && okB) {
        // Drag ends are x positions, not times, and a drag may go leftwards: 120 to 40 gives the
        // band 40 to 120.
        const QRectF band(QPointF(std::min(da, db), 0), QPointF(std::max(da, db), h));
        p->fillRect(band, withAlpha(tk.brandTone, 0.18));
        p->setPen(QPen(tk.brandTone, 1));
        // The half pixel inset keeps the 1 px outline inside the band.
        p->drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
        p->setPen(Qt::NoPen);
    }
    const auto cursor = activeSync()->cursor();
    if (chartCursorShown(cursor, win)) {
        const double cx = x(*cursor);
        p->setPen(QPen(withAlpha(tk.ink, 0.7), 1));
        p->drawLine(QPointF(cx, 0), QPointF(cx, h));
        // Within a gap there is no bucket and the line stands alone. Otherwise the dot marks the
        // bucket's mean, not the cursor's time: for a bucket from 1000 to 2000 and a cursor at
        // 1800, the dot sits at 1500.
        const int b = chartBucketAt(data_, *cursor);
        if (b >= 0) {
            const ChartBucket& k = data_.buckets[b];
            const QPointF dot(x(k.start + (k.end - k.start) / 2), y(k.mean));
            p->setPen(QPen(tk.canvas, 1.5));
            p->setBrush(tk.brandTone);
            p->drawEllipse(dot, 4, 4);
        }
    }
}

}  // namespace vorn
