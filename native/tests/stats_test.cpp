#include <gtest/gtest.h>

#include <vector>

#include "stats.h"

namespace {

using vorn::XYPoint;

TEST(Stats, MedianAndSpread) {
    EXPECT_FALSE(vorn::median(std::vector<double>{}).has_value());
    EXPECT_EQ(*vorn::median(std::vector<double>{7}), 7.0);
    EXPECT_EQ(*vorn::median(std::vector<double>{3, 1, 2}), 2.0);
    EXPECT_EQ(*vorn::median(std::vector<double>{4, 1, 3, 2}), 2.5);
    std::vector<double> v25;
    for (int k = 25; k >= 1; --k) v25.push_back(k * 10.0);
    EXPECT_EQ(*vorn::median(v25), 130.0);  // the 13th smallest
    EXPECT_EQ(v25.front(), 250.0);         // input untouched

    EXPECT_EQ(*vorn::median_abs_deviation(std::vector<double>{1, 2, 3, 4, 100}, 3), 1.0);
    EXPECT_FALSE(vorn::median_abs_deviation(std::vector<double>{}, 0).has_value());
    // A flat baseline has no spread, so the floor decides the divisor.
    EXPECT_DOUBLE_EQ(vorn::robust_z(30.0, 0.0, 1.0), 30.0 * 0.6745);
    EXPECT_NEAR(vorn::robust_z(30.0, 0.0, 1.0), 20.2, 0.05);
}

TEST(Stats, TheilSen) {
    EXPECT_FALSE(vorn::theil_sen_fit(std::vector<XYPoint>{{1, 1}, {1, 5}, {1, 9}}, 200).has_value());
    EXPECT_FALSE(vorn::theil_sen_fit(std::vector<XYPoint>{}, 200).has_value());
    auto two = vorn::theil_sen_fit(std::vector<XYPoint>{{0, 1}, {2, 5}}, 200);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->slope, 2.0);
    EXPECT_EQ(two->intercept, 1.0);

    // A wild reading does not move the line.
    auto robust = vorn::theil_sen_fit(std::vector<XYPoint>{{0, 0}, {1, 1}, {2, 2}, {3, 300}, {4, 4}}, 200);
    EXPECT_EQ(robust->slope, 1.0);
    EXPECT_EQ(robust->intercept, 0.0);

    // 201 points thinned to 200 drop only position 199: y is 0 everywhere except there, so a kept 199
    // would tilt the line.
    std::vector<XYPoint> pts;
    for (int k = 0; k <= 200; ++k) pts.push_back({static_cast<double>(k), k == 199 ? 1e9 : 0.0});
    auto thinned = vorn::theil_sen_fit(pts, 200);
    EXPECT_EQ(thinned->slope, 0.0);
    EXPECT_EQ(thinned->intercept, 0.0);
    auto all = vorn::theil_sen_fit(std::span(pts).first(150), 200);
    EXPECT_EQ(all->slope, 0.0);
    // 150 points and a cap of 200 keep them all; a cap of 2 keeps the ends only.
    std::vector<XYPoint> line;
    for (int k = 0; k < 150; ++k) line.push_back({static_cast<double>(k), k == 75 ? 1000.0 : 2.0 * k});
    EXPECT_EQ(vorn::theil_sen_fit(line, 2)->slope, 2.0);
}

}  // namespace
