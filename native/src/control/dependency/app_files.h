// What an application keeps in the user's Library folder: names in five fixed places matched against its
// bundle identifier (exact, or inferred when a name begins with it) or its name (inferred), each match
// measured with an entry budget shared by the whole map and a depth limit. Reads only, never follows a link.
// Keeps nothing but the caller's budget; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn {

struct AppFile {
    std::string path;
    // Nothing for an exact match; else the confidence ("high", "medium") and the reason.
    std::optional<std::string> confidence;
    std::optional<std::string> reason;
    std::string kind;  // the place's kind key
    std::uint64_t bytes = 0;
    std::uint64_t logical_bytes = 0;
    std::uint64_t entries = 0;
    std::uint32_t unreadable = 0;
    bool complete = true;
};

struct AppFiles {
    std::vector<AppFile> files;
    nlohmann::json skipped = nlohmann::json::array();  // {"path","reason"} in the order met
};

// `budget` is decremented by one per entry counted inside a walk and left at 0 when it ran out.
AppFiles find_app_files(const std::string& home, const std::optional<std::string>& bundle_id,
                        const std::optional<std::string>& app_name, std::uint64_t& budget, std::uint64_t max_depth);

// {"bytes","complete","entries","kind","logicalBytes","path","unreadable"}.
nlohmann::json file_entry_json(const AppFile& file);

}  // namespace vorn
