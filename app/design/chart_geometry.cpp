/*
 * Converts between chart data and pixels, and words what the chart says. A ChartWindow fixes the
 * time range, and chartXAt and chartMsAt map across it in opposite directions; chartValueTop gives
 * the scale that chartYAt and the grid labels work with. The other functions look up buckets, gaps
 * and markers, split the line into runs, and build texts from the summary. They are free functions
 * that keep no state, and unusable sizes are replaced rather than reported.
 */
#include "design/chart_geometry.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "design/format.h"

namespace vorn {
namespace {

// Zero, negative and non-finite widths become 1, so callers can divide by the result.
double plotWidth(double width) { return std::isfinite(width) && width > 0 ? width : 1; }

}  // namespace

// Explicit bounds win over the data's own, and t1 is always left after t0, so that dividing by the
// length of the window is possible.
ChartWindow chartWindow(const ChartData& d, std::optional<qint64> from, std::optional<qint64> to) {
    ChartWindow w;
    w.t0 = from ? *from : (d.buckets.isEmpty() ? 0 : d.buckets.front().start);
    w.t1 = to ? *to : (d.buckets.isEmpty() ? 1 : d.buckets.back().end);
    if (w.t1 <= w.t0) w.t1 = w.t0 + 1;
    return w;
}

// Not clamped: a time outside the window gets an x outside the plot.
double chartXAt(qint64 time, const ChartWindow& w, double width) {
    return static_cast<double>(time - w.t0) / static_cast<double>(w.span()) * plotWidth(width);
}

// Clamped to the window, unlike chartXAt. For 1000 to 2000 over 200 px, x 50 gives 1250 and x 250
// gives 2000.
qint64 chartMsAt(double x, const ChartWindow& w, double width) {
    double f = x / plotWidth(width);
    if (!std::isfinite(f)) f = 0;
    f = std::clamp(f, 0.0, 1.0);
    return w.t0 + static_cast<qint64>(std::llround(f * static_cast<double>(w.t1 - w.t0)));
}

// Any unit but bytes has a fixed top of 100. Bytes use the known total, else the highest finite
// bucket maximum.
double chartValueTop(const ChartData& d) {
    double top = 100;
    if (d.unit == QLatin1String("bytes")) {
        if (d.totalBytes) {
            top = static_cast<double>(*d.totalBytes);
        } else {
            top = 0;
            bool any = false;
            for (const ChartBucket& b : d.buckets)
                if (std::isfinite(b.max)) top = any ? std::max(top, b.max) : b.max, any = true;
        }
    }
    // An empty or all-zero byte series would give 0 here; 1 keeps the scale divisible.
    return std::isfinite(top) && top > 0 ? top : 1;
}

// Pixels grow downwards: 75 of 100 at height 200 gives 50. Values beyond the scale stop at the
// edge, and non-finite ones land on the bottom line.
double chartYAt(double value, double top, double height) {
    if (!(top > 0) || !std::isfinite(top)) top = 1;
    double f = value / top;
    if (!std::isfinite(f)) f = 0;
    return height - std::clamp(f, 0.0, 1.0) * height;
}

// The end is exclusive, so an instant shared by two adjoining buckets belongs to the later one.
int chartBucketAt(const ChartData& d, qint64 time) {
    for (int i = 0; i < d.buckets.size(); ++i)
        if (d.buckets[i].start <= time && time < d.buckets[i].end) return i;
    return -1;
}

// Both ends are inclusive here. chartTooltip asks for a bucket first, so a bucket starting right
// at a gap's end wins.
int chartGapAt(const ChartData& d, qint64 time) {
    for (int i = 0; i < d.gaps.size(); ++i)
        if (d.gaps[i].from <= time && time <= d.gaps[i].to) return i;
    return -1;
}

// Gives lists of bucket indexes, one for each unbroken stretch. Buckets and gaps must be in time
// order, because both are walked forward once.
std::vector<std::vector<int>> chartRuns(const ChartData& d) {
    std::vector<std::vector<int>> runs;
    if (d.buckets.isEmpty()) return runs;
    std::vector<qint64> widths;
    for (const ChartBucket& b : d.buckets) widths.push_back(b.end - b.start);
    std::sort(widths.begin(), widths.end());
    // With an even count this is the upper of the two middle widths: 10, 10, 20, 40 gives 20.
    const double median = static_cast<double>(widths[widths.size() / 2]);
    const double typical = d.typicalIntervalMs ? static_cast<double>(*d.typicalIntervalMs) : 0;
    // The larger of the two decides: a typical interval of 100 and a median width of 60 give 300,
    // and only a distance above 300 splits.
    const double breakDistance = std::max(3 * typical, 3 * median);
    std::vector<int> run;
    qsizetype gap = 0;
    for (int i = 0; i < d.buckets.size(); ++i) {
        const ChartBucket& b = d.buckets[i];
        bool split = false;
        if (!run.empty() && breakDistance > 0 &&
            static_cast<double>(b.start - d.buckets[run.back()].end) > breakDistance)
            split = true;
        // Consumes each gap that has ended by this bucket's start. Gaps before the first bucket
        // are passed over without a split, since no run is open yet.
        while (gap < d.gaps.size() && d.gaps[gap].to <= b.start) {
            if (!run.empty()) split = true;
            ++gap;
        }
        if (split && !run.empty()) {
            runs.push_back(std::move(run));
            // A moved-from vector has no promised content, so it is cleared before reuse.
            run.clear();
        }
        run.push_back(i);
    }
    if (!run.empty()) runs.push_back(std::move(run));
    return runs;
}

ChartSummary chartSummary(const ChartData& d) {
    ChartSummary s;
    if (d.buckets.isEmpty()) return s;
    s.lowest = d.buckets.front().min;
    s.highest = d.buckets.front().max;
    double weighted = 0, samples = 0;
    for (const ChartBucket& b : d.buckets) {
        s.lowest = std::min(s.lowest, b.min);
        s.highest = std::max(s.highest, b.max);
        // Weighted by samples, so sparse buckets don't distort the average: mean 10 from 1 sample
        // and mean 20 from 3 give 17.5, not 15.
        weighted += b.mean * static_cast<double>(b.samples);
        samples += static_cast<double>(b.samples);
    }
    s.average = samples > 0 ? weighted / samples : 0;
    return s;
}

std::optional<qint64> chartKeyStep(const ChartData& d, std::optional<qint64> cursor, ChartKey key) {
    const int n = static_cast<int>(d.buckets.size());
    if (n == 0) return std::nullopt;
    const qint64 ref = cursor ? *cursor : d.buckets.front().start;
    // A cursor outside all buckets counts as being in the first one. The steps below stop at
    // either end instead of wrapping.
    int index = std::max(0, chartBucketAt(d, ref));
    switch (key) {
    case ChartKey::right: index = std::min(index + 1, n - 1); break;
    case ChartKey::left: index = std::max(index - 1, 0); break;
    case ChartKey::home: index = 0; break;
    case ChartKey::end: index = n - 1; break;
    }
    const ChartBucket& b = d.buckets[index];
    // The middle lies inside the bucket, so the next key press finds the same bucket again: 100 to
    // 200 gives 150.
    return b.start + (b.end - b.start) / 2;
}

// A drag of 12 px or less is no zoom. Direction doesn't matter, and ends outside the plot are
// clamped by chartMsAt.
std::optional<std::pair<qint64, qint64>> chartZoomSpan(double a, double b, const ChartWindow& w, double width) {
    if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a - b) <= 12) return std::nullopt;
    return std::make_pair(chartMsAt(std::min(a, b), w, width), chartMsAt(std::max(a, b), w, width));
}

// Where markers overlap, the first in the list wins.
int chartMarkerAt(const std::vector<ChartMarker>& markers, qint64 time) {
    for (size_t i = 0; i < markers.size(); ++i)
        if (markers[i].start <= time && time <= markers[i].end) return static_cast<int>(i);
    return -1;
}

bool chartCursorShown(std::optional<qint64> cursor, const ChartWindow& w) {
    return cursor && *cursor >= w.t0 && *cursor <= w.t1;
}

double chartTooltipLeft(double cursorX, double width) {
    const double right = plotWidth(width) - 190;
    // std::clamp needs its lower bound not to exceed the upper one, so narrow charts return early.
    // At width 500 the limit is 310: a cursor at 100 gives 112, one at 400 gives 310.
    if (right <= 0) return 0;
    return std::clamp(cursorX + 12, 0.0, right);
}

QString chartTooltip(const ChartData& d, const ChartWindow& w, qint64 cursor) {
    // The same rule as the axis: a chart over more than one date says the date of each time.
    const QString time = formatClockTime(cursor, chartAxisShowsDates(w));
    const int b = chartBucketAt(d, cursor);
    if (b >= 0) {
        const ChartBucket& k = d.buckets[b];
        return QStringList{time, QStringLiteral("average ") + formatChartValue(k.mean, d.unit),
                           QStringLiteral("range ") + formatChartValue(k.min, d.unit) + QStringLiteral(" – ") +
                               formatChartValue(k.max, d.unit),
                           QStringLiteral("%1 sample%2").arg(k.samples).arg(k.samples == 1 ? QString() : QStringLiteral("s"))}
            .join(u'\n');
    }
    if (chartGapAt(d, cursor) >= 0)
        return time + QStringLiteral("\nnothing recorded (computer asleep, Vorn closed or recording paused)");
    return time + QStringLiteral("\nno data");
}

QString chartSummaryText(const ChartData& d) {
    const ChartSummary s = chartSummary(d);
    return QStringLiteral("low %1 · avg %2 · high %3")
        .arg(formatChartValue(s.lowest, d.unit), formatChartValue(s.average, d.unit), formatChartValue(s.highest, d.unit));
}

// The spoken count is the series' rawSamples, whereas the average is weighted by the samples of
// the buckets.
QString chartAccessibleLabel(const QString& title, const ChartData& d, int markerCount) {
    if (d.buckets.isEmpty()) return title + QStringLiteral(": no data in this range");
    const ChartSummary s = chartSummary(d);
    QString t = QStringLiteral("%1: lowest %2, average %3, highest %4 across %5 samples")
                    .arg(title, formatChartValue(s.lowest, d.unit), formatChartValue(s.average, d.unit),
                         formatChartValue(s.highest, d.unit))
                    .arg(d.rawSamples);
    if (!d.gaps.isEmpty())
        t += QStringLiteral(", %1 period%2 with nothing recorded").arg(d.gaps.size()).arg(d.gaps.size() == 1 ? "" : "s");
    if (markerCount > 0)
        t += QStringLiteral(", %1 marked period%2").arg(markerCount).arg(markerCount == 1 ? "" : "s");
    return t + QStringLiteral(". Use left and right arrow keys to read values.");
}

QString chartShadedText(const std::vector<ChartMarker>& markers) {
    // Each label says which shade it is, so two periods on one chart can be told apart.
    QStringList labels, shown;
    for (const ChartMarker& m : markers) {
        // Repeated labels are named once, with the shade of their first marker, and the list stops
        // at two different labels.
        if (labels.contains(m.label)) continue;
        labels << m.label;
        shown << m.label + (m.strong ? QStringLiteral(" (strong shade)") : QStringLiteral(" (faint shade)"));
        if (labels.size() == 2) break;
    }
    if (labels.isEmpty()) return {};
    return QStringLiteral("shaded: ") + shown.join(QStringLiteral(", "));
}

bool chartAxisShowsDates(const ChartWindow& w) {
    if (w.longerThanADay()) return true;
    // Compares local dates, so a two-hour window from 23:00 to 01:00 shows dates as well.
    return QDateTime::fromMSecsSinceEpoch(w.t0).toLocalTime().date() != QDateTime::fromMSecsSinceEpoch(w.t1).toLocalTime().date();
}

QStringList chartGridLabels(const ChartData& d) {
    const double top = chartValueTop(d);
    QStringList out;
    // Runs from the top down, in the same order as the index of chartGridLineY; a percent chart
    // gets 100, 75, 50, 25 and 0.
    for (double f : {1.0, 0.75, 0.5, 0.25, 0.0}) out << formatChartValue(top * f, d.unit);
    return out;
}

double chartGridLineY(int index, double height) {
    const double h = std::isfinite(height) && height > 1 ? height : 1;
    // The half pixel centres a one-pixel line on a pixel row. Height 101 gives 0.5, 25.5, 50.5,
    // 75.5 and 100.5, so the last line stays inside.
    return std::round(std::clamp(index, 0, 4) * 0.25 * (h - 1)) + 0.5;
}

// Reserves a column on the right for the labels of the upper four grid lines; the bottom line gets
// none.
ChartLabelLayout chartLabelLayout(const std::vector<double>& widths, double labelHeight, double width, double height) {
    constexpr double kGap = 6, kSpacing = 2, kLeastPlot = 40;
    ChartLabelLayout out;
    const double w = plotWidth(width);
    out.plotWidth = w;
    const double lh = std::isfinite(labelHeight) && labelHeight > 0 ? labelHeight : 0;
    const double h = std::isfinite(height) && height > 0 ? height : 0;
    const std::size_t count = std::min<std::size_t>(widths.size(), 4);
    double widest = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::isfinite(widths[i])) widest = std::max(widest, std::ceil(widths[i]));
    // When the labels can't fit, the plot keeps the full width and there are none. Checking lh
    // against h also keeps the clamp bounds below in order. Otherwise, at width 300 a widest label
    // of 34.2 counts as 35 and leaves a plot of 259.
    if (count == 0 || widest <= 0 || lh <= 0 || lh > h || w - widest - kGap < kLeastPlot) return out;
    out.plotWidth = w - widest - kGap;
    // Starting one spacing above the top lets a first label at y 0 pass the overlap test.
    double below = -kSpacing;  // the lowest edge taken so far
    for (std::size_t i = 0; i < count; ++i) {
        const double lw = std::isfinite(widths[i]) ? std::max(0.0, std::ceil(widths[i])) : 0;
        // Centred on its line, then pushed inside the chart. With height 41 and labels 12 high,
        // the tops are 0, 4.5, 14.5 and 24.5; the second and fourth come too close to the label
        // kept before them and are skipped.
        const double y = std::clamp(chartGridLineY(int(i), h) - lh / 2, 0.0, h - lh);
        if (lw <= 0 || y < below + kSpacing) continue;
        // Right-aligned in the column; the grid index travels along because skipped labels make
        // the positions in this list differ from it.
        out.labels.push_back(ChartLabelBox{int(i), w - lw, y, lw, lh});
        below = y + lh;
    }
    return out;
}

bool chartSingleReading(const ChartData& d) { return d.buckets.size() == 1 && d.buckets.front().samples <= 1; }

}  // namespace vorn
