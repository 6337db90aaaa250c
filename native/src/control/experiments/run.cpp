/*
 * Takes one planned experiment from its stored record to a recorded outcome, in two locked phases
 * with the long measurement between them. The first phase loads the record, settles an earlier run
 * that was cut off, has the host preview and approve the action, and saves "running". The second
 * reloads the record and saves either the result or the refusal. While the lock is free, a set of
 * keys shared by this process's threads shows that the run is alive, and the saved "running" state
 * holds off other processes.
 */
#include "control/experiments/run.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/scope_exit.h"
#include "control/experiments/judge.h"
#include "control/mod.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

std::unexpected<ControlError> fail(std::string code, std::string message) {
    return std::unexpected(ControlError{std::move(code), std::move(message)});
}

// The experiments that a thread of this process is running now, by data folder and id.
class RunningHere {
public:
    void add(const std::string& key) {
        std::lock_guard<std::mutex> held(mutex_);
        keys_.insert(key);
    }
    void remove(const std::string& key) {
        std::lock_guard<std::mutex> held(mutex_);
        keys_.erase(key);
    }
    bool contains(const std::string& key) {
        std::lock_guard<std::mutex> held(mutex_);
        return keys_.count(key) > 0;
    }

private:
    // The set needs a mutex of its own: the experiments lock belongs to one data folder while the
    // set serves them all, and a key is also removed when that lock could not be had again.
    std::mutex mutex_;
    std::set<std::string> keys_;
};

// Built once, on first use, and shared by the threads of this process. Another process has its own
// set, which is why the age of a record is judged as well.
RunningHere& running_here() {
    static RunningHere set;
    return set;
}

// A "running" record whose run cannot still be measuring: its last change lies further back than the
// longest measurement and the grace time (a record without that time counts as old).
bool run_outlived(const json& record, std::int64_t now) {
    const auto updated = signed_member(record, "updatedAt");
    if (!updated) return true;
    // A change time ahead of the clock gives no age to judge, so the record counts as still
    // running.
    if (*updated > now) return false;
    // Milliseconds are cut to whole seconds: a longest measurement of 600000 ms gives 600 + 900 =
    // 1500, so a record aged 1500 s is still left alone and one aged 1501 s is outlived.
    const auto limit = static_cast<std::int64_t>(longest_measurement_ms(record) / 1000) + kRunningGraceSecs;
    return now - *updated > limit;
}

// Shared by a measured run and by an interrupted one that is closed later. Members the result
// lacks come out null, except "actionId", which falls back to an empty string.
json finished_answer(const json& record, const json& result) {
    const json& action_id = member(record, "actionId");
    return json{{"experiment", experiment_public_view(record)},
                {"id", member(record, "id")},
                {"state", member(record, "state")},
                {"actionId", action_id.is_string() ? action_id : json("")},
                {"verdict", member(result, "verdict")},
                {"reason", member(result, "reason")},
                {"numbers", member(result, "numbers")},
                {"comparable", member(result, "comparable")},
                {"recover", member(result, "recover")},
                {"note", "The verdict comes from the re-measurement, never from the plan's estimate."}};
}

// A reply that is not ok, or that carries no text state, reads as "unknown"; the caller then
// closes the run instead of repeating an action that may already have been carried out.
std::string action_state_of(ExperimentHost& host, const json& action_ref) {
    json got = host.host_actions_op("get", action_ref);
    const json& state = member(member(got, "action"), "state");
    return reply_ok(got) && state.is_string() ? state.get<std::string>() : std::string("unknown");
}

}  // namespace

Result run_experiment(const StoreDir& dir, const json& request, ExperimentHost& host) {
    const std::filesystem::path data_dir = os::path_from_utf8(dir.data().path());
    const json& id_value = member(request, "id");
    const std::string id = id_value.is_string() ? id_value.get<std::string>() : std::string();
    // A malformed id goes to the loader only for its "bad_request" answer, before any lock is
    // taken.
    if (!is_experiment_id(id)) return load_experiment(dir, id);
    // An accepted id holds no line break, so the last one in the key parts folder from id.
    const std::string key = os::path_to_utf8(data_dir) + '\n' + id;

    // The record is read under the lock: the state is judged, and the record written back, as it is now,
    // never as another run found it before that run's changes.
    auto lock = std::optional(ExperimentsLock::take(dir));
    // The outer optional lets the lock be dropped and taken again below; the inner expected says
    // whether it was had.
    if (!*lock) return std::unexpected(std::move(lock->error()));
    auto loaded = load_experiment(dir, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    json record = std::move(*loaded);
    const json& action_value = member(record, "actionId");
    const std::string action_id = action_value.is_string() ? action_value.get<std::string>() : std::string();
    const std::string data_text = os::path_to_utf8(data_dir);
    const json action_ref{{"id", action_id}, {"dataDir", data_text}};
    std::int64_t now = host.host_now_secs();

    if (member(record, "state") == "running" && !running_here().contains(key) && run_outlived(record, now)) {
        const std::string state = action_state_of(host, action_ref);
        if (state == "proposed" || state == "previewed" || state == "approved") {
            // The change was never made: plan it again and run it now, as asked.
            record["refusal"] = {{"code", "interrupted"}, {"message", "the earlier run ended before the change was made"}};
            if (auto saved = set_experiment_state(dir, id, record, "planned", now, "not executed: interrupted"); !saved)
                return std::unexpected(std::move(saved.error()));
        } else {
            json result = verdict_record(
                {{"actionState", state}, {"actionId", action_id},
                 {"recover", reversibility_note(record, action_id, state)}},
                "inconclusive", "interrupted: the run ended before its measurement finished", json::object(),
                {{"comparable", false}});
            // The result is set before the state, so both reach the file in the one save.
            record["result"] = result;
            if (auto saved = set_experiment_state(dir, id, record, state == "completed" ? "completed" : "failed",
                                                  now, "interrupted; closed by a later run");
                !saved)
                return std::unexpected(std::move(saved.error()));
            return finished_answer(record, result);
        }
    }
    const json& state = member(record, "state");
    // A record planned again above passes here; a "running" one that is not outlived stops with
    // "blocked".
    if (state != "planned")
        return fail("blocked", "experiment is " + (state.is_string() ? state.get<std::string>() : std::string("?")) +
                                   "; a planned experiment runs once, plan a new one to repeat");

    // The plan kept no approval: this request approves a fresh preview, and only of what the plan showed.
    json previewed = host.host_actions_op("preview", action_ref);
    if (!reply_ok(previewed)) return std::unexpected(reply_error(previewed, "not_approved", "approval refused"));
    if (member(member(member(previewed, "action"), "preview"), "targets") != member(record, "targets"))
        return fail("stale", "what the change would touch is no longer what the plan showed; plan the experiment again");
    json approved = host.host_actions_op(
        "approve", json{{"id", action_id}, {"approvalToken", member(previewed, "approvalToken")}, {"dataDir", data_text}});
    if (!reply_ok(approved)) return std::unexpected(reply_error(approved, "not_approved", "approval refused"));
    // Saved before the action is executed, so a process that ends midway leaves a "running" record
    // for a later run to settle.
    if (auto saved = set_experiment_state(dir, id, record, "running", now, "approved; measuring"); !saved)
        return std::unexpected(std::move(saved.error()));
    running_here().add(key);
    // Declared after `lock`, so on return the key is removed first, while a lock that was taken
    // again is still held.
    ScopeExit unmark([&] { running_here().remove(key); });
    lock.reset();

    Result measured = member(record, "kind") == "cleanup.move" ? free_space_verdict(data_dir, record, action_id, host)
                                                               : measure_and_judge(data_dir, record, action_id, host);

    lock.emplace(ExperimentsLock::take(dir));
    if (!*lock) return std::unexpected(std::move(lock->error()));
    // The record may have changed while the lock was free, so the outcome is added to the stored
    // copy; if that cannot be loaded, the copy from before the measurement is used.
    if (auto fresh = load_experiment(dir, id)) record = std::move(*fresh);
    now = host.host_now_secs();
    if (!measured) {
        const ControlError error = measured.error();
        // An error means that the action was not executed, so the experiment goes back to
        // "planned" and can be run again.
        record["refusal"] = {{"code", error.code}, {"message", error.message}};
        if (auto saved = set_experiment_state(dir, id, record, "planned", now, "not executed: " + error.code); !saved)
            return std::unexpected(std::move(saved.error()));
        return std::unexpected(error);
    }
    const json& result = *measured;
    record["result"] = result;
    // The state follows the action, not the verdict: a completed action with an inconclusive
    // verdict is still "completed".
    const bool completed = member(result, "actionState") == "completed";
    if (auto saved = set_experiment_state(dir, id, record, completed ? "completed" : "failed", now, "finished"); !saved)
        return std::unexpected(std::move(saved.error()));
    return finished_answer(record, result);
}

}  // namespace vorn::experiments
