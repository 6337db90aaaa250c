/*
 * Checks the daily rollup, replay and app usage answers against small histories whose results can
 * be worked out by hand. Each test fills a fixture database of its own, asks for a window in
 * milliseconds and compares the JSON answer, in places by its full text, so that key names and key
 * order count too. The windows differ at their end: rollups and app usage leave out a sample at
 * the end instant, while replay widens the window by a pad and includes both ends.
 */
#include <gtest/gtest.h>

#include "history_fixture.h"
#include "history/rollups.h"

namespace {

using vorn::SampleDisk;
using vorn::SampleProcess;
using vorn::test::HistoryFixture;

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kDay = 86'400'000;

TEST(Rollups, UtcDaysAcrossMidnight) {
    HistoryFixture h;
    const std::int64_t midnight = 20'000 * kDay;
    const std::int64_t available[] = {500, 400, 450, 300, 350, 320, 100};
    // 23:30 to 00:30, a sample every 10 minutes; the one at 00:30 lies at the window's end.
    for (int k = 0; k < 7; ++k) {
        std::vector<SampleDisk> disks = {{"/", 1000 + k, available[k]}};
        // The second disk appears in the midnight sample alone, so it must show up in the second
        // day and not in the first.
        if (k == 3) disks.push_back({"/data", 2000, 1500});
        h.add(midnight - 30 * kMin + k * 10 * kMin, 10.0 * (k + 1), 50.0, disks);
    }
    auto answer = vorn::rollups_answer(h.db(), static_cast<std::uint64_t>(midnight - 30 * kMin),
                                       static_cast<std::uint64_t>(midnight + 30 * kMin));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["day_boundary"], "UTC");
    const auto& days = (*answer)["days"];
    ASSERT_EQ(days.size(), 2u);
    // Samples 0 to 2 make up this day: processor 10, 20 and 30, free space 500, 400 and 450. The
    // smallest is 400, the last 450, and the total of 1002 also comes from the last sample.
    EXPECT_EQ(days[0].dump(),
              R"j({"cpu_max":30.0,"cpu_median":20.0,"day_start_ms":1727913600000,)j"
              R"j("disks":[{"last_available_bytes":450,"min_available_bytes":400,"mount":"/","total_bytes":1002}],)j"
              R"j("memory_max_percent":50.0,"memory_median_percent":50.0,"samples":3})j");
    // Midnight itself belongs to the new day, so samples 3 to 5 count here: free space 300, 350
    // and 320. Sample 6 would have lowered the minimum to 100.
    EXPECT_EQ(days[1].dump(),
              R"j({"cpu_max":60.0,"cpu_median":50.0,"day_start_ms":1728000000000,)j"
              R"j("disks":[{"last_available_bytes":320,"min_available_bytes":300,"mount":"/","total_bytes":1005},)j"
              R"j({"last_available_bytes":1500,"min_available_bytes":1500,"mount":"/data","total_bytes":2000}],)j"
              R"j("memory_max_percent":50.0,"memory_median_percent":50.0,"samples":3})j");

    auto empty = vorn::rollups_answer(h.db(), 0, 1000);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->dump(), R"j({"day_boundary":"UTC","days":[]})j");
}

TEST(Replay, PaddingAndBuckets) {
    HistoryFixture h;
    for (int k = 0; k < 30; ++k)
        h.add(k * kMin, 10.0 + k, 50.0, {}, k % 5 == 0 ? std::vector<SampleProcess>{{"app", 3.0, 4096}} : std::vector<SampleProcess>{});
    // A start before the pad begins at 0; the window's end plus the pad is included.
    auto answer = vorn::replay_answer(h.db(), 5 * kMin, 10 * kMin, 10 * kMin, 240);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["from_ms"], 0u);
    EXPECT_EQ((*answer)["to_ms"], static_cast<std::uint64_t>(20 * kMin));
    EXPECT_EQ((*answer)["cpu"]["raw_samples"], 21u);  // 0..20 minutes, both ends
    EXPECT_EQ((*answer)["memory"]["raw_samples"], 21u);
    EXPECT_EQ((*answer)["apps"].size(), 1u);
    EXPECT_EQ((*answer)["apps"][0]["snapshots_seen"], 5u);  // minutes 0, 5, 10, 15, 20

    // A bucket limit of 0 is treated as 1: all 21 samples land in a single bucket.
    auto one = vorn::replay_answer(h.db(), 5 * kMin, 10 * kMin, 10 * kMin, 0);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ((*one)["cpu"]["buckets"].size(), 1u);
    EXPECT_EQ((*one)["cpu"]["buckets"][0]["samples"], 21u);

    std::vector<std::string> keys;
    for (auto it = answer->begin(); it != answer->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"apps", "cpu", "from_ms", "memory", "to_ms"}));
}

TEST(Replay, WindowArithmeticSaturates) {
    HistoryFixture h;
    h.add(1'000, 50.0);
    // The largest timestamps a signed 64-bit column can hold are far below the unsigned window
    // limits used here. The first window lies wholly above this sample and so finds nothing.
    h.add(INT64_MAX - 1, 60.0);
    // end + pad beyond the largest instant stays at the largest instant; the SQL bounds are clamped.
    auto answer = vorn::replay_answer(h.db(), UINT64_MAX - 5, UINT64_MAX - 1, 600'000, 240);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ((*answer)["to_ms"], UINT64_MAX);
    EXPECT_EQ((*answer)["from_ms"], UINT64_MAX - 5 - 600'000);
    EXPECT_EQ((*answer)["cpu"]["raw_samples"], 0u);

    // A pad of the largest value must stop at 0 on one side and at the largest instant on the
    // other; wrapping round would lose samples.
    auto whole = vorn::replay_answer(h.db(), 0, UINT64_MAX, UINT64_MAX, 240);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ((*whole)["from_ms"], 0u);
    EXPECT_EQ((*whole)["to_ms"], UINT64_MAX);
    EXPECT_EQ((*whole)["cpu"]["raw_samples"], 2u);
    EXPECT_EQ((*whole)["apps"].size(), 0u);

    auto usage = vorn::app_usage_answer(h.db(), 0, UINT64_MAX);
    ASSERT_TRUE(usage.has_value());
    auto rollups = vorn::rollups_answer(h.db(), 0, UINT64_MAX);
    ASSERT_TRUE(rollups.has_value());
    // The two samples fall on the first day and on the last day that can be stored, and the days
    // between them are not listed.
    EXPECT_EQ((*rollups)["days"].size(), 2u);
}

TEST(AppUsage, AnswerShape) {
    HistoryFixture h;
    // Names a and b tie on processor use and are added in reverse, so the answer has to order them
    // by name. For c the mean memory is (1 + 3) / 2 = 2 over its two snapshots.
    h.add(1'000, 5.0, 50.0, {}, {{"b", 10.0, 2048}, {"a", 10.0, 1024}, {"c", 30.0, 1}});
    h.add(2'000, 5.0, 50.0, {}, {{"c", 10.0, 3}});
    // Lies exactly at the window's end and is left out, although its 90 percent would put it
    // first.
    h.add(3'000, 5.0, 50.0, {}, {{"late", 90.0, 3}});
    auto answer = vorn::app_usage_answer(h.db(), 1'000, 3'000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["process_snapshots"], 2u);
    ASSERT_EQ((*answer)["apps"].size(), 3u);
    EXPECT_EQ((*answer)["apps"][0]["name"], "c");
    EXPECT_EQ((*answer)["apps"][0]["mean_memory_bytes"], 2u);
    EXPECT_EQ((*answer)["apps"][1]["name"], "a");
    EXPECT_EQ((*answer)["limitation"],
              "Only applications that were among the top consumers when sampled are recorded; absence does not mean "
              "zero use. Per-application battery and network cost are not measured.");
}

}  // namespace
