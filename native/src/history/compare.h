// Comparison of an earlier and a later window: processor and memory medians with a robust z-score, free
// space per volume and the applications recorded, and the findings for the notable changes.
//
// Runs on the caller's thread on a connection the caller guards; changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/findings.h"
#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

// The comparison thresholds; filled by their callers before every call.
struct CompareConfig {
    std::uint64_t min_samples_per_window = 0;
    double z_threshold = 0;
    double cpu_min_change = 0;
    double memory_min_change = 0;
    double mad_floor = 0;
    double disk_drop_percent = 0;
    double app_cpu_rise = 0;
    std::uint64_t app_memory_rise_bytes = 0;
    std::uint64_t app_min_snapshots = 0;
};

struct MetricShiftRow {
    std::string metric;  // "cpu" or "memory"
    double before_median = 0;
    double after_median = 0;
    double delta = 0;
    double robust_z = 0;
    std::uint64_t before_samples = 0;
    std::uint64_t after_samples = 0;
};

struct DiskChange {
    std::string mount;
    std::uint64_t before_available = 0;
    std::uint64_t after_available = 0;
    std::uint64_t after_total = 0;
};

struct AppChange {
    std::string name;
    std::optional<AppUsageRow> before;
    std::optional<AppUsageRow> after;
};

struct WindowComparison {
    std::vector<MetricShiftRow> shifts;
    std::vector<DiskChange> disks;
    std::vector<AppChange> apps;
    std::uint64_t before_from = 0;
    std::uint64_t before_to = 0;
    std::uint64_t after_from = 0;
    std::uint64_t after_to = 0;
};

// The processor and memory values of one window's samples (memory left out where the total is 0).
struct WindowValues {
    std::vector<double> cpu;
    std::vector<double> memory;
};

// Each window is from inclusive, to exclusive. `after_values`, `after_apps`: the later window's values and its
// applications (query_app_usage), when the caller has read them already.
HistoryResult<WindowComparison> compare_window_shifts(HistoryDb& db, std::uint64_t before_from,
                                                      std::uint64_t before_to, std::uint64_t after_from,
                                                      std::uint64_t after_to, const CompareConfig& config,
                                                      const WindowValues* after_values = nullptr,
                                                      const std::vector<AppUsageRow>* after_apps = nullptr);

// The findings of a comparison, most severe first, then by id.
std::vector<Finding> shift_findings(const WindowComparison& comparison, const CompareConfig& config);

// True for the processor, memory and application findings of a comparison (not the volume ones).
bool is_behaviour_change(const Finding& finding);

nlohmann::json metric_shift_json(const MetricShiftRow& row);

}  // namespace vorn
