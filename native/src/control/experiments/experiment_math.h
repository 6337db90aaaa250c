// The numbers of a before/after experiment: per-metric statistics of a list of measurements, the noise model
// that says how large a change must be before it counts, and the estimate, made before anything runs, of
// what quitting one process can change at most. Pure functions over JSON values; none fails: a missing or
// malformed member reads as absent and takes its default. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::experiments {

inline constexpr double kMemoryFloorBytes = 67108864.0;  // 64 MiB

// The member as a real when the value is an object and the member any JSON number.
std::optional<double> f64_field(const nlohmann::json& object, const char* key);
// To one decimal, halves away from zero.
double round1(double x);

// {"metrics": {name: {"mean", "min", "max", "spread", "samples"}}} for each of "cpuPct",
// "memoryUsedBytes", "swapUsedBytes" and "availableBytes" that some measurement gives a numeric "mean".
nlohmann::json metric_stats(const nlohmann::json& measurements);
// {name: {"withinSnapshotSpread", "betweenSnapshotRange", "noiseBand", "absoluteFloor",
// "minDetectableChange", "samples"}} for the same metrics.
nlohmann::json noise_model(const nlohmann::json& measurements);

nlohmann::json unavailable_estimate(std::string_view reason, std::string_view unit);
// The bound on what quitting the process (pid and exact name, as the baseline lists it) can remove, in
// points of the whole machine's processor, with its resident memory; the unavailable form when the baseline
// does not list it.
nlohmann::json estimate_effect(const nlohmann::json& measurements, std::uint64_t pid, std::string_view name,
                               double cores, const nlohmann::json& noise);

}  // namespace vorn::experiments
