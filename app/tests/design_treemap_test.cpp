// The squarified layout and the treemap's tiles and hover state.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "design/squarify.h"
#include "design/treemap_layout.h"
#include "design/treemap_tiles.h"

using namespace vorn;

namespace {

// The expected edges are written to two decimals, hence the tolerance of 0.005.
void expectRect(const QRectF& r, double l, double t, double rt, double b) {
    EXPECT_NEAR(r.left(), l, 0.005);
    EXPECT_NEAR(r.top(), t, 0.005);
    EXPECT_NEAR(r.right(), rt, 0.005);
    EXPECT_NEAR(r.bottom(), b, 0.005);
}

// The id doubles as the label, and the keys are the ones TreemapLayout::setItems reads.
QVariantMap item(const QString& id, double value, bool openable = true) {
    return {{"id", id}, {"label", id}, {"valueText", QString::number(value)}, {"value", value}, {"openable", openable}};
}

}  // namespace

TEST(Squarify, TheWorkedRectangles) {
    // The values add up to 24, the area of 6 × 4, so each value is its own area. 6 + 6 fill a
    // column 12 / 4 = 3 wide. 4 + 3 then share a strip 7 / 3 = 2.33 high, and 2, 2, 1 take the
    // remaining 1.67.
    const auto r = squarify({6, 6, 4, 3, 2, 2, 1}, QRectF(0, 0, 6, 4));
    ASSERT_EQ(r.size(), 7u);
    expectRect(r[0], 0, 0, 3, 2);
    expectRect(r[1], 0, 2, 3, 4);
    expectRect(r[2], 3, 0, 4.71, 2.33);
    expectRect(r[3], 4.71, 0, 6, 2.33);
    expectRect(r[4], 3, 2.33, 4.2, 4);
    expectRect(r[5], 4.2, 2.33, 5.4, 4);
    expectRect(r[6], 5.4, 2.33, 6, 4);
    double area = 0;
    for (const QRectF& x : r) area += x.width() * x.height();
    EXPECT_NEAR(area, 24, 1e-9);
}

TEST(Squarify, EmptyAndNonPositiveValues) {
    // Results keep the input's indexes, so a value that gets no area still has an empty rectangle
    // in its place. The others share the width 5:3, which puts the edge at 2.5.
    const auto r = squarify({5, 0, -1, 3}, QRectF(0, 0, 4, 2));
    expectRect(r[0], 0, 0, 2.5, 2);
    EXPECT_TRUE(r[1].isEmpty());
    EXPECT_TRUE(r[2].isEmpty());
    expectRect(r[3], 2.5, 0, 4, 2);
    // Nothing positive to show, no width, no height, and values that are not finite.
    for (const auto& [values, rect] : std::vector<std::pair<std::vector<double>, QRectF>>{
             {{0, -2}, QRectF(0, 0, 4, 2)}, {{1, 2}, QRectF(0, 0, 0, 2)}, {{1, 2}, QRectF(0, 0, 4, 0)},
             {{std::nan(""), INFINITY}, QRectF(0, 0, 4, 2)}}) {
        for (const QRectF& x : squarify(values, rect)) EXPECT_TRUE(x.isEmpty());
    }
}

TEST(TreemapTiles, SharesRanksFillsAndTexts) {
    std::vector<TreemapItem> items = {{"b", "B", "3 GB", "", 3, true}, {"a", "A", "5 GB", "", 5, true},
                                      {"c", "C", "2 GB", "in 4 folders", 2, true}, {"z", "Z", "0 B", "", 0, true}};
    // Tiles come sorted by value, largest first, and item points back to the place in the input.
    // The total is 10, so the shares are 0.5, 0.3 and 0.2.
    const auto tiles = treemapTiles(items, 600, 400);
    ASSERT_EQ(tiles.size(), 3u);  // the item of 0 gets no tile
    EXPECT_EQ(tiles[0].item, 1);
    EXPECT_DOUBLE_EQ(tiles[0].share, 0.5);
    EXPECT_DOUBLE_EQ(tiles[0].fillAlpha, 0.16);
    // The same formula would give the largest tile about 0.165, but that one has 0.16.
    EXPECT_NEAR(tiles[2].fillAlpha, 0.55 * (std::sqrt(0.2) * 0.34 + 0.06), 1e-12);
    EXPECT_NEAR(tiles[2].fillAlpha, 0.1167, 1e-4);
    EXPECT_EQ(tiles[2].tooltip, "C\n2 GB · 20.0%\nin 4 folders");
    EXPECT_EQ(tiles[2].accessibleLabel, "C, 2 GB, 20 percent, in 4 folders");
    // The spoken form drops the decimal for larger shares, unlike the tooltip, which says 20.0%.
    EXPECT_EQ(treemapSpokenPercent(0.05), "5.0");
    EXPECT_EQ(treemapSpokenPercent(0.25), "25");
    EXPECT_TRUE(treemapTiles({{"z", "Z", "0 B", "", 0, true}}, 600, 400).empty());
}

TEST(TreemapTiles, TextsFollowTheTileSize) {
    struct Case {
        double w, h;
        bool label, value;
    };
    // Tile sizes after the 1.5-px inset on every side.
    for (const Case& c : {Case{63, 60, false, false}, Case{64, 40, true, false}, Case{64, 52, true, true}, Case{64, 33, false, false}}) {
        // The inset takes 1.5 px from both sides, so 3 is added to arrive at the wanted tile size.
        // A label needs the width of 64, and the value needs more height than the label alone.
        const auto tiles = treemapTiles({{"a", "A", "1 GB", "", 1, true}}, c.w + 3, c.h + 3);
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].showLabel, c.label) << c.w << "x" << c.h;
        EXPECT_EQ(tiles[0].showValue, c.value) << c.w << "x" << c.h;
    }
}

TEST(TreemapLayoutState, HoverMovesStraightBetweenTilesAndIgnoresClosedOnes) {
    TreemapLayout layout;
    layout.setItems({item("a", 5), item("b", 3), item("files", 2, false)});
    QSignalSpy reports(&layout, &TreemapLayout::hoverReported);
    layout.enter("a");
    layout.enter("b");
    layout.leave("a");  // A reports leaving after B entered: B stays
    EXPECT_EQ(layout.hovered(), QVariant("b"));
    // Three calls give three reports, although the last one leaves hovered() as it was.
    EXPECT_EQ(reports.count(), 3);
    layout.enter("files");  // not openable: never hovered, dims nothing
    EXPECT_EQ(layout.hovered(), QVariant("b"));
    layout.leave("b");
    // An invalid QVariant stands for no hovered tile.
    EXPECT_FALSE(layout.hovered().isValid());
}

TEST(TreemapLayoutState, AHoveredIdThatNoLongerNamesAnItemIsCleared) {
    TreemapLayout layout;
    layout.setItems({item("a", 5), item("b", 3)});
    layout.enter("a");
    // Connected after enter, so the count below starts with the change of items.
    QSignalSpy reports(&layout, &TreemapLayout::hoverReported);
    // The hover is tied to the id: a new value for "a" does not disturb it.
    layout.setItems({item("a", 6), item("c", 1)});
    EXPECT_EQ(layout.hovered(), QVariant("a"));  // still there
    EXPECT_EQ(reports.count(), 0);
    layout.setItems({item("c", 1)});
    EXPECT_FALSE(layout.hovered().isValid());
    // Dropping the hovered item is reported once, with an invalid QVariant, so listeners do not
    // hold on to an id that is gone.
    ASSERT_EQ(reports.count(), 1);
    EXPECT_FALSE(reports.at(0).at(0).isValid());
}
