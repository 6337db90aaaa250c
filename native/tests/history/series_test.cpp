/*
 * Checks how bucket_series cuts the half-open window [from, to) into buckets, derives a typical
 * sampling interval and lists gaps. The points are built in memory, by hand or as evenly spaced
 * runs, and go in with the window, a bucket cap and a gap factor. Two tests also pin the exact
 * JSON that series_json makes of the result. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "history/series.h"

namespace {

using vorn::TimedValue;

std::vector<TimedValue> every(std::uint64_t start, std::uint64_t step, int n, double value = 1.0) {
    std::vector<TimedValue> out;
    for (int k = 0; k < n; ++k) out.push_back({start + step * static_cast<std::uint64_t>(k), value});
    return out;
}

TEST(BucketSeries, EmptyAndDegenerateWindows) {
    auto empty = vorn::bucket_series({}, 0, 1000, 240, 3.0);
    EXPECT_EQ(vorn::series_json(empty).dump(),
              R"({"buckets":[],"gaps":[],"raw_samples":0,"typical_interval_ms":null})");
    auto pts = every(100, 10, 5);
    auto same = vorn::bucket_series(pts, 100, 100, 240, 3.0);  // t < to never holds
    EXPECT_EQ(same.raw_samples, 0u);
    EXPECT_TRUE(same.buckets.empty());

    // One sample has no neighbour to measure an interval to, so the typical interval stays unset
    // and no gap can be judged.
    std::vector<TimedValue> one = {{500, 42.0}};
    auto single = vorn::bucket_series(one, 0, 1000, 240, 3.0);
    ASSERT_EQ(single.buckets.size(), 1u);
    EXPECT_EQ(single.buckets[0].samples, 1u);
    EXPECT_FALSE(single.typical_interval_ms.has_value());
    EXPECT_TRUE(single.gaps.empty());
}

TEST(BucketSeries, KeepsOnlyFinitePointsInsideTheWindow) {
    // 99 lies before the window and 200 sits on its excluded end; NaN and infinity are dropped
    // although their times fit. That leaves 10 and 30, hence the mean of 20.
    std::vector<TimedValue> pts = {{99, 1}, {100, 10}, {150, std::numeric_limits<double>::quiet_NaN()},
                                    {160, 30}, {199, std::numeric_limits<double>::infinity()}, {200, 99}};
    auto s = vorn::bucket_series(pts, 100, 200, 1, 3.0);
    EXPECT_EQ(s.raw_samples, 2u);
    ASSERT_EQ(s.buckets.size(), 1u);
    const auto& b = s.buckets[0];
    EXPECT_EQ(b.start, 100u);
    EXPECT_EQ(b.end, 200u);
    EXPECT_EQ(b.min, 10.0);
    EXPECT_EQ(b.mean, 20.0);
    EXPECT_EQ(b.max, 30.0);
    EXPECT_EQ(b.samples, 2u);
    EXPECT_EQ(vorn::series_json(s)["buckets"][0].dump(),
              R"({"end":200,"max":30.0,"mean":20.0,"min":10.0,"samples":2,"start":100})");
}

TEST(BucketSeries, GapsAtThreeTypicalIntervals) {
    // Samples every minute with one hole of exactly 180,000 ms and one of 180,001 ms.
    auto pts = every(0, 60'000, 10);
    pts.push_back({pts.back().ts_ms + 180'000, 1});
    // The range is built once, before the first append, so the growing pts.back() does not shift
    // the run's start.
    for (auto p : every(pts.back().ts_ms + 60'000, 60'000, 10)) pts.push_back(p);
    pts.push_back({pts.back().ts_ms + 180'001, 1});
    for (auto p : every(pts.back().ts_ms + 60'000, 60'000, 10)) pts.push_back(p);
    // The end is excluded, so + 1 keeps the last sample in. Three times the typical 60,000 ms is
    // 180,000, and only a hole strictly longer than that counts.
    auto s = vorn::bucket_series(pts, 0, pts.back().ts_ms + 1, 240, 3.0);
    EXPECT_EQ(*s.typical_interval_ms, 60'000u);
    ASSERT_EQ(s.gaps.size(), 1u);
    EXPECT_EQ(s.gaps[0].to - s.gaps[0].from, 180'001u);
}

TEST(BucketSeries, Widths) {
    const std::uint64_t day = 86'400'000;
    auto pts = every(0, 60'000, 1440);
    // 86,400,000 ms / 96 gives buckets of 900,000 ms, each holding 15 one-minute samples.
    auto quarter = vorn::bucket_series(pts, 0, day, 96, 3.0);
    ASSERT_EQ(quarter.buckets.size(), 96u);
    EXPECT_EQ(quarter.buckets[0].end - quarter.buckets[0].start, 900'000u);
    EXPECT_EQ(quarter.buckets[1].start, 900'000u);
    EXPECT_EQ(quarter.buckets[0].samples, 15u);

    auto whole = vorn::bucket_series(pts, 0, day, vorn::clamp_max_buckets(0), 3.0);
    ASSERT_EQ(whole.buckets.size(), 1u);
    EXPECT_EQ(whole.buckets[0].end, day);
    auto many = vorn::bucket_series(every(0, 1, 4000), 0, 4000, vorn::clamp_max_buckets(5000), 3.0);
    EXPECT_EQ(many.buckets.size(), 2000u);

    // A stretch without points leaves its buckets out.
    std::vector<TimedValue> sparse = {{0, 1}, {10, 1}, {95, 1}};
    // Buckets are 10 ms wide: 0, 10 and 95 fall into those starting at 0, 10 and 90.
    auto holes = vorn::bucket_series(sparse, 0, 100, 10, 3.0);
    ASSERT_EQ(holes.buckets.size(), 3u);
    EXPECT_EQ(holes.buckets[2].start, 90u);

    // The bucket end of a window reaching the top of the range does not wrap.
    std::vector<TimedValue> top = {{UINT64_MAX - 1, 5}};
    auto edge = vorn::bucket_series(top, UINT64_MAX - 10, UINT64_MAX, 3, 3.0);
    ASSERT_EQ(edge.buckets.size(), 1u);
    EXPECT_GT(edge.buckets[0].end, edge.buckets[0].start);
}

}  // namespace
