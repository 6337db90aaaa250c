// The card grid and the sparkline's geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "design/bento_layout.h"
#include "design/spark_geometry.h"

using vorn::BentoCell;
using vorn::layoutBento;

namespace {

// Every cell gets height 100 and no compactOrder, so the spans alone decide how the rows come out.
std::vector<BentoCell> spans(std::initializer_list<int> list) {
    std::vector<BentoCell> out;
    for (int s : list) out.push_back({s, std::nullopt, 100});
    return out;
}

// layoutBento's rows hold indexes into cells; turning them back into spans lets the cases below
// state their rows as plain span lists.
std::vector<std::vector<int>> rowSpans(const std::vector<BentoCell>& cells, double width) {
    std::vector<std::vector<int>> out;
    for (const auto& row : layoutBento(cells, width).rows) {
        out.emplace_back();
        for (int i : row) out.back().push_back(cells[i].span);
    }
    return out;
}

}  // namespace

TEST(BentoLayout, WideRowsPackGreedily) {
    using Rows = std::vector<std::vector<int>>;
    struct Case {
        std::vector<BentoCell> cells;
        Rows rows;
    };
    // A row takes cells while their spans add up to at most 12: 8 + 6 = 14 wraps, 6 + 6 = 12 does
    // not. Order is kept, and a span above 12 gets a row to itself.
    const Case cases[] = {
        {spans({4, 4, 4, 6, 6, 12}), Rows{{4, 4, 4}, {6, 6}, {12}}},
        {spans({4, 4, 4, 6, 6}), Rows{{4, 4, 4}, {6, 6}}},
        {spans({8, 6}), Rows{{8}, {6}}},
        {spans({6, 6}), Rows{{6, 6}}},
        {spans({12, 3, 3}), Rows{{12}, {3, 3}}},
        {spans({13, 4}), Rows{{13}, {4}}},  // no empty first row
    };
    for (const Case& c : cases) EXPECT_EQ(rowSpans(c.cells, 900), c.rows);
}

TEST(BentoLayout, CompactBelow640InCompactOrder) {
    std::vector<BentoCell> cells = spans({4, 4, 4, 6, 6, 12});
    EXPECT_EQ(layoutBento(cells, 600).rows.size(), 6u);
    EXPECT_TRUE(layoutBento(cells, 639).compact);
    EXPECT_FALSE(layoutBento(cells, 640).compact);
    EXPECT_EQ(layoutBento(cells, 640).rows.size(), 3u);

    // compactOrder 2, absent, -1 at indexes 0, 1, 2 come out as 2, 1, 0.
    std::vector<BentoCell> ordered = {{4, 2, 10}, {4, std::nullopt, 10}, {4, -1, 10}};
    // Rows list the original indexes in display order, while placement stays indexed by the
    // original cell. A cell without compactOrder sorts between -1 and 2.
    const auto l = layoutBento(ordered, 639);
    ASSERT_EQ(l.rows.size(), 3u);
    EXPECT_EQ(l.rows[0][0], 2);
    EXPECT_EQ(l.rows[1][0], 1);
    EXPECT_EQ(l.rows[2][0], 0);
    EXPECT_DOUBLE_EQ(l.placement[0].width, 639);
    EXPECT_DOUBLE_EQ(l.placement[0].y, 44);  // two rows of 10 + 12 above it
    // Three rows of 10 + 12: the gap after the last row counts too.
    EXPECT_DOUBLE_EQ(l.height, 66);
}

TEST(BentoLayout, WidthsFollowSpansAndRowsTakeTheTallest) {
    std::vector<BentoCell> cells = {{8, std::nullopt, 50}, {4, std::nullopt, 80}, {3, std::nullopt, 20}};
    const auto l = layoutBento(cells, 912);
    // Row 1: 900 px free after one 12-px gap, 8:4.
    EXPECT_DOUBLE_EQ(l.placement[0].width, 600);
    EXPECT_DOUBLE_EQ(l.placement[1].x, 612);
    EXPECT_DOUBLE_EQ(l.placement[1].width, 300);
    // The cell asked for 50 but is stretched to its tallest neighbour.
    EXPECT_DOUBLE_EQ(l.placement[0].height, 80);
    // A short row still fills the width.
    EXPECT_DOUBLE_EQ(l.placement[2].width, 912);
    // The first row's 80 plus the 12-px gap.
    EXPECT_DOUBLE_EQ(l.placement[2].y, 92);
    EXPECT_DOUBLE_EQ(l.height, 92 + 20 + 12);
}

TEST(SparkGeometry, RangeFitsOrFollowsTheMaximum) {
    // The values span only 1, so the range widens to 6 around their middle: 50.5 ± 3.
    auto r = vorn::sparkRange({50, 51}, std::nullopt);
    EXPECT_DOUBLE_EQ(r.bottom, 47.5);
    EXPECT_DOUBLE_EQ(r.bottom + r.height, 53.5);
    r = vorn::sparkRange({50, 51}, 100.0);
    EXPECT_DOUBLE_EQ(r.bottom, 0);
    EXPECT_DOUBLE_EQ(r.height, 100);
    // A spread of 40 is wide enough to be used as it is.
    r = vorn::sparkRange({0, 40}, std::nullopt);
    EXPECT_DOUBLE_EQ(r.bottom, 0);
    EXPECT_DOUBLE_EQ(r.height, 40);
}

TEST(SparkGeometry, AMaximumOfZeroOrNonFiniteValuesNeverDivideByZero) {
    auto r = vorn::sparkRange({5, 5}, 0.0);  // fits to the values instead of 0..0
    EXPECT_DOUBLE_EQ(r.height, 6);
    const auto pts = vorn::sparkPoints({5, std::nan(""), 5}, r, 0, 36);  // zero width
    // The NaN is dropped rather than drawn, so three values leave two points.
    ASSERT_EQ(pts.size(), 2);
    for (const QPointF& p : pts) {
        EXPECT_TRUE(std::isfinite(p.x()));
        EXPECT_TRUE(std::isfinite(p.y()));
    }
    // One value makes no line, so no points come back.
    EXPECT_TRUE(vorn::sparkPoints({7}, r, 100, 36).isEmpty());
}

TEST(SparkGeometry, PointsSpreadAcrossTheWidth) {
    // Three values over 200 px lie 100 px apart. Height 36 keeps 2 px free at top and bottom, and
    // y grows downwards: 0 lands on 34, 100 on 2.
    const auto pts = vorn::sparkPoints({0, 50, 100}, vorn::sparkRange({}, 100.0), 200, 36);
    ASSERT_EQ(pts.size(), 3);
    EXPECT_DOUBLE_EQ(pts[1].x(), 100);
    EXPECT_DOUBLE_EQ(pts[0].y(), 34);
    EXPECT_DOUBLE_EQ(pts[2].y(), 2);
    EXPECT_DOUBLE_EQ(pts[1].y(), 18);
}
