/*
 * Holds the fixed table of signals with their threshold ranges, and works out what a stored policy
 * means for each of them. Lookups by name return pointers into the static tables, or null. A
 * policy's class and overrides are checked against the signal's row, so a stored value can tighten
 * the class but not loosen it, and an override outside its range has no effect.
 */
#include "control/guardian/catalogue.h"

#include <cmath>

namespace vorn::guardian {
namespace {

// Each entry reads name, default, minimum, maximum: "windowDays" is 14 unless overridden with a
// value from 3 to 90. The rows below hold spans into these arrays, which therefore need static
// lifetime.
constexpr ThresholdSpec kStorage[] = {
    {"windowDays", 14, 3, 90},          {"minDays", 3, 1, 30},
    {"minSamples", 12, 3, 10000},       {"daysToFullMax", 30, 1, 365},
    {"minFractionDeclining", 0.75, 0.5, 1}, {"minDeclineBytes", 1e9, 0, 1e13},
};
constexpr ThresholdSpec kMemory[] = {
    {"windowHours", 72, 1, 720}, {"usedPercent", 90, 50, 100}, {"minFractionAbove", 0.3, 0.01, 1},
    {"minEpisodes", 2, 1, 100},  {"minSamples", 30, 5, 100000}, {"minCoverageHours", 6, 1, 720},
};
constexpr ThresholdSpec kCpu[] = {
    {"lookbackHours", 168, 6, 720}, {"recentHours", 3, 1, 24}, {"minBaselineWindows", 8, 3, 720},
    {"madMultiplier", 3, 1, 20},    {"minCpuPct", 25, 1, 800}, {"minTotalWindows", 12, 3, 720},
};
constexpr ThresholdSpec kStartup[] = {{"minIncrease", 1, 1, 100}};
constexpr ThresholdSpec kMaintenance[] = {{"windowDays", 7, 1, 90}, {"minFailures", 1, 1, 100}};
constexpr ThresholdSpec kCrash[] = {{"windowDays", 7, 1, 90}, {"minReports", 3, 1, 100}};

// Row order is the order of evaluation and of the lists built from it. The size is part of the
// type, so a new row needs the 8 raised. Rows of class "A" name no action.
const std::array<SignalSpec, 8> kCatalogue = {{
    {"storage_growth", "B", kStorage, "cleanup.move"},
    {"memory_pressure_recurring", "C", kMemory, "optimize.quit"},
    {"bg_cpu_anomaly", "C", kCpu, "optimize.quit"},
    {"startup_regression", "B", kStartup, "optimize.startup.disable"},
    {"battery_drain_anomaly", "A", {}, std::nullopt},
    {"thermal_limited_repeat", "A", {}, std::nullopt},
    {"maintenance_failed", "A", kMaintenance, std::nullopt},
    {"crash_repeat", "A", kCrash, std::nullopt},
}};

}  // namespace

std::span<const SignalSpec> signal_catalogue() { return kCatalogue; }

const SignalSpec* find_signal(std::string_view signal) {
    for (const auto& row : kCatalogue)
        if (row.signal == signal) return &row;
    return nullptr;
}

// The result points into the static threshold table, not into `row` itself, so it stays valid
// after a copied row is gone.
const ThresholdSpec* find_threshold(const SignalSpec& row, std::string_view name) {
    for (const auto& t : row.thresholds)
        if (t.name == name) return &t;
    return nullptr;
}

SignalPolicy default_signal_policy() { return SignalPolicy{}; }

// Returns a copy, so changing the result leaves the stored map as it was.
SignalPolicy policy_of_signal(const PolicyMap& policies, std::string_view signal) {
    auto it = policies.find(std::string(signal));
    return it == policies.end() ? default_signal_policy() : it->second;
}

// Walks the catalogue rather than the map, so a stored policy under an unknown id is not looked
// at.
bool any_policy_enabled(const PolicyMap& policies) {
    for (const auto& row : kCatalogue)
        if (policy_of_signal(policies, row.signal).enabled) return true;
    return false;
}

// "A" on either side wins, and "B" needs both sides to say "B". Policy "B" on a row of class "C"
// gives "C", and so does an unknown word on a row of class "B".
std::string effective_class(const SignalSpec& row, std::string_view policy_class) {
    if (policy_class == "A" || row.max_class == "A") return "A";
    if (policy_class == "B" && row.max_class == "B") return "B";
    return "C";
}

Thresholds effective_thresholds(const SignalSpec& row, const SignalPolicy& policy) {
    Thresholds out;
    for (const auto& t : row.thresholds) {
        double value = t.default_value;
        if (auto it = policy.thresholds.find(std::string(t.name)); it != policy.thresholds.end()) {
            const double v = it->second;
            // An override out of range is dropped, not clamped: "windowDays" of 120 on
            // storage_growth gives the default 14, not 90. Overrides with a name the row does not
            // have are never looked up.
            if (std::isfinite(v) && v >= t.min && v <= t.max) value = v;
        }
        out.emplace(std::string(t.name), value);
    }
    return out;
}

}  // namespace vorn::guardian
