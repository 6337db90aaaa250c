/*
 * Sends JSON text to `run_history_request` and compares the replies, often character by character.
 * Samples do not come from a recorder: the fixture writes them straight into the open connection,
 * and later requests read them back. Writer and requests share one handle, so direct use of its
 * connection is done under `conn_lock`, which is released before the next request that needs the
 * database.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "history/history_api.h"
#include "history_fixture.h"
#include "history/history_store.h"
#include "temp_dir.h"

namespace {

using vorn::test::TempDir;

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and an empty history.
class Dispatcher : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
    // `handle_`.
    void SetUp() override {
        path_ = (dir_.path() / "history.sqlite").string();
        auto opened = vorn::open_history_at(path_, 1'000);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        handle_ = opened->handle;
    }

    // The prefix lets one string comparison check both the outcome and its content. The default
    // clock stands at day 10 (864,000,000 ms), which decides how old samples look to a prune.
    std::string ask(const std::string& request, std::uint64_t now_ms = 10 * 86'400'000ULL) {
        auto r = vorn::run_history_request(*handle_, request, now_ms);
        return r ? "ok " + r->dump() : "error " + r.error();
    }

    // Memory use is fixed at 2^29 of 2^30 bytes, so each sample reads as 50 percent.
    void add(std::int64_t ts, double cpu, std::vector<vorn::SampleDisk> disks = {}) {
        std::lock_guard lock(handle_->conn_lock);
        vorn::Sample s;
        s.ts_ms = ts;
        s.cpu_percent = cpu;
        s.mem_total_bytes = 1 << 30;
        s.mem_used_bytes = 1 << 29;
        s.disks = std::move(disks);
        ASSERT_TRUE(vorn::write_sample(handle_->conn, s, std::nullopt).has_value());
    }

    // Members are destroyed in reverse order, so the handle is released before the folder object
    // goes.
    TempDir dir_;
    std::string path_;
    std::shared_ptr<vorn::HistoryHandle> handle_;
};

TEST_F(Dispatcher, RefusalsBeforeAnyWork) {
    EXPECT_EQ(ask("{}"), "error invalid request: missing member `op` at line 1 column 2");
    EXPECT_EQ(ask(R"j({"op":"findings","from":1})j"), "error invalid request: missing member `to`");
    // Refused without waiting for the connection: the test holds the lock meanwhile.
    std::lock_guard held(handle_->conn_lock);
    EXPECT_EQ(ask(R"j({"op":"detective","question":"why slow","from":1,"to":2})j"),
              "error unknown question `why slow`");
    EXPECT_EQ(ask(R"j({"op":"recorder_stop"})j"), R"j(ok {"recording":false})j");
}

TEST_F(Dispatcher, EmptyHistory) {
    // Called directly, because the path and file size differ from run to run and the reply cannot
    // be compared as one string.
    auto status = vorn::run_history_request(*handle_, R"j({"op":"status"})j", 5);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ((*status)["samples"], 0u);
    EXPECT_TRUE((*status)["oldest_ms"].is_null());
    EXPECT_TRUE((*status)["newest_ms"].is_null());
    EXPECT_TRUE((*status)["recorder"].is_null());
    EXPECT_TRUE((*status)["recovered_from"].is_null());
    EXPECT_EQ((*status)["path"], path_);
    EXPECT_GT((*status)["db_bytes"].get<std::uint64_t>(), 0u);
    std::vector<std::string> keys;
    for (auto it = status->begin(); it != status->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"db_bytes", "newest_ms", "oldest_ms", "path", "recorder",
                                              "recovered_from", "samples"}));

    EXPECT_EQ(ask(R"j({"op":"series","metric":"cpu","from":0,"to":1000})j"),
              R"j(ok {"metric":"cpu","series":{"buckets":[],"gaps":[],"raw_samples":0,"typical_interval_ms":null},)j"
              R"j("total_bytes":null,"unit":"percent"})j");
    EXPECT_EQ(ask(R"j({"op":"mounts"})j"), R"j(ok {"mounts":[]})j");
    EXPECT_EQ(ask(R"j({"op":"compare","before":[0,10],"after":[10,20]})j"),
              R"j(ok {"findings":[],"min_samples_per_window":20,"shifts":[]})j");
    // The end is 2^64 - 1, more than a signed 64-bit time can hold, and is still accepted.
    EXPECT_EQ(ask(R"j({"op":"incidents","from":0,"to":18446744073709551615})j"), R"j(ok {"findings":[],"incidents":[]})j");
    EXPECT_EQ(ask(R"j({"op":"clear"})j"), R"j(ok {"cleared":true})j");
}

TEST_F(Dispatcher, SeriesMetricsAndVolumes) {
    // Ten samples a minute apart, from 1,000 to 541,000 ms, all inside the windows ending at
    // 1,000,000. Free space falls from 4,000 to 3,991.
    for (int k = 0; k < 10; ++k) add(1'000 + k * 60'000, 10.0 * k, {{"C:", 5'000 + k, 4'000 - k}});
    add(2'000'000, 1.0, {{"C:", 9'999, 1}});  // after the window: only its total shows
    // Metric names are matched with their case.
    EXPECT_EQ(ask(R"j({"op":"series","metric":"CPU","from":0,"to":1000})j"), "error unknown metric `CPU`");
    EXPECT_EQ(ask(R"j({"op":"series","metric":"disk_free_bytes","from":0,"to":1000})j"),
              "error series disk_free_bytes needs a mount");
    auto disk = vorn::run_history_request(
        *handle_, R"j({"op":"series","metric":"disk_free_bytes","mount":"C:","from":0,"to":1000000,"max_buckets":1})j", 0);
    ASSERT_TRUE(disk.has_value()) << disk.error();
    EXPECT_EQ((*disk)["total_bytes"], 9'999u);
    EXPECT_EQ((*disk)["unit"], "bytes");
    EXPECT_EQ((*disk)["series"]["raw_samples"], 10u);
    // One bucket takes in all ten samples, so its minimum is the last one's 4,000 - 9.
    EXPECT_EQ((*disk)["series"]["buckets"][0]["min"], 3'991.0);
    // A volume that was never recorded is no error; its total is null.
    auto none = vorn::run_history_request(
        *handle_, R"j({"op":"series","metric":"disk_free_bytes","mount":"D:","from":0,"to":1000000})j", 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE((*none)["total_bytes"].is_null());
    // The same request in array form: values go by position, with null in the place of the mount.
    auto mem = vorn::run_history_request(*handle_, R"j(["series","memory",null,0,1000000,2])j", 0);
    ASSERT_TRUE(mem.has_value());
    EXPECT_EQ((*mem)["series"]["buckets"][0]["mean"], 50.0);
    EXPECT_EQ((*mem)["series"]["typical_interval_ms"], 60'000u);
    EXPECT_EQ(ask(R"j({"op":"mounts"})j"), R"j(ok {"mounts":["C:"]})j");
}

// Delete history takes the samples off the disk: the file shrinks to an empty history's size, and the
// status says so.
TEST_F(Dispatcher, ClearShrinksTheFileAndTheStatusFollows) {
    auto bytes = [&] { return (*vorn::run_history_request(*handle_, R"j({"op":"status"})j", 0))["db_bytes"].get<std::uint64_t>(); };
    for (int k = 0; k < 2'000; ++k)
        add(86'400'000 + k * 5'000, 1.0, {{"C:", 5'000'000 + k, 4'000 - k}, {"D:\\a rather long volume name", 7, 1}});
    {
        // Rows may still sit in the write-ahead log; without this checkpoint the size taken before
        // the clear could be too small to compare with.
        std::lock_guard lock(handle_->conn_lock);
        ASSERT_TRUE(handle_->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)").has_value());  // all rows in the file
    }
    const std::uint64_t full = bytes();
    ASSERT_GT(full, 256'000u);
    EXPECT_EQ(ask(R"j({"op":"clear"})j"), R"j(ok {"cleared":true})j");
    EXPECT_LE(bytes(), 64'000u) << "before " << full;  // the tables and indexes of an empty history
    std::error_code ec;
    // On failure `file_size` returns the largest value, not 0, so a missing log fails this check
    // too and the message gives the reason.
    EXPECT_EQ(std::filesystem::file_size(path_ + "-wal", ec), 0u) << ec.message();
    // The history goes on working after the rebuild.
    add(90'000'000, 2.0);
    auto status = vorn::run_history_request(*handle_, R"j({"op":"status"})j", 0);
    EXPECT_EQ((*status)["samples"], 1u);
}

TEST_F(Dispatcher, PruneAndClear) {
    // These samples lie at day 1, nine days before the clock in `ask`. Thirty days therefore keeps
    // all ten, while a limit of 4 rows removes 10 - 4 = 6.
    for (int k = 0; k < 10; ++k) add(86'400'000 + k, 1.0);
    EXPECT_EQ(ask(R"j({"op":"prune","keep_days":30,"max_rows":100000})j"), R"j(ok {"removed":0})j");
    // The row limit is used as given; only the recorder raises it to at least 1,000.
    EXPECT_EQ(ask(R"j({"op":"prune","keep_days":30,"max_rows":4})j"), R"j(ok {"removed":6})j");
    EXPECT_EQ(ask(R"j({"op":"clear"})j"), R"j(ok {"cleared":true})j");
    auto status = vorn::run_history_request(*handle_, R"j({"op":"status"})j", 0);
    EXPECT_EQ((*status)["samples"], 0u);
}

}  // namespace
