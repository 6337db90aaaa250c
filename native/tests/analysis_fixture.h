// A history database in a temporary folder, filled through the store's own writes, for the analysis tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "history/history_queries.h"
#include "temp_dir.h"

namespace vorn::test {

// Times are in milliseconds, the unit of Row::ts, so kBase + 2 * kMinute is 120'000 ms after the
// base.
inline constexpr std::uint64_t kMinute = 60'000;
inline constexpr std::uint64_t kHour = 3'600'000;
inline constexpr std::uint64_t kDay = 86'400'000;
inline constexpr std::int64_t kGiB = 1'073'741'824;
// 2023-11-14 22:13:20 UTC: a base time far from 0 so earlier comparison windows exist.
inline constexpr std::uint64_t kBase = 1'700'000'000'000ULL;

// Owns the folder and the open database for one test. Every write goes through add; cpu, disk and
// battery only fill a Row and hand it on, leaving its other fields at their defaults.
class AnalysisDb {
public:
    // Failure is thrown because gtest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    AnalysisDb() {
        auto opened = open_history_db((dir_.path() / "history.sqlite").string());
        if (!opened) throw std::runtime_error(format_history_error(opened.error()));
        db = std::move(*opened);
    }
    // Members are destroyed in reverse order, so dir_ goes before db. Without this close the
    // folder would be removed while the database is still open.
    ~AnalysisDb() { db.close(); }

    struct Row {
        std::uint64_t ts = 0;
        double cpu = 10;
        double memory_pct = 40;
        std::int64_t swap = 0;
        std::vector<SampleDisk> disks;
        std::vector<SampleProcess> processes;
        std::optional<BatteryRow> battery;
    };

    void add(const Row& r) {
        Sample s;
        s.ts_ms = static_cast<std::int64_t>(r.ts);
        s.cpu_percent = r.cpu;
        s.mem_total_bytes = 16 * kGiB;
        // The percentage is taken of a fixed 16 GiB and truncated to whole bytes: 40 gives
        // 6'871'947'673.
        s.mem_used_bytes = static_cast<std::int64_t>(r.memory_pct / 100.0 * static_cast<double>(16 * kGiB));
        s.swap_used_bytes = r.swap;
        s.disks = r.disks;
        s.processes = r.processes;
        auto written = write_sample(db, s, r.battery);
        // This returns from add only. The calling test runs on after a failed write, though it is
        // marked as failed.
        ASSERT_TRUE(written) << format_history_error(written.error());
    }
    // One sample with only a processor reading.
    void cpu(std::uint64_t ts, double value, std::vector<SampleProcess> processes = {}) {
        Row r;
        r.ts = ts;
        r.cpu = value;
        r.processes = std::move(processes);
        add(r);
    }
    void disk(std::uint64_t ts, const std::string& mount, std::int64_t total, std::int64_t available) {
        Row r;
        r.ts = ts;
        r.disks = {{mount, total, available}};
        add(r);
    }
    void battery(std::uint64_t ts, double percent, std::uint8_t state, std::optional<std::uint32_t> cycles = {},
                 std::optional<double> capacity = {}) {
        Row r;
        r.ts = ts;
        r.battery = BatteryRow{percent, state, cycles, capacity};
        add(r);
    }

    HistoryDb db;

private:
    TempDir dir_;  // removed after the destructor body has closed the database
};

}  // namespace vorn::test
