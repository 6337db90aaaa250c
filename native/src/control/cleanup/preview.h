// "cleanup.preview" and the re-validation behind it: every picked item of a plan is tested again against the
// disk and the path-safety policy, split into accepted items and blocked rows, and the accepted ones are
// named by an approval token that expires 600 s later.
//
// `revalidate_items` is what execute runs again right before it moves anything: duplicate groups keep a
// surviving copy, items stay inside their category's folders, on the holding folder's volume, unchanged since
// the plan (sizes and times to the nanosecond) and old enough. It reads the disk and writes nothing; safe
// from any thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/app_items.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/plan.h"

namespace vorn::cleanup {

struct BlockedRow {
    std::string id;
    std::string path;    // empty for an id the plan does not hold
    std::string reason;  // a refusal code
    std::string code;    // "blocked" or "stale"
};

struct Revalidation {
    std::vector<Item> accepted;     // in request order
    std::vector<BlockedRow> blocked;  // in request order
};

nlohmann::json blocked_row_json(const BlockedRow& row);

// `ids` as read from "itemIds" (request order, repeats dropped). App items are checked with `apps`.
Revalidation revalidate_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids,
                              const AppsEnv& apps);
Revalidation revalidate_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids);

// The complete reply text of "cleanup.preview" ("planId", "itemIds").
std::string preview_cleanup(const CleanupPaths& paths, const nlohmann::json& request);

}  // namespace vorn::cleanup
