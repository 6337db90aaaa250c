/*
 * Answers one guardian request: the action name is checked, the data folder opened, and dispatch
 * hands the request to a handler whose JSON or error becomes the reply text. Handlers that change
 * something hold the guardian lock from before their write until the log entry is made, and those
 * that edit the state also load it under that lock. The change is saved first and logged second,
 * so a failing log adds a warning and does not undo it. Pausing and revoking work even with an
 * unreadable state, whereas resuming and setting a policy refuse it.
 */
#include "control/guardian/guardian.h"

#include <array>

#include "base/clock.h"
#include "control/guardian/evaluation.h"
#include "control/guardian/guardian_files.h"
#include "control/guardian/signals.h"
#include "control/guardian/threshold_values.h"
#include "control/mod.h"
#include "os/environment.h"

namespace vorn {
namespace {

using nlohmann::json;
using namespace guardian;

// Checked before the data folder is touched. dispatch treats whatever it does not name as
// "evaluate", so an action added here needs its own branch there.
constexpr std::array<std::string_view, 8> kActions = {"status", "log", "pause", "resume", "set_policy",
                                                     "revoke_all", "accept_baseline", "evaluate"};

using Answer = std::expected<json, ControlError>;

ControlError io(std::string message) { return ControlError{"io", std::move(message)}; }
ControlError bad_request(std::string message) { return ControlError{"bad_request", std::move(message)}; }
// For requests that are well formed but that the class rules refuse, as opposed to bad_request for
// malformed ones.
ControlError blocked(std::string message) { return ControlError{"blocked", std::move(message)}; }

std::optional<std::uint64_t> non_negative_integer(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    return guardian::non_negative_integer(*it);
}

// The caller may set the clock through "nowMs"; without a usable value the current time is taken.
// Each handler reads it once, so its log entry and what it stores share one time.
std::uint64_t now_ms_arg(const json& request) { return non_negative_integer(request, "nowMs").value_or(now_unix_ms()); }

std::size_t limit_arg(const json& request) {
    // A missing or unusable limit gives 50, 0 is raised to 1 and 9,000 is cut to 500.
    return std::clamp<std::uint64_t>(non_negative_integer(request, "limit").value_or(50), 1, 500);
}

// A string "diagnosticsDir" wins and is used as given. Otherwise the folder is built from "home"
// in the request, then from HOME in the environment.
std::optional<std::filesystem::path> crash_report_folder(const json& request) {
    if (auto d = request.find("diagnosticsDir"); d != request.end() && d->is_string())
        return os::path_from_utf8(d->get<std::string>());
    std::optional<std::string> home;
    if (auto h = request.find("home"); h != request.end() && h->is_string()) home = h->get<std::string>();
    else if (auto env = os::environment_variable("HOME")) home = *env;
    if (!home) return std::nullopt;
    std::filesystem::path path = os::path_from_utf8(*home);
    // A relative home would depend on the working directory, so it counts as no folder;
    // eval_crash_repeat then answers that none is known.
    if (!path.is_absolute()) return std::nullopt;
    return path / "Library" / "Logs" / "DiagnosticReports";
}

// Shows the class and thresholds in effect for the signal, not the stored ones, so callers see
// what an evaluation goes by. The same record serves the status, the set_policy answer and its log
// entry.
json policy_grant_record(const SignalSpec& row, const GuardianState& state) {
    const SignalPolicy policy = policy_of_signal(state.policies, row.signal);
    const std::string klass = effective_class(row, policy.klass);
    json thresholds = json::object();
    for (const auto& [name, value] : effective_thresholds(row, policy)) thresholds[name] = value;
    return {{"action", row.action ? json(std::string(*row.action)) : json(nullptr)},
            {"auto", policy.enabled && klass == "B"},
            {"class", klass},
            {"enabled", policy.enabled},
            {"maxClass", std::string(row.max_class)},
            {"signal", std::string(row.signal)},
            {"thresholds", std::move(thresholds)}};
}

json guardian_status(const GuardianState& state) {
    json policies = json::array();
    // Goes through the catalogue and not the stored policies, so every known signal gets a record,
    // and a stored policy for an unknown signal does not show.
    for (const auto& row : signal_catalogue()) policies.push_back(policy_grant_record(row, state));
    return {{"enabled", any_policy_enabled(state.policies)},
            {"lastRun", state.last_run ? *state.last_run : json(nullptr)},
            {"paused", state.paused},
            {"policies", std::move(policies)}};
}

void add_warning(json& answer, const std::optional<std::string>& warning) {
    if (!warning) return;
    // A warning that is already there is extended, because one change can earn two: a state that
    // had to be replaced and a log that could not be written.
    if (auto it = answer.find("warning"); it != answer.end() && it->is_string())
        *it = it->get<std::string>() + " " + *warning;
    else
        answer["warning"] = *warning;
}

// The change is saved; a log that cannot take the entry only earns the answer a warning.
void log_after_change(json& answer, const GuardianDir& dir, json entry, std::uint64_t at_ms) {
    // A successful append can still carry a warning of its own, which is passed on; a failed one
    // is turned into text here, so the caller has no error to handle.
    auto logged = append_guardian_log(dir, std::move(entry), at_ms);
    add_warning(answer, logged ? *logged : "The change was saved, but the guardian log could not be written: " +
                                               logged.error());
}

// The state to change travels with the state as it was read, since save_guardian_state is given
// both.
struct Loaded {
    GuardianState state;
    std::optional<GuardianState> before;  // none when the stored state could not be read
    std::optional<std::string> warning;
};

// For the changes that take permissions away: a state file that cannot be read is set aside and the change
// starts from the default state, so that withdrawing never depends on a readable file.
std::expected<Loaded, ControlError> load_for_withdrawal(const GuardianDir& dir, std::uint64_t now_ms) {
    auto state = load_guardian_state(dir);
    // Two copies on purpose: the handler edits the first, while the second stays as it was read.
    if (state) return Loaded{*state, *state, std::nullopt};
    // Failing to set the file aside does not stop the withdrawal; it changes the wording of the
    // warning, and the save then replaces the file.
    auto moved = set_aside_damaged(dir, "state.json", now_ms);
    std::string warning = "The guardian state could not be read (" + state.error() + "); ";
    warning += moved ? "it was kept as " + *moved + " and every signal policy is now off."
                     : "it could not be set aside (" + moved.error() + ") and is replaced by a state with every "
                       "signal policy off.";
    return Loaded{GuardianState{}, std::nullopt, std::move(warning)};
}

// Pausing takes permissions away and so goes through load_for_withdrawal. Resuming gives them
// back, so an unreadable state is an error there and is not replaced by a default one.
Answer change_pause(const GuardianDir& dir, const json& request, bool pause) {
    const std::uint64_t now = now_ms_arg(request);
    // Taken before the load, so that no other holder of the lock can change the state between
    // reading and saving. It is held until return and so covers the log entry too.
    auto lock = GuardianLock::take(dir);
    if (!lock) return std::unexpected(lock.error());
    Loaded loaded;
    if (pause) {
        auto l = load_for_withdrawal(dir, now);
        if (!l) return std::unexpected(l.error());
        loaded = std::move(*l);
    } else {
        auto state = load_guardian_state(dir);
        if (!state) return std::unexpected(io(state.error()));
        loaded = Loaded{*state, *state, std::nullopt};
    }
    loaded.state.paused = pause;
    if (auto saved = save_guardian_state(dir, loaded.state, loaded.before); !saved)
        return std::unexpected(io(saved.error()));
    json answer = guardian_status(loaded.state);
    add_warning(answer, loaded.warning);
    log_after_change(answer, dir, {{"kind", pause ? "pause" : "resume"}}, now);
    return answer;
}

Answer revoke_all(const GuardianDir& dir, const json& request) {
    const std::uint64_t now = now_ms_arg(request);
    auto lock = GuardianLock::take(dir);
    if (!lock) return std::unexpected(lock.error());
    auto loaded = load_for_withdrawal(dir, now);
    if (!loaded) return std::unexpected(loaded.error());
    json revoked = json::array();
    for (const auto& row : signal_catalogue()) {
        SignalPolicy policy = policy_of_signal(loaded->state.policies, row.signal);
        // Lists the signals this call really changes: one that is already disabled and in class A
        // is reset below but not reported as revoked.
        if (policy.enabled || policy.klass != "A") revoked.push_back(std::string(row.signal));
        // Class and enabled flag are all that is reset; the thresholds stay, so a signal enabled
        // again later keeps its tuning.
        policy.klass = "A";
        policy.enabled = false;
        loaded->state.policies[std::string(row.signal)] = std::move(policy);
    }
    if (auto saved = save_guardian_state(dir, loaded->state, loaded->before); !saved)
        return std::unexpected(io(saved.error()));
    json answer = guardian_status(loaded->state);
    add_warning(answer, loaded->warning);
    log_after_change(answer, dir, {{"kind", "revoke_all"}, {"revoked", std::move(revoked)}}, now);
    return answer;
}

// The policy the request asks for, checked against the signal's row; nothing is written here.
std::expected<std::pair<const SignalSpec*, SignalPolicy>, ControlError> parse_signal_policy(const GuardianState& state,
                                                                                             const json& request) {
    auto signal = request.find("signal");
    if (signal == request.end() || !signal->is_string()) return std::unexpected(bad_request(R"(missing "signal")"));
    const std::string id = signal->get<std::string>();
    const SignalSpec* row = find_signal(id);
    if (!row) return std::unexpected(bad_request("unknown signal: " + id));
    auto enabled = request.find("enabled");
    if (enabled == request.end() || !enabled->is_boolean())
        return std::unexpected(bad_request(R"(missing boolean "enabled")"));
    // Starts from the current policy, so a request that leaves out "class" or "thresholds" keeps
    // what was set before. "enabled" has no such default and must be sent each time.
    SignalPolicy policy = policy_of_signal(state.policies, id);
    if (auto klass = request.find("class"); klass != request.end()) {
        // Comparing JSON values also turns down a class that is not a string, so the get below
        // cannot throw.
        if (!(*klass == "A" || *klass == "B" || *klass == "C"))
            return std::unexpected(bad_request(R"("class" must be "A", "B" or "C")"));
        policy.klass = klass->get<std::string>();
    }
    auto auto_it = request.find("auto");
    // "auto" is checked but never stored, and nothing but a literal true counts. Whether a signal
    // runs automatically follows from class B, so sending true with class A changes nothing.
    const bool wants_auto = auto_it != request.end() && *auto_it == true;
    if (policy.klass == "C" && wants_auto)
        return std::unexpected(blocked("class C can never be auto-executed: every C action needs a fresh explicit approval"));
    // Together these checks tie the class to the row's max_class: "A" allows A alone, "C" allows A
    // and C, and "B" allows all three. They also run when the request disables the signal, against
    // the stored class if none is sent.
    if (policy.klass == "B" && row->max_class == "C")
        return std::unexpected(blocked(id + " could only ever propose a class C action; it can never be set to B (auto)"));
    if (policy.klass == "B" && row->max_class == "A")
        return std::unexpected(blocked(id + " is observe-only (class A); it has no action that could be pre-authorised"));
    if (policy.klass == "C" && row->max_class == "A")
        return std::unexpected(blocked(id + " is observe-only (class A); it has no action to approve"));
    if (auto thresholds = request.find("thresholds"); thresholds != request.end()) {
        if (!thresholds->is_object()) return std::unexpected(bad_request(R"("thresholds" must be an object)"));
        // Changes go into a copy on top of the current values, so thresholds the request does not
        // name are kept and a bad entry halfway leaves the policy as it was.
        Thresholds merged = policy.thresholds;
        for (const auto& [name, value] : thresholds->items()) {  // nlohmann keeps members in byte order
            const ThresholdSpec* spec = find_threshold(*row, name);
            if (!spec) return std::unexpected(bad_request("unknown threshold for " + id + ": " + name));
            // The type is tested first because get<double> throws on text or an object.
            if (!value.is_number() || !std::isfinite(value.get<double>()))
                return std::unexpected(bad_request("threshold " + name + " must be a finite number"));
            const double v = value.get<double>();
            // Both ends are allowed: with a range of 1 to 90, 1 and 90 pass and 0.5 is refused.
            if (v < spec->min || v > spec->max)
                return std::unexpected(bad_request("threshold " + name + " must be between " +
                                                   decimal_text(spec->min) + " and " + decimal_text(spec->max)));
            merged[name] = v;
        }
        policy.thresholds = std::move(merged);
    }
    policy.enabled = enabled->get<bool>();
    return std::pair{row, std::move(policy)};
}

Answer set_policy(const GuardianDir& dir, const json& request) {
    const std::uint64_t now = now_ms_arg(request);
    auto lock = GuardianLock::take(dir);
    if (!lock) return std::unexpected(lock.error());
    auto state = load_guardian_state(dir);
    // Without the current state the other signals' policies would be lost on saving, so an
    // unreadable file stops the change here, even one that disables a signal.
    if (!state) return std::unexpected(io(state.error()));
    auto parsed = parse_signal_policy(*state, request);
    if (!parsed) return std::unexpected(parsed.error());
    const auto& [row, policy] = *parsed;
    GuardianState updated = *state;
    updated.policies[std::string(row->signal)] = policy;
    if (auto saved = save_guardian_state(dir, updated, *state); !saved) return std::unexpected(io(saved.error()));
    // Built from the updated state, so the answer and the log show the policy as it was saved.
    json record = policy_grant_record(*row, updated);
    json answer = {{"enabled", any_policy_enabled(updated.policies)}, {"policy", record}};
    log_after_change(answer, dir, {{"kind", "set_policy"}, {"policy", record}, {"signal", std::string(row->signal)}},
                     now);
    return answer;
}

Answer accept_baseline(const GuardianDir& dir, const json& request) {
    // The state is loaded just as a check and its content dropped: while it cannot be read, no
    // baseline is accepted.
    if (auto state = load_guardian_state(dir); !state) return std::unexpected(io(state.error()));
    const std::uint64_t now = now_ms_arg(request);
    auto items = read_baseline_args(request);
    // A request without a usable count is the caller's mistake, not a failure of the disk.
    if (!items) return std::unexpected(bad_request("enabled startup items could not be read"));
    json baseline = startup_baseline_document(*items, now);
    // The document is already complete, so the lock covers no more than the write and the log
    // entry. The stored baseline is replaced without being read, which is how one that
    // eval_startup_regression left untouched gets renewed.
    auto lock = GuardianLock::take(dir);
    if (!lock) return std::unexpected(lock.error());
    if (auto written = write_guardian_baseline(dir, baseline); !written)
        return std::unexpected(io(written.error()));
    json answer = {{"baseline", baseline}};
    log_after_change(answer, dir,
                     {{"accepted", true}, {"enabledAgentCount", items->enabled_agent_count}, {"kind", "baseline"}}, now);
    return answer;
}

// Turns the request into an EvaluationRequest and takes no lock itself, because evaluate_guardian
// takes it for each of its writes.
Answer evaluate(const GuardianDir& dir, const json& request) {
    EvaluationRequest r;
    // Borrowed, not owned: the folder belongs to handle_guardian_request and outlives this call.
    r.dir = &dir;
    if (auto h = request.find("historyPath"); h != request.end() && h->is_string()) {
        std::filesystem::path path = os::path_from_utf8(h->get<std::string>());
        // A relative path is refused, while a missing or non-string one leaves the history unset
        // and lets the evaluation go on.
        if (!path.is_absolute()) return std::unexpected(bad_request(R"("historyPath" must be an absolute path)"));
        r.history_path = std::move(path);
    }
    r.crash_report_folder = crash_report_folder(request);
    if (auto apps = request.find("foregroundApps"); apps != request.end() && apps->is_array())
        for (const auto& app : *apps)
            if (app.is_string()) r.foreground_apps.push_back(app.get<std::string>());
    r.now_ms = now_ms_arg(request);
    // Items that cannot be read are no error here, unlike in accept_baseline:
    // eval_startup_regression reports insufficient data for them.
    r.startup_items = read_baseline_args(request);
    auto done = evaluate_guardian(r);
    if (!done) return std::unexpected(done.error());
    add_warning(done->answer, done->warning);
    // The move is written out because answer is a member of done and not a local, so a plain
    // return would copy it.
    return std::move(done->answer);
}

Answer dispatch(std::string_view action, const GuardianDir& dir, const json& request) {
    if (action == "status") {
        auto state = load_guardian_state(dir);
        if (!state) return std::unexpected(io(state.error()));
        return guardian_status(*state);
    }
    if (action == "log") {
        auto entries = read_guardian_log(dir, limit_arg(request));
        if (!entries) return std::unexpected(io(entries.error()));
        return json{{"entries", std::move(*entries)}};
    }
    if (action == "pause" || action == "resume") return change_pause(dir, request, action == "pause");
    if (action == "set_policy") return set_policy(dir, request);
    if (action == "revoke_all") return revoke_all(dir, request);
    if (action == "accept_baseline") return accept_baseline(dir, request);
    // Reached by "evaluate" alone, since handle_guardian_request has already turned down names
    // outside kActions.
    return evaluate(dir, request);
}

}  // namespace

std::string handle_guardian_request(std::string_view action, const json& request) {
    if (std::find(kActions.begin(), kActions.end(), action) == kActions.end())
        return unknown_op_reply("guardian", action);
    auto data_dir = parse_data_dir(request);
    if (!data_dir) return control_error_envelope("bad_request", std::move(data_dir.error()));
    auto dir = open_guardian_dir(*data_dir);
    if (!dir) return control_error_envelope("io", std::move(dir.error()));
    // A request that is not an object is replaced by an empty one, so the handlers can look
    // members up by name and see them as missing.
    auto answer = dispatch(action, *dir, request.is_object() ? request : json::object());
    if (!answer) return control_error_envelope(answer.error());
    return finish_ok_answer(std::move(*answer));
}

}  // namespace vorn
