// The guardian's median, deviation, pairwise slope and bucket reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/guardian/guardian_stats.h"

namespace vorn::guardian {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GuardianStats, MedianAndMadSkipValuesThatAreNotFinite) {
    struct Case {
        std::vector<double> values;
        std::optional<double> median;
    } cases[] = {{{}, std::nullopt}, {{kNaN, kInf, -kInf}, std::nullopt}, {{3}, 3}, {{1, 2, 3, 4}, 2.5},
                 {{5, kNaN, 1}, 3}, {{9, 1, 5, 7, 3, 2, 8, 4, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, 11.5}};
    for (const auto& c : cases) EXPECT_EQ(guardian_median(c.values), c.median) << ::testing::PrintToString(c.values);

    EXPECT_EQ(guardian_mad({}, 0), 0.0);
    EXPECT_EQ(guardian_mad(std::vector<double>{1, 1, 1}, 1), 0.0);
    EXPECT_EQ(guardian_mad(std::vector<double>{1, kNaN, 3}, 2), 1.0);
    EXPECT_EQ(guardian_mad(std::vector<double>{1, 2, 3}, kNaN), 0.0);
}

TEST(GuardianStats, TheilSenFormsEveryPairAndCountsFallingOnes) {
    EXPECT_FALSE(guardian_theil_sen(std::vector<XYPoint>{{1, 0}, {1, 5}, {1, 9}}).has_value());
    EXPECT_FALSE(guardian_theil_sen(std::vector<XYPoint>{}).has_value());

    auto two = guardian_theil_sen(std::vector<XYPoint>{{0, 0}, {1, -2}});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->slope, -2);
    EXPECT_EQ(two->negative_fraction, 1.0);
    EXPECT_EQ(two->pairs, 1u);

    auto skipped = guardian_theil_sen(std::vector<XYPoint>{{0, 0}, {0, 5}, {1, 1}});
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->slope, -1.5);
    EXPECT_EQ(skipped->negative_fraction, 0.5);
    EXPECT_EQ(skipped->pairs, 2u);

    // A NaN x forms a NaN slope: counted in the pairs, never as falling, left out of the median.
    auto with_nan = guardian_theil_sen(std::vector<XYPoint>{{0, 0}, {1, -1}, {kNaN, 3}});
    ASSERT_TRUE(with_nan);
    EXPECT_EQ(with_nan->pairs, 3u);
    EXPECT_EQ(with_nan->slope, -1);
    EXPECT_DOUBLE_EQ(with_nan->negative_fraction, 1.0 / 3.0);

    // Many points: no thinning, so every one of the 200 × 199 / 2 pairs is formed.
    std::vector<XYPoint> line;
    for (int i = 0; i < 200; ++i) line.push_back({static_cast<double>(i), 100.0 - 2.0 * i});
    EXPECT_EQ(guardian_theil_sen(line)->pairs, 19'900u);
    EXPECT_EQ(guardian_theil_sen(line)->slope, -2);
}

TEST(GuardianStats, BucketMediansGroupRunsOfOneBucket) {
    std::vector<TimedValue> three{{0, 1}, {10, 2}, {20, 3}};
    EXPECT_EQ(guardian_bucket_medians(three, 0), three);
    EXPECT_EQ(guardian_bucket_medians(three, 3), three);

    // All at one time: width 1, one group at that time with the median value.
    std::vector<TimedValue> same{{5, 1}, {5, 9}, {5, 4}};
    EXPECT_EQ(guardian_bucket_medians(same, 2), (std::vector<TimedValue>{{5, 4}}));

    // Times 0 to 399 ms with 200 buckets: width 1, one group per distinct time.
    std::vector<TimedValue> dense;
    for (std::uint64_t t = 0; t < 400; ++t) dense.push_back({t, static_cast<double>(t)});
    EXPECT_EQ(guardian_bucket_medians(dense, 200).size(), 400u);

    // Width 5: [0, 1, 4] and [5, 9] form two groups at their truncated mean times.
    std::vector<TimedValue> two_groups{{0, 10}, {1, 20}, {4, 30}, {5, 1}, {9, 3}, {10, 8}};
    EXPECT_EQ(guardian_bucket_medians(two_groups, 2),
              (std::vector<TimedValue>{{1, 20}, {7, 2}, {10, 8}}));
    // Times near the top of the range do not overflow the mean.
    std::vector<TimedValue> huge{{UINT64_MAX - 2, 1}, {UINT64_MAX - 1, 2}, {UINT64_MAX, 3}};
    EXPECT_EQ(guardian_bucket_medians(huge, 1), (std::vector<TimedValue>{{UINT64_MAX - 2, 1.5}, {UINT64_MAX, 3}}));
}

}  // namespace
}  // namespace vorn::guardian
