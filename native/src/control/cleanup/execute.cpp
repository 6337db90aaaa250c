#include "control/cleanup/execute.h"

#include <algorithm>
#include <map>
#include <set>

#include "control/cleanup/app_selection.h"
#include "control/cleanup/approval.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/holding.h"
#include "control/cleanup/item_checks.h"
#include "control/cleanup/run_journal.h"
#include "control/cleanup/run_sweep.h"
#include "control/cleanup/spent_tokens.h"
#include "control/mod.h"

namespace vorn::cleanup {
namespace {

using nlohmann::json;

json free_json(const std::optional<std::uint64_t>& bytes) { return bytes ? json(*bytes) : json(nullptr); }

// The run's folder is still the one the run made, at its place in the holding folder as reached from the
// home without following links: a link swapped in on the way would leave the journal's paths wrong.
bool holding_intact(os::FileOps& files, const CleanupPaths& paths, const std::string& run_dir, const os::Folder& held) {
    auto now = os::open_folder_below(files, paths.home, run_dir);
    return now && os::same_node((*now)->status(), held.status());
}

}  // namespace

std::string execute_cleanup(const CleanupPaths& paths, const json& request, const CleanupIo& io) {
    os::FileOps& files = *io.files;
    // The store is opened for a change: what runs cut off at their start left goes first.
    (void)sweep_unstarted_runs(files, paths);
    // Every journal line goes to the runs folder the request holds.
    const os::StateFolder runs = paths.runs_folder->through(files);

    // Checks before anything is written.
    auto plan = load_plan(paths, request);
    if (!plan) return control_error_envelope(plan.error());
    auto listed = string_list_arg(request, "itemIds");
    if (!listed) return control_error_envelope(listed.error());
    if (!*listed || (*listed)->empty()) return control_error_envelope("bad_request", R"(missing or empty "itemIds")");
    const std::vector<std::string>& ids = **listed;
    auto token_it = request.find("approvalToken");
    if (token_it == request.end() || !token_it->is_string())
        return control_error_envelope("not_approved", "approvalToken is required");
    const std::string& token = token_it->get_ref<const std::string&>();
    std::uint64_t total = 0;
    for (const auto& id : ids) {
        auto item = std::find_if(plan->items.begin(), plan->items.end(), [&](const Item& i) { return i.id == id; });
        if (item == plan->items.end()) return control_error_envelope("not_approved", "item is not part of the approved plan");
        total += item->bytes;
    }
    if (auto verified = verify_token(paths, token, kExecutePurpose, plan->plan_id, ids, total, paths.now); !verified)
        return control_error_envelope("not_approved", verified.error());
    if (token_spent(files, *paths.cleanup_folder, token)) return control_error_envelope("not_approved", std::string(kTokenSpent));
    auto trash = check_trash_dir(files, paths);
    if (!trash) return control_error_envelope("io", trash.error());

    CheckedSelection checked = recheck_items(paths, *plan, ids);
    std::vector<Item> accepted = std::move(checked.accepted);

    if (plan->kind == "apps") {
        // The uninstall checks this too; a plain execute of an app plan must not skip it.
        if (const Item* app = plan_app_item(*plan); app && app_is_running(io.apps.running(), app->path))
            return item_error("blocked", "the app is running; quit it first",
                              json{{"failed", json::array()}, {"moved", json::array()}, {"path", app->path},
                                   {"reason", "app_running"}});
        if (auto refusal = check_app_selection(io.apps, *plan, ids, accepted))
            return item_error("blocked", "the app itself can no longer be moved, so nothing was changed",
                              json{{"failed", json::array({json{{"id", refusal->first}, {"reason", refusal->second}}})},
                                   {"moved", json::array()}});
    }

    json failed = json::array();
    bool stale = false;
    for (const auto& row : checked.blocked) {
        failed.push_back(json{{"code", row.value("code", "")}, {"id", row.value("id", "")}, {"reason", row.value("reason", "")}});
        if (row.value("code", "") == "stale") stale = true;
    }
    if (accepted.empty()) {
        json extra{{"failed", failed}, {"moved", json::array()}};
        if (stale) return item_error("stale", "the plan no longer matches the disk; scan again", extra);
        return item_error("blocked", "no item passed policy re-validation", extra);
    }

    // The journal and the moves.
    auto run_id = new_id("run");
    if (!run_id) return control_error_envelope("io", "cannot make a run id: " + run_id.error());
    const std::string run_dir = run_holding_dir(paths.trash_dir, *run_id);

    RunRecord run;
    run.run_id = *run_id;
    run.at = paths.now;
    run.plan_id = plan->plan_id;
    run.home = paths.home;
    run.roots = plan->roots;
    run.trash = run_dir;
    std::set<std::string> taken;
    for (const auto& item : accepted) {
        JEntry e;
        e.id = item.id;
        e.category = item.category;
        e.from = item.path;
        e.to = choose_destination(files, run_dir, final_name(item.path), taken);
        taken.insert(e.to);
        e.bytes = item.bytes;
        e.logical_bytes = item.logical_bytes;
        e.is_dir = item.is_dir;
        e.status = std::string(status::kPending);
        run.entries.push_back(std::move(e));
    }

    const auto free_before = files.free_space(paths.home);
    // The run's folder is made and then held by handle: every move goes into it, wherever its name leads.
    if (auto made = files.make_folder_at(**trash, run.run_id); !made) return control_error_envelope("io", "trash_unavailable");
    auto run_folder = files.open_folder_at(**trash, run.run_id);
    if (!run_folder) return control_error_envelope("io", "trash_unavailable");
    run.trash_identity = identity_of((*run_folder)->status());
    if (auto begun = journal_begin(runs, run, free_before); !begun) {
        // Nothing moved and the approval is unspent: the run leaves nothing behind. A journal's name that was
        // taken already is someone else's file.
        drop_unstarted_run(files, runs, **trash, **run_folder, run.run_id, begun.error().kind != os::IoKind::AlreadyExists);
        return control_error_envelope("io", "cannot write journal: " + begun.error().message);
    }
    // Spent only once the run is on record, so a run that could not begin leaves the approval usable; one
    // whose approval cannot be recorded moves nothing and says so in its journal.
    if (auto spent = spend_token(files, *paths.cleanup_folder, token, paths.now); !spent) {
        for (const auto& e : run.entries)
            (void)journal_state(runs, run.run_id,
                                {e.id, status::kFailed, std::nullopt, io_reason(spent.error()), std::nullopt, false});
        (void)journal_end(runs, run.run_id, free_before);
        return control_error_envelope("io", "cannot record the approval: " + spent.error().message);
    }

    json moved = json::array();
    std::uint64_t bytes_moved = 0;
    std::map<std::string, std::expected<AllowedRoots, std::string>> roots_by_category;
    std::optional<os::IoError> journal_broken;

    auto record_failure = [&](const JEntry& e, const std::string& reason) {
        failed.push_back(json{{"id", e.id}, {"reason", reason}});
        auto line = journal_state(runs, run.run_id, {e.id, status::kFailed, std::nullopt, reason, std::nullopt, false});
        if (!line) journal_broken = line.error();
    };

    std::size_t next = 0;
    for (; next < run.entries.size() && !journal_broken; ++next) {
        JEntry& e = run.entries[next];
        if (e.category == "app_leftover" && app_bundle_failed(*plan, failed)) {
            record_failure(e, "app_not_moved");
            continue;
        }
        if (files.status(e.to)) {
            e.to = choose_destination(files, run_dir, final_name(e.to), taken);
            taken.insert(e.to);
        }
        // The item is reached from the home one folder at a time, never through a link, and moved through the
        // folder that holds it: a folder swapped for a link after the checks below cannot redirect the move.
        auto source = os::pin_path(files, paths.home, e.from);
        std::expected<os::NodeStatus, os::IoError> found =
            source ? files.status_at(*source->parent, source->name) : std::unexpected(source.error());
        // What is about to move, so that undo, purge and repair can tell it from anything that takes its name.
        std::optional<ItemIdentity> identity;
        if (found) identity = identity_of(*found);
        if (auto line = journal_state(runs, run.run_id,
                                      {e.id, status::kMoving, e.to, std::nullopt, identity, true});
            !line) {
            journal_broken = line.error();
            failed.push_back(json{{"id", e.id}, {"reason", io_reason(line.error())}});
            break;
        }
        if (!found) {
            record_failure(e, io_reason(found.error()));
            continue;
        }
        if (found->kind == os::NodeKind::Link) {
            record_failure(e, "symlink");
            continue;
        }
        auto roots = roots_by_category.find(e.category);
        if (roots == roots_by_category.end())
            roots = roots_by_category.emplace(e.category, allowed_roots(paths, run.roots, e.category)).first;
        if (!roots->second) {
            record_failure(e, roots->second.error());
            continue;
        }
        if (auto ok = validate_target(policy_context(paths), e.from, roots->second->roots, roots->second->scope); !ok) {
            record_failure(e, ok.error());
            continue;
        } else if (*ok != e.from) {
            // Only the canonical path the checks resolved is ever moved, and it is the one journalled.
            record_failure(e, "path_not_canonical");
            continue;
        }
        if (auto word = inspect_app_bundle(io.apps, e.category, e.from)) {
            record_failure(e, *word);
            continue;
        }
        if (!holding_intact(files, paths, run_dir, **run_folder)) {
            record_failure(e, "trash_unavailable");
            continue;
        }
        if (auto renamed = files.rename_at(*source->parent, source->name, **run_folder, std::string(final_name(e.to))); !renamed) {
            record_failure(e, io_reason(renamed.error()));
            continue;
        }
        bytes_moved += e.bytes;
        moved.push_back(json{{"bytes", e.bytes}, {"from", e.from}, {"id", e.id}, {"to", e.to}});
        if (auto line = journal_state(runs, run.run_id, {e.id, status::kMoved, e.to, std::nullopt, identity, false});
            !line)
            journal_broken = line.error();
    }
    // A journal that cannot be written stops the run: what has not begun stays where it is.
    if (journal_broken)
        for (; next < run.entries.size(); ++next)
            if (std::none_of(failed.begin(), failed.end(), [&](const json& r) { return r.value("id", "") == run.entries[next].id; }))
                failed.push_back(json{{"id", run.entries[next].id}, {"reason", io_reason(*journal_broken)}});

    const auto free_after = files.free_space(paths.home);
    (void)journal_end(runs, run.run_id, free_after);

    std::uint64_t reclaimed = free_before && free_after && *free_after >= *free_before ? *free_after - *free_before : 0;
    json answer{{"bytesMoved", bytes_moved},
                {"failed", failed},
                {"freeAfter", free_json(free_after)},
                {"freeBefore", free_json(free_before)},
                {"moved", moved},
                {"note", kExecuteNote},
                {"reclaimedNow", reclaimed},
                {"runId", run.run_id}};
    if (moved.empty()) return item_error("io", "nothing could be moved", answer);
    return finish_ok_answer(std::move(answer));
}

}  // namespace vorn::cleanup
