/*
 * Runs a real scan, then has run_safety_checks judge each usable item of the resulting plan and
 * adds the item's bytes to one of three sums, by decision. The home is confined once before the
 * scan and again after it, when home and data folder are resolved to fill the SafetyContext. That
 * context must hold every plan item as an exclusion before the first check runs, because the
 * checks read it for each item. The sums, the sorted rows and the free space of the home's disk
 * then go into one report.
 */
#include "control/pro/simulate.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "base/int64.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/path_text.h"
#include "control/mod.h"
#include "control/pro/pro_home.h"
#include "control/pro/safety_checks.h"

namespace vorn::pro {
namespace {

using nlohmann::json;

// Each item adds its size to bytes and to exactly one of safe, confirm or blocked, so those three
// add up to bytes. The risk is that of the last item counted in the category.
struct CategorySums {
    std::uint64_t items = 0, bytes = 0, safe = 0, confirm = 0, blocked = 0;
    std::string risk;
};

json simulation_category_row(const std::string& id, const CategorySums& c) {
    return json{{"id", id},          {"items", c.items},          {"bytes", c.bytes},       {"risk", c.risk},
                {"safeBytes", c.safe}, {"needsConfirmBytes", c.confirm}, {"blockedBytes", c.blocked}};
}

bool is_only_copy_warning(const json& row) { return row.value("id", "") == "only_copy" && row.value("status", "") == "warn"; }

// An entry that is not an object, or whose reason is missing or not a string, counts as "unknown".
// Two entries with reason "x" and one without give {"x":2,"unknown":1}.
void count_skip_reason(json& counts, const json& entry) {
    std::string reason = "unknown";
    if (entry.is_object())
        if (auto r = entry.find("reason"); r != entry.end() && r->is_string()) reason = *r;
    counts[reason] = counts.value(reason, std::uint64_t{0}) + 1;
}

// An absent key becomes null, so the report has the same keys whatever the scan left out.
json member_or_null(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

// Needs a verdict with a "checks" array whose rows have "id" and "status", as safety_check_row
// builds them. A verdict without a recovery row counts as not passed.
bool recovery_passed(const json& verdict) {
    for (const auto& row : verdict["checks"])
        if (row["id"] == "recovery") return row["status"] == "pass";
    return false;
}

}  // namespace

// With mounts "/" and "/home", the path "/home/a" gives "/home", while "/homework" gives "/"
// because only whole components match. The result points into `disks`, so the vector must outlive
// it; it is null when no mount point matches.
const os::DiskInfo* disk_holding(const std::vector<os::DiskInfo>& disks, const std::string& path) {
    const os::DiskInfo* best = nullptr;
    for (const auto& disk : disks) {
        if (disk.mount_point.empty() || !cleanup::component_starts_with(cleanup::kNativeFlavour, path, disk.mount_point))
            continue;
        if (!best || disk.mount_point.size() >= best->mount_point.size()) best = &disk;
    }
    return best;
}

std::string simulate_cleanup(const json& request, std::int64_t now, ProSystem& system) {
    // A home outside the signed-in user's own is refused before anything is scanned.
    if (auto h = request.find("home"); h != request.end() && h->is_string())
        if (auto canonical = system.canonical(*h); canonical && !confine_to_own_home(*canonical, system))
            return control_error_envelope("bad_request", kHomeOutsideOwn);

    // The scan takes an unsigned time, so a negative `now` is raised to 0 first; a plain cast
    // would turn it into a huge future time.
    std::string scan_text = cleanup_request("scan", request, static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)));
    // With exceptions switched off, text that is not JSON comes back as a discarded value, which
    // is tested next.
    json scan = json::parse(scan_text, nullptr, false);
    if (scan.is_discarded()) return control_error_envelope("io", "scan reply unreadable");
    // A failed scan is passed on word for word, so the caller sees the scan's own error.
    if (!scan.is_object() || scan.value("ok", json()) != json(true)) return scan_text;

    std::string home_text;
    if (auto h = request.find("home"); h != request.end() && h->is_string()) home_text = *h;
    else home_text = own_home_text().value_or("");
    // Starts as an error so that an empty home text ends in the same refusal as a home that cannot
    // be resolved.
    std::expected<std::string, os::DirError> home = std::unexpected(os::DirError{});
    if (!home_text.empty()) home = system.canonical(home_text);
    if (!home) return control_error_envelope("bad_request", "home is not readable");
    // Repeated although a requested home was confined before the scan: the home may now come from
    // own_home_text, and the result also supplies own_home for the context.
    auto confined = confine_to_own_home(*home, system);
    if (!confined) return control_error_envelope("bad_request", confined.error());
    // Stays empty when "dataDir" is absent, not a string or cannot be resolved; the three cases
    // share one refusal.
    std::optional<std::string> data;
    if (auto d = request.find("dataDir"); d != request.end() && d->is_string())
        if (auto c = system.canonical(*d)) data = *c;
    if (!data) return control_error_envelope("bad_request", R"(missing "dataDir")");

    SafetyContext context;
    context.home = *home;
    if (confined->own_home) context.other_homes.push_back(*confined->own_home);
    context.data_dir = *data;
    context.holding_folder = cleanup::holding_folder(context.home);
    context.copy_roots = parse_copy_roots(request, system);
    context.now = now;
    context.check_running_apps = false;

    // A named empty array, so that `items` can refer to either array without copying the plan and
    // without dangling.
    const json no_items = json::array();
    const json& items = scan.contains("items") && scan["items"].is_array() ? scan["items"] : no_items;
    // Both loops below use this one test, so the items that are excluded as copies are exactly the
    // items that are judged.
    auto usable = [](const json& e) {
        return e.is_object() && e.contains("path") && e["path"].is_string() && e.contains("category") &&
               e["category"].is_string();
    };
    // Every item of the plan goes with the others: none of them may vouch for another.
    for (const auto& e : items)
        if (usable(e)) context.exclusions.add_item(e["path"], system);
    context.exclusions.add_place(context.holding_folder, system);
    for (const auto& other : context.other_homes) context.exclusions.add_place(cleanup::holding_folder(other), system);

    std::uint64_t allowed = 0, confirm = 0, blocked = 0;
    bool only_copy_at_risk = false, undoable = true;
    std::map<std::string, CategorySums> categories;
    std::vector<json> rows;
    for (const auto& e : items) {
        if (!usable(e)) continue;
        SafetyCheckItem item;
        item.path = e["path"];
        item.category = e["category"];
        // A missing, negative or fractional size counts as 0. The unsigned test comes first so
        // that values above the signed maximum are still accepted.
        if (auto b = e.find("bytes"); b != e.end()) {
            if (b->is_number_unsigned()) item.size = b->get<std::uint64_t>();
            else if (b->is_number_integer() && b->get<std::int64_t>() >= 0) item.size = b->get<std::uint64_t>();
        }
        // The checks see "review" when the scan gave no risk as text, but the row below repeats
        // the scan's own value, or null.
        item.risk = e.contains("risk") && e["risk"].is_string() ? e["risk"].get<std::string>() : "review";
        if (auto n = e.find("newest"); n != e.end()) item.mtime = json_int64(*n).value_or(0);
        item.is_dir = e.value("isDir", json()) == json(true);

        json verdict = run_safety_checks(item, context, system);
        // A verdict without a decision counts as blocked, so its bytes never enter the recoverable
        // sums.
        std::string decision = verdict.value("decision", "block");
        CategorySums& c = categories[item.category];
        c.items += 1;
        c.bytes += item.size;
        c.risk = item.risk;
        if (decision == "allow") {
            c.safe += item.size;
            allowed += item.size;
        } else if (decision == "escalate") {
            c.confirm += item.size;
            confirm += item.size;
            for (const auto& row : verdict["checks"])
                if (is_only_copy_warning(row)) only_copy_at_risk = true;
        } else {
            c.blocked += item.size;
            blocked += item.size;
        }
        // Blocked items stay where they are and do not matter here. One allowed or escalated item
        // without a passed recovery check makes the whole plan not undoable.
        if (decision != "block" && !recovery_passed(verdict)) undoable = false;
        rows.push_back(json{{"id", member_or_null(e, "id")},
                            {"path", item.path},
                            {"category", item.category},
                            {"bytes", item.size},
                            {"risk", member_or_null(e, "risk")},
                            {"reason", member_or_null(e, "reason")},
                            {"decision", decision},
                            {"headline", verdict["headline"]},
                            {"checks", verdict["checks"]}});
    }
    // Largest first, then by path, so that the order does not depend on how the scan listed items
    // of equal size.
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
        auto ab = a["bytes"].get<std::uint64_t>(), bb = b["bytes"].get<std::uint64_t>();
        if (ab != bb) return ab > bb;
        return a["path"].get_ref<const std::string&>() < b["path"].get_ref<const std::string&>();
    });

    // Both stay null when no disk holds the home. The later figure adds only the allowed bytes:
    // with 100 free, 30 allowed and 20 to confirm it is 130, while maxRecoverableBytes is 50.
    json free_now, free_after;
    auto disks = system.disks();
    if (const auto* disk = disk_holding(disks, context.home)) {
        free_now = disk->available_bytes;
        free_after = disk->available_bytes + allowed;
    }

    // The order of the tests matters: an only-copy warning outranks the mere need to confirm.
    // "none" needs blocked bytes and nothing recoverable, so an empty plan is "low".
    std::string risk = "low";
    if (allowed == 0 && confirm == 0 && blocked > 0) risk = "none";
    else if (only_copy_at_risk) risk = "high";
    else if (confirm > 0) risk = "medium";

    json skipped = json::object();
    if (auto s = scan.find("skipped"); s != scan.end() && s->is_array())
        for (const auto& entry : *s) count_skip_reason(skipped, entry);

    json category_rows = json::array();
    for (const auto& [id, sums] : categories) category_rows.push_back(simulation_category_row(id, sums));

    json report = {
        {"planId", member_or_null(scan, "planId")},
        {"truncated", member_or_null(scan, "truncated")},
        {"expectedRecoveredBytes", allowed},
        {"needsConfirmBytes", confirm},
        {"blockedBytes", blocked},
        {"maxRecoverableBytes", allowed + confirm},
        {"freeNow", free_now},
        {"freeAfterEmptyingTrash", free_after},
        {"risk", risk},
        {"categories", std::move(category_rows)},
        {"items", std::move(rows)},
        {"skippedByReason", std::move(skipped)},
        {"recoverability",
         {{"undoable", undoable},
          {"how", "Everything moves to your Trash first and Vorn can put it back, until you empty the Trash."},
          {"spaceFreedOnlyAfter", "the Trash is emptied"}}},
        {"note", "This is a simulation. Nothing was moved, deleted or approved."},
    };
    return finish_ok_answer(std::move(report));
}

}  // namespace vorn::pro

namespace vorn {
std::string simulate_cleanup(const nlohmann::json& request, std::uint64_t now_secs) {
    auto now = saturate_i64(now_secs);
    return pro::simulate_cleanup(request, now, pro::default_pro_system());
}
}  // namespace vorn
