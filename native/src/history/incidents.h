// Incident detection over the recorded history: stretches in which the processor or memory use stayed at or
// above a threshold, with the applications recorded meanwhile, and the finding that describes each one.
//
// Runs on the caller's thread on a connection the caller guards; changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/findings.h"
#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

// The incident thresholds; the dispatcher fills them before every call.
struct IncidentConfig {
    double cpu_threshold = 0;          // a sample belongs to a run at or above it (percent)
    double memory_threshold = 0;
    std::uint64_t min_samples = 0;     // fewest samples in a run
    std::uint64_t min_duration_ms = 0; // shortest run, first to last sample
    std::uint64_t max_gap_ms = 0;      // a longer pause between two samples ends the run
    std::uint64_t apps_kept = 0;       // most applications kept per incident
};

struct Incident {
    std::string metric;  // "cpu" or "memory"
    std::vector<AppUsageRow> apps;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    double peak = 0;
    double mean = 0;
    std::uint64_t samples = 0;
    std::uint64_t process_snapshots = 0;
};

// The incidents of from <= t < to, ordered by start, then metric.
HistoryResult<std::vector<Incident>> detect_incidents(HistoryDb& db, std::uint64_t from, std::uint64_t to,
                                                      const IncidentConfig& config);

// detect_incidents over the window's processor and memory series already read (points with t < to count).
HistoryResult<std::vector<Incident>> detect_incidents_over(HistoryDb& db, const std::vector<SeriesPoint>& cpu,
                                                           const std::vector<SeriesPoint>& memory, std::uint64_t to,
                                                           const IncidentConfig& config);

Finding incident_finding(const Incident& incident, const IncidentConfig& config);

// {"mean_cpu_percent", "mean_memory_bytes", "name", "peak_cpu_percent", "peak_memory_bytes", "snapshots_seen"}
nlohmann::json app_usage_row_json(const AppUsageRow& row);
nlohmann::json incident_json(const Incident& incident);

}  // namespace vorn
