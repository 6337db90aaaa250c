#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include "analysis_fixture.h"
#include "analyses/report_export.h"
#include "history/analyses.h"
#include "history/compare.h"
#include "history/read_beside.h"

namespace vorn {
namespace {

using test::AnalysisDb;
using test::kBase;
using test::kDay;
using test::kGiB;
using test::kMinute;

// The same rows in memory, where no second connection can reach them, so every read runs one after another
// on the one connection.
HistoryDb copy_in_memory(HistoryDb& from) {
    auto opened = open_history_db(":memory:");
    if (!opened) throw std::runtime_error(format_history_error(opened.error()));
    sqlite3_backup* backup = sqlite3_backup_init(opened->raw(), "main", from.raw(), "main");
    if (!backup) throw std::runtime_error("backup failed");
    sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    return std::move(*opened);
}

// Two days with gaps in the recording, samples without a memory total, processor and memory incidents, a
// volume that drops and one that fills slowly, and processes that change between the days.
void fill_two_days(AnalysisDb& h) {
    for (std::uint64_t i = 0; i < 2 * 24 * 60; i += 1 + (i % 97 == 0 ? 7 : 0)) {
        AnalysisDb::Row r;
        r.ts = kBase + i * kMinute;
        const bool second_day = i >= 24 * 60;
        r.cpu = (i % 300 < 6) ? 95.0 + static_cast<double>(i % 5) : 10.0 + static_cast<double>((i * 37) % 23) +
                                                                        (second_day ? 25.0 : 0.0);
        r.memory_pct = (i % 500 < 9) ? 93.5 : 45.0 + static_cast<double>((i * 13) % 11) / 3.0;
        r.swap = static_cast<std::int64_t>((i * 7919) % 3) * kGiB;
        r.disks = {{"C:\\", 100 * kGiB, (60 - static_cast<std::int64_t>(i / 100)) * kGiB},
                   {"D:\\", 500 * kGiB, (i > 2000 ? 100 : 400) * kGiB}};
        if (i % 5 == 0) {
            r.processes = {{"chrome.exe", static_cast<double>(i % 40), 2 * kGiB},
                           {"Code.exe", second_day ? 55.0 : 3.0, kGiB}};
            if (second_day) r.processes.push_back({"steam.exe", 30.0 + static_cast<double>(i % 7), kGiB / 2});
        }
        h.add(r);
    }
    ASSERT_TRUE(h.db.exec("UPDATE samples SET mem_total_bytes=0 WHERE ts_ms % 11 = 0").has_value());
}

// Reads beside the caller's connection answer exactly what the one connection answers alone: the export, both
// questions and the comparison, over windows that start and end in gaps, on the minute and past the data.
TEST(ReadBeside, AnswersAreThoseOfTheOneConnection) {
    AnalysisDb h;
    fill_two_days(h);
    HistoryDb alone = copy_in_memory(h.db);
    ASSERT_TRUE(open_reader_beside(h.db).has_value());
    ASSERT_FALSE(open_reader_beside(alone).has_value());

    const DetectiveConfig detective{20, 60.0, 30.0, 85.0, 60.0, 1'073'741'824.0, 10.0, 5.0, 25.0, 0.5, 30.0, 5.0, 3.0};
    const CompareConfig thresholds{20, 3.5, 15.0, 10.0, 1.0, 3.0, 10.0, 524'288'000, 5};
    const std::pair<std::uint64_t, std::uint64_t> windows[] = {
        {kBase + kDay, kBase + 2 * kDay},
        {kBase + kDay + 30'000, kBase + 2 * kDay + 3 * kDay},
        {kBase + 12 * 60 * kMinute, kBase + 36 * 60 * kMinute - 1},
        {kBase, kBase + 2 * kDay},
    };
    for (const auto& [from, to] : windows) {
        SCOPED_TRACE(testing::Message() << from << ".." << to);
        auto together = export_report(h.db, from, to, to);
        auto apart = export_report(alone, from, to, to);
        ASSERT_TRUE(together && apart);
        EXPECT_EQ(together->dump(), apart->dump());
        for (bool storage : {false, true}) {
            auto beside = run_detective(h.db, storage, from, to, detective);
            auto one = run_detective(alone, storage, from, to, detective);
            ASSERT_TRUE(beside && one);
            EXPECT_EQ(nlohmann::json(*beside).dump(), nlohmann::json(*one).dump());
        }
        const std::uint64_t length = to - from;
        auto shifts = compare_window_shifts(h.db, from - length, from, from, to, thresholds);
        auto single = compare_window_shifts(alone, from - length, from, from, to, thresholds);
        ASSERT_TRUE(shifts && single);
        ASSERT_EQ(shifts->shifts.size(), single->shifts.size());
        for (std::size_t i = 0; i < shifts->shifts.size(); ++i)
            EXPECT_EQ(metric_shift_json(shifts->shifts[i]), metric_shift_json(single->shifts[i]));
        ASSERT_EQ(shifts->apps.size(), single->apps.size());
        for (std::size_t i = 0; i < shifts->apps.size(); ++i) {
            EXPECT_EQ(shifts->apps[i].name, single->apps[i].name);
            for (auto side : {&AppChange::before, &AppChange::after}) {
                const auto& a = shifts->apps[i].*side;
                const auto& b = single->apps[i].*side;
                ASSERT_EQ(a.has_value(), b.has_value());
                if (!a) continue;
                EXPECT_EQ(a->snapshots, b->snapshots);
                EXPECT_EQ(a->mean_cpu_percent, b->mean_cpu_percent);
                EXPECT_EQ(a->peak_cpu_percent, b->peak_cpu_percent);
                EXPECT_EQ(a->mean_memory_bytes, b->mean_memory_bytes);
                EXPECT_EQ(a->peak_memory_bytes, b->peak_memory_bytes);
            }
        }
        std::vector<std::string> ids, single_ids;
        for (const Finding& f : shift_findings(*shifts, thresholds)) ids.push_back(f.id + f.summary);
        for (const Finding& f : shift_findings(*single, thresholds)) single_ids.push_back(f.id + f.summary);
        EXPECT_EQ(ids, single_ids);
    }
}

// A read is done beside only where it sees what the caller sees, and a failure beside is read again on the
// caller's connection, so that the error reported is always that connection's own.
TEST(ReadBeside, FallsBackToTheCallersConnection) {
    AnalysisDb h;
    h.cpu(kBase, 10);
    const auto count = [](HistoryDb& db) -> HistoryResult<std::int64_t> {
        auto st = db.cached("SELECT COUNT(*) FROM samples");
        if (!st) return std::unexpected(st.error());
        if (auto row = st->step(); !row) return std::unexpected(row.error());
        return st->int64_at(0);
    };
    {
        ReadBeside<HistoryResult<std::int64_t>> beside(h.db, true, count);
        EXPECT_EQ(*beside.get(), 1);
    }

    // Inside the caller's transaction, rows it has not committed count.
    ASSERT_TRUE(h.db.exec("BEGIN; INSERT INTO samples(ts_ms,cpu_percent,mem_total_bytes,mem_used_bytes,"
                          "swap_used_bytes) VALUES(5,1,1,1,0);")
                    .has_value());
    EXPECT_FALSE(open_reader_beside(h.db).has_value());
    {
        ReadBeside<HistoryResult<std::int64_t>> beside(h.db, true, count);
        EXPECT_EQ(*beside.get(), 2);
    }
    ASSERT_TRUE(h.db.exec("ROLLBACK").has_value());

    std::atomic<int> beside_reads = 0, own_reads = 0;
    ReadBeside<HistoryResult<std::int64_t>> failing(h.db, true, [&](HistoryDb& reader) -> HistoryResult<std::int64_t> {
        if (&reader != &h.db) {
            ++beside_reads;
            return std::unexpected(HistoryError::sqlite(SQLITE_IOERR, "disk I/O error"));
        }
        ++own_reads;
        return 7;
    });
    EXPECT_EQ(*failing.get(), 7);
    EXPECT_EQ(*failing.get(), 7);  // kept, not read a third time
    EXPECT_EQ(beside_reads.load(), 1);
    EXPECT_EQ(own_reads.load(), 1);
    // A read not worth a thread runs on the caller's connection only.
    ReadBeside<HistoryResult<std::int64_t>> short_read(h.db, false, [&](HistoryDb& reader) -> HistoryResult<std::int64_t> {
        (&reader == &h.db ? own_reads : beside_reads)++;
        return 8;
    });
    EXPECT_EQ(*short_read.get(), 8);
    EXPECT_EQ(beside_reads.load(), 1);
    EXPECT_EQ(own_reads.load(), 2);

    // A fault of the read's thread reaches the caller.
    ReadBeside<HistoryResult<std::int64_t>> throwing(
        h.db, true, [](HistoryDb&) -> HistoryResult<std::int64_t> { throw std::runtime_error("read fault"); });
    EXPECT_THROW(throwing.get(), std::runtime_error);
}

}  // namespace
}  // namespace vorn
