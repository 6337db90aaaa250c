// The interactive chart's geometry and texts as plain functions: the time window, time <-> x, value -> y,
// the bucket and the gap under a time, the runs the mean line is drawn in, the summary figures, the keyboard
// steps, the drag-to-zoom span, the tooltip's place and text, the footer and the accessible label.
// A plot width of 0 or less counts as 1, so no mapping divides by zero.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

#include "design/chart_data.h"

namespace vorn {

struct ChartMarker {
    qint64 start = 0, end = 0;
    QString label;
    QVariant payload;
    bool strong = false;
};

struct ChartWindow {
    qint64 t0 = 0, t1 = 1;
    qint64 span() const { return t1 - t0 > 0 ? t1 - t0 : 1; }
    bool longerThanADay() const { return t1 - t0 > 86'400'000; }
};

struct ChartSummary {
    double lowest = 0, average = 0, highest = 0;
};

ChartWindow chartWindow(const ChartData& d, std::optional<qint64> from, std::optional<qint64> to);
double chartXAt(qint64 time, const ChartWindow& w, double width);
// The time at x, x held within the plot; to the nearest whole millisecond.
qint64 chartMsAt(double x, const ChartWindow& w, double width);
// 100 for percentages; for bytes the total bytes when given, else the highest maximum. Never 0 or less.
double chartValueTop(const ChartData& d);
double chartYAt(double value, double top, double height);
// The bucket whose [start, end) holds the time, or -1.
int chartBucketAt(const ChartData& d, qint64 time);
// The gap whose [from, to] holds the time, or -1.
int chartGapAt(const ChartData& d, qint64 time);
// Bucket indexes split at every gap and at every break longer than 3 x max(typical interval, median width).
std::vector<std::vector<int>> chartRuns(const ChartData& d);
ChartSummary chartSummary(const ChartData& d);

enum class ChartKey { right, left, home, end };
// The cursor after a key (the middle of the next, previous, first or last bucket); none without buckets.
std::optional<qint64> chartKeyStep(const ChartData& d, std::optional<qint64> cursor, ChartKey key);
// The zoom span of a drag from x a to x b: (from, to) when they lie more than 12 px apart, else none.
std::optional<std::pair<qint64, qint64>> chartZoomSpan(double a, double b, const ChartWindow& w, double width);
// The first marker whose [start, end] holds the time, or -1.
int chartMarkerAt(const std::vector<ChartMarker>& markers, qint64 time);
// The cursor is shown only within [t0, t1].
bool chartCursorShown(std::optional<qint64> cursor, const ChartWindow& w);
// The tooltip's left edge: cursor x + 12 held within 0 and width - 190 (0 when the plot is narrower).
double chartTooltipLeft(double cursorX, double width);

QString chartTooltip(const ChartData& d, const ChartWindow& w, qint64 cursor);
// "low <l> · avg <a> · high <h>"
QString chartSummaryText(const ChartData& d);
QString chartAccessibleLabel(const QString& title, const ChartData& d, int markerCount);
// "shaded: " and the first two distinct marker labels joined by ", "; empty without markers.
QString chartShadedText(const std::vector<ChartMarker>& markers);
// The axis ends carry their dates when the window is longer than a day or its ends fall on two local days.
bool chartAxisShowsDates(const ChartWindow& w);
// The values of the five gridlines, top to bottom (the value top, three quarters … zero), in the series' unit.
QStringList chartGridLabels(const ChartData& d);
// The gridline labels' places. The labels stand in a gutter right of the plot, as wide as the widest label
// and a 6 px gap, so the line and the marks, painted inside the plot, never run under them; each is centred
// on its gridline (painted as the plot paints them) and held inside the box, and one that would come within
// 2 px of the label above it is left out. The bottom line (zero) has no label. `widths` are the labels' text
// widths, top line first; a box too narrow for a plot of 40 px beside the gutter shows no labels.
struct ChartLabelBox {
    int index = 0;
    double x = 0, y = 0, width = 0, height = 0;
};
struct ChartLabelLayout {
    double plotWidth = 1;
    std::vector<ChartLabelBox> labels;
};
// The y of gridline `index` (0 the top … 4 the bottom) on a plot of the height.
double chartGridLineY(int index, double height);
ChartLabelLayout chartLabelLayout(const std::vector<double>& widths, double labelHeight, double width, double height);
// One bucket of at most one sample: the note about a single reading.
bool chartSingleReading(const ChartData& d);

}  // namespace vorn
