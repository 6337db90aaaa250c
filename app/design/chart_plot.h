// The interactive chart's plot (QML `ChartPlot`, used by InteractiveChart): paints grid, gaps, markers,
// the min-max band and mean line, the drag band and the cursor, and answers the chart's questions (time
// at x, tooltip, key steps, zoom span, marker under a tap). `chartData` is a ChartData or a JS object in the
// history reply's shape ({buckets: [{start, end, samples, min, mean, max}], gaps: [{from, to}],
// raw_samples, typical_interval_ms, unit, total_bytes}); `markers` [{start, end, label, strong, payload}];
// `from` / `to` fix the window; `sync` shares the cursor (the plot makes its own when none is given).
// `title` names the series in `accessibleName`, the chart's label, which follows the data and markers.
#pragma once

#include <QPointer>
#include <QVariant>

#include "design/chart_geometry.h"
#include "design/chart_sync.h"
#include "design/format.h"
#include "design/painted_item.h"

namespace vorn {

class ChartPlot : public vorn::VornPaintedItem {  // qualified: QML type registration matches bases by full name
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant chartData READ dataVariant WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(QVariant from READ from WRITE setFrom NOTIFY dataChanged)
    Q_PROPERTY(QVariant to READ to WRITE setTo NOTIFY dataChanged)
    Q_PROPERTY(QVariantList markers READ markers WRITE setMarkers NOTIFY dataChanged)
    Q_PROPERTY(vorn::ChartSync* sync READ sync WRITE setSync NOTIFY syncChanged)
    Q_PROPERTY(vorn::ChartSync* activeSync READ activeSync NOTIFY syncChanged)
    Q_PROPERTY(QVariant dragStart READ dragStart WRITE setDragStart NOTIFY dragChanged)
    Q_PROPERTY(QVariant dragEnd READ dragEnd WRITE setDragEnd NOTIFY dragChanged)
    Q_PROPERTY(bool hasBuckets READ hasBuckets NOTIFY dataChanged)
    Q_PROPERTY(bool singleReading READ singleReading NOTIFY dataChanged)
    Q_PROPERTY(double t0 READ t0 NOTIFY dataChanged)
    Q_PROPERTY(double t1 READ t1 NOTIFY dataChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY accessibleNameChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY dataChanged)
    Q_PROPERTY(QString startText READ startText NOTIFY dataChanged)
    Q_PROPERTY(QString endText READ endText NOTIFY dataChanged)
    Q_PROPERTY(QString shadedText READ shadedText NOTIFY dataChanged)
    Q_PROPERTY(QStringList gridLabels READ gridLabels NOTIFY dataChanged)
    Q_PROPERTY(bool cursorShown READ cursorShown NOTIFY cursorChanged)
    Q_PROPERTY(double cursorX READ cursorX NOTIFY cursorChanged)
    Q_PROPERTY(double tooltipX READ tooltipX NOTIFY cursorChanged)
    Q_PROPERTY(QString tooltipText READ tooltipText NOTIFY cursorChanged)

public:
    explicit ChartPlot(QQuickItem* parent = nullptr);

    QVariant dataVariant() const { return dataVariant_; }
    void setData(const QVariant& v);
    const ChartData& series() const { return data_; }
    QVariant from() const { return from_; }
    void setFrom(const QVariant& v);
    QVariant to() const { return to_; }
    void setTo(const QVariant& v);
    QVariantList markers() const { return markersVariant_; }
    void setMarkers(const QVariantList& v);
    ChartSync* sync() const { return sync_; }
    void setSync(ChartSync* s);
    ChartSync* activeSync();
    QVariant dragStart() const { return dragStart_; }
    void setDragStart(const QVariant& v);
    QVariant dragEnd() const { return dragEnd_; }
    void setDragEnd(const QVariant& v);

    QString title() const { return title_; }
    void setTitle(const QString& t);
    QString accessibleName() const { return accessibleLabel(title_); }

    bool hasBuckets() const { return !data_.buckets.isEmpty(); }
    bool singleReading() const { return chartSingleReading(data_); }
    double t0() const { return static_cast<double>(window().t0); }
    double t1() const { return static_cast<double>(window().t1); }
    QString summaryText() const { return hasBuckets() ? chartSummaryText(data_) : QString(); }
    QString startText() const { return formatClockTime(window().t0, chartAxisShowsDates(window())); }
    QString endText() const { return formatClockTime(window().t1, chartAxisShowsDates(window())); }
    QStringList gridLabels() const { return hasBuckets() ? chartGridLabels(data_) : QStringList(); }
    QString shadedText() const { return chartShadedText(markers_); }
    bool cursorShown();
    double cursorX();
    double tooltipX();
    QString tooltipText();
    ChartWindow window() const;

    Q_INVOKABLE double msAt(double x) const { return static_cast<double>(chartMsAt(x, window(), width())); }
    Q_INVOKABLE double xAt(double ms) const { return chartXAt(static_cast<qint64>(ms), window(), width()); }
    // Pointer over the plot at x: the shared cursor moves there.
    Q_INVOKABLE void hoverAt(double x);
    Q_INVOKABLE void leave();
    // A tap at x: the cursor moves there; answers the marker under it (as given) or null.
    Q_INVOKABLE QVariant tapAt(double x);
    // A key press: true when the chart used it (arrows, Home, End, Escape while there are buckets).
    Q_INVOKABLE bool key(int key);
    // [from, to] of a drag between two x positions more than 12 px apart, else null.
    Q_INVOKABLE QVariant zoomSpan(double a, double b) const;
    // The gridline labels beside a plot box of the size, from their text widths (top line first):
    // {plotWidth, labels: [{index, text, x, y, width, height}]}.
    Q_INVOKABLE QVariantMap labelLayout(const QVariantList& widths, double labelHeight, double boxWidth, double boxHeight) const;
    Q_INVOKABLE QString accessibleLabel(const QString& title) const {
        return chartAccessibleLabel(title, data_, static_cast<int>(markers_.size()));
    }

    void paint(QPainter* p) override;

signals:
    void dataChanged();
    void syncChanged();
    void dragChanged();
    void cursorChanged();
    void titleChanged();
    void accessibleNameChanged();

protected:
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    std::optional<qint64> optionalMs(const QVariant& v) const;
    QString title_;
    QVariant dataVariant_, from_, to_, dragStart_, dragEnd_;
    QVariantList markersVariant_;
    ChartData data_;
    std::vector<ChartMarker> markers_;
    QPointer<ChartSync> sync_;
    ChartSync* own_ = nullptr;
    QMetaObject::Connection syncConnection_;
};

// A ChartData from a QML value: a ChartData, or a map in the history reply's shape; anything unreadable
// is an empty series.
ChartData chartDataFromVariant(const QVariant& v);

}  // namespace vorn

