/*
 * Checks the window arithmetic and the argument conversion as plain functions, without opening a
 * window. The wanted values in the DPI tables are literal numbers, so a change to the window
 * constants or to the rounding needs new numbers here. One chain goes from the logical origin and
 * size through scalePlacement to fitToWorkArea, the other from the client minimum through
 * grownByFrame to minimumTrackSize; the work area test runs both and compares their ends.
 */
#include <gtest/gtest.h>

#include "win32/args_utf16.h"
#include "win32/dpi_math.h"
#include "window_constants.h"

using namespace vorn::runner;

// The 120 DPI row pins the rounding: the factor is 1.25, so the origin 10 becomes 12.5 and is cut
// to 12, and the height 850 becomes 1062.5 and is cut to 1062.
TEST(RunnerDpi, WindowPlacementScalesWithTheMonitor) {
    struct Case {
        unsigned dpi;
        Placement want;
    } cases[] = {{96, {10, 10, 1360, 850}}, {120, {12, 12, 1700, 1062}}, {144, {15, 15, 2040, 1275}}};
    for (const Case& c : cases) {
        Placement p = scalePlacement(kOriginX, kOriginY, kWidth, kHeight, c.dpi);
        EXPECT_EQ(p.x, c.want.x) << c.dpi;
        EXPECT_EQ(p.y, c.want.y) << c.dpi;
        EXPECT_EQ(p.width, c.want.width) << c.dpi;
        EXPECT_EQ(p.height, c.want.height) << c.dpi;
    }
}

TEST(RunnerDpi, MinimumIsAClientSizeGrownByTheFrame) {
    struct Case {
        unsigned dpi;
        int w, h;
    } cases[] = {{96, 1100, 720}, {120, 1375, 900}, {144, 1650, 1080}};
    for (const Case& c : cases) {
        Rect r = minimumClientRect(c.dpi);
        EXPECT_EQ(r.right - r.left, c.w) << c.dpi;
        EXPECT_EQ(r.bottom - r.top, c.h) << c.dpi;
    }
    // A typical frame: 8 px sides and bottom, 31 px title bar at 100 %.
    Size s = grownByFrame(minimumClientRect(96), Rect{8, 31, 8, 8});
    // The title bar counts once and the sides twice: 1100 + 8 + 8 = 1116 and 720 + 31 + 8 = 759.
    EXPECT_EQ(s.width, 1116);
    EXPECT_EQ(s.height, 759);
}

TEST(RunnerDpi, SuggestedRectangleBecomesAPlacement) {
    // The third and fourth numbers are the right and bottom edges, not a size: 1800 - 100 = 1700
    // and 1112 - 50 = 1062.
    Placement p = placementFromSuggested(Rect{100, 50, 1800, 1112});
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.width, 1700);
    EXPECT_EQ(p.height, 1062);
}

// On 1366 x 768 at 96 DPI the wanted bottom edge is 10 + 850 = 860, below 768, so the height is
// cut to 768 and the window centred at x = (1366 - 1360) / 2 = 3. On 1920 x 1080 at 144 DPI the
// minimum is 1650 + 12 + 12 = 1674 wide, while its height 1080 + 46 + 12 = 1138 is cut to 1080.
TEST(RunnerDpi, WindowOpensInsideTheWorkAreaAtEveryScale) {
    // Work areas from (0, 0); a frame of 8 px sides and bottom and a 31 px title bar at 100 %, scaled.
    struct Case {
        int workWidth, workHeight;
        unsigned dpi;
        Placement want;
        Size minimum;
    } cases[] = {
        {1366, 768, 96, {3, 0, 1360, 768}, {1116, 759}},
        {1366, 768, 120, {0, 0, 1366, 768}, {1366, 768}},
        {1366, 768, 144, {0, 0, 1366, 768}, {1366, 768}},
        {1366, 768, 192, {0, 0, 1366, 768}, {1366, 768}},
        {1920, 1080, 96, {10, 10, 1360, 850}, {1116, 759}},
        {1920, 1080, 120, {12, 12, 1700, 1062}, {1395, 948}},
        {1920, 1080, 144, {0, 0, 1920, 1080}, {1674, 1080}},
        {1920, 1080, 192, {0, 0, 1920, 1080}, {1920, 1080}},
        {2560, 1440, 96, {10, 10, 1360, 850}, {1116, 759}},
        {2560, 1440, 120, {12, 12, 1700, 1062}, {1395, 948}},
        {2560, 1440, 144, {15, 15, 2040, 1275}, {1674, 1138}},
        {2560, 1440, 192, {0, 0, 2560, 1440}, {2232, 1440}},
    };
    for (const Case& c : cases) {
        const Rect work{0, 0, c.workWidth, c.workHeight};
        const double s = scaleForDpi(c.dpi);
        // Each inset is cut to whole pixels before it is added: at 120 DPI the title bar is 38.75,
        // so 38, and the minimum height 900 + 38 + 10 = 948.
        const Rect frame{int(8 * s), int(31 * s), int(8 * s), int(8 * s)};
        Placement p = fitToWorkArea(scalePlacement(kOriginX, kOriginY, kWidth, kHeight, c.dpi), work);
        Size minimum = minimumTrackSize(grownByFrame(minimumClientRect(c.dpi), frame), work);
        const auto where = ::testing::Message() << c.workWidth << "x" << c.workHeight << " at " << c.dpi << " DPI";
        EXPECT_EQ(p.x, c.want.x) << where;
        EXPECT_EQ(p.y, c.want.y) << where;
        EXPECT_EQ(p.width, c.want.width) << where;
        EXPECT_EQ(p.height, c.want.height) << where;
        EXPECT_EQ(minimum.width, c.minimum.width) << where;
        EXPECT_EQ(minimum.height, c.minimum.height) << where;
        // The window opens no smaller than it may be made.
        EXPECT_GE(p.width, minimum.width) << where;
        EXPECT_GE(p.height, minimum.height) << where;
    }
}

// The work area starts at x = 1920, so a result that forgot to add its left edge would land on the
// first monitor. Centring gives 1920 + (1366 - 1200) / 2 = 2003 and (728 - 600) / 2 = 64.
TEST(RunnerDpi, DpiChangeKeepsTheWindowOnItsMonitor) {
    // A second monitor to the right of the first, its taskbar at the bottom.
    const Rect work{1920, 0, 3286, 728};
    struct Case {
        Placement suggested, want;
    } cases[] = {
        {{2000, 100, 1200, 600}, {2000, 100, 1200, 600}},   // fits: kept
        {{1900, 100, 1200, 600}, {2003, 64, 1200, 600}},    // starts on the first monitor: centred
        {{2000, 100, 2040, 1275}, {1920, 0, 1366, 728}},    // too big: cut to the work area
        {{2200, 300, 1200, 600}, {2003, 64, 1200, 600}},    // runs off the bottom right
    };
    for (const Case& c : cases) {
        Placement p = fitToWorkArea(c.suggested, work);
        EXPECT_EQ(p.x, c.want.x) << c.suggested.x;
        EXPECT_EQ(p.y, c.want.y) << c.suggested.x;
        EXPECT_EQ(p.width, c.want.width) << c.suggested.x;
        EXPECT_EQ(p.height, c.want.height) << c.suggested.x;
    }
}

TEST(RunnerArguments, ConvertStrictlyAndKeepTheirPlaces) {
    std::vector<std::u16string> argv = {u"C:\\vorn.exe", u"first", u"with space", std::u16string(1, char16_t(0xD800)),
                                        u"caf\u00e9 \U0001F600"};
    std::vector<std::string> out = entrypointArguments(argv);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "first");
    EXPECT_EQ(out[1], "with space");
    EXPECT_EQ(out[2], "");  // unpaired surrogate
    EXPECT_EQ(out[3], "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_TRUE(entrypointArguments({u"C:\\vorn.exe"}).empty());
    EXPECT_EQ(utf16ToUtf8Strict(nullptr), "");
    // A low surrogate with no high one before it is refused by a different branch than the lone
    // high one above.
    EXPECT_EQ(utf16ToUtf8Strict(std::u16string(1, char16_t(0xDC00)).c_str()), "");
}

TEST(RunnerArguments, LongArgumentsAreCutAtTheBound) {
    std::u16string longText(40000, u'a');
    EXPECT_EQ(utf16ToUtf8Strict(longText.c_str()), std::string(kMaxArgumentUnits, 'a'));
    // The cut falls between the two halves of a pair: the whole argument is refused.
    std::u16string split(kMaxArgumentUnits - 1, u'a');
    // The pair takes units 32766 and 32767 counting from 0, and the last one looked at is 32766,
    // so only its high half is seen.
    split += u"\U0001F600";
    split += u"tail";
    EXPECT_EQ(utf16ToUtf8Strict(split.c_str()), "");
}
