// The five per-item safety checks behind "pro.firewall" and "pro.simulate": whether one file or folder may
// be moved out of the user's way, with one row per check ("boundary", "protected", "recent", "only_copy",
// "recovery"), a decision ("allow", "escalate", "block") and a one-line headline. The checks only look: they
// read entries, hash files and list folders (and, when asked, the running processes), never change
// anything and never fail as a whole: every problem with the item becomes a row.
//
// Nothing is kept between calls; safe from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/pro/copy_search.h"
#include "control/pro/pro_system.h"

namespace vorn::pro {

struct SafetyCheckItem {
    std::string path;
    std::string category = "unknown";
    std::string risk = "personal";
    std::uint64_t size = 0;
    // Whole seconds since 1970; 0 is unknown.
    std::int64_t mtime = 0;
    bool is_dir = false;
};

struct SafetyContext {
    // Canonical: the home the caller works in (the signed-in user's home or a folder inside it) and, when
    // that is not the signed-in user's own, that one too, so its protected places stay protected.
    std::string home;
    std::vector<std::string> other_homes;
    std::string data_dir;
    // Where cleanup moves items to; an item must lie on the same volume to be put back.
    std::string holding_folder;
    std::vector<std::string> copy_roots;
    // What may never count as a second copy (the other items, the holding folders).
    CopyExclusions exclusions;
    std::int64_t now = 0;
    bool check_running_apps = false;
};

// The eight categories whose items their tools rebuild.
bool is_regenerable_category(std::string_view category);

// {"detail","id","plain","status","title"}.
nlohmann::json safety_check_row(std::string_view id, std::string_view status, std::string_view title,
                                std::string_view plain, std::string_view detail);

// {"bytes","category","checks","decision","headline","path"}, the checks in the order only_copy, recent,
// protected, boundary, recovery.
nlohmann::json run_safety_checks(const SafetyCheckItem& item, const SafetyContext& context,
                                 ProSystem& system = default_pro_system());

}  // namespace vorn::pro
