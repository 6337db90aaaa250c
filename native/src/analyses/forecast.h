// The storage forecast ("forecast.storage"): days until a volume is full from its recorded free space, with
// Sen's 95 % interval, on the latest regime after the last jump; and the disk-fill findings of "findings".
// Reads only; runs on the caller's thread while the caller holds the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyses/forecast_math.h"
#include "history/analyses.h"
#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

struct ChosenVolume {
    std::string mount;
    std::vector<DiskPoint> rows;  // within the window, oldest first; never empty
};

// The requested volume, or the largest recorded one (first in mount order on a tie), with its rows in
// from_ms..to_ms (both included); none when no mount has a row there.
std::expected<std::optional<ChosenVolume>, std::string> choose_forecast_volume(
    HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms, const std::optional<std::string>& volume);
// The mount that choose_forecast_volume takes, without reading its rows.
std::expected<std::optional<std::string>, std::string> forecast_volume_mount(
    HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms, const std::optional<std::string>& volume);
// forecast_storage with the volume already chosen by choose_forecast_volume for the same window and volume.
std::expected<nlohmann::json, std::string> forecast_storage_with(std::uint64_t from_ms,
                                                                 std::uint64_t to_ms,
                                                                 const std::optional<std::string>& volume,
                                                                 const std::optional<ChosenVolume>& chosen);
nlohmann::json forecast_points_json(const std::vector<FreeSpaceJump>& jumps, const std::vector<ThinnedPoint>& thinned);
nlohmann::json forecast_not_ok_json(const std::string& reason, const std::optional<std::string>& volume,
                                    std::optional<std::uint64_t> free_bytes, std::optional<std::uint64_t> total_bytes,
                                    std::uint64_t samples, double coverage_days, nlohmann::json jumps);

// Share of the moving steps of `values` that go the way of `slope` (0 for a flat list or a zero slope).
double direction_consistency(const std::vector<double>& values, double slope);

}  // namespace vorn
