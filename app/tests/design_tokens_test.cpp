// Token sets, their interpolation, the theme choice and the shared formatters.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "design/app_fonts.h"
#include "design/format.h"
#include "design/theme.h"
#include "design/tokens.h"
#include "test_support.h"

using vorn::VornTokens;

// QColor::rgba() is laid out as 0xAARRGGBB, so 0x14FFFFFF is white at alpha 20 of 255. The
// translucent tokens are checked with their alpha, not as flattened colours.
TEST(DesignTokens, BothSetsCarryTheListedValues) {
    const VornTokens& d = VornTokens::dark();
    const VornTokens& l = VornTokens::light();
    EXPECT_EQ(d.canvas.rgba(), 0xFF0B0C0Eu);
    EXPECT_EQ(l.canvas.rgba(), 0xFFF6F6F4u);
    EXPECT_EQ(d.hover.rgba(), 0x14FFFFFFu);
    EXPECT_EQ(l.dataTrack.rgba(), 0x26202125u);
    EXPECT_EQ(d.accent.rgba(), 0xFF27DCB8u);
    EXPECT_EQ(l.dangerTone.rgba(), 0xFFB3261Eu);
    // Asserted rather than expected, because the indexing below needs all six entries.
    ASSERT_EQ(d.seriesRamp.size(), 6);
    ASSERT_EQ(l.seriesRamp.size(), 6);
    EXPECT_EQ(d.seriesRamp[5].rgba(), 0xFF8A8B92u);
    EXPECT_EQ(l.seriesRamp[1].rgba(), 0xFF26272Cu);
}

TEST(DesignTokens, LerpGivesEitherEndAndTheMiddle) {
    const VornTokens& d = VornTokens::dark();
    const VornTokens& l = VornTokens::light();
    // Both ends must be equal to the sets themselves, without rounding drift; the theme's switch
    // is finished only when its tokens equal the target set.
    EXPECT_EQ(d.lerp(l, 0), d);
    EXPECT_EQ(d.lerp(l, 1), l);
    const VornTokens mid = d.lerp(l, 0.5);
    // 0x14FFFFFF to 0x0F000000: every channel half way, alpha included.
    EXPECT_EQ(mid.hover.alpha(), 18);  // (20 + 15) / 2 rounded
    // 255 to 0 gives 127.5, rounded up.
    EXPECT_EQ(mid.hover.red(), 128);
    // The ramp is interpolated entry by entry, like the single colours.
    EXPECT_EQ(mid.seriesRamp[0], vorn::lerpColor(d.seriesRamp[0], l.seriesRamp[0], 0.5));
}

TEST(DesignTokens, BlendOverLaysATranslucentColourOnAnOpaqueOne) {
    // The tolerance of 1 allows for the alpha of 0.18 and the result each being rounded to a
    // stored channel value.
    const QColor c = vorn::blendOver(vorn::withAlpha(QColor(0, 0, 0), 0.18), QColor(255, 255, 255));
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_NEAR(c.red(), 209, 1);  // 255 × 0.82
}

TEST(DesignTheme, ModeNotifiesOnlyOnAChangeAndPicksTheTokens) {
    // The theme is one instance for the whole process, so its mode and motion setting carry over
    // from test to test. Each test therefore sets what it depends on first.
    vorn::VornTheme* theme = vorn::VornTheme::instance();
    theme->setReduceMotion(true);  // no animation: the tokens switch at once
    theme->setMode("dark");
    // The spy starts after the first setMode, so a change made by that call is not counted.
    QSignalSpy spy(theme, &vorn::VornTheme::modeChanged);
    theme->setMode("dark");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(theme->tk()->tokens(), VornTokens::dark());
    theme->setMode("light");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(theme->tk()->tokens(), VornTokens::light());
    theme->setMode("nonsense");  // anything else follows the system
    EXPECT_EQ(theme->mode(), "system");
    // While the mode is "system", this flag decides between the dark and the light set.
    theme->setSystemDark(true);
    EXPECT_TRUE(theme->dark());
    theme->setSystemDark(false);
    EXPECT_EQ(theme->tk()->tokens(), VornTokens::light());
    theme->setMode("dark");
}

TEST(DesignTheme, MotionIsZeroUnderReducedMotion) {
    vorn::VornTheme* theme = vorn::VornTheme::instance();
    theme->setReduceMotion(false);
    // With motion on, a duration passes through unchanged; under reduced motion it becomes 0, and
    // the scale goes from 1 to 0 with it.
    EXPECT_EQ(theme->motion(140), 140);
    EXPECT_EQ(theme->motionScale(), 1);
    theme->setReduceMotion(true);
    EXPECT_EQ(theme->motion(140), 0);
    EXPECT_EQ(theme->motionScale(), 0);
}

TEST(DesignTheme, TextStylesAndMetricFont) {
    vorn::VornTheme* theme = vorn::VornTheme::instance();
    EXPECT_EQ(theme->font("titleMedium").weight(), 600);
    EXPECT_EQ(theme->lineHeight("bodyLarge"), 18);  // 13 × 1.4
    EXPECT_TRUE(theme->mutedStyle("bodySmall"));
    EXPECT_FALSE(theme->mutedStyle("labelLarge"));
    EXPECT_EQ(theme->font("titleMedium").families().value(0), QString::fromLatin1(vorn::kAppTextFamily));
    EXPECT_EQ(theme->font("titleMedium").families().value(1), "Inter");  // an installed one, should the own be missing
    const QFont big = theme->metricFont();
    const QFont huge = theme->metricFont(34);
    // The default size is 26. Comparing the ratio keeps the check independent of how sizes are
    // converted to points.
    EXPECT_NEAR(huge.pointSizeF() / big.pointSizeF(), 34.0 / 26.0, 1e-6);
    EXPECT_NEAR(big.letterSpacing(), -0.6, 0.01);
}

TEST(DesignFormat, BytesInStepsOf1024AsTheEngineWritesThem) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // Steps are chosen on the unrounded size and stop at TB, so 2^60 bytes are 2^20 TB. Ties show
    // the rounding: 1.25 becomes 1.2 and 1.75 becomes 1.8. The smallest qint64 has no positive
    // counterpart, so its sign cannot be removed by negating it as an integer.
    const Case cases[] = {{0, "0 B"},
                          {1023, "1023 B"},
                          {1024, "1.0 KB"},
                          {1280, "1.2 KB"},  // halves to the even digit, as the engine
                          {1792, "1.8 KB"},
                          {1048575, "1024.0 KB"},  // the unit is chosen before rounding
                          {524288000, "500.0 MB"},
                          {1073741824, "1.0 GB"},
                          {1LL << 60, "1048576.0 TB"},
                          {-1536, "-1.5 KB"},
                          {std::numeric_limits<qint64>::min(), "-8388608.0 TB"}};
    for (const Case& c : cases) EXPECT_EQ(vorn::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(DesignFormat, ClockTimeWithAndWithoutDate) {
    // The tests run with TZ=UTC.
    const qint64 mar7 = 1709798700000;  // 2024-03-07 08:05 UTC
    EXPECT_EQ(vorn::formatClockTime(mar7), "08:05");
    EXPECT_EQ(vorn::formatClockTime(mar7, true), "Mar 7, 2024, 08:05");  // the tests' clock is in 2026
    // Five minutes after the epoch; without the second argument no date is written.
    EXPECT_EQ(vorn::formatClockTime(5 * 60000), "00:05");
}

TEST(DesignFormat, ClockTimeSaysTheYearOnlyWhenItIsNotTheCurrentOne) {
    vorn::test::LocalZone berlin("Europe/Berlin");
    constexpr qint64 dec27 = 1'798'410'780'000;       // 2026-12-27 22:33 UTC
    constexpr qint64 newYearsEve = 1'798'759'800'000;  // 2026-12-31 23:30 UTC: already 2027 in Berlin
    constexpr qint64 jan2 = 1'798'848'000'000;         // 2027-01-02 00:00 UTC
    // The year is compared in local time on both sides. newYearsEve is 00:30 on 1 January 2027 in
    // Berlin, so it shows its year when now is dec27 and drops it when now is jan2.
    const struct { qint64 at, now; const char* text; } cases[] = {
        {dec27, dec27, "Dec 27, 23:33"},
        {dec27, jan2, "Dec 27, 2026, 23:33"},
        {newYearsEve, dec27, "Jan 1, 2027, 00:30"},
        {newYearsEve, jan2, "Jan 1, 00:30"},
        {1709798700000, dec27, "Mar 7, 2024, 09:05"},
    };
    for (const auto& c : cases) {
        vorn::setFormatNow(c.now);
        EXPECT_EQ(vorn::formatClockTime(c.at, true), QString::fromLatin1(c.text)) << c.at << " " << c.now;
        // The Format object takes the time as a double, which holds millisecond times of this size
        // exactly, so both ways must give the same text.
        EXPECT_EQ(vorn::Format().clockTime(double(c.at), true), QString::fromLatin1(c.text));
    }
    // The set time outlives this test, so the clock is left in 2026 for whatever runs next.
    vorn::setFormatNow(dec27);
}

TEST(DesignFormat, ChartValues) {
    // Percentages below 10 keep one decimal and larger ones lose it. NaN is written as zero, and a
    // negative value that rounds to zero loses its sign.
    EXPECT_EQ(vorn::formatChartValue(9.94, "percent"), "9.9%");
    EXPECT_EQ(vorn::formatChartValue(42.4, "percent"), "42%");
    EXPECT_EQ(vorn::formatChartValue(1536.4, "bytes"), "1.5 KB");
    EXPECT_EQ(vorn::formatChartValue(std::nan(""), "bytes"), "0 B");
    EXPECT_EQ(vorn::fixed(-0.04, 1), "0.0");
}

TEST(DesignTheme, AChangeOfThemeAnimatesThroughTheInterpolatedTokens) {
    vorn::VornTheme* theme = vorn::VornTheme::instance();
    // Order matters: the dark set is put in place at once under reduced motion, and only then is
    // motion allowed, so that just the step to light is animated.
    theme->setReduceMotion(true);
    theme->setMode("dark");
    theme->setReduceMotion(false);
    theme->setMode("light");
    EXPECT_NE(theme->tk()->tokens(), VornTokens::light());  // not yet: 200 ms from the dark set
    // qWaitFor runs the event loop, which the animation needs to advance. The limit of 2000 ms
    // leaves ample room on a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (theme->tk()->tokens() == VornTokens::light()) == (true); }, 2000));
    // Going back to reduced motion makes the last switch immediate and leaves no animation running
    // into later tests.
    theme->setReduceMotion(true);
    theme->setMode("dark");
    EXPECT_EQ(theme->tk()->tokens(), VornTokens::dark());
}
