// The interactive chart's geometry and texts, the live chart's slots and the segmented bar's parts.
#include <gtest/gtest.h>

#include <cmath>

#include "design/chart_geometry.h"
#include "design/live_geometry.h"
#include "design/segments.h"

using namespace vorn;

namespace {

constexpr qint64 kTen = 1709805600000;  // 2024-03-07 10:00 UTC (the tests run with TZ=UTC)
constexpr qint64 kMin = 60000;

ChartBucket bucket(qint64 start, qint64 end, double min, double mean, double max, qint64 samples = 2) {
    ChartBucket b;
    b.start = start;
    b.end = end;
    b.min = min;
    b.mean = mean;
    b.max = max;
    b.samples = samples;
    return b;
}

// Six 10-minute buckets from 10:00 to 11:00.
ChartData hour() {
    ChartData d;
    for (int i = 0; i < 6; ++i) d.buckets.append(bucket(kTen + i * 10 * kMin, kTen + (i + 1) * 10 * kMin, 10 + i, 20 + i, 30 + i));
    d.rawSamples = 12;
    return d;
}

}  // namespace

TEST(ChartGeometry, TimeAndXAtTheEdgesAndClampedOutside) {
    const ChartWindow w = chartWindow(hour(), std::nullopt, std::nullopt);
    EXPECT_EQ(w.t0, kTen);
    EXPECT_EQ(w.t1, kTen + 60 * kMin);
    struct Case {
        double x;
        qint64 ms;
    };
    for (const Case& c : {Case{300, kTen + 30 * kMin}, Case{-20, kTen}, Case{900, kTen + 60 * kMin}, Case{0, kTen},
                          Case{600, kTen + 60 * kMin}})
        EXPECT_EQ(chartMsAt(c.x, w, 600), c.ms) << c.x;
    EXPECT_DOUBLE_EQ(chartXAt(kTen + 15 * kMin, w, 600), 150);
}

TEST(ChartGeometry, AZeroWidthOrEmptyWindowNeverDividesByZero) {
    const ChartData empty;
    const ChartWindow w = chartWindow(empty, std::nullopt, std::nullopt);
    EXPECT_EQ(w.t0, 0);
    EXPECT_EQ(w.t1, 1);
    EXPECT_EQ(chartWindow(empty, 500, 400).t1, 501);  // raised past t0
    EXPECT_EQ(chartMsAt(10, w, 0), 1);
    EXPECT_EQ(chartMsAt(std::nan(""), w, 0), 0);
    EXPECT_TRUE(std::isfinite(chartXAt(5, w, 0)));
    EXPECT_DOUBLE_EQ(chartYAt(0.5, 0, 150), 75);  // a top of 0 counts as 1
    EXPECT_DOUBLE_EQ(chartYAt(50, 0, 150), 0);     // held in the plot
    EXPECT_DOUBLE_EQ(chartTooltipLeft(500, 0), 0);
    EXPECT_DOUBLE_EQ(chartTooltipLeft(598, 600), 410);  // width − 190
    EXPECT_DOUBLE_EQ(chartTooltipLeft(100, 600), 112);
}

TEST(ChartGeometry, TheBucketThatOwnsACursorAtABucketsEndIsTheNext) {
    ChartData d = hour();
    d.gaps.append({kTen + 60 * kMin, kTen + 70 * kMin});
    EXPECT_EQ(chartBucketAt(d, kTen + 10 * kMin), 1);
    EXPECT_EQ(chartBucketAt(d, kTen + 10 * kMin - 1), 0);
    EXPECT_EQ(chartBucketAt(d, kTen + 60 * kMin), -1);
    EXPECT_EQ(chartGapAt(d, kTen + 70 * kMin), 0);  // a gap's end still counts
    EXPECT_EQ(chartGapAt(d, kTen + 70 * kMin + 1), -1);
}

TEST(ChartGeometry, Tooltips) {
    ChartData d = hour();
    d.buckets[1].samples = 1;
    d.gaps.append({kTen + 60 * kMin, kTen + 70 * kMin});
    const ChartWindow w = chartWindow(d, std::nullopt, kTen + 80 * kMin);
    EXPECT_EQ(chartTooltip(d, w, kTen + 5 * kMin), "10:05\naverage 20%\nrange 10% – 30%\n2 samples");
    EXPECT_EQ(chartTooltip(d, w, kTen + 15 * kMin), "10:15\naverage 21%\nrange 11% – 31%\n1 sample");
    EXPECT_EQ(chartTooltip(d, w, kTen + 65 * kMin),
              "11:05\nnothing recorded (computer asleep, Vorn closed or recording paused)");
    EXPECT_EQ(chartTooltip(d, w, kTen + 75 * kMin), "11:15\nno data");
    // The time alone while the chart stays within one date; with the date once it spans two, as a day's
    // window from 10:00 does, and beyond a day.
    const struct {
        qint64 t0, t1;
        const char* first;
    } windows[] = {
        {kTen - 10 * 3'600'000, kTen + 13 * 3'600'000 + 59 * kMin, "11:15"},
        {kTen, kTen + 86'400'000, "Mar 7, 2024, 11:15"},
        {kTen + 60 * kMin, kTen + 15 * 3'600'000, "Mar 7, 2024, 11:15"},
        {kTen, kTen + 86'400'001, "Mar 7, 2024, 11:15"},
    };
    for (const auto& c : windows)
        EXPECT_EQ(chartTooltip(d, chartWindow(d, c.t0, c.t1), kTen + 75 * kMin).section(u'\n', 0, 0), c.first)
            << c.t0 << " " << c.t1;
}

TEST(ChartGeometry, RunsSplitAtGapsAndLongBreaks) {
    ChartData d = hour();
    EXPECT_EQ(chartRuns(d).size(), 1u);
    d.gaps.append({kTen + 20 * kMin, kTen + 20 * kMin});  // between adjacent buckets 1 and 2
    auto runs = chartRuns(d);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<int>{0, 1}));
    d.gaps.clear();
    d.buckets[5].start += 31 * kMin;  // more than 3 median widths after bucket 4
    d.buckets[5].end += 31 * kMin;
    EXPECT_EQ(chartRuns(d).size(), 2u);
    d.typicalIntervalMs = 11 * kMin;  // 3 typical intervals now exceed the break
    EXPECT_EQ(chartRuns(d).size(), 1u);
}

TEST(ChartGeometry, SummaryKeysZoomAndMarkers) {
    ChartData d = hour();
    const ChartSummary s = chartSummary(d);
    EXPECT_DOUBLE_EQ(s.lowest, 10);
    EXPECT_DOUBLE_EQ(s.highest, 35);
    EXPECT_DOUBLE_EQ(s.average, 22.5);
    EXPECT_EQ(chartSummaryText(d), "low 10% · avg 23% · high 35%");

    EXPECT_EQ(chartKeyStep(d, std::nullopt, ChartKey::right), kTen + 15 * kMin);  // the second bucket
    EXPECT_EQ(chartKeyStep(d, kTen + 55 * kMin, ChartKey::right), kTen + 55 * kMin);
    EXPECT_EQ(chartKeyStep(d, kTen + 5 * kMin, ChartKey::left), kTen + 5 * kMin);
    EXPECT_EQ(chartKeyStep(d, kTen + 25 * kMin, ChartKey::end), kTen + 55 * kMin);
    EXPECT_EQ(chartKeyStep(ChartData{}, std::nullopt, ChartKey::home), std::nullopt);

    const ChartWindow w = chartWindow(d, std::nullopt, std::nullopt);
    EXPECT_FALSE(chartZoomSpan(100, 112, w, 600));
    const auto span = chartZoomSpan(413, 400, w, 600);
    ASSERT_TRUE(span);
    EXPECT_LT(span->first, span->second);
    EXPECT_EQ(span->first, kTen + 40 * kMin);

    const std::vector<ChartMarker> markers = {{kTen, kTen + 10 * kMin, "Incident", {}, true},
                                              {kTen + 10 * kMin, kTen + 20 * kMin, "Incident", {}, false},
                                              {kTen + 30 * kMin, kTen + 40 * kMin, "Before", {}, false},
                                              {kTen + 50 * kMin, kTen + 60 * kMin, "After", {}, false}};
    EXPECT_EQ(chartMarkerAt(markers, kTen + 10 * kMin), 0);  // both ends count; the first wins
    EXPECT_EQ(chartMarkerAt(markers, kTen + 25 * kMin), -1);
    EXPECT_EQ(chartShadedText(markers), "shaded: Incident (strong shade), Before (faint shade)");
    EXPECT_FALSE(chartCursorShown(kTen - 1, w));
    EXPECT_TRUE(chartCursorShown(kTen + 60 * kMin, w));
}

TEST(ChartGeometry, AxisDatesAndGridlineValues) {
    constexpr qint64 kHour = 60 * kMin;
    struct Case {
        qint64 t0, t1;
        bool dates;
    } windows[] = {
        {kTen, kTen + kHour, false},             // within one day
        {kTen - 11 * kHour, kTen + kHour, true},  // 23:00 the day before to 11:00: two days
        {kTen - 10 * kHour, kTen + 13 * kHour, false},  // 00:00 to 23:00 of one day
        {kTen - 24 * kHour, kTen, true},          // the last 24 hours
    };
    for (const Case& c : windows) EXPECT_EQ(chartAxisShowsDates(ChartWindow{c.t0, c.t1}), c.dates) << c.t0 << " " << c.t1;

    EXPECT_EQ(chartGridLabels(hour()), (QStringList{"100%", "75%", "50%", "25%", "0.0%"}));
    ChartData bytes = hour();
    bytes.unit = QStringLiteral("bytes");
    bytes.totalBytes = 500LL << 30;
    EXPECT_EQ(chartGridLabels(bytes), (QStringList{"500.0 GB", "375.0 GB", "250.0 GB", "125.0 GB", "0 B"}));
}

// The gridline labels stand beside the plot, where no line or mark is painted, and apart from each other at
// every plot height; a label that would crowd the one above it is left out.
TEST(ChartGeometry, GridLabelsNeverOverlapEachOtherTheLineOrTheMarks) {
    const std::vector<double> percent{26.4, 21.1, 21.1, 21.1}, bytes{52.7, 52.7, 52.7, 52.7};
    struct Case {
        std::vector<double> widths;
        double width, height;
        int shown;
        double plot;  // the widest label rounded up and a 6 px gap less, or all of it without labels
    } cases[] = {
        {percent, 600, 150, 4, 567}, {bytes, 600, 150, 4, 541}, {percent, 600, 120, 4, 567}, {bytes, 320, 60, 2, 261},
        {percent, 600, 30, 2, 567},  {bytes, 600, 13, 1, 541},  {percent, 600, 12, 0, 600},  {bytes, 90, 150, 0, 90},
    };
    constexpr double kLabel = 13;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const ChartLabelLayout l = chartLabelLayout(c.widths, kLabel, c.width, c.height);
        EXPECT_EQ(int(l.labels.size()), c.shown);
        // The plot (where the line, the band and the marks are painted) ends before the gutter begins.
        EXPECT_DOUBLE_EQ(l.plotWidth, c.plot);
        if (c.shown == 0) continue;
        for (size_t i = 0; i < l.labels.size(); ++i) {
            const ChartLabelBox& b = l.labels[i];
            EXPECT_GE(b.x, l.plotWidth + 6);
            EXPECT_LE(b.x + b.width, c.width);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(b.y + b.height, c.height);
            if (i > 0) EXPECT_GE(b.y, l.labels[i - 1].y + l.labels[i - 1].height + 2) << b.index;
        }
        EXPECT_EQ(l.labels.front().index, 0);  // the top value is always kept
    }
    // At the timeline's height each label stands level with its own line, the top one held inside the box.
    const ChartLabelLayout full = chartLabelLayout(percent, kLabel, 600, 150);
    ASSERT_EQ(full.labels.size(), 4u);
    EXPECT_EQ(full.labels[0].y, 0);
    for (int i = 1; i < 4; ++i) EXPECT_DOUBLE_EQ(full.labels[i].y + kLabel / 2, chartGridLineY(i, 150));
    EXPECT_EQ(chartGridLineY(4, 150), 149.5);
}

TEST(ChartGeometry, AccessibleLabels) {
    ChartData d = hour();
    EXPECT_EQ(chartAccessibleLabel("Processor", d, 0),
              "Processor: lowest 10%, average 23%, highest 35% across 12 samples. Use left and right arrow keys to read values.");
    d.gaps.append({1, 2});
    EXPECT_EQ(chartAccessibleLabel("Processor", d, 2),
              "Processor: lowest 10%, average 23%, highest 35% across 12 samples, 1 period with nothing recorded, 2 marked "
              "periods. Use left and right arrow keys to read values.");
    EXPECT_EQ(chartAccessibleLabel("Memory", ChartData{}, 0), "Memory: no data in this range");
    ChartData bytes;
    bytes.unit = "bytes";
    bytes.buckets.append(bucket(0, 10, 1024, 1536, 2048, 0));
    EXPECT_DOUBLE_EQ(chartValueTop(bytes), 2048);
    EXPECT_EQ(chartSummaryText(bytes), "low 1.0 KB · avg 0 B · high 2.0 KB");  // no samples: average 0
    EXPECT_TRUE(chartSingleReading(bytes));
}

TEST(LiveGeometry, SlotsHoverAndReadout) {
    // 10 readings of 45 slots occupy the right-most 10.
    EXPECT_DOUBLE_EQ(liveX(9, 10, 45, 474), 474);
    EXPECT_DOUBLE_EQ(liveX(0, 10, 45, 474), 34 + 440.0 * 35 / 44);
    EXPECT_EQ(liveHoverIndex(100, 10, 45, 474), 0);  // left of the oldest reads the oldest
    EXPECT_EQ(liveHoverIndex(474, 45, 45, 474), 44);
    EXPECT_EQ(liveAgeText(44, 45, 4), "Now");
    EXPECT_EQ(liveAgeText(43, 45, 4), "4 s ago");
    EXPECT_EQ(liveAccessibleLabel({"Processor", "Memory"}, 45, 4), "Live Processor and Memory chart, last 180 seconds");
    EXPECT_DOUBLE_EQ(liveReadoutLeft(44, 45, 45, 474), 474 - 150);
    EXPECT_DOUBLE_EQ(liveReadoutLeft(0, 45, 45, 474), 44);
}

TEST(LiveGeometry, ACapacityOfOneOrANarrowChartHasNoSlots) {
    EXPECT_FALSE(liveDrawable(1, 500));
    EXPECT_FALSE(liveDrawable(45, 34));
    EXPECT_FALSE(liveDrawable(45, 0));
    EXPECT_EQ(liveHoverIndex(10, 5, 1, 500), std::nullopt);
    EXPECT_EQ(liveHoverIndex(10, 5, 45, 30), std::nullopt);
    EXPECT_TRUE(std::isfinite(liveX(0, 5, 1, 500)));
    EXPECT_DOUBLE_EQ(liveReadoutLeft(0, 5, 45, 120), 0);  // narrower than the read-out
}

TEST(Segments, WeightsKeepTinyPartsAndDropEmptyOnes) {
    auto kept = keptSegments({999999, 1});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].weight, 10000);
    EXPECT_EQ(kept[1].weight, 1);
    EXPECT_TRUE(keptSegments({0, -5}).empty());
    kept = keptSegments({3, std::nan(""), 0, 1});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].index, 3);
    EXPECT_EQ(kept[1].weight, 2500);
}

TEST(Segments, RampAlphas) {
    EXPECT_NEAR(rampAlpha(0, 3), 0.88, 1e-4);
    EXPECT_NEAR(rampAlpha(1, 3), 0.4894, 1e-4);
    EXPECT_NEAR(rampAlpha(2, 3), 0.2, 1e-4);
    const double five[] = {0.88, 0.6557, 0.4894, 0.3398, 0.2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(rampAlpha(i, 5), five[i], 1e-4);
    EXPECT_NEAR(rampAlpha(0, 1), 0.88, 1e-9);
}
