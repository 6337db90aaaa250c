/*
 * Checks the items a request picks from a saved plan against the disk as it is now, and answers
 * with the accepted ones, the blocked ones and a token for the accepted set. preview_cleanup loads
 * the plan, hands the ids to revalidate_items and mints the token from the result.
 * revalidate_items settles duplicate groups first, because their rule concerns the whole request,
 * then takes each id through a chain of checks in which the first failure yields its one blocked
 * row.
 */
#include "control/cleanup/preview.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "control/cleanup/approval.h"
#include "control/cleanup/categories.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/duplicates.h"
#include "control/mod.h"
#include "os/file_status.h"

namespace vorn::cleanup {
namespace {

// Applies to each item separately, since revalidate_items starts a fresh budget for each; an item
// that exceeds it is blocked as "unverifiable_size".
constexpr std::uint64_t kItemEntryBudget = 5000000;
constexpr std::uint64_t kItemDepthBudget = 256;

// Unknown and negative times are turned into 0 as measure_tree does; otherwise a file with such a
// time would never match its plan. A failed status, a folder or a link gives false.
bool unchanged(const Item& item, const std::expected<os::FileStatus, os::DirError>& st) {
    if (!st || st->kind != os::StatusKind::File) return false;
    std::int64_t mtime = st->mtime_known && st->mtime_secs >= 0 ? st->mtime_secs : 0;
    std::uint32_t nanos = st->mtime_known && st->mtime_secs >= 0 ? st->mtime_nanos : 0;
    return st->size == item.logical_bytes && mtime == item.mtime && nanos == item.mtime_nanos;
}

// An unrequested copy survives when it is still the plain file the plan recorded and still holds the group's
// content: a change that kept its size and time would otherwise let the last real copy go.
bool survives(const Item& item, const std::string& group_hash) {
    auto before = os::file_status(item.path, false);
    if (!unchanged(item, before)) return false;
    // Reads the whole file, so it runs only after the cheap status check has passed.
    auto hash = full_hash_hex(item.path);
    if (!hash || *hash != group_hash) return false;
    auto after = os::file_status(item.path, false);
    // The second status brackets the hashing: a file replaced by another of equal size and time
    // while it was read shows up through its file id or volume.
    return unchanged(item, after) && after->file_id == before->file_id && after->volume == before->volume;
}

}  // namespace

nlohmann::json blocked_row_json(const BlockedRow& row) {
    return {{"id", row.id}, {"path", row.path}, {"reason", row.reason}, {"code", row.code}};
}

Revalidation revalidate_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids) {
    return revalidate_items(paths, plan, ids, system_apps_env());
}

Revalidation revalidate_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids,
                              const AppsEnv& apps) {
    // Points into `plan.items`, which must stay unchanged while the map is in use. If two items
    // share an id, the first one counts.
    std::unordered_map<std::string, const Item*> by_id;
    for (const auto& item : plan.items) by_id.emplace(item.id, &item);
    std::unordered_set<std::string> requested(ids.begin(), ids.end());

    // 1: a duplicate group must keep one unrequested copy, still as the plan saw it.
    std::unordered_map<std::string, std::string> group_refusals;
    for (const auto& group : plan.groups) {
        bool touched = false;
        for (const auto& id : group.ids) touched = touched || requested.count(id) > 0;
        if (!touched) continue;
        bool all = true, kept = false;
        for (const auto& id : group.ids) {
            if (requested.count(id)) continue;
            all = false;
            auto it = by_id.find(id);
            // Testing `kept` first ends the costly hashing at the first surviving copy. An id
            // without an item in the plan cannot count as a survivor.
            if (!kept && it != by_id.end() && survives(*it->second, group.hash)) kept = true;
        }
        if (kept) continue;
        // For a group a, b, c with a and b requested, both pass if c survives and both get
        // "no_surviving_copy" if it does not. Requesting all three gives
        // "would_remove_every_copy".
        for (const auto& id : group.ids)
            if (requested.count(id)) group_refusals.emplace(id, all ? "would_remove_every_copy" : "no_surviving_copy");
    }

    PolicyContext ctx = policy_context(paths);
    // Holds the roots, or the refusal, per category, so category_roots runs once for each category
    // in the request.
    std::map<std::string, std::expected<CategoryRoots, Refusal>> roots_of;
    Revalidation out;
    for (const auto& id : ids) {
        auto it = by_id.find(id);
        if (it == by_id.end()) {
            out.blocked.push_back({id, "", "unknown_item", "blocked"});
            continue;
        }
        Item item = *it->second;
        // Captures `item` by reference: rows blocked after the path is replaced below show the
        // canonical path, earlier ones the path from the plan.
        auto block = [&](std::string reason, std::string code) {
            out.blocked.push_back({id, item.path, std::move(reason), std::move(code)});
        };
        if (auto g = group_refusals.find(id); g != group_refusals.end()) {
            block(g->second, "blocked");
            continue;
        }
        auto r = roots_of.find(item.category);
        if (r == roots_of.end()) r = roots_of.emplace(item.category, category_roots(paths, plan.roots, item.category)).first;
        if (!r->second) {
            block(r->second.error(), "blocked");
            continue;
        }
        auto target = validate_target(ctx, item.path, r->second->roots, r->second->scope);
        if (!target) {
            // The code "stale" marks an item that no longer matches the plan, "blocked" one that a
            // rule refuses.
            block(target.error(), target.error() == "missing" ? "stale" : "blocked");
            continue;
        }
        // From here on the item is the place the checks judged, in its one canonical spelling: that is what
        // the answer shows and what execute journals and moves.
        item.path = *target;
        // A move into the holding folder is a rename: an item on another volume would only fail later.
        if (!same_volume(*target, paths.trash_dir)) {
            block("cross_volume", "blocked");
            continue;
        }
        if (auto word = inspect_app_bundle(apps, item.category, item.path)) {
            block(*word, "blocked");
            continue;
        }
        std::uint64_t budget = kItemEntryBudget;
        auto m = measure_tree(item.path, budget, kItemDepthBudget);
        if (!m) {
            block(m.error(), "stale");
            continue;
        }
        // Partial sums cannot be compared with the plan's figures, so this must come before the
        // comparison.
        if (m->stop_reason) {
            block("unverifiable_size", "stale");
            continue;
        }
        // `newest` catches what the other figures miss: a file rewritten at the same size deep in
        // a folder leaves the folder's own time alone but can raise the newest time.
        if (m->allocated_bytes != item.bytes || m->logical_bytes != item.logical_bytes || m->mtime != item.mtime ||
            m->mtime_nanos != item.mtime_nanos || m->newest != item.newest || m->is_dir != item.is_dir) {
            block("changed_since_plan", "stale");
            continue;
        }
        // The limit is inclusive: with now at 1000000 and a minimum age of 3600, a newest time of
        // 996400 passes and 996401 is blocked. Categories starting with "app_" skip the age rule.
        if (m->newest <= paths.now - category_min_age(item.category) || item.category.rfind("app_", 0) == 0) {
            out.accepted.push_back(item);
        } else {
            block("recently_modified", "blocked");
        }
    }
    return out;
}

std::string preview_cleanup(const CleanupPaths& paths, const nlohmann::json& request) {
    auto plan = load_plan(paths, request);
    if (!plan) return control_error_envelope(plan.error());
    auto ids = string_list_arg(request, "itemIds");
    if (!ids) return control_error_envelope(ids.error());
    // An absent list is told apart from a malformed one, which was answered just above.
    if (!*ids) return control_error_envelope("bad_request", "missing \"itemIds\"");
    Revalidation r = revalidate_items(paths, *plan, **ids);
    std::uint64_t total = 0;
    nlohmann::json accepted = nlohmann::json::array();
    std::vector<std::string> accepted_ids;
    for (const auto& item : r.accepted) {
        total += item.bytes;
        accepted_ids.push_back(item.id);
        accepted.push_back({{"id", item.id}, {"path", item.path}, {"bytes", item.bytes}});
    }
    nlohmann::json blocked = nlohmann::json::array();
    for (const auto& row : r.blocked) blocked.push_back(blocked_row_json(row));
    // Ten minutes from now; the same value goes into the token and the answer, so both name one
    // moment.
    const std::int64_t expires = paths.now + 600;
    nlohmann::json token = nullptr;
    // With nothing accepted the token stays null. Otherwise it is minted over the accepted ids and
    // their total, leaving blocked items out.
    if (!r.accepted.empty()) {
        auto minted = mint_token(paths, kExecutePurpose, plan->plan_id, accepted_ids, total, expires);
        if (!minted) return control_error_envelope("io", "cannot mint token: " + minted.error());
        token = *minted;
    }
    return finish_ok_answer({{"accepted", std::move(accepted)},
                             {"blocked", std::move(blocked)},
                             {"totalBytes", total},
                             {"approvalToken", std::move(token)},
                             {"expiresAt", expires}});
}

}  // namespace vorn::cleanup
