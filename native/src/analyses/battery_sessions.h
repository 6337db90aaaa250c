// Discharging sessions of a window of battery readings: the split at gaps and charge rises, a Theil-Sen
// drain rate per session with its 95 % interval, and the duration-weighted pooled rate with a Student-t
// interval. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// The charge and state of one recorded battery row: all the session split reads. (The recorder's
// BatteryReading is another record.)
struct BatteryChargeReading {
    std::uint64_t ts_ms = 0;
    double percent = 0;
    int state = 0;  // 1 discharging; every other state ends a session
};

struct DischargeSession {
    bool usable = false;
    std::optional<double> pct_per_hour;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    double start_pct = 0;
    double end_pct = 0;
    std::uint64_t samples = 0;
    double standard_error = 0;
    double ci95_low = 0;
    double ci95_high = 0;
};

struct SessionSplit {
    std::vector<DischargeSession> sessions;
    std::uint64_t gap_cuts = 0;
    std::uint64_t rise_cuts = 0;
};

struct PooledDrain {
    double mean = 0;
    double ci95_low = 0;
    double ci95_high = 0;
    std::uint64_t sessions = 0;
    double hours = 0;
};

struct DischargeStats {
    std::optional<PooledDrain> pooled;
    std::vector<DischargeSession> sessions;
    std::uint64_t samples = 0;
    std::uint64_t gap_cuts = 0;
    std::uint64_t rise_cuts = 0;
    double on_battery_hours = 0;
};

std::vector<std::uint64_t> positive_gaps(const std::vector<BatteryChargeReading>& readings);
// max(5 × median gap, 10 minutes); none when 5 × the median gap overflows (no gap then cuts).
std::optional<std::uint64_t> session_gap_limit(const std::vector<BatteryChargeReading>& readings);
void close_discharge_session(std::vector<BatteryChargeReading>& run, std::vector<DischargeSession>& sessions);
SessionSplit split_discharge_sessions(const std::vector<BatteryChargeReading>& readings);
// Two-sided 95 % Student-t critical value for the given degrees of freedom.
double student_t_95(std::uint64_t degrees_of_freedom);
std::optional<PooledDrain> pool_session_rates(const std::vector<DischargeSession>& sessions);
DischargeStats discharge_stats(const std::vector<BatteryChargeReading>& readings);
std::vector<std::string> session_limitations(const DischargeStats& stats);

}  // namespace vorn
