// The archaeology walk: measures, once and read-only, the places of a home folder into the snapshot
// document. The folders directly under home are places; only the known places ("Library", "Downloads",
// ".cache", …) are broken down into child places; personal folders are one total; credential folders and
// folders the path-safety policy refuses are listed as skipped; the data folder is never counted.
//
// Four budgets bound a walk (entries, time on the monotonic clock, depth below a totalled place, child places
// per expanded place); a cancel, the process-wide one or the environment's token, ends it without a
// document. Links are never followed. Sizes are file lengths rounded up to 4,096 bytes, and a file with
// several names counts once per walk. Runs on the calling thread; several walks may run at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/archaeology/env.h"
#include "control/archaeology/home.h"

namespace vorn::archaeology {

struct WalkLimits {
    std::uint64_t max_entries = 5'000'000;
    std::uint64_t max_millis = 180'000;
    std::uint64_t max_depth = 64;
    std::uint64_t max_children = 300;
};

// "maxEntries", "maxMillis", "maxDepth" and "maxChildren": each used when an unsigned integer, 0 raised to
// 1, a value above its cap lowered to it; anything else gives the default.
WalkLimits walk_limits(const nlohmann::json& request);

// The length rounded up to the next multiple of 4,096 (saturating).
std::uint64_t rounded_size(std::uint64_t length);

// "personal", "trash", "cache", "developer", "app_support", "app_container", "logs", "downloads" or "folder".
std::string_view place_kind(std::string_view rel);

struct WalkCancelled {
    std::uint64_t entries_visited = 0;
};

// The snapshot document without "volume", "at" and "id", or the cancellation with the entries counted.
// `data_dir` as the request gave it.
std::expected<nlohmann::json, WalkCancelled> walk_places(const ArchaeologyHome& home, const std::string& data_dir,
                                                         const WalkLimits& limits, const ArchaeologyEnv& env);

// The eight limitation texts every snapshot and comparison answer carries.
nlohmann::json archaeology_limitations();

}  // namespace vorn::archaeology
