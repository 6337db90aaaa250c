// Measuring the storage timeline's seven places in a home folder and the home's volume, for one snapshot:
// each place's total, its 40 largest subfolders of at least 1 MiB by name, the rest as "<place>/*", and the
// volume's used and free bytes. Links are never followed; the walk below the places is bounded by an entry
// budget and 30 seconds, and a walk cut short marks the measurement incomplete.
//
// Runs on the calling thread; keeps nothing between calls.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "control/pro/pro_system.h"

namespace vorn::pro {

inline constexpr std::array<std::string_view, 7> kTimelinePlaces = {
    "Downloads", "Library/Caches", "Library/Logs", "Library/Developer", ".npm", ".cargo", ".cache"};

// A subfolder's name as it appears in an entry key: "%" and "*" written as "%25" and "%2A", so that no name
// can stand for the "<place>/*" entry.
std::string timeline_name_key(std::string_view name);

struct TimelineMeasurement {
    std::map<std::string, std::uint64_t> entries;
    bool incomplete = false;
};

// `home` is canonical; `max_entries` is the budget of entries below the places, shared by all of them;
// `started_ms` is when the take started on `system`'s monotonic clock.
TimelineMeasurement measure_timeline(const std::string& home, std::uint64_t max_entries, std::int64_t started_ms,
                                     ProSystem& system);

}  // namespace vorn::pro
