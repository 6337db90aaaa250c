// A history database in a temporary folder, filled through the store's own write path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "history/history_queries.h"
#include "temp_dir.h"

namespace vorn::test {

inline constexpr std::int64_t kGiB = 1'073'741'824;

class HistoryFixture {
public:
    HistoryFixture() : path_((dir_.path() / "history.sqlite").string()) {
        auto opened = open_history_db(path_);
        if (!opened) ADD_FAILURE() << format_history_error(opened.error());
        else db_ = std::move(*opened);
    }

    HistoryDb& db() { return db_; }
    const std::string& path() const { return path_; }

    // One sample: processor percent, memory percent of 16 GiB, optional volumes and processes.
    void add(std::int64_t ts, double cpu, double mem_percent = 10.0, std::vector<SampleDisk> disks = {},
             std::vector<SampleProcess> processes = {}) {
        Sample s;
        s.ts_ms = ts;
        s.cpu_percent = cpu;
        s.mem_total_bytes = 16 * kGiB;
        s.mem_used_bytes = static_cast<std::int64_t>(static_cast<double>(s.mem_total_bytes) * mem_percent / 100.0);
        s.disks = std::move(disks);
        s.processes = std::move(processes);
        auto r = write_sample(db_, s, std::nullopt);
        if (!r) ADD_FAILURE() << format_history_error(r.error());
    }

private:
    TempDir dir_;
    std::string path_;
    HistoryDb db_;
};

}  // namespace vorn::test
