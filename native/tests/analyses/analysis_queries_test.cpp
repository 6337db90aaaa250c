/*
 * Checks the windowed analysis reads against the store's plain queries. Each test fills a fresh
 * AnalysisDb with synthetic rows, reads the same window by both routes and demands equal results,
 * so the store's answer serves as the expected value. The sample patterns are periodic but out of
 * step with each other, which leaves gaps in names, mounts and battery states. The windows run
 * from a single moment to the whole unsigned range, so that the edges are compared as well as the
 * middle.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis_fixture.h"
#include "analyses/analysis_queries.h"

namespace vorn {
namespace {

using test::AnalysisDb;
using test::kBase;
using test::kDay;
using test::kMinute;

// The applications of two reads of the same window's battery moments, to the last bit.
void expect_same_battery_apps(const BatteryAppUsage& got, const BatteryAppUsage& want) {
    EXPECT_EQ(got.moments, want.moments);
    // The size check is fatal because the loop indexes both vectors; going on with unequal sizes
    // could read past the end of got.
    ASSERT_EQ(got.apps.size(), want.apps.size());
    for (std::size_t i = 0; i < want.apps.size(); ++i) {
        EXPECT_EQ(got.apps[i].name, want.apps[i].name);
        EXPECT_EQ(got.apps[i].snapshots, want.apps[i].snapshots);
        EXPECT_EQ(got.apps[i].cpu_sum, want.apps[i].cpu_sum);
        EXPECT_EQ(got.apps[i].cpu_max, want.apps[i].cpu_max);
    }
}

// A window of more than a day read with its battery readings at hand goes name by name, along few runs of
// discharging readings or, over many, one range per name: the same applications as the joined read.
TEST(AnalysisQueries, BatteryApplicationsReadByNameAsJoined) {
    AnalysisDb h;
    const char* names[] = {"b", "a", "c", "a b"};
    // Twenty days every 5 minutes: the first ten on battery for 15 minutes in 30, the last ten every other sample.
    const std::uint64_t samples = 20 * 288;
    for (std::uint64_t i = 0; i < samples; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + i * 5 * kMinute;
        // Each name is missing from every third sample, so its rows don't line up with the battery
        // runs. Most thirds have no exact binary form, so a cpu_sum added up in a different order
        // could differ in its last bits and fail the exact comparison.
        for (std::uint64_t k = 0; k < 4; ++k)
            if ((i + k) % 3 != 0) r.processes.push_back({names[k], static_cast<double>((i * (k + 3)) % 17) / 3.0, 100});
        // In the first half i = 0..2 discharge and i = 3..5 don't, one run in each 30 minutes; 2.5
        // days therefore hold 120 runs. Alternating samples make one run in each 10 minutes, 360
        // in the same time.
        const bool discharging = i < samples / 2 ? (i / 3) % 2 == 0 : i % 2 == 0;
        r.battery = BatteryRow{50.0, static_cast<std::uint8_t>(discharging ? 1 : 2), {}, {}};
        h.add(r);
    }
    const std::pair<std::uint64_t, std::uint64_t> windows[] = {
        {kBase + kDay, kBase + 7 * kDay / 2},         // some 120 runs
        {kBase + 11 * kDay, kBase + 27 * kDay / 2},   // some 360 runs: one range per name
        {kBase + 8 * kDay, kBase + 12 * kDay}};       // both
    for (const auto& [from, to] : windows) {
        SCOPED_TRACE(from);
        // The readings must span exactly the window handed to the by-name read, because they stand
        // in for the battery side of the join.
        const auto readings = *battery_readings_between(h.db, from, to);
        const auto by_name = *battery_app_usage_between(h.db, from, to, &readings);
        const auto joined = *query_battery_app_usage(h.db, from, to);
        // Without this, two empty answers would agree and the comparison would prove nothing.
        EXPECT_GT(joined.moments, 0);
        expect_same_battery_apps(by_name, joined);
    }
}

// The cheaper reads give exactly the store's rows, for narrow and wide windows alike.
TEST(AnalysisQueries, SameRowsAsTheStoreQueries) {
    AnalysisDb h;
    const char* names[] = {"b", "a", "c", "a b"};
    for (std::uint64_t i = 0; i < 200; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + i * kMinute;
        r.disks = {{"D:", 1000, static_cast<std::int64_t>(900 - (i * 7) % 50)}, {"C:\\", 500, 100}};
        // A third mount with a non-ASCII UTF-8 name appears only in every third row, so mounts
        // differ in how many rows a window holds.
        if (i % 3 == 0) r.disks.push_back({"\xc3\xa9", 10, 5});
        for (std::uint64_t k = 0; k < 4; ++k)
            if ((i + k) % 4 != 0) r.processes.push_back({names[k], static_cast<double>((i * (k + 3)) % 17), static_cast<std::int64_t>(100 + i * k)});
        r.battery = BatteryRow{90.0 - static_cast<double>(i) / 10, static_cast<std::uint8_t>(i % 50 < 30 ? 1 : 2), {}, {}};
        h.add(r);
    }
    EXPECT_EQ(*list_recorded_mounts(h.db), *list_mounts(h.db));

    // The second window ends exactly on the last of the 200 samples. The fourth ends beyond what a
    // signed 64-bit integer can hold, hence the saturated bounds below for the reads that take
    // signed times.
    const std::pair<std::uint64_t, std::uint64_t> windows[] = {
        {kBase, kBase + 10 * kMinute}, {kBase, kBase + 199 * kMinute}, {kBase + 50 * kMinute, kBase + 190 * kMinute}, {0, UINT64_MAX}};
    for (const auto& [from, to] : windows) {
        const std::int64_t f = saturate_i64(from);
        const std::int64_t t = saturate_i64(to);
        auto fast = *app_usage_between(h.db, f, t);
        auto slow = *query_app_usage(h.db, f, t);
        ASSERT_EQ(fast.size(), slow.size());
        for (std::size_t i = 0; i < fast.size(); ++i) {
            EXPECT_EQ(fast[i].name, slow[i].name);
            EXPECT_EQ(fast[i].snapshots, slow[i].snapshots);
            // The mean may differ by a few units in the last place, since it depends on how the
            // sum was formed; peaks are picked from stored values and must match exactly.
            EXPECT_DOUBLE_EQ(fast[i].mean_cpu_percent, slow[i].mean_cpu_percent);
            EXPECT_EQ(fast[i].peak_cpu_percent, slow[i].peak_cpu_percent);
            EXPECT_EQ(fast[i].mean_memory_bytes, slow[i].mean_memory_bytes);
            EXPECT_EQ(fast[i].peak_memory_bytes, slow[i].peak_memory_bytes);
        }
        auto readings = *battery_readings_between(h.db, from, to);
        auto battery_rows = *query_battery_samples(h.db, from, to);
        ASSERT_EQ(readings.size(), battery_rows.size());
        for (std::size_t i = 0; i < readings.size(); ++i) {
            EXPECT_EQ(readings[i].ts_ms, static_cast<std::uint64_t>(battery_rows[i].ts_ms));
            EXPECT_EQ(readings[i].percent, battery_rows[i].percent);
            EXPECT_EQ(readings[i].state, battery_rows[i].state);
        }
        // No readings are handed over here, unlike in the test above, so this covers the call that
        // has to manage without them.
        expect_same_battery_apps(*battery_app_usage_between(h.db, from, to), *query_battery_app_usage(h.db, from, to));
        const auto mounts = *list_mounts(h.db);
        for (const std::string& mount : mounts) {
            auto rows = *query_disk_series(h.db, mount, f);
            // query_disk_series takes only a start, so the expected rows are cut at the end by
            // hand. The strict comparison keeps a row lying exactly at the window's end.
            std::erase_if(rows, [&](const DiskPoint& p) { return static_cast<std::uint64_t>(p.ts_ms) > to; });
            EXPECT_EQ(*query_disk_series_between(h.db, mount, from, to), rows);
            auto summary = *disk_summary_between(h.db, mount, from, to);
            auto last = *last_disk_row_between(h.db, mount, from, to);
            // Summary and last row are absent exactly when the mount has no row in the window;
            // front and back below rely on that check.
            ASSERT_EQ(summary.has_value(), !rows.empty());
            ASSERT_EQ(last.has_value(), !rows.empty());
            if (rows.empty()) continue;
            EXPECT_EQ(summary->rows, rows.size());
            EXPECT_EQ(summary->first, rows.front());
            EXPECT_EQ(summary->last, rows.back());
            EXPECT_EQ(*last, rows.back());
            EXPECT_EQ(summary->min_available,
                      std::min_element(rows.begin(), rows.end(), [](const DiskPoint& a, const DiskPoint& b) {
                          return a.available_bytes < b.available_bytes;
                      })->available_bytes);
        }
    }
    // A reversed window is an empty answer, not an error.
    EXPECT_TRUE(query_series_between(h.db, SeriesKind::Cpu, 5, 4)->empty());
    // Minutes 0 to 9 make ten rows because both ends count.
    EXPECT_EQ(query_series_between(h.db, SeriesKind::Cpu, kBase, kBase + 9 * kMinute)->size(), 10u);
}

// The three series gathered in one step of SQLite are the series statements' own rows, memory left out where
// the total is 0; a value of the wrong kind still fails the read, as the row-by-row read does.
TEST(AnalysisQueries, GatheredSeriesAreTheSeriesStatementsRows) {
    AnalysisDb h;
    for (std::uint64_t i = 0; i < 60; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + i * kMinute;
        r.cpu = static_cast<double>((i * 37) % 101) + 0.1;
        r.memory_pct = static_cast<double>((i * 13) % 97) / 3.0;
        h.add(r);
    }
    // A minute is 60000 ms, which leaves 3 when divided by 7, so the remainder moves on with each
    // row and one row in seven loses its total.
    ASSERT_TRUE(h.db.exec("UPDATE samples SET mem_total_bytes=0 WHERE ts_ms % 7 = 0").has_value());
    const std::pair<std::uint64_t, std::uint64_t> windows[] = {
        {kBase, kBase + 10 * kMinute}, {kBase + 5 * kMinute, kBase + 59 * kMinute}, {0, UINT64_MAX}, {kBase, kBase}};
    for (const auto& [from, to] : windows) {
        auto all = window_series_all(h.db, from, to);
        ASSERT_TRUE(all) << format_history_error(all.error());
        const SeriesStatement statements[] = {CPU_SERIES_SQL, MEMORY_SERIES_SQL, SWAP_SERIES_SQL};
        const std::vector<SeriesPoint>* got[] = {&all->cpu, &all->memory, &all->swap};
        for (int k = 0; k < 3; ++k) {
            auto want = *query_series_before(h.db, statements[k], saturate_i64(from), saturate_i64(to));
            // For the window {kBase, kBase} nothing may be gathered, although a sample lies at
            // that very moment.
            if (to <= from) want.clear();
            ASSERT_EQ(got[k]->size(), want.size()) << k;
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ((*got[k])[i].ts_ms, want[i].ts_ms);
                EXPECT_EQ((*got[k])[i].value, want[i].value);
            }
        }
        // The CPU series has a point for each sample, even where memory is left out, so its length
        // must equal the sample count.
        EXPECT_EQ(*count_samples_between(h.db, from, to), all->cpu.size());
    }
    // SQLite keeps the text in the numeric column; one such value has to fail the whole read
    // instead of being skipped.
    ASSERT_TRUE(h.db.exec("UPDATE samples SET cpu_percent='busy' WHERE ts_ms % 11 = 3").has_value());
    EXPECT_FALSE(window_series_all(h.db, 0, UINT64_MAX).has_value());
}

}  // namespace
}  // namespace vorn
