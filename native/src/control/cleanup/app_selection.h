// The app uninstall's rules inside execute: a selection must still hold the app itself when it asked for it,
// every leftover must carry the app's bundle id, the app moves first, and its leftovers stay in place when the
// app could not be moved. Also the plan's app item and whether it is running. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/app_items.h"
#include "control/cleanup/plan.h"

namespace vorn::cleanup {

// The first item of category "app_bundle", or null.
const Item* plan_app_item(const Plan& plan);

// A refusal {item id, "app_not_movable" or "leftover_not_owned"}, or nothing; then `accepted` is put in
// moving order (the app first, the rest in their order).
std::optional<std::pair<std::string, std::string>> check_app_selection(const AppsEnv& env, const Plan& plan,
                                                                       const std::vector<std::string>& requested,
                                                                       std::vector<Item>& accepted);

// True when a row of `failed` (objects with "id") names the plan's app item.
bool app_bundle_failed(const Plan& plan, const nlohmann::json& failed);

}  // namespace vorn::cleanup
