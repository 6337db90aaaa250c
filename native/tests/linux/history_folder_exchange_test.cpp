// The history's folder exchanged with a link to an outside folder over and over, by a thread of its own, while
// the history is opened (and recovered when damaged), read, recorded into and its recorder started. Whatever
// the moment of each exchange, no open answers ok holding a file of the outside folder, the data folder's
// healthy history is never set aside, the samples committed only in its "-wal" are never lost, and the outside
// folder is left exactly as it was (names, bytes and times). The thread exchanges the two names at once
// (renameat2 with RENAME_EXCHANGE). Wine cannot show this: it makes no links, its rename of a host link moves
// the link's target, and it resolves an open relative to a folder handle by that folder's name.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "history/history_db.h"
#include "history/history_queries.h"
#include "history/history_store.h"
#include "history/recorder.h"
#include "os/file_ops.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNowMs = 1'700'000'000'000;
// The data folder's history: samples 1..1000 in the database itself, 1001..1500 committed only in its "-wal".
constexpr int kInFile = 1000;
constexpr int kInLog = 500;
// The outside folder's history: far from those, so a read tells the two apart.
constexpr std::int64_t kOutsideFirst = 900'000;
constexpr int kOutsideRows = 7;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Names, kinds, a digest of the bytes and modification times of everything below `root`.
using Snapshot = std::map<std::string, std::tuple<int, std::size_t, std::int64_t>>;
Snapshot snapshot(const fs::path& root) {
    Snapshot out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto type = e.symlink_status().type();
        const auto when = fs::last_write_time(e.path()).time_since_epoch().count();
        out[fs::relative(e.path(), root).generic_string()] = {
            static_cast<int>(type), std::hash<std::string>{}(type == fs::file_type::regular ? read_bytes(e.path()) : ""),
            static_cast<std::int64_t>(when)};
    }
    return out;
}

vorn::Sample sample_at(std::int64_t ts) {
    vorn::Sample s;
    s.ts_ms = ts;
    s.cpu_percent = 5;
    s.mem_total_bytes = 1 << 30;
    s.mem_used_bytes = 1 << 20;
    return s;
}

// A history of `rows` samples from `first`, made with the engine's own open; with `in_log`, the last of them
// are committed only into its "-wal", which the writer leaves behind as a writer killed would.
void make_history(const fs::path& file, std::int64_t first, int rows, int in_log) {
    auto db = vorn::open_history_db(file.string());
    ASSERT_TRUE(db) << vorn::format_history_error(db.error());
    ASSERT_EQ(sqlite3_exec(db->raw(), "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr), SQLITE_OK);
    auto write = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t ts = from; ts < to; ++ts) ASSERT_TRUE(vorn::write_sample(*db, sample_at(ts), std::nullopt));
    };
    write(first, first + rows - in_log);
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(db->raw(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
    if (in_log == 0) return;
    write(first + rows - in_log, first + rows);
    sqlite3_db_config(db->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// How many samples the connection sees in [from, to].
std::int64_t count_between(vorn::HistoryDb& db, std::int64_t from, std::int64_t to) {
    auto st = db.cached("SELECT count(*) FROM samples WHERE ts_ms BETWEEN ? AND ?");
    if (!st) return -1;
    st->bind(1, from).bind(2, to);
    auto row = st->step();
    if (!row || !*row) return -1;
    return st->int64_at(0).value_or(-1);
}

class QuietSampler : public vorn::HistorySampler {
public:
    vorn::Snapshot sample_metrics(bool, std::uint64_t) override { return {}; }
};

class NoBattery : public vorn::BatterySampler {
public:
    vorn::BatteryReading read_battery() override { return {}; }
};

// The data folder, the outside folder and a link to it beside the data folder, and the thread that exchanges
// the two names until it is stopped, which leaves the data folder at its name.
class Exchange {
public:
    Exchange(fs::path data, fs::path link) : data_(std::move(data)), link_(std::move(link)) {}
    ~Exchange() { stop(); }

    // Returns once the thread has exchanged the names a few times, so that the steps after run among them.
    void start() {
        stop_ = false;
        thread_ = std::thread([this] {
            while (!stop_.load()) swap_once();
        });
        while (swaps_.load() < 4) std::this_thread::yield();
    }
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        if (swapped_) swap_once();
    }
    int swaps() const { return swaps_.load(); }

private:
    void swap_once() {
        if (::renameat2(AT_FDCWD, data_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) != 0) return;
        swapped_ = !swapped_;
        ++swaps_;
    }

    fs::path data_, link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool swapped_ = false;  // the thread's own, read once it has been joined
    std::atomic<int> swaps_{0};
};

struct Where {
    fs::path root;
    fs::path data, outside, link;
};

Where place(const vorn::test::TempDir& dir) {
    Where w{dir.path(), dir.path() / "data", dir.path() / "outside", dir.path() / "data.swap"};
    fs::create_directory(w.outside);
    fs::create_directory_symlink(w.outside, w.link);
    return w;
}

TEST(HistoryFolderExchange, NoOpenEverHoldsAnOutsideFileOrLosesTheLog) {
    enum class Outside { History, Damaged, Nothing };
    struct Case {
        const char* name;
        Outside outside;
    };
    const Case kCases[] = {
        {"a valid history outside", Outside::History},
        {"a damaged file outside", Outside::Damaged},
        {"nothing outside", Outside::Nothing},
    };
    constexpr int kTrials = 40;

    vorn::test::TempDir dir;
    const Where where = place(dir);
    // The data folder's history, made once and copied into place before each trial.
    const fs::path model = where.root / "model";
    fs::remove_all(model);
    fs::create_directory(model);
    make_history(model / "history.sqlite", 1, kInFile + kInLog, kInLog);
    ASSERT_TRUE(fs::exists(model / "history.sqlite-wal"));
    const std::string model_db = read_bytes(model / "history.sqlite");
    const std::string model_log = read_bytes(model / "history.sqlite-wal");

    int opened_ok = 0, refused = 0, swaps = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(where.outside)) fs::remove_all(e.path());
        if (c.outside == Outside::History) make_history(where.outside / "history.sqlite", kOutsideFirst, kOutsideRows, 0);
        if (c.outside == Outside::Damaged) put(where.outside / "history.sqlite", std::string(8192, 'x'));
        const Snapshot outside_before = snapshot(where.outside);

        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            fs::remove_all(where.data);
            fs::create_directory(where.data);
            put(where.data / "history.sqlite", model_db);
            put(where.data / "history.sqlite-wal", model_log);

            Exchange exchange(where.data, where.link);
            exchange.start();
            if (auto opened = vorn::open_history_at((where.data / "history.sqlite").string(), kNowMs + trial)) {
                ++opened_ok;
                auto& handle = *opened->handle;
                // The data folder's whole history, the log's samples with it, and nothing of the outside one.
                EXPECT_FALSE(opened->recovered_from) << *opened->recovered_from;
                EXPECT_EQ(count_between(handle.conn, 1, kInFile + kInLog), kInFile + kInLog);
                EXPECT_EQ(count_between(handle.conn, kOutsideFirst, kOutsideFirst + kOutsideRows), 0);
                EXPECT_TRUE(vorn::write_sample(handle.conn, sample_at(kInFile + kInLog + 1), std::nullopt));
                vorn::RecorderConfig slow;
                slow.base_interval_secs = 900;
                (void)vorn::start_history_recorder(handle, slow, std::make_unique<QuietSampler>(),
                                                   std::make_unique<NoBattery>(), vorn::system_recorder_clock(),
                                                   vorn::DbOpenOptions{});
                vorn::close_history(handle);
            } else {
                ++refused;
            }
            exchange.stop();
            swaps += exchange.swaps();

            // Back at its name: nothing set aside, every committed sample there.
            for (const auto& e : fs::directory_iterator(where.data))
                EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
            auto again = vorn::open_history_db_read_only((where.data / "history.sqlite").string());
            ASSERT_TRUE(again) << vorn::format_history_error(again.error());
            EXPECT_EQ(count_between(*again, 1, kInFile + kInLog), kInFile + kInLog);
            EXPECT_EQ(snapshot(where.outside), outside_before);
        }
    }
    EXPECT_GT(swaps, 0);
    RecordProperty("opened", opened_ok);
    RecordProperty("refused", refused);
}

}  // namespace
