/*
 * Turns one request about an action into a JSON answer: it opens the data folder, settles
 * executions that were cut off, then runs the named operation. The changing operations load the
 * action from its journal, check its state and append moves to that journal. An action passes
 * through propose, preview, approve and execute in that order: preview hands out a token, approve
 * checks it or a stored policy, and execute checks the binding that approve left. In these
 * operations the journal is written under ActionsLock, while the engine's own work runs without
 * that lock.
 */
#include "control/actions/actions.h"

#include <chrono>

#include "base/json_compact.h"
#include "control/actions/action_run.h"
#include "control/actions/approval.h"
#include "control/actions/busy.h"
#include "control/actions/kinds.h"
#include "control/mod.h"
#include "control/recommend/care_grant.h"
#include "os/environment.h"
#include "os/file_system.h"

namespace vorn {
namespace actions {
namespace {

using json = nlohmann::json;

// What one request works with. Apart from the copied path and time, the members are references, so
// the objects behind them must outlive it. The single `now` makes the timestamps and expiry checks
// of a request agree with each other.
struct Env {
    std::filesystem::path data_dir;
    const ActionsDir& dir;
    std::int64_t now;
    EngineOps& ops;
    JournalIo& io;
};

std::unexpected<ActionError> fail(std::string code, std::string message) {
    return std::unexpected(ActionError{std::move(code), std::move(message)});
}

std::string state_text(ActionState s) { return std::string(action_state_name(s)); }

// A missing or non-string kind gives an empty string instead of a JSON exception.
std::string kind_of(const LoadedAction& a) {
    auto k = a.record.find("kind");
    return k != a.record.end() && k->is_string() ? k->get<std::string>() : std::string();
}

json args_of(const LoadedAction& a) {
    auto it = a.record.find("args");
    return it == a.record.end() ? json() : *it;
}

// Execute writes this name and reconcile_interrupted_actions looks for it, so both must go through
// here.
std::string outcome_file(const std::string& id) { return id + ".outcome.json"; }

// For callers that do not hold the lock yet. Approve, cancel and the reconcile pass already hold
// it and call append_transitions directly.
Result<void> append_locked(const Env& env, LoadedAction& action, std::vector<Move> moves) {
    auto lock = ActionsLock::take(env.dir);
    if (!lock) return std::unexpected(lock.error());
    return append_transitions(*lock, env.io, env.dir, action, env.now, moves);
}

// A request home may only narrow what path safety protects: it must be the signed-in user's home or lie in it.
std::expected<void, std::string> check_home_arg(const json& args) {
    // The home argument is optional; without one there is nothing to narrow.
    if (!args.is_object() || !args.contains("home")) return {};
    const std::string bad = "args.home must be your home folder or a folder inside it";
    const json& home = args["home"];
    auto real = os::home_folder();
    if (!home.is_string() || !real) return std::unexpected(bad);
    std::error_code ec;
    // Resolves links and ".." in the part of the path that exists, so a link inside the home
    // folder that points elsewhere is judged by its target. The folder itself need not exist.
    auto given = std::filesystem::weakly_canonical(os::path_from_utf8(home.get<std::string>()), ec);
    if (ec || !given.is_absolute()) return std::unexpected(bad);
    auto base = std::filesystem::weakly_canonical(*real, ec);
    if (ec) return std::unexpected(bad);
    // Compares whole path components, not text. With base /home/ann, /home/ann/docs gives "docs"
    // and the base itself gives ".", both accepted; /home/anna gives "../anna" and is refused,
    // though it starts with the same letters. An empty result means there is no relative path, for
    // example between two Windows drives.
    auto rel = given.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return std::unexpected(bad);
    return {};
}

// Checks the kind, its plan and the home argument before anything is written, so a refused
// proposal leaves no journal behind.
Result<json> propose(const Env& env, const json& request) {
    auto kind_it = request.find("kind");
    if (kind_it == request.end() || !kind_it->is_string()) return fail("bad_request", R"(missing "kind")");
    const std::string kind = *kind_it;
    if (!is_action_kind(kind)) return fail("unsupported", "unsupported action kind: " + kind);
    json args = request.contains("args") ? request["args"] : json::object();
    auto plan = plan_action_kind(kind, args, env.dir.data);
    if (!plan) return fail("bad_request", plan.error());
    if (auto home = check_home_arg(args); !home) return fail("bad_request", home.error());
    // Keeps 24 hex digits, which is 96 random bits, so ids need no counter or lookup to stay
    // distinct in practice.
    const std::string id = "act-" + hash_to_hex(random_bytes_32()).substr(0, 24);
    json record = {{"args", args},
                   {"class", plan->klass},
                   {"createdAt", env.now},
                   {"effect", plan->effect},
                   {"kind", kind},
                   {"reversible", plan->reversible},
                   {"risk", plan->risk},
                   {"source", request.contains("source") ? request["source"] : json()},
                   {"verification", plan->verification}};
    auto lock = ActionsLock::take(env.dir);
    if (!lock) return std::unexpected(lock.error());
    auto appended = append_journal_lines(env.io, env.dir.actions, action_journal_file(id),
                                         {build_journal_line(0, ActionState::discovered, env.now, "created", record),
                                          build_journal_line(1, ActionState::proposed, env.now, "proposed", json::object())},
                                         true);
    if (!appended) return std::unexpected(appended.error());
    // Reads the action back from the journal, so the answer shows what later requests will load.
    auto action = load_action_journal(env.io, env.dir, id);
    if (!action) return std::unexpected(action.error());
    return json{{"action", render_action(*action)}};
}

// Asks the engine what the action would touch now, stores that as the preview and returns the
// token that approves it. An approved action may also come here; it drops back to previewed and
// needs approving again.
Result<json> preview(const Env& env, const json& request) {
    auto id = read_action_id_arg(request);
    if (!id) return std::unexpected(id.error());
    auto action = load_action_journal(env.io, env.dir, *id);
    if (!action) return std::unexpected(action.error());
    if (action->state != ActionState::proposed && action->state != ActionState::previewed &&
        action->state != ActionState::approved)
        return fail("blocked", "cannot preview an action in state " + state_text(action->state));
    auto outcome = engine_preview(env.ops, env.data_dir, kind_of(*action), args_of(*action), env.now);
    if (!outcome) return std::unexpected(outcome.error());
    // A preview lasts at most 600 seconds, less if the engine says so. With now = 1000 the cap is
    // 1600; an engine expiry of 1300 wins, while 2000 leaves 1600.
    std::int64_t expires = env.now + 600;
    if (outcome->engine_expiry && *outcome->engine_expiry < expires) expires = *outcome->engine_expiry;
    json preview = {{"blocked", outcome->blocked},
                    {"expiresAt", expires},
                    {"nonce", hash_to_hex(random_bytes_32()).substr(0, 32)},
                    {"targets", outcome->targets},
                    {"totalBytes", outcome->total_bytes}};
    auto key = load_or_create_approval_key(env.dir);
    if (!key) return std::unexpected(key.error());
    // The token is computed over the record as it will look once the preview is appended, because
    // approve recomputes it from the journalled record. The token itself goes only into the
    // answer, not into the journal patch.
    json with_preview = action->record;
    with_preview["preview"] = preview;
    Digest token = compute_approval_token(*key, with_preview, *id);
    auto moved = append_locked(env, *action,
                               {Move{ActionState::previewed, "previewed",
                                     {{"preview", preview}, {"_private", outcome->private_value}}}});
    if (!moved) return std::unexpected(moved.error());
    return json{{"action", render_action(*action)}, {"approvalToken", hash_to_hex(token)}, {"expiresAt", expires}};
}

Result<json> approve(const Env& env, const json& request) {
    auto id = read_action_id_arg(request);
    if (!id) return std::unexpected(id.error());
    // The whole approval under the lock: two approvals of one action cannot both succeed.
    auto lock = ActionsLock::take(env.dir);
    if (!lock) return std::unexpected(lock.error());
    auto action = load_action_journal(env.io, env.dir, *id);
    if (!action) return std::unexpected(action.error());
    if (action->state != ActionState::previewed)
        return fail("not_approved", "action is " + state_text(action->state) +
                                        " (a token works once, on a previewed action)");
    const std::int64_t expires = preview_expires_at(action->record);
    // The expiry second itself already counts as expired; execute uses the same comparison.
    if (env.now >= expires) return fail("not_approved", "approval expired; preview again");
    auto key = load_or_create_approval_key(env.dir);
    if (!key) return std::unexpected(key.error());
    Digest token = compute_approval_token(*key, action->record, *id);
    std::string via;
    // A token given as text decides alone: if it is wrong the request is refused, with no fall
    // back to the policy. A missing or non-text token leads to the policy branch.
    if (auto t = request.find("approvalToken"); t != request.end() && t->is_string()) {
        if (!token_text_matches(t->get_ref<const std::string&>(), token))
            return fail("not_approved", "approval token does not match this action's payload, targets and expiry");
        via = "token";
    } else {
        // Only class B may be approved by policy. A record whose class is missing or not text is
        // treated like class C and needs a token.
        auto klass = action->record.find("class");
        const bool class_b = klass != action->record.end() && klass->is_string() && *klass == "B";
        if (!class_b)
            return fail("not_approved",
                        "class C always needs a fresh per-action approval token; a policy grant cannot authorise it");
        // Only the user's stored policy grants in advance; a grant in the request can only narrow it.
        const std::string kind = kind_of(*action);
        CareGrant stored = load_care_policy(env.dir.data);
        bool covered = stored.covered_kinds.count(kind) > 0;
        // If the stored policy covers the kind and the request sends no grant, the policy is
        // enough. If the request does send one, its "kinds" array must also name this kind; a
        // grant that is malformed or lists only other kinds covers nothing. A kind outside the
        // stored policy is refused whatever the request says.
        if (auto g = request.find("policyGrant"); covered && g != request.end()) {
            bool listed = false;
            if (g->is_object())
                if (auto kinds = g->find("kinds"); kinds != g->end() && kinds->is_array())
                    for (const auto& k : *kinds)
                        if (k.is_string() && k == kind) listed = true;
            covered = listed;
        }
        if (!covered) return fail("not_approved", "missing approvalToken (and no policy grant covers this kind)");
        via = "policy";
    }
    // Stores a binding derived from the key and token, which execute recomputes to detect a record
    // that changed after approval. This holds for policy approvals too, since the token is
    // computed in both cases.
    auto moved = append_transitions(*lock, env.io, env.dir, *action, env.now,
                                    {Move{ActionState::approved, "approved via " + via,
                                          {{"approval", {{"at", env.now}, {"expiresAt", expires}, {"via", via}}},
                                           {"_approvalBinding", approval_binding(*key, token)}}}});
    if (!moved) return std::unexpected(moved.error());
    return json{{"action", render_action(*action)}};
}

// Back to "previewed" with the preview gone, so that no token of it approves again.
Result<void> bounce(const Env& env, LoadedAction& action, const char* note) {
    return append_locked(env, action,
                         {Move{ActionState::previewed, note,
                               {{"approval", nullptr}, {"preview", nullptr}, {"_private", nullptr},
                                {"_approvalBinding", nullptr}}}});
}

// Chooses the closing state from what the engine reported. Verified gives completed, even when
// some items failed; only the note differs. An unverified change by cleanup.move gives
// recovery_available, and the same result for a kind outside the list below gives failed.
Move final_move(std::string_view kind, const ExecutionOutcome& outcome) {
    json patch = outcome.patch;
    patch["result"] = outcome.result;
    if (outcome.verified) {
        bool partial = member_or_null(outcome.result, "partial") == true;
        return Move{ActionState::completed, partial ? "completed; some items failed" : "completed and verified", patch};
    }
    // For these kinds an unconfirmed change must stay open to recover. The failed state is final,
    // so choosing it would shut off the undo.
    const bool undoable = kind == "cleanup.move" || kind == "optimize.focus" || kind == "optimize.startup.disable";
    if (outcome.changed && undoable)
        return Move{ActionState::recovery_available, "changed but not verified; recover to undo", patch};
    return Move{ActionState::failed, "failed or not verified", patch};
}

// Runs an approved action once. The checks go from cheap to costly: state, binding, expiry, then a
// new engine preview. After them the guard is taken and the executing line is journalled, and only
// then does the engine change the machine.
Result<json> execute(const Env& env, const json& request) {
    auto id = read_action_id_arg(request);
    if (!id) return std::unexpected(id.error());
    auto action = load_action_journal(env.io, env.dir, *id);
    if (!action) return std::unexpected(action.error());
    if (action->state != ActionState::approved)
        return fail("blocked", "action is " + state_text(action->state) +
                                   "; only an approved action can execute, and only once");
    auto key = load_or_create_approval_key(env.dir);
    if (!key) return std::unexpected(key.error());
    Digest token = compute_approval_token(*key, action->record, *id);
    // The token is recomputed from the current record, so a change to anything it covers breaks
    // the match with the stored binding.
    auto bound = action->record.find("_approvalBinding");
    if (bound == action->record.end() || !bound->is_string() || *bound != approval_binding(*key, token))
        return fail("not_approved", "the action changed after it was approved");
    // Approval and execution are separate requests, so the preview may have run out in between.
    // The action then goes back to previewed rather than staying approved.
    if (env.now >= preview_expires_at(action->record)) {
        if (auto moved = bounce(env, *action, "approval expired"); !moved) return std::unexpected(moved.error());
        return fail("not_approved", "approval expired; preview and approve again");
    }
    const std::string kind = kind_of(*action);
    const json args = args_of(*action);
    auto fresh = engine_preview(env.ops, env.data_dir, kind, args, env.now);
    const json stored_targets = member_or_null(member_or_null(action->record, "preview"), "targets");
    // The approval was for the targets seen at preview time, so the machine must still show the
    // same ones. JSON arrays compare in order, so the same targets in another order also count as
    // changed. A new preview that fails is handled in the same way.
    if (!fresh || fresh->targets != stored_targets) {
        std::string why = fresh ? "targets changed since the preview" : fresh.error().message;
        if (auto moved = bounce(env, *action, "stale"); !moved) return std::unexpected(moved.error());
        return fail("stale", why + "; preview again");
    }
    // Declared outside the block so that the guard lasts until the function returns, covering the
    // engine run and the recording of its outcome. The lock ends with the block, so other requests
    // are not held up by a long execution.
    std::optional<BusyGuard> guard;
    {
        auto lock = ActionsLock::take(env.dir);
        if (!lock) return std::unexpected(lock.error());
        // The guard comes before the executing line, both under the lock. The reconcile pass takes
        // the same lock, so it cannot meet the new line before the guard exists and mistake a live
        // execution for an interrupted one.
        guard = acquire_busy_guard(env.dir, "exec", *id);
        if (!guard) return fail("blocked", "this action is already executing");
        // Nothing may have moved since the checks above: the same state and the same number of lines.
        auto moved = append_transitions(*lock, env.io, env.dir, *action, env.now,
                                        {Move{ActionState::executing, "executing", {{"startedAt", env.now}}}}, true);
        // The engine has not been asked to change anything yet. Going on without this line would
        // leave an interruption with no trace in the journal.
        if (!moved) return fail("blocked", "not executed: " + moved.error().message);
    }
    ExecutionOutcome outcome = engine_execute(env.ops, env.data_dir, kind, args, *fresh, env.now);
    // Both moves are appended together, after the engine has finished; the result travels in the
    // patch of the second.
    std::vector<Move> moves = {Move{ActionState::verifying, "engine finished; verifying", json::object()},
                               final_move(kind, outcome)};
    json answer_result = outcome.result;
    auto recorded = append_locked(env, *action, moves);
    // One immediate second try, with the same moves, before turning to the side file.
    if (!recorded) recorded = append_locked(env, *action, moves);
    json answer = {{"executed", outcome.changed}, {"verified", outcome.verified}, {"result", answer_result}};
    if (!recorded) {
        // The machine has changed: keep the outcome beside the journal, where the next request finds it.
        json side = json::array();
        // Each entry holds what is needed to rebuild a Move: the target state by name, its note
        // and its patch.
        for (const Move& m : moves) side.push_back({{"note", m.note}, {"patch", m.patch}, {"state", state_text(m.target)}});
        auto kept = env.dir.actions.write(outcome_file(*id), dump_compact(side));
        // The request still succeeds with a warning, because an error here would suggest that the
        // machine was left unchanged.
        answer["journalWarning"] = "the outcome could not be written to the action's journal (" +
                                   recorded.error().message + ")" +
                                   (kept ? "; it was kept and will be recorded by the next request" : "");
    }
    answer["action"] = render_action(*action);
    return answer;
}

Result<json> recover(const Env& env, const json& request) {
    auto id = read_action_id_arg(request);
    if (!id) return std::unexpected(id.error());
    // Taken before the journal is read, so that another recovery of this action cannot finish
    // between the state check and the undo.
    auto guard = acquire_busy_guard(env.dir, "recover", *id);
    if (!guard) return fail("blocked", "a recovery of this action is already running");
    auto action = load_action_journal(env.io, env.dir, *id);
    if (!action) return std::unexpected(action.error());
    if (action->state != ActionState::completed && action->state != ActionState::recovery_available &&
        action->state != ActionState::partially_recovered)
        return fail("blocked", "cannot recover an action in state " + state_text(action->state));
    auto outcome =
        engine_recover(env.ops, env.data_dir, kind_of(*action), args_of(*action), merged_record(*action), env.now);
    if (!outcome) return std::unexpected(outcome.error());
    // An unrecognised state name becomes partially_recovered, which claims no full undo and still
    // lets recover be called again.
    ActionState target = parse_action_state(outcome->state).value_or(ActionState::partially_recovered);
    auto moved = append_locked(env, *action, {Move{target, "recovery", {{"recovery", outcome->recovery}}}});
    if (!moved) return std::unexpected(moved.error());
    return json{{"action", render_action(*action)}, {"recovery", outcome->recovery}};
}

Result<json> cancel(const Env& env, const json& request) {
    auto id = read_action_id_arg(request);
    if (!id) return std::unexpected(id.error());
    // The lock covers both the check and the append, so an execution cannot start in between. If
    // executing was journalled first, the check below refuses the cancel.
    auto lock = ActionsLock::take(env.dir);
    if (!lock) return std::unexpected(lock.error());
    auto action = load_action_journal(env.io, env.dir, *id);
    if (!action) return std::unexpected(action.error());
    using S = ActionState;
    if (action->state != S::discovered && action->state != S::proposed && action->state != S::previewed &&
        action->state != S::approved)
        return fail("blocked", "cannot cancel an action in state " + state_text(action->state) +
                                   " (only before executing)");
    auto moved = append_transitions(*lock, env.io, env.dir, *action, env.now,
                                    {Move{S::cancelled, "cancelled", {{"approval", nullptr}, {"_approvalBinding", nullptr}}}});
    if (!moved) return std::unexpected(moved.error());
    return json{{"action", render_action(*action)}};
}

// Closes every execution that no process runs any more but whose journal still says it runs.
void reconcile_interrupted_actions(const Env& env) {
    // Without the lock this pass is skipped silently and the request goes on; a later request
    // tries again. The lock is held for the whole pass, examinations included.
    auto lock = ActionsLock::take(env.dir);
    if (!lock) return;
    for (const std::string& id : journal_ids(env.dir)) {
        if (!is_valid_action_id(id) || execution_running(env.dir, id)) continue;
        auto action = load_action_journal(env.io, env.dir, id);
        if (!action) continue;
        if (action->state != ActionState::executing && action->state != ActionState::verifying) continue;
        // An outcome that could not be journalled when it happened is recorded first.
        if (auto kept = read_json_at(env.dir.actions, outcome_file(id)); kept && kept->has_value() && (*kept)->is_array()) {
            std::vector<Move> moves;
            for (const auto& m : **kept) {
                auto state = parse_action_state(member_or_null(m, "state").is_string() ? m["state"].get<std::string>() : "");
                if (!state) continue;
                // If the journal already reached verifying, repeating that move would be illegal.
                // A kept list of verifying and completed then shrinks to completed alone.
                if (*state == ActionState::verifying && action->state == ActionState::verifying) continue;
                moves.push_back(Move{*state, member_or_null(m, "note").is_string() ? m["note"].get<std::string>() : "",
                                     member_or_null(m, "patch")});
            }
            // The kept file is removed only after its moves are in the journal, so a failed append
            // leaves it for the next request. Either way the examination below is skipped, since a
            // recorded outcome is better evidence than a reconstruction.
            if (!moves.empty() && append_transitions(*lock, env.io, env.dir, *action, env.now, moves))
                (void)env.dir.actions.remove(outcome_file(id));
            continue;
        }
        json targets = member_or_null(member_or_null(action->record, "preview"), "targets");
        auto started = member_or_null(action->record, "startedAt");
        // A missing or non-integer start time becomes 0, the earliest time the examination can be
        // given here.
        std::int64_t started_at = started.is_number_integer() ? started.get<std::int64_t>() : 0;
        Examination exam = examine_interrupted_action(env.ops, env.data_dir, kind_of(*action), args_of(*action),
                                                      targets, started_at, env.now);
        ActionState target = parse_action_state(exam.state).value_or(ActionState::failed);
        // The examined state must be reachable from the current one. For example,
        // recovery_available passes from both executing and verifying, but partially_recovered
        // passes only from executing; from verifying it is recorded as failed.
        if (!is_legal_transition(action->state, target)) target = ActionState::failed;
        json patch = {{"result", {{"note", exam.note}, {"reconciled", true}}}};
        // Keeps the cleanup run that was found with the action, so that a later recovery receives
        // it in the merged record.
        if (exam.run_id) patch["_runId"] = *exam.run_id;
        (void)append_transitions(*lock, env.io, env.dir, *action, env.now, {Move{target, exam.note, patch}});
    }
}

}  // namespace

// The reconcile pass runs before the word is looked at, so even get and list follow an attempt to
// settle interrupted executions. The time, engine and journal access come in as parameters;
// nothing here reads the clock.
std::string dispatch_action_op(std::string_view word, const nlohmann::json& request, std::int64_t now, EngineOps& ops,
                               JournalIo& io) {
    auto dir = parse_data_dir(request);
    if (!dir) return control_error_envelope("bad_request", dir.error());
    auto held = open_actions_dir(*dir);
    if (!held) return control_error_envelope(held.error().code, held.error().message);
    Env env{*dir, *held, now, ops, io};
    reconcile_interrupted_actions(env);
    // Starts as the unknown-operation error, which stands unless one of the words below matches.
    Result<json> answer = std::unexpected(ActionError{"unknown_op", "unknown operation: actions." + std::string(word)});
    if (word == "get") answer = get_action(io, env.dir, request);
    else if (word == "list") answer = list_actions(io, env.dir, request);
    else if (word == "propose") answer = propose(env, request);
    else if (word == "preview") answer = preview(env, request);
    else if (word == "approve") answer = approve(env, request);
    else if (word == "execute") answer = execute(env, request);
    else if (word == "recover") answer = recover(env, request);
    else if (word == "cancel") answer = cancel(env, request);
    if (!answer) return control_error_envelope(answer.error().code, answer.error().message);
    return finish_ok_answer(std::move(*answer));
}

}  // namespace actions

std::string handle_actions_request(std::string_view action, const nlohmann::json& request) {
    // Whole seconds since the epoch; a clock set before 1970 gives a negative count, which is
    // passed on as 0.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    actions::EngineBridge bridge;
    return actions::dispatch_action_op(action, request, secs < 0 ? 0 : secs, bridge, actions::default_journal_io());
}

}  // namespace vorn
