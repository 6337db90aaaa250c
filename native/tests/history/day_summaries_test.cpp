#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/day_summaries.h"
#include "history/history_api.h"
#include "history/history_queries.h"
#include "history/history_store.h"
#include "history/write_journal.h"
#include "history_requests.h"
#include "temp_dir.h"

namespace vorn {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMin = 60'000;
// 2023-11-14 22:13:20 UTC: windows from here start and end inside a day.
constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kDays = 9;
constexpr std::uint64_t kNow = static_cast<std::uint64_t>(kStart + kDays * kDay);

TEST(ExactSums, TheSameInAnyOrderAndInexactOffTheGrid) {
    const std::vector<double> values = {0.1, 1e-3, 99.99, 12.5, 0.3, 33.333333333333336, 7e-9};
    ExactSum forward, backward, halves, second;
    for (double v : values) forward.add(v);
    for (auto it = values.rbegin(); it != values.rend(); ++it) backward.add(*it);
    for (std::size_t i = 0; i < values.size(); ++i) (i < 3 ? halves : second).add(values[i]);
    halves.add(second);
    ASSERT_TRUE(forward.exact());
    EXPECT_EQ(forward.value(), backward.value());
    EXPECT_EQ(forward.value(), halves.value());
    EXPECT_NEAR(forward.value(), 146.2243333403333, 1e-9);

    const struct { const char* what; double v; } off[] = {
        {"below the grid", 1e-30}, {"too large", 70'000.0}, {"not a number", std::nan("")}};
    for (const auto& c : off) {
        ExactSum s;
        s.add(1.5);
        s.add(c.v);
        EXPECT_FALSE(s.exact()) << c.what;
        ExactSum later;
        later.add(2.0);
        later.add(s);
        EXPECT_FALSE(later.exact()) << c.what;
    }
}

// The days read again when some are missing: from the first missing to the last, so that one day written
// since (or the oldest cut by a prune) is read alone.
TEST(DaySummaryGaps, FromTheFirstMissingDayToTheLast) {
    const struct {
        const char* what;
        std::vector<std::int64_t> held;
        std::optional<std::pair<std::int64_t, std::int64_t>> missing;  // of days [10, 20)
    } cases[] = {
        {"none held", {}, std::pair{10, 20}},
        {"all held", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, std::nullopt},
        {"the first", {11, 12, 13, 14, 15, 16, 17, 18, 19}, std::pair{10, 11}},
        {"the last", {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20}, std::pair{19, 20}},
        {"one inside", {10, 11, 12, 14, 15, 16, 17, 18, 19}, std::pair{13, 14}},
        {"two gaps", {10, 12, 13, 14, 16, 17, 18, 19}, std::pair{11, 16}},
        {"only days outside", {5, 9, 20, 21}, std::pair{10, 20}},
    };
    for (const auto& c : cases) {
        DaySummaries held;
        AppDays apps;
        SnapshotDays snapshots;
        for (std::int64_t d : c.held) {
            apps[d];
            snapshots[d];
        }
        held.keep_apps(held.generation(), apps);
        held.keep_snapshots(held.generation(), snapshots);
        held.keep_disk(held.generation(), "C:\\", DiskDays{});
        EXPECT_EQ(held.missing(DaySummaries::Kind::Apps, {}, 10, 20), c.missing) << c.what;
        EXPECT_EQ(held.missing(DaySummaries::Kind::Snapshots, {}, 10, 20), c.missing) << c.what;
        EXPECT_EQ(held.missing(DaySummaries::Kind::Disk, "D:\\", 10, 20), (std::pair<std::int64_t, std::int64_t>{10, 20}))
            << c.what << ": a volume never read";
    }
}

// A history that one handle reads with its day figures and another without, on one file.
class DaySummaryAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (temp_.path() / "history.sqlite").string();
        auto kept = open_history_at(path_, kNow);
        auto plain = open_history_at(path_, kNow);
        ASSERT_TRUE(kept && plain);
        kept_ = kept->handle;
        plain_ = plain->handle;
        plain_->conn.keep_day_summaries(false);
        for (std::int64_t t = kStart; t < kStart + kDays * kDay; t += 10 * kMin) add(t);
    }
    void TearDown() override {
        if (kept_) close_history(*kept_);
        if (plain_) close_history(*plain_);
    }

    void add(std::int64_t t, double cpu_extra = 0.0) { add_into(kept_->conn, t, cpu_extra); }
    void add_into(HistoryDb& db, std::int64_t t, double cpu_extra = 0.0) {
        const std::int64_t k = (t - kStart) / (10 * kMin);
        Sample s;
        s.ts_ms = t;
        s.cpu_percent = 20.0 + static_cast<double>(k % 37) * 2.1 + (k % 500 < 6 ? 70.0 : 0.0);
        s.mem_total_bytes = 16'000'000'000;
        s.mem_used_bytes = 8'000'000'000 + (k % 53) * 90'000'000;
        s.swap_used_bytes = k * 1000;
        s.disks = {{"C:\\", 500'000'000'000, 200'000'000'000 - k * 3'000'000},
                   {"D:\\", 900'000'000'000, 700'000'000'000 + (k % 11) * 5'000'000}};
        if (k % 2 == 0)
            s.processes = {{"chrome.exe", 0.37 * static_cast<double>(k % 50) + cpu_extra, 900'000'000 + k * 977},
                           {"Code.exe", 0.1 * static_cast<double>(k % 13), 400'000'000 + k},
                           {"steam.exe", k % 7 == 0 ? 30.0 : 1.25, 200'000'000}};
        BatteryRow battery{100.0 - static_cast<double>(k % 100) * 0.5, static_cast<std::uint8_t>(k % 100 < 60 ? 1 : 2), 300u, 95.0};
        auto written = write_sample(db, s, battery);
        ASSERT_TRUE(written) << format_history_error(written.error());
    }

    // Rows written by another program, straight into the file.
    void write_by_sql(const std::string& sql) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(raw);
    }

    static std::string reply(HistoryHandle& h, const std::string& request) {
        auto answer = run_history_request(h, request, kNow);
        return answer ? answer->dump() : "error: " + answer.error();
    }

    // Every read request over windows with partial days at both ends, whole days only, and under a day.
    void expect_same_answers(const char* step) {
        struct Window { std::int64_t from, to; };
        const std::int64_t first_whole = (kStart / kDay + 1) * kDay;
        const Window windows[] = {{kStart, static_cast<std::int64_t>(kNow)},
                                  {kStart + 5 * kMin, kStart + 5 * kDay + 7 * kMin},
                                  {first_whole, first_whole + 4 * kDay},
                                  {first_whole + kDay + 3 * kMin, first_whole + kDay + 20 * kMin},
                                  {0, static_cast<std::int64_t>(kNow) + 3 * kDay}};
        for (const Window& w : windows) {
            for (const std::string& request : test::history_read_requests(w.from, w.to))
                EXPECT_EQ(reply(*plain_, request), reply(*kept_, request)) << step << ": " << request;
        }
    }

    std::size_t days_held() { return kept_->conn.day_summaries()->days_held(); }

    test::TempDir temp_;
    std::string path_;
    std::shared_ptr<HistoryHandle> kept_, plain_;
};

TEST_F(DaySummaryAnswers, EveryRequestAnswersAsTheRowsDo) {
    expect_same_answers("seeded");
    const std::size_t held = days_held();
    EXPECT_GT(held, 0u) << "the day figures were never used";

    // This connection's own write into a day already summed, and a new last day.
    const std::int64_t second_day = (kStart / kDay + 2) * kDay;
    add(second_day + 7 * kMin, 11.0);
    add(kStart + kDays * kDay + 10 * kMin);
    expect_same_answers("after inserts");

    // Another program's rows in a day already summed, and a value the figures cannot sum exactly.
    const std::string at = std::to_string(second_day + 13 * kMin);
    write_by_sql("INSERT INTO samples VALUES(" + at + ",50,16000000000,9000000000,0);"
                 "INSERT INTO process_samples VALUES(" + at + ",'chrome.exe',1e-30,123456789);"
                 "INSERT INTO process_samples VALUES(" + at + ",'other.exe',4.5,1000);"
                 "INSERT INTO disk_samples VALUES(" + at + ",'C:\\',500000000000,1000);");
    expect_same_answers("after rows written by SQL");
    write_by_sql("DELETE FROM process_samples WHERE name='chrome.exe' AND cpu_percent<1e-20;"
                 "UPDATE disk_samples SET available_bytes=available_bytes-7 WHERE ts_ms=" +
                 std::to_string(second_day + kDay + 20 * kMin) + ";");
    expect_same_answers("after rows changed by SQL");

    // A prune whose cut falls inside a day.
    auto pruned = prune_history(kept_->conn, kNow, 1'000'000, kDays - 3);
    ASSERT_TRUE(pruned && *pruned > 0);
    expect_same_answers("after a prune");

    ASSERT_TRUE(clear_history(kept_->conn));
    expect_same_answers("after a clear");
    for (std::int64_t t = kStart; t < kStart + 3 * kDay; t += 30 * kMin) add(t);
    expect_same_answers("written again after a clear");
}

// The recorder's connection of the same handle notes its writes: a sample drops only its own day's figures.
// Any other change of the file, a change it did not note, a write between its notes or a recorder that
// stopped drops them all.
TEST_F(DaySummaryAnswers, TheRecordersNotedWritesDropOnlyTheirDays) {
    auto opened = open_history_db(path_, kept_->folder);
    ASSERT_TRUE(opened) << format_history_error(opened.error());
    HistoryDb recorder = std::move(*opened);
    const std::shared_ptr<WriteJournal> journal = kept_->recorder_writes;
    journal->attach(recorder);
    recorder.note_writes_into(journal);
    const auto record = [&](std::int64_t t) {
        WriteJournal::Write noted(*journal);
        add_into(recorder, t);
    };
    const std::int64_t second_day = (kStart / kDay + 2) * kDay;
    const std::int64_t fifth_day = second_day + 3 * kDay;

    expect_same_answers("the recorder attached");
    const std::size_t held = days_held();
    ASSERT_GT(held, 0u);

    // Into a day already summed: its figures of every kind go (its processes, its snapshots, two volumes).
    record(second_day + 9 * kMin);
    EXPECT_EQ(days_held(), held - 4);
    expect_same_answers("after the recorder's sample in a summed day");
    EXPECT_EQ(days_held(), held);
    record(static_cast<std::int64_t>(kNow) + 2 * kDay);  // a day after the newest row's: nothing held goes
    EXPECT_EQ(days_held(), held);
    expect_same_answers("after the recorder's newest sample");

    const struct {
        const char* what;
        std::function<void()> change;
    } others[] = {
        {"another program's row",
         [&] { write_by_sql("UPDATE process_samples SET cpu_percent=cpu_percent+1 WHERE ts_ms<" +
                            std::to_string(second_day) + ";"); }},
        {"another program's row between two of the recorder's",
         [&] {
             record(fifth_day + 3 * kMin);
             write_by_sql("DELETE FROM disk_samples WHERE mount='D:\\' AND ts_ms<" + std::to_string(fifth_day) + ";");
             record(fifth_day + 4 * kMin);
         }},
        {"the recorder's change without a note after a noted one",
         [&] {
             WriteJournal::Write noted(*journal);
             add_into(recorder, fifth_day + 6 * kMin);
             const std::string sql = "UPDATE samples SET cpu_percent=1 WHERE ts_ms<" + std::to_string(second_day + kDay);
             ASSERT_TRUE(recorder.exec(sql.c_str()));
         }},
        {"the recorder's sample after it stopped",
         [&] {
             journal->detach();
             add_into(recorder, fifth_day + 5 * kMin);
         }},
    };
    for (const auto& other : others) {
        ASSERT_GT(days_held(), 0u) << other.what;
        other.change();
        EXPECT_EQ(days_held(), 0u) << other.what;
        expect_same_answers(other.what);
    }
}

// Rows of a kind the figures do not hold are answered from the rows, with the rows' own error.
TEST_F(DaySummaryAnswers, RowsOfAnotherKindAreReadFromTheRows) {
    const std::string at = std::to_string((kStart / kDay + 3) * kDay + 40 * kMin);
    write_by_sql("INSERT INTO samples VALUES(" + at + ",50,16000000000,9000000000,0);"
                 "INSERT INTO process_samples VALUES(" + at + ",'chrome.exe',2.0,1.5);"
                 "INSERT INTO disk_samples VALUES(" + at + ",'D:\\',900000000000,'lots');");
    expect_same_answers("with values of another kind");
}

}  // namespace
}  // namespace vorn
