// Thresholds records of the history analyses. They carry no defaults: the history request dispatcher fills
// every member just before the call that reads it (history_api.cpp).
#pragma once

#include <cstdint>

namespace vorn {

// "findings": the disk-fill analysis (first seven) and the processor and memory baseline trends.
struct FindingsConfig {
    std::uint64_t disk_min_samples = 0;     // fewest disk samples of a volume
    double disk_min_span_days = 0;          // shortest span of a volume's samples
    std::uint64_t disk_min_total_bytes = 0; // smallest volume judged (latest total)
    double disk_min_decline_percent = 0;    // smallest decline over the span, percent of capacity
    double disk_min_consistency = 0;        // share of changing steps that move the way of the fitted line
    double disk_warning_days = 0;           // warning when projected full within
    double disk_critical_days = 0;          // critical when projected full within
    std::uint64_t min_samples = 0;          // trend: samples needed before a metric is judged
    double min_days = 0;                    // trend: days between first and last sample needed
    std::uint64_t recent_samples = 0;       // trend: newest samples forming the recent window
    double z_threshold = 0;                 // trend: smallest flagged robust z-score
    double memory_min_change = 0;           // memory trend: smallest flagged rise, points
    double cpu_min_change = 0;              // processor trend: smallest flagged rise, points
    double mad_floor = 0;                   // trend: floor under the spread
    double lookback_days = 0;               // days before the request's time that are read
};

// "detective".
struct DetectiveConfig {
    std::uint64_t min_samples = 0;          // fewest samples in the window for any judgement
    double cpu_busy_median = 0;             // processor median at or above which it counts as busy
    double cpu_calm_median = 0;             // below which it counts as calm
    double memory_high_median = 0;          // memory median at or above which it counts as high
    double memory_comfortable_median = 0;   // below which it counts as comfortable
    double swap_bytes = 0;                  // swap in use that counts
    double disk_low_percent = 0;            // free space at or below which a volume is low
    double disk_critical_percent = 0;       // critically low
    double disk_roomy_percent = 0;          // every volume must have this much for the disks to be roomy
    double dominant_share = 0;              // share of incident snapshots an application must top
    double dominant_cpu_percent = 0;        // mean processor use of one core it must reach
    double large_drop_percent = 0;          // one step of free space that counts as a large drop
    double net_drop_percent = 0;            // net drop over the window the large-drop hypothesis needs
};

}  // namespace vorn
