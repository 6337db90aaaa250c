// The checks of one item in order: in the plan, its category's folders, the path-safety item check, the app
// check, a fresh measurement equal to the plan's, and the category's minimum untouched age. (Duplicate
// groups are checked by the preview's re-validation, which replaces this one once it is in.)
#include "control/cleanup/item_checks.h"

#include "control/cleanup/app_items.h"
#include "control/cleanup/categories.h"

namespace vorn::cleanup {

CheckedSelection recheck_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids) {
    CheckedSelection out;
    for (const auto& id : ids) {
        const Item* item = nullptr;
        for (const auto& i : plan.items)
            if (i.id == id) item = &i;
        if (!item) {
            out.blocked.push_back({{"code", "blocked"}, {"id", id}, {"path", ""}, {"reason", "unknown_item"}});
            continue;
        }
        auto roots = allowed_roots(paths, plan.roots, item->category);
        if (!roots) {
            out.blocked.push_back({{"code", "blocked"}, {"id", id}, {"path", item->path}, {"reason", roots.error()}});
            continue;
        }
        auto ok = validate_target(policy_context(paths), item->path, roots->roots, roots->scope);
        if (!ok) {
            out.blocked.push_back({{"code", ok.error() == "missing" ? "stale" : "blocked"},
                                   {"id", id},
                                   {"path", item->path},
                                   {"reason", ok.error()}});
            continue;
        }
        if (auto word = inspect_app_bundle(system_apps_env(), item->category, item->path)) {
            out.blocked.push_back({{"code", "blocked"}, {"id", id}, {"path", item->path}, {"reason", *word}});
            continue;
        }
        std::uint64_t budget = 5000000;
        auto m = measure_tree(item->path, budget, 256);
        const char* stale = nullptr;
        if (!m) stale = m.error() == "missing" ? "missing" : "unreadable";
        else if (m->stop_reason) stale = "unverifiable_size";
        else if (m->allocated_bytes != item->bytes || m->logical_bytes != item->logical_bytes || m->mtime != item->mtime ||
                 m->mtime_nanos != item->mtime_nanos || m->newest != item->newest || m->is_dir != item->is_dir)
            stale = "changed_since_plan";
        if (stale) {
            out.blocked.push_back({{"code", "stale"}, {"id", id}, {"path", item->path}, {"reason", stale}});
            continue;
        }
        if (!item->category.starts_with("app_") && item->newest > paths.now - category_min_age(item->category)) {
            out.blocked.push_back({{"code", "blocked"}, {"id", id}, {"path", item->path}, {"reason", "recently_modified"}});
            continue;
        }
        out.accepted.push_back(*item);
    }
    return out;
}

std::expected<AllowedRoots, std::string> allowed_roots(const CleanupPaths& paths, const std::vector<std::string>& plan_roots,
                                                       std::string_view category) {
    auto roots = category_roots(paths, plan_roots, category);
    if (!roots) return std::unexpected(roots.error());
    return AllowedRoots{std::move(roots->roots), roots->scope};
}

}  // namespace vorn::cleanup
