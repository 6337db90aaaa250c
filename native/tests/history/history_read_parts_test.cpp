// Long reads are cut into time ranges (or runs of names) read side by side on connections of their own. Every
// answer must be the one the read in one piece gives, whatever wrote the rows: this build's store, another
// connection writing straight into the file, a prune, a clear.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/history_api.h"
#include "history/history_queries.h"
#include "history/history_store.h"
#include "history/read_beside.h"
#include "history_requests.h"
#include "temp_dir.h"

namespace vorn {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kGiB = 1'073'741'824;
// 2023-11-14 00:00 UTC: whole days, so that cuts fall inside the history.
constexpr std::int64_t kStart = 1'699'920'000'000;

// How many parts a long read is cut into while it lives.
class PartsSetting {
public:
    explicit PartsSetting(std::size_t parts) { read_parts_setting().store(parts); }
    ~PartsSetting() { read_parts_setting().store(0); }
    PartsSetting(const PartsSetting&) = delete;
    PartsSetting& operator=(const PartsSetting&) = delete;
};

struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    double unit() {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// `days` of samples every 5 minutes from `from`: two volumes, four processes on each sample with uneven figures
// (their means differ in the last bits by order of addition), a battery discharging three hours a day and a
// processor incident every two hours (so many that their applications are read on several connections).
void write_days(HistoryDb& db, std::int64_t from, int days, Rng& rng) {
    static const char* const kNames[] = {"chrome.exe", "code.exe", "steam.exe", "teams.exe"};
    for (std::int64_t t = from; t < from + days * kDay; t += 5 * kMinute) {
        const std::int64_t minute = (t % kDay) / kMinute;
        Sample s;
        s.ts_ms = t;
        s.cpu_percent = minute % 120 < 20 ? 95.0 + rng.unit() * 4 : 10.0 + rng.unit() * 50;
        s.mem_total_bytes = 16 * kGiB;
        s.mem_used_bytes = static_cast<std::int64_t>((0.4 + 0.3 * rng.unit()) * static_cast<double>(16 * kGiB));
        s.swap_used_bytes = static_cast<std::int64_t>(rng.unit() * kGiB);
        const std::int64_t step = (t - kStart) / kMinute;
        s.disks = {{"C:\\", 500 * kGiB, 200 * kGiB - step * 3'000'000 + (minute == 0 ? 20 * kGiB : 0)},
                   {"D:\\", 2000 * kGiB, 900 * kGiB - step * 1'000'000}};
        for (int p = 0; p < 4; ++p)
            s.processes.push_back({kNames[p], rng.unit() * (p == 0 ? 40 : 10) + 0.1,
                                   static_cast<std::int64_t>((0.1 + rng.unit()) * static_cast<double>(kGiB))});
        const bool discharging = minute >= 540 && minute < 720;
        BatteryRow battery{std::round(100.0 - (discharging ? (minute - 540) / 3.0 : 0.0)),
                           static_cast<std::uint8_t>(discharging ? 1 : 2), 300u, 93.5};
        auto written = write_sample(db, s, battery);
        ASSERT_TRUE(written.has_value()) << format_history_error(written.error());
    }
}

class HistoryReadParts : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_history_at(path(), kStart);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        handle_ = opened->handle;
    }
    void TearDown() override {
        if (handle_) close_history(*handle_);
    }
    std::string path() const { return (dir_.path() / "history.sqlite").string(); }
    HistoryDb& db() { return handle_->conn; }

    std::string answer(const std::string& request, std::uint64_t now) {
        auto reply = run_history_request(*handle_, request, now);
        return reply ? reply->dump() : "error: " + reply.error();
    }

    // Every request over each window, read in one piece and cut into five parts, answers alike. Returns the
    // answers read in one piece, for the caller's own checks.
    std::vector<std::string> expect_same_answers(const char* stage, std::uint64_t now) {
        const std::int64_t end = static_cast<std::int64_t>(now);
        const std::pair<std::int64_t, std::int64_t> windows[] = {
            {kStart, end}, {kStart + kDay / 3, end - kDay / 2}, {end - kDay, end}, {0, end + kDay}};
        std::vector<std::string> whole;
        for (const auto& [from, to] : windows)
            for (const std::string& request : test::history_read_requests(from, to)) {
                std::string one, parted;
                {
                    PartsSetting setting(1);
                    one = answer(request, now);
                }
                {
                    PartsSetting setting(5);
                    parted = answer(request, now);
                }
                EXPECT_EQ(one, parted) << stage << ": " << request;
                EXPECT_EQ(one.rfind("error", 0), std::string::npos) << stage << ": " << request << ": " << one;
                whole.push_back(std::move(one));
            }
        return whole;
    }

    test::TempDir dir_;
    std::shared_ptr<HistoryHandle> handle_;
};

TEST_F(HistoryReadParts, EveryAnswerIsTheOneReadInOnePiece) {
    Rng rng;
    write_days(db(), kStart, 4, rng);
    std::uint64_t now = kStart + 4 * kDay;
    expect_same_answers("after the first days", now);

    // More rows through the store, then a day's rows straight into the file from another connection: a new
    // application and a changed processor figure in an old day.
    write_days(db(), kStart + 4 * kDay, 1, rng);
    now += kDay;
    expect_same_answers("after more rows", now);
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
        const std::string at = std::to_string(kStart + kDay + 7 * kMinute);
        const std::string sql =
            "BEGIN; INSERT INTO samples(ts_ms,cpu_percent,mem_total_bytes,mem_used_bytes,swap_used_bytes) VALUES(" + at +
            ",99.5,17179869184,1,0); INSERT INTO process_samples(ts_ms,name,cpu_percent,memory_bytes) VALUES(" + at +
            ",'zz.exe',77.25,123456789); INSERT INTO disk_samples(ts_ms,mount,total_bytes,available_bytes) VALUES(" + at +
            ",'C:\\',536870912000,1); UPDATE process_samples SET cpu_percent=cpu_percent+0.1 WHERE name='code.exe' AND "
            "ts_ms<" + std::to_string(kStart + 2 * kDay) + "; COMMIT;";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(other);
    }
    const std::vector<std::string> written = expect_same_answers("after rows written by another connection", now);
    // The rows written beside are in the answers (app_usage over the whole history).
    EXPECT_NE(written[8].find("zz.exe"), std::string::npos) << written[8];

    auto pruned = run_history_request(*handle_, R"({"op":"prune","keep_days":2,"max_rows":0})", now);
    ASSERT_TRUE(pruned.has_value()) << pruned.error();
    EXPECT_GT(pruned->at("removed").get<std::int64_t>(), 0);
    const std::vector<std::string> after_prune = expect_same_answers("after a prune", now);
    EXPECT_EQ(after_prune[8].find("zz.exe"), std::string::npos) << after_prune[8];

    auto cleared = run_history_request(*handle_, R"({"op":"clear"})", now);
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    const std::vector<std::string> after_clear = expect_same_answers("after a clear", now);
    EXPECT_NE(after_clear[0].find(R"("samples":0)"), std::string::npos) << after_clear[0];
}

// The cuts of a window: consecutive, covering it, on the alignment inside, never empty.
TEST(HistoryReadPartsCuts, CutsCoverTheWindowOnAlignedBounds) {
    const struct {
        std::int64_t from, to;
        std::size_t parts;
        std::int64_t align;
        std::vector<std::int64_t> bounds;
    } cases[] = {
        {0, 100, 4, 1, {0, 25, 50, 75, 100}},
        {5, 100, 4, 10, {5, 20, 50, 70, 100}},
        {0, 3 * kDay + 7, 5, kDay, {0, kDay, 2 * kDay, 3 * kDay + 7}},  // fewer days than parts
        {kDay / 2, kDay, 4, kDay, {kDay / 2, kDay}},                    // no bound inside
        {10, 10, 4, 1, {10, 10}},
        {10, 5, 4, 1, {10, 10}},  // an empty window stays one empty part
        {0, 100, 1, 1, {0, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_parts(c.from, c.to, c.parts, c.align), c.bounds) << c.from << ".." << c.to << " / " << c.parts;
}

// A request may name any two times: windows wider than the signed range, or reaching its ends, are still cut
// into consecutive aligned parts that cover them.
TEST(HistoryReadPartsCuts, WindowsAtTheEndsOfTimeAreCutWithoutOverflow) {
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t from, to, align;
    } cases[] = {{lo, hi, kDay}, {6, hi, kDay},   {lo, 0, kDay},   {lo, lo + 3, 2},
                 {hi - 3 * kDay, hi, kDay}, {hi - 1, hi, 1}, {hi - 5, hi, 2}, {lo, hi, 1}};
    for (const auto& c : cases) {
        const std::vector<std::int64_t> bounds = time_parts(c.from, c.to, 8, c.align);
        ASSERT_GE(bounds.size(), 2u);
        EXPECT_EQ(bounds.front(), c.from);
        EXPECT_EQ(bounds.back(), c.to);
        for (std::size_t i = 1; i < bounds.size(); ++i) {
            EXPECT_LT(bounds[i - 1], bounds[i]) << c.from << ".." << c.to;
            if (i + 1 < bounds.size()) EXPECT_EQ(bounds[i] % c.align, 0) << bounds[i];
        }
    }
    EXPECT_EQ(time_parts(lo, hi, 8, kDay).size(), 9u);
}

}  // namespace
}  // namespace vorn
