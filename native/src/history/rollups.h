// Daily rollups (one row per UTC day), the replay of a padded window and the application usage of a window.
//
// Runs on the caller's thread on a connection the caller guards; changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

inline constexpr std::uint64_t kDayMs = 86'400'000;

struct DayDiskRow {
    std::string mount;
    std::uint64_t min_available_bytes = 0;
    std::uint64_t last_available_bytes = 0;
    std::uint64_t total_bytes = 0;
};

struct DayRollup {
    std::uint64_t day_start_ms = 0;
    std::uint64_t samples = 0;
    double cpu_median = 0;
    double cpu_max = 0;
    double memory_median_percent = 0;
    double memory_max_percent = 0;
    std::vector<DayDiskRow> disks;  // by mount text
};

// The UTC days of from <= t < to that hold any value, in ascending order.
HistoryResult<std::vector<DayRollup>> daily_rollups(HistoryDb& db, std::uint64_t from, std::uint64_t to);
nlohmann::json day_rollup_json(const DayRollup& day);

struct ReplayWindow {
    std::vector<SeriesPoint> cpu;
    std::vector<SeriesPoint> memory;
    std::vector<AppUsageRow> apps;
    std::uint64_t from_ms = 0;  // start - pad, not below 0
    std::uint64_t to_ms = 0;    // end + pad, not beyond the largest instant
};

// The processor and memory points of from_ms <= t <= to_ms and the applications of the same span.
HistoryResult<ReplayWindow> replay_window(HistoryDb& db, std::uint64_t start_ms, std::uint64_t end_ms,
                                          std::uint64_t pad_ms);

// The answers of "rollups", "replay" and "app_usage".
HistoryResult<nlohmann::json> rollups_answer(HistoryDb& db, std::uint64_t from, std::uint64_t to);
HistoryResult<nlohmann::json> replay_answer(HistoryDb& db, std::uint64_t start_ms, std::uint64_t end_ms,
                                            std::uint64_t pad_ms, std::uint64_t max_buckets);
HistoryResult<nlohmann::json> app_usage_answer(HistoryDb& db, std::uint64_t from, std::uint64_t to);

}  // namespace vorn
