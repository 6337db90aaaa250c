// "archaeology.compare": which places grew between two stored snapshots of one home folder, how much of a
// folder's change lies in its own files, and how the places' net change compares with the volume's change of
// available space (the rest is reported as unattributed, never guessed away).
//
// The "from" snapshot is always older than the "to" snapshot. A place that a snapshot cut short by a budget
// may never have reached is listed as not measured instead of gone or new, and counts in no total. Changes
// are exact and written saturated to the signed 64-bit range. Only reads; safe from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/archaeology/store.h"

#include "os/file_system.h"

namespace vorn::archaeology {

struct AttributionRow {
    std::string status;
    __int128 delta_bytes = 0;
    std::string rel;
    std::string kind;
    std::uint64_t from_bytes = 0;
    std::uint64_t to_bytes = 0;
    bool own_files = false;
};

// The value clamped to the signed 64-bit range.
std::int64_t clamp_i64(__int128 value);

// Returns the complete control reply text.
std::string compare_archaeology_snapshots(const ArchaeologyDir& dir, const nlohmann::json& request);

std::string insufficient_data_answer(std::size_t snapshots, const std::string& reason);

// The oldest entry strictly older than `to` (by "at", then "seq") whose id differs from it and, with a window,
// whose "at" is at least `to`'s minus the window; nothing when none is.
std::optional<nlohmann::json> pick_from_snapshot(const std::vector<nlohmann::json>& entries, const nlohmann::json& to,
                                                 std::optional<std::int64_t> window_secs);

void keep_rows_above_min(std::vector<AttributionRow>& rows, std::uint64_t min_bytes);

// `total` is the gross growth the shares are taken of.
nlohmann::json attribution_rows_json(const std::vector<AttributionRow>& rows, const std::string& home,
                                     __int128 total);

}  // namespace vorn::archaeology
