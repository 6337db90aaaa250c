// The recorder: its limits and pacing table, the loop under an injected clock (bursts, process passes, hourly
// prune, back-off after failed writes), stopping during a long wait, its status, and the battery readers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "boundary/envelope.h"
#include "history/day_summaries.h"
#include "history/history_api.h"
#include "history/history_queries.h"
#include "history/history_store.h"
#include "history_test_support.h"
#include "os/battery.h"
#include "os/file_lock.h"
#include "os/file_system.h"
#include "history/recorder.h"
#include "sqlite_fault_vfs.h"

namespace vorn {
namespace {

using test::exists;
using test::read_file;
using test::reading;
using test::sqlite3_cli;
using test::TempDir;
using test::write_file;

// Puts fields outside their limits and checks that each moves to the nearest limit and is not
// rejected: a base of 5 s rises to 10, 99 top processes fall to 20. A zero burst_divisor becomes
// 1, so a normalized config can be divided by.
TEST(RecorderConfigLimits, NormalizeAppliesEachLimit) {
    RecorderConfig c;
    EXPECT_EQ(normalize_recorder_config(c), c);  // the defaults are within every limit
    c.base_interval_secs = 5;
    c.process_every = 0;
    c.keep_days = 0;
    c.max_rows = 10;
    c.on_battery_multiplier = 0;
    c.low_battery_multiplier = 25;
    c.burst_divisor = 0;
    c.top_processes = 99;
    c.prune_every_secs = 5;
    RecorderConfig n = normalize_recorder_config(c);
    EXPECT_EQ(n.base_interval_secs, 10u);
    EXPECT_EQ(n.process_every, 1u);
    EXPECT_EQ(n.keep_days, 1u);
    EXPECT_EQ(n.max_rows, 1000u);
    EXPECT_EQ(n.on_battery_multiplier, 1u);
    EXPECT_EQ(n.low_battery_multiplier, 20u);
    EXPECT_EQ(n.burst_divisor, 1u);
    EXPECT_EQ(n.top_processes, 20u);
    EXPECT_EQ(n.prune_every_secs, 60u);
    // The order of the steps shows here: the two interval limits are put right first, each from 0
    // to 1, and the base is then held between them, so 7 becomes 1. Clamping against the raw
    // limits would give 0.
    RecorderConfig odd;
    odd.min_interval_secs = 0;
    odd.max_interval_secs = 0;
    odd.base_interval_secs = 7;
    n = normalize_recorder_config(odd);
    EXPECT_EQ(n.min_interval_secs, 1u);
    EXPECT_EQ(n.max_interval_secs, 1u);
    EXPECT_EQ(n.base_interval_secs, 1u);
}

BatteryReading on_battery(std::optional<float> percent) { return {std::nullopt, percent, true}; }

// The waits follow from a base of 60 s: a burst divides it by 4, battery power doubles it, low
// charge multiplies it by 5 and outranks a burst. A burst on battery starts from the base again,
// so 21 percent gives 60 / 4 = 15, not 120 / 4 = 30. Each failure then doubles the wait, up to 16
// times and at most 900 s: four failures would give 960.
TEST(RecorderPacing, IntervalTable) {
    RecorderConfig def;
    // A 30 s base shows two limits the default hides: 30 / 4 is 7, under the 10 s minimum, and 40
    // failures stop at 30 * 16 = 480, well under the cap.
    RecorderConfig base30 = def;
    base30.base_interval_secs = 30;
    const BatteryReading mains{std::nullopt, 80.0f, false};
    const BatteryReading none{};
    struct Case {
        const char* name;
        const RecorderConfig& config;
        BatteryReading battery;
        bool burst;
        std::uint32_t failures;
        std::uint64_t wait;
    } cases[] = {
        {"mains", def, mains, false, 0, 60},
        {"no battery", def, none, false, 0, 60},
        {"mains burst", def, mains, true, 0, 15},
        {"on battery", def, on_battery(50.0f), false, 0, 120},
        {"low battery at 20", def, on_battery(20.0f), false, 0, 300},
        {"low battery ignores a burst", def, on_battery(20.0f), true, 0, 300},
        {"21 percent", def, on_battery(21.0f), false, 0, 120},
        {"21 percent burst", def, on_battery(21.0f), true, 0, 15},
        {"charge not a number is never low", def, on_battery(std::nanf("")), false, 0, 120},
        {"charge unknown", def, on_battery(std::nullopt), false, 0, 120},
        {"burst raised to the minimum", base30, mains, true, 0, 10},
        {"one failure", def, mains, false, 1, 120},
        {"three failures", def, mains, false, 3, 480},
        {"four failures capped", def, mains, false, 4, 900},
        {"growth stops at 16 times", base30, mains, false, 40, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_sample_interval(c.config, c.battery, c.burst, c.failures), c.wait);
    }
}

// ---- the loop under a fake clock

struct Script {
    // Guards the list of passes and is held while reading_at runs, so a reading_at function must
    // not take it again.
    std::mutex lock;
    std::vector<bool> include_processes;
    std::function<Snapshot(std::size_t pass)> reading_at;
};

// Plays a Script's readings to the recorder. The script is shared because the recorder takes
// ownership of the sampler, while the test still has to read the list of passes after the run.
class ScriptedSampler : public HistorySampler {
public:
    explicit ScriptedSampler(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    Snapshot sample_metrics(bool include_processes, std::uint64_t top_n) override {
        std::lock_guard guard(script_->lock);
        // Taken before the entry is added, so the first pass is 0. The number goes on across runs
        // that share a script: after a run of five passes the next recorder starts at pass 5.
        std::size_t pass = script_->include_processes.size();
        script_->include_processes.push_back(include_processes);
        Snapshot s = script_->reading_at(pass);
        if (include_processes && top_n > 0) s.top_processes_by_cpu = {test::process(1, "app", 5.0f, 100)};
        return s;
    }

private:
    std::shared_ptr<Script> script_;
};

class FixedBattery : public BatterySampler {
public:
    explicit FixedBattery(BatteryReading r) : r_(std::move(r)) {}
    BatteryReading read_battery() override { return r_; }

private:
    BatteryReading r_;
};

// Time moves when the recorder waits: a wait is written down, advances both clocks by its full
// length and returns at once. Hours of recording run in moments, and the list of waits shows the
// pace the loop chose.
class FakeClock : public RecorderClock {
public:
    FakeClock(std::uint64_t wall_ms, std::size_t stop_after) : wall_(wall_ms), stop_after_(stop_after) {}
    std::uint64_t wall_ms() override { return wall_; }
    std::chrono::steady_clock::time_point steady_now() override { return steady_; }
    bool wait_for_stop(RecorderStop& stop, std::uint64_t secs) override {
        {
            std::lock_guard guard(stop.lock);
            if (stop.stop) return true;
        }
        std::lock_guard guard(lock_);
        waits_.push_back(secs);
        wall_ += secs * 1000;
        steady_ += std::chrono::seconds(secs);
        // Runs on the recorder's thread with lock_ held: a hook that called waits() would lock the
        // same std::mutex twice.
        if (on_wait) on_wait(waits_.size());
        // True ends the loop. The count includes this wait, so a stop_after of 5 means five
        // passes, each followed by a wait.
        return waits_.size() >= stop_after_;
    }
    std::vector<std::uint64_t> waits() {
        std::lock_guard guard(lock_);
        return waits_;
    }
    // Set this before the recorder starts: its thread reads it in each wait, and an assignment is
    // not guarded. The argument counts from 1.
    std::function<void(std::size_t waits_done)> on_wait;

private:
    std::mutex lock_;
    std::uint64_t wall_;
    std::chrono::steady_clock::time_point steady_{};
    std::size_t stop_after_;
    std::vector<std::uint64_t> waits_;
};

struct RecorderRun {
    TempDir dir;
    std::string path = dir.file("history.sqlite");
    std::shared_ptr<Script> script = std::make_shared<Script>();
    RecorderRun() {
        // Timestamps one second apart give each pass a moment of its own; a repeated moment would
        // not be stored again.
        script->reading_at = [](std::size_t pass) { return reading(1'000'000 + pass * 1000); };
        EXPECT_TRUE(open_history_db(path));  // the file exists, as it does under an open handle
    }
    // Starts, lets the loop end by the clock's count, and returns the final status.
    RecorderStatus run(const std::shared_ptr<FakeClock>& clock, RecorderConfig config = {},
                       BatteryReading battery = {}) {
        auto rec = start_recorder(path, config, std::make_unique<ScriptedSampler>(script),
                                  std::make_unique<FixedBattery>(battery), clock);
        // A gtest ASSERT returns without a value, which does not compile in a function that
        // returns a status, so an EXPECT and an explicit return do its work.
        EXPECT_TRUE(rec) << format_history_error(rec.error());
        if (!rec) return {};
        // The loop ends by itself; a stop asked before that would cut the script short.
        EXPECT_TRUE(test::eventually([&] { return !recorder_status_snapshot(*rec).running; }));
        stop_recorder(*rec);
        return recorder_status_snapshot(*rec);
    }
};

// A hot processor at pass 0 and memory at 90 percent at pass 25 each start a burst of 20 passes,
// the trigger included. Passes 0 to 19 and 25 to 44 wait 60 / 4 = 15 s, the others 60 s.
TEST(RecorderLoop, BurstsAndProcessPasses) {
    RecorderRun r;
    r.script->reading_at = [](std::size_t pass) {
        if (pass == 0) return reading(1'000'000, 92.0f);                        // processor hot
        if (pass == 25) return reading(1'000'000 + pass * 1000, 10.0f, 900, 1000);  // memory at 90 %
        return reading(1'000'000 + pass * 1000, 10.0f);
    };
    auto clock = std::make_shared<FakeClock>(5'000'000, 50);
    RecorderStatus status = r.run(clock);
    std::vector<std::uint64_t> expected;
    for (std::size_t pass = 0; pass < 50; ++pass)
        expected.push_back(pass < 20 || (pass >= 25 && pass < 45) ? 15 : 60);
    EXPECT_EQ(clock->waits(), expected);
    ASSERT_EQ(r.script->include_processes.size(), 50u);
    // Process passes go by the pass number, not by elapsed time: every fifth one from pass 0,
    // inside a burst or not. Fifty passes therefore leave 10 distinct process timestamps.
    for (std::size_t pass = 0; pass < 50; ++pass) EXPECT_EQ(r.script->include_processes[pass], pass % 5 == 0) << pass;
    EXPECT_EQ(sqlite3_cli(r.path, "SELECT COUNT(*) FROM samples; SELECT COUNT(DISTINCT ts_ms) FROM process_samples;"),
              "50\n10\n");
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.samples_written, 50u);
    EXPECT_EQ(status.last_sample_ms, 1'049'000u);
    EXPECT_EQ(status.interval_secs, 60u);
    EXPECT_FALSE(status.in_burst);
    EXPECT_FALSE(status.last_error);
}

TEST(RecorderLoop, PrunesOncePerPruneInterval) {
    RecorderRun r;
    constexpr std::uint64_t kDay = 86'400'000;
    // Day 40 less the 30 days kept puts the cut at day 10, while the samples are stamped within
    // the first 18 minutes of day 0. Age is measured against the wall clock, not against the
    // newest sample.
    auto clock = std::make_shared<FakeClock>(40 * kDay, 62);  // every sample is far older than 30 days
    RecorderStatus status = r.run(clock);
    // The first prune comes after 3,600 s (60 waits of 60 s): it removes the 61 samples written by then.
    EXPECT_EQ(status.pruned_total, 61u);
    EXPECT_EQ(status.samples_written, 62u);
    EXPECT_EQ(sqlite3_cli(r.path, "SELECT COUNT(*) FROM samples;"), "1\n");
}

TEST(RecorderLoop, FailedWritesBackOffAndTheNextSuccessClearsIt) {
    test::FaultVfs vfs;  // before the recorder opens its connection
    RecorderRun r;
    // Writes start to fail after the constructor has created the database, so the recorder opens a
    // complete file and fails when it stores a sample.
    vfs.fail_writes(SQLITE_FULL);
    auto failing = std::make_shared<FakeClock>(5'000'000, 5);
    RecorderStatus status = r.run(failing);
    // The wait doubles with each failure in a row; the fourth would be 60 * 16 = 960 and is held
    // at 900, where the fifth stays.
    EXPECT_EQ(failing->waits(), (std::vector<std::uint64_t>{120, 240, 480, 900, 900}));
    EXPECT_EQ(status.samples_written, 0u);
    EXPECT_FALSE(status.last_sample_ms);
    EXPECT_EQ(status.last_error, "history database error: database or disk is full");

    auto healing = std::make_shared<FakeClock>(5'000'000, 6);
    // Heals on the recorder's thread between two passes, so no write is under way when the fault
    // goes. The first three passes of this run fail and the next three succeed, hence the count of
    // 3.
    healing->on_wait = [&](std::size_t waits_done) {
        if (waits_done == 3) vfs.heal();
    };
    r.script->reading_at = [](std::size_t pass) { return reading(2'000'000 + pass * 1000); };
    vfs.fail_writes(SQLITE_FULL);
    status = r.run(healing);
    // One success clears the failure count: the wait goes from 480 straight back to 60 and does
    // not step down.
    EXPECT_EQ(healing->waits(), (std::vector<std::uint64_t>{120, 240, 480, 60, 60, 60}));
    EXPECT_EQ(status.samples_written, 3u);
    EXPECT_FALSE(status.last_error);
}

// A reading whose timestamp is already stored adds no row and is not an error. The counter follows
// the rows stored, so three passes count 1.
TEST(RecorderLoop, CountsOnlySamplesThatWereStored) {
    RecorderRun r;
    r.script->reading_at = [](std::size_t) { return reading(1'000'000); };  // the same moment every pass
    auto clock = std::make_shared<FakeClock>(5'000'000, 3);
    RecorderStatus status = r.run(clock);
    EXPECT_EQ(status.samples_written, 1u);
    EXPECT_FALSE(status.last_error);
}

TEST(RecorderLoop, BatteryPacingAndStatus) {
    RecorderRun r;
    BatteryReading battery{BatteryRow{19.5, 1, 3u, 90.0}, 19.5f, true};
    auto clock = std::make_shared<FakeClock>(5'000'000, 2);
    RecorderStatus status = r.run(clock, {}, battery);
    EXPECT_EQ(clock->waits(), (std::vector<std::uint64_t>{300, 300}));
    EXPECT_EQ(status.battery.on_battery, true);
    // The battery row is written with each sample, changed or not: two passes leave two equal
    // rows.
    EXPECT_EQ(sqlite3_cli(r.path, "SELECT percent, state, cycle_count, capacity_pct FROM battery_samples;"),
              "19.5|1|3|90.0\n19.5|1|3|90.0\n");
}

// An exception that left the thread would terminate the program, so the loop catches it and ends
// with a fixed message, without the exception's own text. The clock would allow 100 waits, so the
// end after two samples comes from the fault.
TEST(RecorderLoop, FaultInsideTheThreadEndsItWithAnError) {
    RecorderRun r;
    r.script->reading_at = [](std::size_t pass) -> Snapshot {
        if (pass == 2) throw std::runtime_error("reader broke");
        return reading(1'000'000 + pass * 1000);
    };
    auto clock = std::make_shared<FakeClock>(5'000'000, 100);
    RecorderStatus status = r.run(clock);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.samples_written, 2u);
    EXPECT_EQ(status.last_error, "the recorder stopped after an internal error");
}

// ---- real waits

using vorn::test::thread_gone;
using vorn::test::thread_names;

TEST(RecorderThread, StopDuringALongWaitReturnsAtOnce) {
    RecorderRun r;
    RecorderConfig slow;
    slow.base_interval_secs = 900;
    auto rec = start_recorder(r.path, slow, std::make_unique<ScriptedSampler>(r.script),
                              std::make_unique<FixedBattery>(BatteryReading{}));
    ASSERT_TRUE(rec);
    // The interval is 0 until a pass has chosen one, so this waits for the thread to get that far.
    // A stop asked earlier could end the loop before its long wait and prove nothing.
    EXPECT_TRUE(test::eventually([&] { return recorder_status_snapshot(*rec).interval_secs != 0; }));
    RecorderStatus waiting = recorder_status_snapshot(*rec);
    ASSERT_EQ(waiting.interval_secs, 900u);
    EXPECT_TRUE(waiting.running);
    EXPECT_NE(thread_names().find("vorn-recorder\n"), std::string::npos);
    // The stop wakes the 900 s wait: a bound far below it, and far above what a loaded machine takes.
    auto started = std::chrono::steady_clock::now();
    stop_recorder(*rec);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_FALSE(recorder_status_snapshot(*rec).running);
    EXPECT_TRUE(thread_gone("vorn-recorder"));
}

// Both files must stay the same byte for byte: a refused start may not migrate, repair or rename
// them.
TEST(RecorderThread, StartFailsWithoutTouchingTheFile) {
    TempDir dir;
    const std::string newer = dir.file("newer.sqlite");
    sqlite3_cli(newer, "CREATE TABLE t(x); PRAGMA user_version=4;");
    const std::string notes = dir.file("notes.sqlite");
    write_file(notes, "not a database at all");
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {{newer, "history database has schema 4, newer than this Vorn (3)"},
                 {notes, "history database error: file is not a database"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string before = read_file(c.path);
        HistoryHandle handle;
        handle.path = c.path;
        // This script has no reading_at, and calling an empty std::function throws, so the start
        // has to fail before a first pass.
        auto started = start_history_recorder(handle, {}, std::make_unique<ScriptedSampler>(std::make_shared<Script>()),
                                              std::make_unique<FixedBattery>(BatteryReading{}),
                                              system_recorder_clock(), DbOpenOptions{});
        ASSERT_FALSE(started);
        EXPECT_EQ(format_history_error(started.error()), c.error);
        EXPECT_FALSE(handle.recorder);
        EXPECT_EQ(read_file(c.path), before);
    }
    // Nothing was set aside: a recorder never moves the file from under its handle.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"newer.sqlite", "notes.sqlite"}));
}

TEST(RecorderThread, ClosingTheHandleStopsItsRecorder) {
    TempDir dir;
    auto opened = open_history_at(dir.file("history.sqlite"), 1000);
    ASSERT_TRUE(opened);
    HistoryHandle& handle = *opened->handle;
    auto script = std::make_shared<Script>();
    script->reading_at = [](std::size_t pass) { return reading(1'000'000 + pass); };
    RecorderConfig slow;
    slow.base_interval_secs = 900;
    for (int start = 0; start < 2; ++start)  // a second start replaces the first recorder
        ASSERT_TRUE(start_history_recorder(handle, slow, std::make_unique<ScriptedSampler>(script),
                                           std::make_unique<FixedBattery>(BatteryReading{}), system_recorder_clock(),
                                           DbOpenOptions{}));
    EXPECT_TRUE(test::eventually([&] { return history_recorder_status(handle)->samples_written != 0; }));
    // The status belongs to the second recorder, whose own count starts at zero. It stores one
    // sample and then sits in its 900 s wait, so the count is exactly 1 even if the first recorder
    // also stored one.
    EXPECT_EQ(history_recorder_status(handle)->samples_written, 1u);
    auto started = std::chrono::steady_clock::now();
    close_history(handle);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));  // not the 900 s wait
    EXPECT_FALSE(handle.recorder);
    EXPECT_FALSE(history_recorder_status(handle));
    EXPECT_TRUE(thread_gone("vorn-recorder"));
}

// The handle's figures of whole days outlive the samples its own recorder writes: a sample drops only its
// own day's, so a long window asked again after it is not read from every row again.
TEST(RecorderThread, ItsSamplesKeepTheHandlesDayFigures) {
    constexpr std::int64_t kDayMs = 86'400'000;
    TempDir dir;
    auto opened = open_history_at(dir.file("history.sqlite"), 1000);
    ASSERT_TRUE(opened);
    HistoryHandle& handle = *opened->handle;
    // One sample an hour for ten days, 240 in all, each with a process row so that app_usage has
    // figures to hold.
    for (std::int64_t t = 0; t < 10 * kDayMs; t += 3'600'000) {
        Sample s;
        s.ts_ms = t;
        s.cpu_percent = 12.5;
        s.mem_total_bytes = 16'000;
        s.mem_used_bytes = 4'000;
        s.disks = {{"/", 1'000'000, 500'000 - t / 3'600'000}};
        s.processes = {{"app", 2.5, 1000}};
        ASSERT_TRUE(write_sample(handle.conn, s, std::nullopt));
    }
    const std::string usage = R"({"op":"app_usage","from":0,"to":)" + std::to_string(30 * kDayMs) + "}";
    const auto held = [&] { return handle.conn.day_summaries()->days_held(); };

    auto script = std::make_shared<Script>();
    // Each sample on a day of its own, after the days held.
    script->reading_at = [](std::size_t pass) { return reading(20 * kDayMs + pass * kDayMs); };
    auto clock = std::make_shared<FakeClock>(20 * kDayMs, 3);
    std::size_t made = 0, kept = 0;
    std::string answer_made, answer_kept;
    // Between the recorder's passes, on its thread: nothing else uses the handle's connection then. After the
    // first sample the figures are made; after the second they are checked, then asked for again.
    clock->on_wait = [&](std::size_t waits) {
        // Counted before the request is repeated: the request would make dropped days again and
        // hide the loss.
        if (waits == 2) kept = held();
        auto answer = run_history_request(handle, usage, 30 * kDayMs);
        (waits == 1 ? answer_made : answer_kept) = answer ? answer->dump() : answer.error();
        if (waits == 1) made = held();
    };
    ASSERT_TRUE(start_history_recorder(handle, {}, std::make_unique<ScriptedSampler>(script),
                                       std::make_unique<FixedBattery>(BatteryReading{}), clock, DbOpenOptions{}));
    // The counts and answers are written on the recorder's thread, so they are read after its loop
    // has ended.
    EXPECT_TRUE(test::eventually([&] { return !history_recorder_status(handle)->running; }));
    EXPECT_EQ(history_recorder_status(handle)->samples_written, 3u);
    close_history(handle);
    // Without this the next check would also pass with nothing held, 0 against 0.
    EXPECT_GT(made, 0u);
    EXPECT_EQ(kept, made) << "the second sample dropped the figures of days it did not touch";
    EXPECT_NE(answer_made.find("app"), std::string::npos) << answer_made;
    // The answers can be equal although samples were added in between: with processes taken every
    // fifth pass, just pass 0 stored them, and that was before the first answer.
    EXPECT_EQ(answer_kept, answer_made);
}

// Only one recorder writes into a database at a time, whichever process or handle starts it: the lock beside
// the database belongs to the running recorder and goes with its thread.
TEST(RecorderThread, OnlyOneRecorderPerDatabase) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    auto first = open_history_at(db, 1000);
    auto second = open_history_at(db, 1000);
    ASSERT_TRUE(first && second);
    auto script = std::make_shared<Script>();
    script->reading_at = [](std::size_t pass) { return reading(1'000'000 + pass); };
    RecorderConfig slow;
    slow.base_interval_secs = 900;
    auto start = [&](HistoryHandle& handle) {
        return start_history_recorder(handle, slow, std::make_unique<ScriptedSampler>(script),
                                      std::make_unique<FixedBattery>(BatteryReading{}), system_recorder_clock(),
                                      DbOpenOptions{});
    };
    ASSERT_TRUE(start(*first->handle));
    ASSERT_TRUE(start(*first->handle));  // a restart on the same handle takes the lock over
    auto refused = start(*second->handle);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_history_error(refused.error()), "history file error: another Vorn is recording into this history");
    EXPECT_FALSE(second->handle->recorder);
    // Closing the handle stops its recorder and so frees the lock; if the lock stayed, the next
    // start would be refused.
    close_history(*first->handle);
    EXPECT_TRUE(start(*second->handle));
    close_history(*second->handle);

    // Another process's recorder holds the same lock file.
    auto other = os::try_lock_file(os::path_from_utf8(db + std::string(kRecorderLockSuffix)));
    ASSERT_TRUE(other);
    auto blocked = start(*first->handle);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(format_history_error(blocked.error()), "history file error: another Vorn is recording into this history");
    other->release();
    // The same handle was refused a moment ago. A refusal leaves nothing behind that blocks the
    // next try.
    EXPECT_TRUE(start(*first->handle));
    close_history(*first->handle);
}

// A missing status becomes JSON null, while a status with nothing recorded yet keeps its full set
// of keys, with null for what is not known.
TEST(RecorderStatusJson, KeysAndValues) {
    EXPECT_TRUE(recorder_status_json(std::nullopt).is_null());
    EXPECT_EQ(dump_compact(recorder_status_json(RecorderStatus{})),
              R"({"battery_percent":null,"in_burst":false,"interval_secs":0,"last_error":null,)"
              R"("last_sample_ms":null,"on_battery":null,"pruned_total":0,"running":false,"samples_written":0})");
    RecorderStatus s;
    s.running = true;
    s.samples_written = 3;
    s.last_sample_ms = 1234;
    s.interval_secs = 15;
    // 80.3f widened to a double is about 80.300003, so the expected 80.3 shows that the float is
    // not simply widened for output.
    s.battery.percent = 80.3f;
    s.battery.on_battery = false;
    s.in_burst = true;
    s.last_error = "history database error: disk I/O error";
    s.pruned_total = 9;
    EXPECT_EQ(dump_compact(recorder_status_json(s)),
              R"({"battery_percent":80.3,"in_burst":true,"interval_secs":15,)"
              R"("last_error":"history database error: disk I/O error","last_sample_ms":1234,"on_battery":false,)"
              R"("pruned_total":9,"running":true,"samples_written":3})");
    // JSON has no NaN, so a charge that is not a number is reported like an unknown one.
    s.battery.percent = std::nanf("");
    EXPECT_TRUE(recorder_status_json(s)["battery_percent"].is_null());
}

// ---- battery

using os::BatteryInfo;
using os::BatteryState;

TEST(BatteryReading, FromTheFirstBattery) {
    using List = std::vector<std::expected<BatteryInfo, std::string>>;
    auto read = [](std::expected<List, std::string> answer) {
        os::FakeBatteryReader reader(std::move(answer));
        return battery_reading_from(reader);
    };
    // The reading is empty when the list is empty, when it could not be read and when its first
    // battery is unreadable. The last case shows that a readable second battery is not used
    // instead.
    for (auto absent : {read(List{}), read(std::unexpected(std::string("no access"))),
                        read(List{std::unexpected(std::string("unreadable")), BatteryInfo{50, 100, 100}})}) {
        EXPECT_FALSE(absent.row);
        EXPECT_FALSE(absent.percent);
        EXPECT_FALSE(absent.on_battery);
    }
    // The charge is energy now over full, the capacity full over design: 25 / 50 and 50 / 100 give
    // 50 and 50. A design of 0 leaves the capacity unset and is not divided by. Discharging and
    // Empty count as on battery, Charging and Full do not, and the other two states leave it open.
    struct Case {
        BatteryInfo info;
        std::uint8_t state;
        std::optional<bool> on_battery;
        float percent;
        std::optional<double> capacity;
    } cases[] = {
        {{25, 50, 100, BatteryState::Discharging, 7u}, 1, true, 50.0f, 50.0},
        {{10, 50, 100, BatteryState::Empty, std::nullopt}, 1, true, 20.0f, 50.0},
        {{40, 50, 0, BatteryState::Charging, std::nullopt}, 2, false, 80.0f, std::nullopt},
        {{60, 50, 40, BatteryState::Full, std::nullopt}, 3, false, 100.0f, 100.0},  // both ratios limited to 1
        {{30, 60, 60, BatteryState::NotCharging, std::nullopt}, 0, std::nullopt, 50.0f, 100.0},
        {{30, 60, 60, BatteryState::Unknown, std::nullopt}, 0, std::nullopt, 50.0f, 100.0},
    };
    for (const auto& c : cases) {
        // The second battery is nearly empty and charging, so a reading that mixed the two would
        // miss the expected values.
        auto r = read(List{c.info, BatteryInfo{1, 100, 100, BatteryState::Charging}});
        ASSERT_TRUE(r.row);
        EXPECT_EQ(r.row->state, c.state);
        EXPECT_EQ(r.on_battery, c.on_battery);
        EXPECT_EQ(r.percent, c.percent);
        EXPECT_EQ(r.row->percent, static_cast<double>(c.percent));
        EXPECT_EQ(r.row->capacity_pct, c.capacity);
        EXPECT_EQ(r.row->cycle_count, c.info.cycle_count);
    }
}

TEST(BatteryReading, SysfsFolder) {
    TempDir dir;
    // Builds the layout of the Linux power_supply folder: a directory per device and a file per
    // value, each ending in a newline, which the reader has to cope with.
    auto put = [&](const std::string& entry, std::map<std::string, std::string> files) {
        std::filesystem::create_directories(dir.path() / entry);
        for (const auto& [name, text] : files) write_file((dir.path() / entry / name).string(), text + "\n");
    };
    put("AC", {{"type", "Mains"}, {"online", "1"}});
    // The scope Device marks the battery of a peripheral, which says nothing about the machine's
    // own power; the type alone would let it through.
    put("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}, {"status", "Discharging"}});
    // Reports charge in microampere hours, not energy, so the design voltage is needed to get watt
    // hours. It is also created before BAT0, so the order of creation cannot pass for the order by
    // name.
    put("BAT1", {{"type", "Battery"}, {"status", "Charging"}, {"charge_now", "2000000"}, {"charge_full", "4000000"},
                 {"charge_full_design", "5000000"}, {"voltage_min_design", "11000000"}});
    put("BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "30000000"},
                 {"energy_full", "40000000"}, {"energy_full_design", "50000000"}, {"cycle_count", "321"}});
    // Has no energy or charge file. The entry stays in the list as an error, which keeps the count
    // at 3.
    put("BAT2", {{"type", "Battery"}, {"status", "Full"}});
    auto list = os::new_sysfs_battery_reader(dir.path())->batteries();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);  // BAT0, BAT1, BAT2 in name order; mains and the mouse left out
    ASSERT_TRUE((*list)[0]);
    EXPECT_DOUBLE_EQ((*list)[0]->energy_now, 30.0);
    EXPECT_DOUBLE_EQ((*list)[0]->energy_full_design, 50.0);
    EXPECT_EQ((*list)[0]->state, BatteryState::Discharging);
    EXPECT_EQ((*list)[0]->cycle_count, 321u);
    ASSERT_TRUE((*list)[1]);
    EXPECT_DOUBLE_EQ((*list)[1]->energy_full, 44.0);  // 4 Ah at 11 V
    EXPECT_EQ((*list)[1]->state, BatteryState::Charging);
    EXPECT_FALSE((*list)[2]);  // reports no charge

    // BAT0 comes first and decides: 30 / 40 is 75 percent charge, 40 / 50 is 80 percent capacity.
    auto r = battery_reading_from(*os::new_sysfs_battery_reader(dir.path()));
    EXPECT_EQ(r.percent, 75.0f);
    EXPECT_EQ(r.row->capacity_pct, 80.0);
    EXPECT_EQ(r.on_battery, true);

    // A folder that does not exist means no batteries, not an error.
    auto missing = os::new_sysfs_battery_reader(dir.path() / "nothing")->batteries();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace vorn
