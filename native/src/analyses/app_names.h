// Merging recorded process names into applications: "Chrome.exe", "chrome" and "Google Chrome Helper
// (GPU)"-style helpers become one entry keyed by a normalised name. Pure; thread-safe.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct AppEntry {
    std::string name;                      // the shortest member name as recorded
    std::vector<std::string> merged_from;  // shortest first, ties in byte order
    std::uint64_t samples_seen = 1;        // the largest member count, at least 1
    double avg_cpu = 0;
    double peak_cpu = 0;
    double avg_memory = 0;
    std::uint64_t peak_memory = 0;
    bool merged() const { return merged_from.size() > 1; }
};

// Trimmed and lower-cased, without a trailing ".exe", parenthesised qualifiers and " helper".
std::string normalize_app_name(std::string_view name);

struct AppMember {
    std::string name;
    std::uint64_t snapshots = 0;
    double mean_cpu = 0;
    double peak_cpu = 0;
    std::uint64_t mean_memory = 0;
    std::uint64_t peak_memory = 0;
};

std::vector<AppEntry> group_app_members(const std::vector<AppMember>& rows);

// Any usage row with the history store's field names.
template <class Row>
std::vector<AppEntry> group_app_rows(const std::vector<Row>& rows) {
    std::vector<AppMember> members;
    members.reserve(rows.size());
    for (const Row& r : rows)
        members.push_back({r.name, static_cast<std::uint64_t>(r.snapshots), r.mean_cpu_percent, r.peak_cpu_percent,
                           static_cast<std::uint64_t>(r.mean_memory_bytes),
                           static_cast<std::uint64_t>(r.peak_memory_bytes)});
    return group_app_members(members);
}

}  // namespace vorn
