/*
 * Checks that the history store's fast reads return what plain SQL returns over the same rows. The
 * plain_* helpers run the straightforward statements, and the single test fills a fixture database
 * with 200 moments, then compares both routes over ordinary, empty, reversed and unbounded
 * windows. Reads that take an upper bound are also held against reads that have none, with the
 * surplus points erased here, and the per-day disk figures against a grouping done by hand. The
 * empty-store checks have to run before the first row is added.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "history_fixture.h"
#include "history/history_reads.h"

namespace {

using vorn::test::HistoryFixture;

constexpr std::int64_t kMin = 60'000;

// The plain statements the store's key-walking queries stand in for, run as they are.
std::optional<vorn::TimeSpan> plain_time_span(vorn::HistoryDb& db) {
    auto st = db.cached("SELECT MIN(ts_ms), MAX(ts_ms) FROM samples");
    EXPECT_TRUE(st && *st->step());
    // MIN and MAX over an empty table still yield one row, holding NULLs, so the step succeeds
    // either way and only this check tells an empty store from a filled one.
    if (st->is_null(0)) return std::nullopt;
    return vorn::TimeSpan{*st->int64_at(0), *st->int64_at(1)};
}

std::vector<std::string> plain_mounts(vorn::HistoryDb& db) {
    auto st = db.cached("SELECT DISTINCT mount FROM disk_samples ORDER BY mount");
    std::vector<std::string> out;
    while (*st->step()) out.push_back(*st->text_at(0));
    return out;
}

std::vector<vorn::AppUsageRow> plain_app_usage(vorn::HistoryDb& db, std::int64_t from, std::int64_t to) {
    // The window is half-open: a sample at `from` counts, one at `to` does not. The trimming of
    // the series further down uses the same bounds.
    auto st = db.cached(
        "SELECT name, COUNT(*), AVG(cpu_percent), MAX(cpu_percent), AVG(memory_bytes), MAX(memory_bytes) "
        "FROM process_samples WHERE ts_ms>=?1 AND ts_ms<?2 GROUP BY name ORDER BY AVG(cpu_percent) DESC, name ASC");
    st->bind(1, from).bind(2, to);
    std::vector<vorn::AppUsageRow> out;
    // AVG yields a real even over integers, so the mean memory is read as a real and cut to whole
    // bytes.
    while (*st->step())
        out.push_back({*st->text_at(0), *st->int64_at(1), *st->real_at(2), *st->real_at(3),
                       static_cast<std::uint64_t>(*st->real_at(4)), static_cast<std::uint64_t>(*st->int64_at(5))});
    return out;
}

// The key-walking reads give the store queries' rows exactly.
TEST(HistoryReads, MatchTheStoreQueries) {
    HistoryFixture h;
    EXPECT_FALSE(vorn::query_time_span(h.db())->has_value());
    EXPECT_TRUE(vorn::list_mounts(h.db())->empty());
    EXPECT_TRUE(vorn::query_app_usage(h.db(), 0, INT64_MAX)->empty());

    const char* names[] = {"b", "a", "Z", "long name", "\xc3\xa9t\xc3\xa9"};
    for (int k = 0; k < 200; ++k) {
        // Name n is present when k + n is a multiple of n + 2, so names come and go at different
        // rates: "b" at even k, "a" at k = 2, 5, 8 and so on.
        std::vector<vorn::SampleProcess> procs;
        for (int n = 0; n < 5; ++n)
            if ((k + n) % (n + 2) == 0) procs.push_back({names[n], 0.37 * ((k * 7 + n) % 50), 1'000'000 + k * 977 + n});
        std::vector<vorn::SampleDisk> disks = {{"/", 1000, 900 - (k * 37) % 101}};
        if (k % 3 == 0) disks.push_back({"C:\\", 5000, 100 + k});
        // Moments lie ten minutes apart, so k = 144 falls on 86'400'000 exactly and the last, k =
        // 199, at 33 h 10 min, well into a second day.
        h.add(k * 10 * kMin, 1.0 * k, k % 7 == 0 ? 0.0 : 30.0 + k % 11, disks, procs);
    }
    auto span = plain_time_span(h.db());
    auto seek = vorn::query_time_span(h.db());
    ASSERT_TRUE(span.has_value() && seek->has_value());
    EXPECT_EQ(span->oldest_ms, (*seek)->oldest_ms);
    EXPECT_EQ(span->newest_ms, (*seek)->newest_ms);
    EXPECT_EQ(plain_mounts(h.db()), *vorn::list_mounts(h.db()));
    EXPECT_EQ((std::vector<std::string>{"/", "C:\\"}), *vorn::list_mounts(h.db()));

    // The end 86'400'000 leaves out the sample lying on it; one millisecond more takes it in and
    // also exceeds a day's width. {123, 124} falls between samples, the last pair is reversed, and
    // the width of INT64_MIN..INT64_MAX does not fit an int64.
    const std::pair<std::int64_t, std::int64_t> windows[] = {
        {0, INT64_MAX},   {50 * kMin, 700 * kMin}, {10 * kMin, 10 * kMin}, {123, 124}, {0, 3 * 86'400'000},
        {0, 86'400'000},  {0, 86'400'001},         {INT64_MIN, INT64_MAX}, {700 * kMin, 50 * kMin}};
    for (const auto& [from, to] : windows) {
        // Windows of up to a day go through the time index, wider ones name by name along the key.
        auto want = plain_app_usage(h.db(), from, to);
        auto got = vorn::query_app_usage(h.db(), from, to);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(want.size(), got->size()) << from << ".." << to;
        // The store sums exactly, so names of equal means follow in byte order; SQLite's AVG may round them
        // apart. Listed by mean, then name; compared name by name.
        EXPECT_TRUE(std::is_sorted(got->begin(), got->end(), [](const vorn::AppUsageRow& a, const vorn::AppUsageRow& b) {
            return a.mean_cpu_percent != b.mean_cpu_percent ? a.mean_cpu_percent > b.mean_cpu_percent : a.name < b.name;
        }));
        const auto by_name = [](const vorn::AppUsageRow& a, const vorn::AppUsageRow& b) { return a.name < b.name; };
        // The order must have been checked by now, since sorting by name discards it.
        std::sort(want.begin(), want.end(), by_name);
        std::sort(got->begin(), got->end(), by_name);
        for (std::size_t i = 0; i < want.size(); ++i) {
            const auto& w = want[i];
            const auto& g = (*got)[i];
            EXPECT_EQ(w.name, g.name);
            EXPECT_EQ(w.snapshots, g.snapshots);
            // SQLite's AVG adds in its plan's order, rounding as it goes.
            EXPECT_NEAR(w.mean_cpu_percent, g.mean_cpu_percent, 1e-9);
            EXPECT_EQ(w.peak_cpu_percent, g.peak_cpu_percent);
            EXPECT_EQ(w.mean_memory_bytes, g.mean_memory_bytes);
            EXPECT_EQ(w.peak_memory_bytes, g.peak_memory_bytes);
        }

        // query_series takes only a lower bound, so points at or after `to` are erased before the
        // comparison with the bounded reads.
        auto cpu = vorn::query_series(h.db(), vorn::CPU_SERIES_SQL, from);
        auto mem = vorn::query_series(h.db(), vorn::MEMORY_SERIES_SQL, from);
        auto both = vorn::query_samples_before(h.db(), from, to);
        std::erase_if(*cpu, [&](const vorn::SeriesPoint& p) { return p.ts_ms >= to; });
        std::erase_if(*mem, [&](const vorn::SeriesPoint& p) { return p.ts_ms >= to; });
        EXPECT_EQ(*cpu, vorn::cpu_points(*both));
        EXPECT_EQ(*mem, vorn::memory_points(*both));  // moments with no memory total are left out
        EXPECT_EQ(*cpu, *vorn::query_series_before(h.db(), vorn::CPU_SERIES_SQL, from, to));

        // "none" was never recorded and must give empty results, not errors.
        for (const char* mount : {"/", "C:\\", "none"}) {
            auto disk = vorn::query_disk_series(h.db(), mount, from);
            std::erase_if(*disk, [&](const vorn::DiskPoint& p) { return p.ts_ms >= to; });
            EXPECT_EQ(*disk, *vorn::query_disk_series_before(h.db(), mount, from, to));
            // The same rows grouped by day, for days of a calendar day and of seven hours.
            for (const std::int64_t day_ms : {std::int64_t{86'400'000}, 7 * 60 * kMin}) {
                // Leaves only the loop over day lengths; the last-point check below still runs for
                // this window.
                if (from < 0) break;
                std::vector<vorn::DiskDay> want_days;
                for (const auto& p : *disk) {
                    // Integer division rounds down to the day's start: with seven-hour days of
                    // 25'200'000 ms, a point at 25'800'000 belongs to the day starting at
                    // 25'200'000.
                    const std::int64_t start = p.ts_ms / day_ms * day_ms;
                    if (want_days.empty() || want_days.back().day_start_ms != start)
                        want_days.push_back({start, p.available_bytes, p});
                    want_days.back().min_available_bytes = std::min(want_days.back().min_available_bytes, p.available_bytes);
                    // Points come in time order, so overwriting on each one leaves the day's
                    // latest.
                    want_days.back().last = p;
                }
                auto got_days = vorn::disk_days_before(h.db(), mount, from, to, day_ms);
                ASSERT_TRUE(got_days.has_value());
                EXPECT_EQ(want_days, *got_days) << mount << " " << from << ".." << to << " by " << day_ms;
            }
            auto last = vorn::last_disk_point_before(h.db(), mount, from, to);
            ASSERT_TRUE(last.has_value());
            EXPECT_EQ(last->has_value(), !disk->empty());
            if (!disk->empty()) EXPECT_EQ(**last, disk->back());
        }
    }
}

}  // namespace
