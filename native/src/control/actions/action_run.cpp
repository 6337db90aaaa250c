/*
 * Carries out cleanup and optimize actions by translating them into engine operations and judging
 * the replies. engine_preview finds the targets and keeps values the engine needs later;
 * engine_execute works from a fresh preview and checks what really happened; engine_recover undoes
 * an action from its stored record; examine_interrupted_action works out the state of one that was
 * cut off. All four branch on the same `kind` texts, so a new kind has to be considered in each.
 * No state is kept here between calls: it travels in the arguments, the preview and the record.
 */
#include "control/actions/action_run.h"

#include <algorithm>

#include "base/int64.h"
#include "base/json_compact.h"
#include "control/actions/kinds.h"

namespace vorn::actions {
namespace {

ActionError from_reply(const nlohmann::json& reply) {
    ReplyError e = engine_reply_error(reply);
    return ActionError{e.code, e.message};
}

// A missing, negative or wrongly typed value reads as 0. JSON parsed from text holds non-negative
// whole numbers as unsigned, but a value built from a C++ `int` is signed and also reads as 0.
std::uint64_t unsigned_or_zero(const nlohmann::json& value) {
    return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

// Cuts the engine's rows down to three members and sorts them, so the same set of items gives the
// same list whatever order the engine reports it in.
nlohmann::json target_rows(const std::vector<nlohmann::json>& accepted) {
    std::vector<nlohmann::json> rows;
    for (const auto& row : accepted)
        rows.push_back({{"bytes", member_or_null(row, "bytes")}, {"id", member_or_null(row, "id")},
                        {"path", member_or_null(row, "path")}});
    return sort_rows_by_key(std::move(rows), "id");
}

// Anything but an array gives an empty list, and a target without an id leaves a null in its
// place.
nlohmann::json target_ids(const nlohmann::json& targets) {
    nlohmann::json ids = nlohmann::json::array();
    if (targets.is_array())
        for (const auto& t : targets) ids.push_back(member_or_null(t, "id"));
    return ids;
}

// The callers treat a process that is not in this list as not running. A failed listing is passed
// on as an error, so it is not mistaken for an empty one.
Result<std::vector<nlohmann::json>> list_running_processes(EngineOps& ops, std::int64_t now) {
    nlohmann::json reply = ops.run_engine_op("optimize.processes", {{"top", 500}, {"windowMs", 200}}, now);
    if (!reply_ok(reply)) return std::unexpected(from_reply(reply));
    return reply_array(reply, "processes");
}

// Both pid and name must match, since a pid alone may by now belong to another program. The row is
// returned as a copy, independent of `rows`.
std::optional<nlohmann::json> find_running_process(const std::vector<nlohmann::json>& rows, std::uint64_t pid,
                                                   const std::string& name) {
    for (const auto& row : rows) {
        auto p = member_or_null(row, "pid");
        auto n = member_or_null(row, "name");
        if (p.is_number_unsigned() && p.get<std::uint64_t>() == pid && n.is_string() && n == name) return row;
    }
    return std::nullopt;
}

// A missing or wrongly typed pid becomes 0 instead of an error; the lookup by pid and name decides
// afterwards.
std::uint64_t pid_arg(const nlohmann::json& o) { return unsigned_or_zero(member_or_null(o, "pid")); }
std::string name_arg(const nlohmann::json& o) {
    auto n = member_or_null(o, "name");
    return n.is_string() ? n.get<std::string>() : std::string();
}

// A measurement: the whole reply of a successful quick snapshot, or null.
nlohmann::json take_quick_snapshot(EngineOps& ops, std::int64_t now) {
    // A failed measurement gives null and not an error, so it cannot stop the action it surrounds;
    // verify_quit_by_compare then reports the result as inconclusive.
    nlohmann::json reply = ops.run_engine_op("optimize.snapshot", {{"samples", 3}, {"intervalMs", 300}}, now);
    return reply_ok(reply) ? reply : nlohmann::json();
}

// Has the same verdict members as a real comparison, apart from `mixed`, so a reader can test
// `improved` and `regressed` without first checking whether a comparison took place.
nlohmann::json inconclusive(const char* reason) {
    return {{"improved", false}, {"inconclusive", true}, {"method", "optimize.snapshot + optimize.compare"},
            {"reason", reason},  {"regressed", false}};
}

// Reduces the per-metric directions to one verdict. One metric improved and another worse gives
// `mixed` only, with `improved` and `regressed` both false; no movement either way gives
// `inconclusive`.
nlohmann::json verify_quit_by_compare(EngineOps& ops, const nlohmann::json& before, const nlohmann::json& after,
                                      std::int64_t now) {
    if (before.is_null() || after.is_null()) return inconclusive("a before/after snapshot could not be taken");
    nlohmann::json reply = ops.run_engine_op("optimize.compare", {{"after", after}, {"before", before}}, now);
    if (!reply_ok(reply)) return inconclusive("snapshots could not be compared");
    bool better = false, worse = false;
    // A reply without a `metrics` object leaves both flags false and so ends as inconclusive.
    if (auto m = reply.find("metrics"); m != reply.end() && m->is_object())
        for (auto& [name, row] : m->items()) {
            auto d = member_or_null(row, "direction");
            if (d == "improved") better = true;
            if (d == "worse") worse = true;
        }
    return {{"after", member_or_null(after, "metrics")},
            {"before", member_or_null(before, "metrics")},
            {"compare", member_or_null(reply, "metrics")},
            {"honest", member_or_null(reply, "honest")},
            {"improved", better && !worse},
            {"inconclusive", !better && !worse},
            {"method", "optimize.snapshot + optimize.compare"},
            {"mixed", better && worse},
            {"regressed", worse && !better}};
}

// Adds the error to whatever details the caller passes in `extra`, such as the list of failed
// items. `changed` and `verified` keep their defaults. `extra` must be an object, because a member
// is set on it.
ExecutionOutcome failed_execution(const ReplyError& error, nlohmann::json extra) {
    ExecutionOutcome out;
    extra["error"] = {{"code", error.code}, {"message", error.message}};
    out.result = std::move(extra);
    return out;
}

// A row without a path text is not counted, so the total falls short of the row count and the
// caller does not report full success.
std::size_t count_present(const std::vector<nlohmann::json>& rows, const char* member) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const nlohmann::json& r) {
        auto p = member_or_null(r, member);
        return p.is_string() && path_is_present(p.get<std::string>());
    }));
}

// Counts only paths that path_is_gone confirms. A row without a path proves nothing and is left
// out.
std::size_t count_gone(const nlohmann::json& rows, const char* member) {
    std::size_t n = 0;
    if (rows.is_array())
        for (const auto& r : rows) {
            auto p = member_or_null(r, member);
            if (p.is_string() && path_is_gone(p.get<std::string>())) ++n;
        }
    return n;
}

}  // namespace

// Sorts by the compact JSON text of the member, which gives one order for any value type. Numbers
// compare as text too, so pid 100 comes before pid 20. Rows without the member have an empty key
// and come first.
std::vector<nlohmann::json> sort_rows_by_key(std::vector<nlohmann::json> rows, const char* key) {
    std::vector<std::pair<std::string, nlohmann::json>> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) {
        // Read before the row is moved into `keyed`; after the move the member would no longer be
        // there.
        auto v = member_or_null(row, key);
        bool has = row.is_object() && row.contains(key);
        keyed.emplace_back(has ? dump_compact(v) : std::string(), std::move(row));
    }
    // Compares the key texts only, and being stable keeps rows with equal keys in the order they
    // came.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<nlohmann::json> out;
    out.reserve(keyed.size());
    for (auto& [k, row] : keyed) out.push_back(std::move(row));
    return out;
}

// Works out what an action would touch. Each successful return has at least one target; when none
// is left the answer is an error whose code says why, such as "stale" for a choice that no longer
// fits the machine or "blocked" for a refused one.
Result<PreviewOutcome> engine_preview(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                      const nlohmann::json& args, std::int64_t now) {
    PreviewOutcome out;
    if (kind == "cleanup.move" || kind == "cleanup.purge") {
        const bool move = kind == "cleanup.move";
        nlohmann::json op_args = nlohmann::json::object();
        if (move) {
            op_args["itemIds"] = member_or_null(args, "itemIds");
            op_args["planId"] = member_or_null(args, "planId");
        } else {
            op_args["runId"] = member_or_null(args, "runId");
            // A purge may leave out the items, and then the member is left out of the request as
            // well, instead of being sent as null.
            if (args.is_object() && args.contains("itemIds")) op_args["itemIds"] = args["itemIds"];
        }
        nlohmann::json reply = ops.run_engine_op(move ? "cleanup.preview" : "cleanup.purge_preview",
                                                 engine_op_args(data_dir, args, std::move(op_args)), now);
        if (!reply_ok(reply)) return std::unexpected(from_reply(reply));
        nlohmann::json targets = target_rows(reply_array(reply, "accepted"));
        nlohmann::json blocked = member_or_null(reply, "blocked");
        if (targets.empty()) {
            // One stale row is enough to report a move as stale: with two blocked rows, one of
            // them coded "stale", the error is "stale". A purge with no targets is reported as
            // "blocked".
            bool stale = false;
            for (const auto& row : reply_array(reply, "blocked"))
                if (member_or_null(row, "code") == "stale") stale = true;
            std::string code = move && stale ? "stale" : "blocked";
            return std::unexpected(ActionError{
                code, std::string(move ? "nothing can be moved: " : "nothing can be purged: ") + dump_compact(blocked)});
        }
        out.targets = std::move(targets);
        out.blocked = std::move(blocked);
        // The token belongs to exactly this preview. engine_execute takes it from the fresh
        // preview together with that preview's targets, so the two must stay in one outcome.
        out.private_value = {{"engineToken", member_or_null(reply, "approvalToken")}};
        out.total_bytes = unsigned_or_zero(member_or_null(reply, "totalBytes"));
        // The engine's own time limit, kept next to the token it applies to.
        out.engine_expiry = json_int64(member_or_null(reply, "expiresAt"));
        return out;
    }
    if (kind == "optimize.quit") {
        auto rows = list_running_processes(ops, now);
        if (!rows) return std::unexpected(rows.error());
        const std::uint64_t pid = pid_arg(args);
        const std::string name = name_arg(args);
        auto row = find_running_process(*rows, pid, name);
        if (!row)
            return std::unexpected(ActionError{"stale", "no process " + std::to_string(pid) + " named " + name +
                                                            " is running now"});
        // A pid can be reused: the process is the chosen one only when it started when the chosen one did.
        const nlohmann::json started = member_or_null(*row, "startTime");
        // The start time is optional in the request. Without it, pid and name decide alone.
        if (auto wanted = member_or_null(args, "startTime"); !wanted.is_null() && wanted != started)
            return std::unexpected(ActionError{"stale", "process " + std::to_string(pid) + " named " + name +
                                                            " is not the one chosen (it started at another time)"});
        // Refuses unless the row says outright that this is a user process: a missing `user`
        // member counts as a no. `protected` blocks even a user process.
        if (member_or_null(*row, "protected") == true || member_or_null(*row, "user") != true) {
            auto reason = member_or_null(*row, "reason");
            return std::unexpected(ActionError{
                "blocked", name + " is protected: " + (reason.is_string() ? reason.get<std::string>() : "not a user app")});
        }
        // The start time is part of the target, so the fresh preview at execute finds a reused pid changed.
        nlohmann::json target = {{"name", name}, {"pid", pid}};
        // Left out when unknown, so the target has no null member and engine_execute sends no
        // start time to the quitter.
        if (!started.is_null()) target["startTime"] = started;
        out.targets = nlohmann::json::array({std::move(target)});
        out.blocked = nlohmann::json::array();
        // For this kind the figure is the memory the process occupies, not disk space.
        out.total_bytes = unsigned_or_zero(member_or_null(*row, "rssBytes"));
        return out;
    }
    // Sorts the chosen apps into targets and blocked ones and goes on with what remains. Of three
    // apps, one not running and one protected, the preview has one target and two blocked rows.
    if (kind == "optimize.focus") {
        auto rows = list_running_processes(ops, now);
        if (!rows) return std::unexpected(rows.error());
        std::vector<nlohmann::json> targets;
        nlohmann::json blocked = nlohmann::json::array();
        nlohmann::json apps = nlohmann::json::array();
        auto list = member_or_null(args, "apps");
        if (list.is_array())
            for (const auto& app : list) {
                const std::uint64_t pid = pid_arg(app);
                const std::string name = name_arg(app);
                auto row = find_running_process(*rows, pid, name);
                if (!row) {
                    blocked.push_back({{"code", "stale"}, {"name", name}, {"pid", pid}, {"reason", "not running"}});
                } else if (member_or_null(*row, "protected") == true || member_or_null(*row, "user") != true) {
                    blocked.push_back(
                        {{"code", "blocked"}, {"name", name}, {"pid", pid}, {"reason", member_or_null(*row, "reason")}});
                } else {
                    targets.push_back({{"name", name}, {"pid", pid}});
                    // Keeps the app object as the caller sent it, for optimize.focus.start, while
                    // the target shows only name and pid. Both lists grow together, so they
                    // describe the same apps.
                    apps.push_back(app);
                }
            }
        // The overall code is "blocked" even if each app was stale; the reasons per app are in the
        // message.
        if (targets.empty())
            return std::unexpected(ActionError{"blocked", "no chosen app can be quit: " + dump_compact(blocked)});
        out.targets = sort_rows_by_key(std::move(targets), "pid");
        out.blocked = std::move(blocked);
        out.private_value = {{"apps", std::move(apps)}};
        return out;
    }
    if (kind == "optimize.startup.disable") {
        // Arguments that are not an object get the same bad_request answer as a missing id,
        // without asking require_string_arg to look into them.
        auto id = args.is_object() ? require_string_arg(args, "id")
                                   : std::expected<std::string, std::string>(std::unexpect, "args.id must be a non-empty string");
        if (!id) return std::unexpected(ActionError{"bad_request", id.error()});
        nlohmann::json reply =
            ops.run_engine_op("optimize.startup.list", engine_op_args(data_dir, args, nlohmann::json::object()), now);
        if (!reply_ok(reply)) return std::unexpected(from_reply(reply));
        std::optional<nlohmann::json> item;
        for (const auto& row : reply_array(reply, "items"))
            if (member_or_null(row, "id") == *id) {
                item = row;
                break;
            }
        if (!item) return std::unexpected(ActionError{"stale", "startup item not found"});
        // A `refused` value of any kind makes the item read-only, and its content goes into the
        // message.
        auto refused = member_or_null(*item, "refused");
        if (member_or_null(*item, "apple") == true || !refused.is_null())
            return std::unexpected(ActionError{"blocked", "startup item is read-only: " + dump_compact(refused)});
        // Only an item that is enabled now can be a target, so asking to disable it a second time
        // ends here as stale.
        if (member_or_null(*item, "enabled") != true)
            return std::unexpected(ActionError{"stale", "startup item is not enabled (already disabled?)"});
        out.targets = nlohmann::json::array({{{"id", *id}, {"label", member_or_null(*item, "label")}}});
        out.blocked = nlohmann::json::array();
        return out;
    }
    return std::unexpected(ActionError{"unsupported", "unsupported kind: " + std::string(kind)});
}

// Runs the action and reports failures inside the outcome, not as an error type. `changed` says
// that something happened on the machine, and `verified` that it was confirmed afterwards; for a
// move or purge the two can differ.
ExecutionOutcome engine_execute(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                const nlohmann::json& args, const PreviewOutcome& fresh, std::int64_t now) {
    if (kind == "cleanup.move") {
        // Ids and token both come from the fresh preview, not from the caller's arguments, so the
        // engine is asked for just the items it accepted under that token.
        nlohmann::json op_args = {{"planId", member_or_null(args, "planId")},
                                  {"itemIds", target_ids(fresh.targets)},
                                  {"approvalToken", member_or_null(fresh.private_value, "engineToken")}};
        nlohmann::json reply = ops.run_engine_op("cleanup.execute", engine_op_args(data_dir, args, op_args), now);
        // Even a failed reply may list items that failed, so that list is kept beside the error.
        if (!reply_ok(reply))
            return failed_execution(engine_reply_error(reply), {{"failed", member_or_null(reply, "failed")}});
        auto moved = reply_array(reply, "moved");
        auto failed = reply_array(reply, "failed");
        std::size_t verified_moved = 0;
        // The engine's word is not taken alone: an item counts only when its old path is gone and
        // its new one is present. With three moved and two confirmed, `changed` is true,
        // `verified` false and an "io" error is added.
        for (const auto& row : moved) {
            auto from = member_or_null(row, "from");
            auto to = member_or_null(row, "to");
            if (from.is_string() && to.is_string() && path_is_gone(from.get<std::string>()) &&
                path_is_present(to.get<std::string>()))
                ++verified_moved;
        }
        ExecutionOutcome out;
        out.result = {{"runId", member_or_null(reply, "runId")},
                      {"moved", moved},
                      {"failed", failed},
                      {"bytesMoved", member_or_null(reply, "bytesMoved")},
                      {"verifiedMoved", verified_moved},
                      {"partial", !moved.empty() && !failed.empty()},
                      {"measured",
                       {{"freeBefore", member_or_null(reply, "freeBefore")},
                        {"freeAfter", member_or_null(reply, "freeAfter")},
                        {"reclaimedNow", member_or_null(reply, "reclaimedNow")}}},
                      {"note", "Moved to the Trash. No disk space is reclaimed until the Trash is emptied; "
                               "reclaimedNow is the measured change, not an estimate."}};
        // engine_recover reads `_runId` from the stored record; without it a move cannot be
        // undone.
        out.patch = {{"_runId", member_or_null(reply, "runId")}};
        out.changed = !moved.empty();
        // The test for a non-empty list matters: with nothing moved, 0 == 0 would otherwise pass
        // as verified.
        out.verified = !moved.empty() && verified_moved == moved.size();
        if (!out.verified)
            out.result["error"] = {{"code", "io"},
                                   {"message", moved.empty() ? "nothing was moved"
                                                             : "moved items could not be verified at their new location"}};
        return out;
    }
    if (kind == "cleanup.purge") {
        nlohmann::json op_args = {{"runId", member_or_null(args, "runId")},
                                  {"itemIds", target_ids(fresh.targets)},
                                  {"approvalToken", member_or_null(fresh.private_value, "engineToken")}};
        nlohmann::json reply = ops.run_engine_op("cleanup.purge", engine_op_args(data_dir, args, op_args), now);
        if (!reply_ok(reply)) return failed_execution(engine_reply_error(reply), nlohmann::json::object());
        auto purged = reply_array(reply, "purged");
        // Checks each purged path on disk; `verified` below needs all of them gone and at least
        // one purged.
        std::size_t gone = count_gone(nlohmann::json(purged), "path");
        ExecutionOutcome out;
        out.result = {{"purged", purged},
                      {"failed", member_or_null(reply, "failed")},
                      {"bytesPurged", member_or_null(reply, "bytesPurged")},
                      {"verifiedGone", gone},
                      {"measured",
                       {{"freeBefore", member_or_null(reply, "freeBefore")},
                        {"freeAfter", member_or_null(reply, "freeAfter")},
                        {"reclaimed", member_or_null(reply, "reclaimed")}}}};
        out.changed = !purged.empty();
        out.verified = !purged.empty() && gone == purged.size();
        return out;
    }
    if (kind == "optimize.quit") {
        // Has to be taken before the quit, or the comparison would have no baseline.
        nlohmann::json before = take_quick_snapshot(ops, now);
        auto force = member_or_null(args, "force");
        // Pid and name come from the arguments, while the start time added below comes from the
        // fresh preview. `force` is sent as false when the caller did not give it.
        nlohmann::json quit_args = {{"pid", member_or_null(args, "pid")},
                                    {"name", member_or_null(args, "name")},
                                    {"force", force.is_null() ? nlohmann::json(false) : force}};
        // The quitter checks the start time once more right before it signals.
        if (!fresh.targets.empty())
            if (auto started = member_or_null(fresh.targets[0], "startTime"); !started.is_null())
                quit_args["startTime"] = started;
        nlohmann::json reply = ops.run_engine_op("optimize.quit", quit_args, now);
        if (!reply_ok(reply)) return failed_execution(engine_reply_error(reply), nlohmann::json::object());
        const bool exited = member_or_null(reply, "exited") == true;
        // An app that did not exit has changed nothing worth measuring. The null makes the
        // verification inconclusive without a second snapshot.
        nlohmann::json after = exited ? take_quick_snapshot(ops, now) : nlohmann::json();
        ExecutionOutcome out;
        out.result = {{"exited", exited},
                      {"escalated", member_or_null(reply, "escalated")},
                      {"signals", member_or_null(reply, "signals")},
                      {"process", {{"before", member_or_null(reply, "before")}, {"after", member_or_null(reply, "after")}}},
                      {"note", member_or_null(reply, "note")},
                      {"verification", verify_quit_by_compare(ops, before, after, now)}};
        out.changed = exited;
        // Success rests on the process having exited. The resource comparison is information only
        // and does not affect this flag.
        out.verified = exited;
        return out;
    }
    if (kind == "optimize.focus") {
        nlohmann::json before = take_quick_snapshot(ops, now);
        nlohmann::json reply = ops.run_engine_op(
            "optimize.focus.start",
            engine_op_args(data_dir, args, {{"apps", member_or_null(fresh.private_value, "apps")}}), now);
        if (!reply_ok(reply)) return failed_execution(engine_reply_error(reply), nlohmann::json::object());
        auto quit = member_or_null(reply, "quit");
        // One app that quit is enough for `changed` and `verified`. With one of three gone both
        // are true, and the others appear under `notQuit` or `refused`.
        const bool some = quit.is_number_unsigned() && quit.get<std::uint64_t>() > 0;
        nlohmann::json after = some ? take_quick_snapshot(ops, now) : nlohmann::json();
        ExecutionOutcome out;
        out.result = {{"quit", quit},
                      {"notQuit", member_or_null(reply, "notQuit")},
                      {"refused", member_or_null(reply, "refused")},
                      {"apps", member_or_null(reply, "apps")},
                      {"verification", verify_quit_by_compare(ops, before, after, now)}};
        out.changed = some;
        out.verified = some;
        return out;
    }
    if (kind == "optimize.startup.disable") {
        nlohmann::json before = take_quick_snapshot(ops, now);
        nlohmann::json reply = ops.run_engine_op(
            "optimize.startup.disable", engine_op_args(data_dir, args, {{"id", member_or_null(args, "id")}}), now);
        if (!reply_ok(reply)) return failed_execution(engine_reply_error(reply), nlohmann::json::object());
        // Needs both the engine's own confirmation and an after state that says disabled. A
        // missing member counts as not verified.
        const bool verified = member_or_null(reply, "verified") == true &&
                              member_or_null(member_or_null(reply, "after"), "enabled") == false;
        // Taken whether or not the change was verified; as the note says, the comparison is
        // expected to show little before the next login.
        nlohmann::json after = take_quick_snapshot(ops, now);
        ExecutionOutcome out;
        out.result = {{"engine",
                       {{"before", member_or_null(reply, "before")},
                        {"after", member_or_null(reply, "after")},
                        {"verified", member_or_null(reply, "verified")}}},
                      {"note", "Takes effect at next login; a before/after resource measurement now is expected to be "
                               "inconclusive."},
                      {"verification", verify_quit_by_compare(ops, before, after, now)}};
        out.changed = verified;
        out.verified = verified;
        return out;
    }
    return failed_execution(ReplyError{"unsupported", "unsupported kind"}, nlohmann::json::object());
}

// Tries to put an action back and returns the new state: "recovered", "partially_recovered" or
// "irreversible". An error means that the undo did not take place, or that no restored item could
// be confirmed.
Result<UndoOutcome> engine_recover(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                   const nlohmann::json& args, const nlohmann::json& record, std::int64_t now) {
    if (kind == "cleanup.move") {
        // Stored through the patch of engine_execute, or missing if the action was cut off before
        // it could be recorded.
        auto run = member_or_null(record, "_runId");
        if (!run.is_string())
            return std::unexpected(ActionError{"bad_request", "no cleanup run was recorded for this action"});
        nlohmann::json reply =
            ops.run_engine_op("cleanup.undo", engine_op_args(data_dir, args, {{"runId", run}}), now);
        if (!reply_ok(reply)) return std::unexpected(from_reply(reply));
        auto restored = reply_array(reply, "restored");
        // Restored items count only when they are found at their destination, as with the check
        // after a move.
        const std::size_t present = count_present(restored, "to");
        auto moved = member_or_null(member_or_null(record, "result"), "moved");
        const std::size_t expected = moved.is_array() ? moved.size() : 0;
        // Earlier tries count too: an undo asked again restores only what the last one left.
        auto before = member_or_null(member_or_null(record, "recovery"), "verifiedRestoredTotal");
        const std::size_t earlier = before.is_number_unsigned() ? before.get<std::size_t>() : 0;
        // With five items moved, a first undo confirming three gives total 3 and
        // "partially_recovered". A second one confirming the other two gives 3 + 2 = 5, which
        // reaches `expected`.
        const std::size_t total = earlier + present;
        auto failed = member_or_null(reply, "failed");
        const bool none_failed = !failed.is_array() || failed.empty();
        // Only when no attempt so far has restored anything. After an earlier partial success, a
        // try that restores nothing still returns the partial state.
        if (total == 0)
            return std::unexpected(ActionError{"io", "nothing could be restored: " + dump_compact(failed)});
        UndoOutcome out;
        // Full recovery needs all three: each item restored now is present, the total over all
        // tries covers what was moved, and the engine lists no failures.
        out.state = present == restored.size() && total >= expected && none_failed ? "recovered" : "partially_recovered";
        out.recovery = {{"expected", expected},
                        {"failed", failed},
                        {"restored", restored},
                        {"verifiedRestored", present},
                        {"verifiedRestoredTotal", total}};
        return out;
    }
    // Irreversible is a normal answer and not an error, and no engine operation is run for it.
    if (kind == "cleanup.purge")
        return UndoOutcome{"irreversible", {{"note", "Permanently deleted items cannot be restored."}}};
    if (kind == "optimize.quit")
        return UndoOutcome{"irreversible",
                           {{"note", "A quit app cannot be restored with its state; reopen it yourself."}}};
    if (kind == "optimize.focus") {
        nlohmann::json reply =
            ops.run_engine_op("optimize.focus.end", engine_op_args(data_dir, args, nlohmann::json::object()), now);
        if (!reply_ok(reply)) return std::unexpected(from_reply(reply));
        auto failed = member_or_null(reply, "failed");
        // Here `failed` is a count, unlike the list in the cleanup replies. An engine that offers
        // a retry also means that the undo is incomplete.
        bool partial = (failed.is_number_unsigned() && failed.get<std::uint64_t>() > 0) ||
                       member_or_null(reply, "canRetry") == true;
        return UndoOutcome{partial ? "partially_recovered" : "recovered",
                           {{"apps", member_or_null(reply, "apps")},
                            {"failed", failed},
                            {"relaunched", member_or_null(reply, "relaunched")}}};
    }
    if (kind == "optimize.startup.disable") {
        nlohmann::json reply = ops.run_engine_op(
            "optimize.startup.enable", engine_op_args(data_dir, args, {{"id", member_or_null(args, "id")}}), now);
        if (!reply_ok(reply)) return std::unexpected(from_reply(reply));
        // Mirror of the check in engine_execute: the engine must confirm and the after state must
        // say enabled, otherwise the undo counts as partial.
        bool ok = member_or_null(reply, "verified") == true &&
                  member_or_null(member_or_null(reply, "after"), "enabled") == true;
        return UndoOutcome{ok ? "recovered" : "partially_recovered", {{"engine", reply}}};
    }
    return std::unexpected(ActionError{"unsupported", "unsupported kind: " + std::string(kind)});
}

// Looks for the cleanup run of an interrupted move by time, as its id was not stored. With
// started_at 1000, runs at 900 and 1200 give the one at 1200; another at 1500 makes the answer
// empty. Runs that moved nothing are skipped.
std::optional<std::string> find_run_since(EngineOps& ops, const std::filesystem::path& data_dir,
                                          const nlohmann::json& args, std::int64_t started_at, std::int64_t now) {
    nlohmann::json reply =
        ops.run_engine_op("cleanup.history", engine_op_args(data_dir, args, {{"limit", 500}}), now);
    if (!reply_ok(reply)) return std::nullopt;
    std::optional<std::string> found;
    for (const auto& run : reply_array(reply, "runs")) {
        auto at = json_int64(member_or_null(run, "at"));
        auto moved = member_or_null(run, "moved");
        auto id = member_or_null(run, "runId");
        if (!at || *at < started_at || !id.is_string() || !moved.is_number_unsigned() || moved.get<std::uint64_t>() == 0)
            continue;
        if (found) return std::nullopt;  // more than one: cannot tell which
        found = id.get<std::string>();
    }
    return found;
}

// Judges from the present state of the machine how far an interrupted action got. It only looks
// and lists, and repeats or undoes nothing, so the states it gives are careful ones: none claims a
// verified success.
Examination examine_interrupted_action(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                       const nlohmann::json& args, const nlohmann::json& targets,
                                       std::int64_t started_at, std::int64_t now) {
    // The answer whenever the machine cannot be asked or the kind has no check here.
    const Examination unknown{"failed",
                              "interrupted while executing; the outcome could not be determined from the machine, "
                              "check it manually",
                              std::nullopt};
    const std::size_t total = targets.is_array() ? targets.size() : 0;
    if (kind == "cleanup.move") {
        const std::size_t gone = count_gone(targets, "path");
        // With no target gone from its old place the move is taken as not begun, so there is no
        // run to look for.
        if (gone == 0) return {"failed", "interrupted before anything was moved", std::nullopt};
        // What left its place is in the holding folder: keep the run so it can still be put back.
        auto run = find_run_since(ops, data_dir, args, started_at, now);
        // Only a run that was found can be undone later, so "recovery_available" depends on it.
        // Without one the items are still reported as moved, but the user has to look for them.
        return {run ? "recovery_available" : "partially_recovered",
                "interrupted; " + std::to_string(gone) + " of " + std::to_string(total) +
                    " targets had already left their old location (look in the Trash and cleanup.history); not verified",
                run};
    }
    if (kind == "cleanup.purge") {
        // Deleted targets are counted by their missing paths. There is no run to return, because a
        // purge cannot be undone.
        const std::size_t gone = count_gone(targets, "path");
        if (gone == 0) return {"failed", "interrupted; no target was purged", std::nullopt};
        return {"partially_recovered",
                "interrupted; " + std::to_string(gone) + " of " + std::to_string(total) +
                    " targets are already deleted; cannot be undone",
                std::nullopt};
    }
    if (kind == "optimize.quit") {
        auto rows = list_running_processes(ops, now);
        if (!rows) return unknown;
        // Absence from the list shows only that the app is gone, not that this action ended it,
        // which is why the message says not verified.
        if (!find_running_process(*rows, pid_arg(args), name_arg(args)))
            return {"partially_recovered",
                    "interrupted; the app is no longer running (quit cannot be undone); not verified by Vorn",
                    std::nullopt};
        return {"failed", "interrupted; the app is still running", std::nullopt};
    }
    if (kind == "optimize.startup.disable") {
        nlohmann::json reply =
            ops.run_engine_op("optimize.startup.list", engine_op_args(data_dir, args, nlohmann::json::object()), now);
        if (!reply_ok(reply)) return unknown;
        auto id = member_or_null(args, "id");
        for (const auto& row : reply_array(reply, "items"))
            if (member_or_null(row, "id") == id) {
                if (member_or_null(row, "enabled") == false)
                    return {"partially_recovered", "interrupted; the startup item is disabled (undo with recover)",
                            std::nullopt};
                return {"failed", "interrupted; the startup item is still enabled", std::nullopt};
            }
        // The item is no longer listed, so neither enabled nor disabled can be claimed.
        return unknown;
    }
    // Other kinds end here, optimize.focus among them.
    return unknown;
}

}  // namespace vorn::actions
