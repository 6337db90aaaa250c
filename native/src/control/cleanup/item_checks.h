// The checks execute and undo run again on plan items and journal entries: the re-validation of a selection
// against the disk and the path-safety policy, and the folders (with their scope) that items of a category
// must lie in. Read-only; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/path_policy.h"
#include "control/cleanup/plan.h"

namespace vorn::cleanup {

struct CheckedSelection {
    std::vector<Item> accepted;
    // Rows {"id", "path", "reason", "code"}, "code" "blocked" or "stale".
    nlohmann::json blocked = nlohmann::json::array();
};

CheckedSelection recheck_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids);

struct AllowedRoots {
    std::vector<std::string> roots;
    PathScope scope = PathScope::Standard;
};

// The refusal code when the category's folders cannot be worked out.
std::expected<AllowedRoots, std::string> allowed_roots(const CleanupPaths& paths,
                                                       const std::vector<std::string>& plan_roots,
                                                       std::string_view category);

}  // namespace vorn::cleanup
