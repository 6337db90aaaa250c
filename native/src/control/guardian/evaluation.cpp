/*
 * Judges the enabled signals once and records the outcome. It loads the state, stops early with a
 * short answer when the guardian is paused or no policy is enabled, and otherwise opens the
 * history read-only and evaluates the signals in catalogue order. The results become the answer, a
 * log entry and the state's last run. Judging runs without the guardian lock; the lock is taken
 * for each stage that writes, and what may have changed meanwhile is read again under it. A log
 * that cannot be written gives a warning, while a failed state or baseline write fails the
 * request.
 */
#include "control/guardian/evaluation.h"

#include <algorithm>

#include "control/guardian/guardian_files.h"
#include "control/guardian/signals.h"
#include "control/mod.h"
#include "history/history_queries.h"
#include "os/file_status.h"

namespace vorn::guardian {
namespace {

using nlohmann::json;

constexpr const char* kNoBatteryOrThermal =
    "Vorn's history does not record battery or thermal samples, so there is nothing to evaluate";

// The common frame of each answer. The lists start empty, so a paused or disabled run has the same
// keys as a full one.
json evaluation_result(const char* state, std::uint64_t now_ms) {
    return {{"evaluatedAt", now_ms}, {"findings", json::array()}, {"insufficient", json::array()},
            {"proposedActions", json::array()}, {"signals", json::array()}, {"state", state}};
}

ControlError io(std::string message) { return ControlError{"io", std::move(message)}; }

// Keeps the first warning and drops later ones. A log failure becomes warning text here, so it
// never ends the evaluation.
void keep_warning(std::optional<std::string>& into, std::expected<std::optional<std::string>, std::string> logged) {
    std::optional<std::string> text = logged ? *logged : "The guardian log could not be written: " + logged.error();
    if (text && !into) into = std::move(text);
}

// Holds either an open database or a note that says why there is none.
struct History {
    std::optional<HistoryDb> db;
    std::optional<std::string> note;
};

History open_history(const EvaluationRequest& request) {
    History h;
    // A missing history is not an error: the evaluation goes on with a null database, and the note
    // is passed on in the answer.
    if (!request.history_path) {
        h.note = "no historyPath given";
        return h;
    }
    const std::string path = os::path_to_utf8(*request.history_path);
    // Looked at without opening it or following a link: a FIFO or device named here must not hold the
    // evaluation. The open itself holds the file and the files beside it to the same rule.
    auto st = os::file_status(path, false);
    if (!st) {
        h.note = "history database not found at " + path;
        return h;
    }
    if (st->kind != os::StatusKind::File) {
        h.note = "history database at " + path + " is not a regular file";
        return h;
    }
    // Read only: the path may name any file, and judging it must never migrate or write into it.
    auto db = open_history_db_read_only(path);
    if (!db) h.note = format_history_error(db.error());
    else h.db = std::move(*db);
    return h;
}

// The three processes that used the most memory over the last day.
std::vector<std::string> memory_targets(HistoryDb& db, std::uint64_t now_ms) {
    // One day in milliseconds. A time earlier than that starts the range at 0, because the
    // unsigned subtraction would wrap to a huge number.
    const std::uint64_t day = 86'400'000;
    auto rows = query_app_usage(db, static_cast<std::int64_t>(now_ms > day ? now_ms - day : 0),
                                static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms, INT64_MAX)));
    // A failed query only costs the list of targets; the signal stays triggered.
    if (!rows) return {};
    // Largest mean memory first, with equal values ordered by name so the choice of three does not
    // depend on the order of the query's rows.
    std::stable_sort(rows->begin(), rows->end(), [](const AppUsageRow& a, const AppUsageRow& b) {
        if (a.mean_memory_bytes != b.mean_memory_bytes) return a.mean_memory_bytes > b.mean_memory_bytes;
        return a.name < b.name;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows->size() && i < 3; ++i) out.push_back((*rows)[i].name);
    return out;
}

// Picks the evaluator by the row's id. `db` may be null and is handed on as it is; `request.dir`
// must not be null.
SignalResult evaluate_signal(const SignalSpec& row, const Thresholds& t, const EvaluationRequest& request,
                             HistoryDb* db,
                             const std::expected<std::optional<json>, std::string>& baseline) {
    const std::string_view s = row.signal;
    if (s == "storage_growth") return eval_storage_growth(db, request.now_ms, t);
    if (s == "memory_pressure_recurring") {
        SignalResult r = eval_memory_pressure_recurring(db, request.now_ms, t);
        // The usage query runs only for a triggered signal, and the database is checked because it
        // is dereferenced here.
        if (r.status == "triggered" && db) r.targets = memory_targets(*db, request.now_ms);
        return r;
    }
    if (s == "bg_cpu_anomaly") return eval_bg_cpu_anomaly(db, request.now_ms, t, request.foreground_apps);
    if (s == "startup_regression") return eval_startup_regression(baseline, request.startup_items, request.now_ms, t);
    if (s == "maintenance_failed") return eval_maintenance_failed(request.dir->data(), request.now_ms, t);
    if (s == "crash_repeat") return eval_crash_repeat(request.crash_report_folder, request.now_ms, t);
    // Reached by the battery and thermal signals. A new catalogue row without a branch above would
    // end here too, with a note about battery and thermal samples.
    return insufficient_signal_result(s, kNoBatteryOrThermal);
}

// Writes the baseline the startup signal asks for, unless another request changed the file since it was read.
std::expected<void, ControlError> record_baseline(const EvaluationRequest& request, const SignalResult& result,
                                                  const std::expected<std::optional<json>, std::string>& seen,
                                                  std::optional<std::string>& warning) {
    // Held until the function returns, so the reread, the comparison and the write are one step
    // for others that take this lock.
    auto lock = GuardianLock::take(*request.dir);
    if (!lock) return std::unexpected(lock.error());
    auto now = read_guardian_baseline(*request.dir);
    // Leaving the file alone counts as success. That happens when either read failed or the
    // content differs from what the signal was judged on, so a newer baseline is not overwritten
    // by an older judgement.
    if (!now || !seen || *now != *seen) return {};
    // The caller must have checked that `baseline_to_record` holds a value.
    if (auto written = write_guardian_baseline(*request.dir, *result.baseline_to_record); !written)
        return std::unexpected(io(written.error()));
    const json& doc = *result.baseline_to_record;
    // A baseline without the count is logged with null in its place.
    json entry = {{"enabledAgentCount", doc.value("enabledAgentCount", json(nullptr))},
                  {"kind", "baseline"},
                  {"signal", result.signal}};
    keep_warning(warning, append_guardian_log(*request.dir, std::move(entry), request.now_ms));
    return {};
}

// Keeps the order of the results, which is the catalogue's order.
json ids_with_status(const std::vector<SignalResult>& results, std::string_view status) {
    json out = json::array();
    for (const auto& r : results)
        if (r.status == status) out.push_back(r.signal);
    return out;
}

}  // namespace

// The answer is built in full before the final log entry and state write, but it is returned only
// if the state could be saved.
std::expected<Evaluation, ControlError> evaluate_guardian(const EvaluationRequest& request) {
    auto state = load_guardian_state(*request.dir);
    if (!state) return std::unexpected(io(state.error()));
    if (auto dir = request.dir->folder(true); !dir) return std::unexpected(io(dir.error()));

    Evaluation out;
    // Paused is tested first, so a paused guardian with no enabled policy reports "paused".
    const char* shortcut = state->paused                        ? "paused"
                           : !any_policy_enabled(state->policies) ? "disabled"
                                                                  : nullptr;
    if (shortcut) {
        out.answer = evaluation_result(shortcut, request.now_ms);
        out.answer["note"] = state->paused ? "Guardian is paused; nothing was evaluated."
                                           : "No signal policy is enabled; nothing was evaluated.";
        auto lock = GuardianLock::take(*request.dir);
        if (!lock) return std::unexpected(lock.error());
        // This path writes a log entry but leaves the state's last run alone, so that field keeps
        // describing the last full evaluation.
        keep_warning(out.warning, append_guardian_log(*request.dir, {{"kind", "evaluation"}, {"state", shortcut}},
                                                      request.now_ms));
        return out;
    }

    History history = open_history(request);
    // Points into `history`, which must stay in scope and unmoved while the signals are judged.
    HistoryDb* db = history.db ? &*history.db : nullptr;
    // Read once before the loop: the startup signal is judged on this copy, and the same copy is
    // later compared with the file before a new baseline is written. A read error is handed to the
    // signal instead of ending the run.
    const auto baseline = read_guardian_baseline(*request.dir);
    std::vector<SignalResult> results;
    for (const auto& row : signal_catalogue()) {
        const SignalPolicy policy = policy_of_signal(state->policies, row.signal);
        // A disabled signal is left out entirely; it does not appear in the answer as "ok" or as
        // lacking data.
        if (!policy.enabled) continue;
        SignalResult result = evaluate_signal(row, effective_thresholds(row, policy), request, db, baseline);
        // Must come before the result is moved into the list. A failed write returns here, so the
        // evaluation's own log entry and last run are not written.
        if (result.baseline_to_record)
            if (auto recorded = record_baseline(request, result, baseline, out.warning); !recorded)
                return std::unexpected(recorded.error());
        results.push_back(std::move(result));
    }

    DerivedLists lists = derive_lists(results, state->policies);
    out.answer = evaluation_result("evaluated", request.now_ms);
    json signals = json::array();
    for (const auto& r : results) signals.push_back(signal_result_json(r));
    out.answer["signals"] = std::move(signals);
    out.answer["history"] = {{"note", history.note ? json(*history.note) : json(nullptr)}, {"used", db != nullptr}};
    // The log gets only class, kind and signal of each proposal; the full proposals go into the
    // answer.
    json logged_proposals = json::array();
    for (const auto& p : lists.proposals)
        logged_proposals.push_back({{"class", p.value("class", json(nullptr))},
                                    {"kind", p.value("kind", json(nullptr))},
                                    {"signal", p.value("signal", json(nullptr))}});
    const json triggered = ids_with_status(results, "triggered");
    // The sizes are taken here because the lists are moved into the answer below. The last run
    // stores counts for missing data and proposals, but the ids of the triggered signals.
    json last_run = {{"atMs", request.now_ms},
                     {"insufficient", lists.insufficient.size()},
                     {"proposedActions", lists.proposals.size()},
                     {"triggered", triggered}};
    // Unlike the last run, the log entry names the signals of each status.
    json entry = {{"insufficient", ids_with_status(results, "insufficient_data")},
                  {"kind", "evaluation"},
                  {"ok", ids_with_status(results, "ok")},
                  {"proposedActions", std::move(logged_proposals)},
                  {"state", "evaluated"},
                  {"triggered", triggered}};
    // From here on `lists` is emptied, so anything derived from it has to be computed above.
    out.answer["findings"] = std::move(lists.findings);
    out.answer["insufficient"] = std::move(lists.insufficient);
    out.answer["proposedActions"] = std::move(lists.proposals);

    // Taken only now, so other guardian requests are not held up while the history is read. It
    // stays held through the log entry, the reload and the save.
    auto lock = GuardianLock::take(*request.dir);
    if (!lock) return std::unexpected(lock.error());
    // Written before the state is saved: if the reload or save below fails, the request returns an
    // error although the entry may already be in the log.
    keep_warning(out.warning, append_guardian_log(*request.dir, std::move(entry), request.now_ms));
    // The state as it is now, not as it was read before judging: only the last run is the evaluation's own.
    auto current = load_guardian_state(*request.dir);
    if (!current) return std::unexpected(io(current.error()));
    // Starts from the fresh copy, so a policy change or a pause made during the judging survives
    // the save.
    GuardianState updated = *current;
    updated.last_run = std::move(last_run);
    if (auto saved = save_guardian_state(*request.dir, updated, *current); !saved)
        return std::unexpected(io(saved.error()));
    return out;
}

}  // namespace vorn::guardian
