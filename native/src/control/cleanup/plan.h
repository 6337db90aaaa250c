// Plans: the saved result of one search for things that may be cleared, and the bounded walk that measures
// one item.
//
// Offers the records `Plan`, `Item`, `Group`, `Skip` and `Measure`; `new_plan`, `classify_item` (the item id
// is the first 16 hex digits of BLAKE3(category, 0, path)), `save_plan` (totals rebuilt, compact JSON in the
// record's field order written through a temporary file and a rename, then the plans folder pruned to the
// newest 40 of the last day), `load_plan` (by the request's "planId", strict reading), `plan_to_json` /
// `plan_from_json`, `item_to_json`, and `measure_tree`.
//
// Plans are written once and then only read. Saves and loads may run on several threads and processes at
// once (ids are unique). Nothing here keeps state.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

struct Item {
    std::string id;
    std::string category;
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t logical_bytes = 0;
    std::int64_t mtime = 0;
    std::uint32_t mtime_nanos = 0;
    std::int64_t newest = 0;
    std::string risk;
    std::string reason;
    bool preselected = false;
    bool is_dir = false;
    std::string klass;  // "class"
    bool operator==(const Item&) const = default;
};

struct Group {
    std::string hash;
    std::uint64_t bytes = 0;
    std::vector<std::string> ids;
    bool operator==(const Group&) const = default;
};

struct Skip {
    std::string path;
    std::string reason;
    bool operator==(const Skip&) const = default;
};

struct Plan {
    std::string plan_id;
    std::int64_t created_at = 0;
    std::string kind;
    std::string home;
    std::vector<Item> items;
    std::vector<Group> groups;
    std::vector<std::string> roots;
    std::map<std::string, std::uint64_t> totals;  // keys in byte order
    std::vector<Skip> skipped;
    bool truncated = false;
    bool operator==(const Plan&) const = default;
};

struct Measure {
    std::uint64_t allocated_bytes = 0;
    std::uint64_t logical_bytes = 0;
    std::uint64_t entries = 0;
    std::int64_t newest = 0;
    std::int64_t mtime = 0;
    std::optional<std::string> stop_reason;  // "entry_budget" or "depth_budget"
    std::uint32_t mtime_nanos = 0;
    std::uint32_t unreadable = 0;
    bool is_dir = false;
};

// A fresh empty plan; fails ("io") only when no identifier can be made.
std::expected<Plan, ControlError> new_plan(const CleanupPaths& paths, std::string_view kind);

Item classify_item(std::string_view category, std::string_view risk, std::string_view reason, std::string_view path,
                   const Measure& measure);

// The plan as saved (totals rebuilt). Failure "io" "cannot save plan: <error>".
std::expected<Plan, ControlError> save_plan(const CleanupPaths& paths, Plan plan);
// Failures under "bad_request": `missing "planId"`, "bad_plan_id", "unknown_plan", "corrupt_plan".
std::expected<Plan, ControlError> load_plan(const CleanupPaths& paths, const nlohmann::json& request);

// Deletes plans older than a day, temporaries older than an hour, and all but the newest 39 other plans;
// `keep` names the file never touched; ages are taken from `now_nanos` (wall clock, since 1970). Silent on
// every failure. A folder of more than a few hundred names is judged a part per call (os/listing_cursor.h),
// each part by the same rules, so it comes down to the newest 39 over later calls.
void prune_plans(const os::StateFolder& plans, const std::string& keep, std::int64_t now_nanos);

// Compact JSON in the field order of the records.
std::string plan_to_json(const Plan& plan);
std::optional<Plan> plan_from_json(std::string_view text);
// An item as a JSON object (members in byte order, as answers write them).
nlohmann::json item_to_json(const Item& item);
nlohmann::json skip_to_json(const Skip& skip);

// Measures the file or folder at `path` without following links or entering other file systems; `budget`
// is decremented once per entry below the path. Refusal texts "missing" and "unreadable".
std::expected<Measure, std::string> measure_tree(const std::string& path, std::uint64_t& budget,
                                                 std::uint64_t depth_budget);

// Path order component by component, each component by its bytes.
bool path_order_less(std::string_view a, std::string_view b);

}  // namespace vorn::cleanup
