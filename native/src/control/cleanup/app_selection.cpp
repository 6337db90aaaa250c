/*
 * Checks an uninstall selection against the plan's app item, reading the app's bundle id from disk
 * at that moment. check_app_selection reorders `accepted` only when it refuses nothing, and
 * app_bundle_failed later looks for the app in the rows of failed items.
 */
#include "control/cleanup/app_selection.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace vorn::cleanup {

// The pointer leads into plan.items and is valid while that list stays unchanged.
const Item* plan_app_item(const Plan& plan) {
    for (const auto& item : plan.items)
        if (item.category == "app_bundle") return &item;
    return nullptr;
}

std::optional<std::pair<std::string, std::string>> check_app_selection(const AppsEnv& env, const Plan& plan,
                                                                       const std::vector<std::string>& requested,
                                                                       std::vector<Item>& accepted) {
    const Item* app = plan_app_item(plan);
    if (app) {
        bool asked = std::find(requested.begin(), requested.end(), app->id) != requested.end();
        bool kept = std::any_of(accepted.begin(), accepted.end(), [&](const Item& i) { return i.id == app->id; });
        // An app that was requested but is no longer accepted stops the whole selection; a
        // selection that did not ask for the app may go on.
        if (asked && !kept) return std::pair{app->id, std::string("app_not_movable")};
        auto id = info_plist_value(env, app->path, "CFBundleIdentifier");
        // leftover_bundle_id returns lower case, so this side must match. If the id cannot be
        // read, every leftover is refused.
        std::optional<std::string> lowered = id ? std::optional(unicode_lower(*id)) : std::nullopt;
        for (const auto& item : accepted) {
            if (item.category != "app_leftover") continue;
            if (!lowered || leftover_bundle_id(item.path) != *lowered)
                return std::pair{item.id, std::string("leftover_not_owned")};
        }
    }
    std::stable_partition(accepted.begin(), accepted.end(), [](const Item& i) { return i.category == "app_bundle"; });
    return std::nullopt;
}

bool app_bundle_failed(const Plan& plan, const nlohmann::json& failed) {
    for (const auto& item : plan.items) {
        if (item.category != "app_bundle") continue;
        for (const auto& row : failed) {
            // Rows without a string "id" are passed over, and get_ref needs that type check first.
            auto id = row.find("id");
            if (id != row.end() && id->is_string() && id->get_ref<const std::string&>() == item.id) return true;
        }
    }
    return false;
}

}  // namespace vorn::cleanup
