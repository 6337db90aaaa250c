/*
 * Runs an experiment's action and decides whether the machine got better. One path judges a move
 * by the free space that the action itself reports; the other measures before and after, with a
 * settling wait between, and has the two sets of statistics compared. The baseline must be ready
 * before the action executes, because it cannot be taken afterwards. Failures before that point
 * are returned as errors, while later ones become inconclusive verdicts that still carry the
 * action's state and the way to undo it.
 */
#include "control/experiments/judge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/json_compact.h"
#include "control/experiments/experiment_math.h"
#include "control/mod.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

std::string text_or(const json& value, const char* fallback) {
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// The baseline's sampling as the plan stored it, kept inside the plan's ranges so that an edited record
// cannot make a run wait for hours.
struct Sampling {
    std::uint64_t snapshots, samples, interval_ms, settle_ms;
};

// Missing members take the defaults: 3 snapshots of 5 samples, 1000 ms apart, and a settling wait
// of 1500 ms.
Sampling baseline_sampling(const json& experiment) {
    const json& baseline = member(experiment, "baseline");
    return Sampling{int_arg_clamped(baseline, "snapshots", 3, 1, 5), int_arg_clamped(baseline, "samples", 5, 3, 20),
                    int_arg_clamped(baseline, "intervalMs", 1000, 200, 3000),
                    int_arg_clamped(baseline, "settleMs", 1500, 0, 10000)};
}

// A record without a creation time reads as 0, far in the past, so its baseline is measured anew.
std::int64_t created_at(const json& experiment) { return signed_member(experiment, "createdAt").value_or(0); }

// A measurement's memory pressure written as compact JSON ("null" when it has none).
std::string pressure_text(const json& pressure) { return dump_compact(pressure); }

// Checks what the replies say was sampled, not what was asked for. A missing count or interval is
// unequal to the wanted number and fails the test.
bool same_sampling(const json& after, const Sampling& s) {
    if (after.size() != s.snapshots) return false;
    for (const auto& m : after) {
        if (unsigned_value(member(m, "samples")) != s.samples || unsigned_value(member(m, "intervalMs")) != s.interval_ms)
            return false;
    }
    return true;
}

// Up to `count` measurements, or the first failure's message.
std::expected<json, std::string> take_measurements(ExperimentHost& host, const Sampling& s) {
    // The first failure drops the snapshots already taken, so callers get either the full number
    // or an error.
    json out = json::array();
    for (std::uint64_t i = 0; i < s.snapshots; ++i) {
        auto taken = host.host_snapshot(s.samples, s.interval_ms);
        if (!taken) return std::unexpected(std::move(taken.error()));
        out.push_back(std::move(*taken));
    }
    return out;
}

}  // namespace

// Success means that the request was accepted, not that the action finished: callers must still
// check the action's "state".
Result execute_experiment_action(const std::filesystem::path& data_dir, const std::string& action_id,
                                 ExperimentHost& host) {
    json reply = host.host_actions_op("execute", json{{"id", action_id}, {"dataDir", os::path_to_utf8(data_dir)}});
    if (reply_ok(reply)) return reply;
    return std::unexpected(reply_error(reply, "io", "execute refused"));
}

// Undo is offered when the record says JSON true for "reversible" and the action completed. The
// note depends on "reversible" alone, so a failed reversible action has the undo note with
// "available" false.
json reversibility_note(const json& experiment, const std::string& action_id, const std::string& action_state) {
    const bool reversible = member(experiment, "reversible") == true;
    return json{{"op", "actions.recover"},
                {"id", action_id},
                {"available", reversible && action_state == "completed"},
                {"note", reversible ? "undo through actions.recover"
                                    : "this cannot be undone by Vorn; reopen the app yourself"}};
}

// An upper bound that counts two rounds of snapshots, as when the baseline must be taken again.
// The defaults give 1500 + 2 * 3 * 5 * 1000 = 31500 ms, and the largest allowed values 610000 ms.
// A move takes no snapshots here and does not wait.
std::uint64_t longest_measurement_ms(const json& experiment) {
    if (member(experiment, "kind") == "cleanup.move") return 0;
    const Sampling s = baseline_sampling(experiment);
    return s.settle_ms + 2 * s.snapshots * s.samples * s.interval_ms;
}

// Takes no measurement of its own: the figures come from the "measured" part of the action's
// result.
Result free_space_verdict(const std::filesystem::path& data_dir, const json& experiment, const std::string& action_id,
                          ExperimentHost& host) {
    auto executed = execute_experiment_action(data_dir, action_id, host);
    if (!executed) return std::unexpected(std::move(executed.error()));
    const std::string state = text_or(member(member(*executed, "action"), "state"), "failed");
    const json& result = member(*executed, "result");
    const json& measured = member(result, "measured");
    const json& noise_value = member(member(member(experiment, "noise"), "freeBytes"), "minDetectableChange");
    // A plan without a measured noise level falls back to the 64 MiB floor. Then 100000000
    // reclaimed is an improvement, 50000000 is inconclusive and -100000000 is a regression.
    const double n = noise_value.is_number() ? noise_value.get<double>() : kMemoryFloorBytes;
    const json& reclaimed = member(measured, "reclaimedNow");

    const char* verdict = "inconclusive";
    const char* reason;
    if (state != "completed") {
        reason = "action_failed";
    } else if (!reclaimed.is_number()) {
        // The number declared in this condition stays in scope for the branches after it, so their
        // order cannot be changed freely.
        reason = "free space could not be measured after the move";
    } else if (const double r = reclaimed.get<double>(); r > n) {
        verdict = "improved";
        reason = "free space rose by more than the measured noise";
    } else if (r < -n) {
        verdict = "regressed";
        reason = "free space fell by more than the measured noise";
    } else {
        reason = "free space did not change beyond the measured noise (items in the Trash still use space until it is "
                 "emptied)";
    }
    json numbers{{"freeBefore", member(measured, "freeBefore")},
                 {"freeAfter", member(measured, "freeAfter")},
                 {"reclaimedNow", reclaimed},
                 {"bytesMoved", member(result, "bytesMoved")},
                 {"noiseBand", n},
                 {"absoluteFloor", kMemoryFloorBytes}};
    json comparable{{"comparable", true}, {"measure", "freeBytes before and after by the same volume reading"}};
    json base{{"actionState", state}, {"actionId", action_id}, {"recover", reversibility_note(experiment, action_id, state)}};
    return verdict_record(std::move(base), verdict, reason, std::move(numbers), std::move(comparable));
}

// The order is fixed: baseline, its statistics, action, wait, second measurement, comparison. The
// same sampling settings serve both rounds, since different ones would make the results
// incomparable.
Result measure_and_judge(const std::filesystem::path& data_dir, const json& experiment, const std::string& action_id,
                         ExperimentHost& host) {
    const Sampling s = baseline_sampling(experiment);
    // A stored baseline is reused only shortly after planning; a planning time in the future (a clock that
    // was stepped back, an edited record) never counts as recent.
    const std::int64_t now = host.host_now_secs();
    const std::int64_t made = created_at(experiment);
    // With the clock at 1000, a baseline made at 940 is reused and one made at 939 is not.
    // Subtracting from the clock, instead of adding to the stored time, keeps a huge stored value
    // from overflowing.
    const bool reused = made <= now && now - 61 < made;
    json before = json::array();
    json machine_before;
    if (reused) {
        const json& data = member(member(experiment, "baseline"), "data");
        if (data.is_array()) before = data;
        machine_before = member(member(experiment, "baseline"), "machine");
    } else {
        auto taken = take_measurements(host, s);
        // Nothing has been changed yet, so a failed baseline can end the run as a plain error.
        if (!taken) return std::unexpected(ControlError{"measurement_failed", std::move(taken.error())});
        before = std::move(*taken);
        machine_before = host.host_power_source();
    }
    const json before_stats = metric_stats(before);

    auto executed = execute_experiment_action(data_dir, action_id, host);
    if (!executed) return std::unexpected(std::move(executed.error()));
    const std::string state = text_or(member(member(*executed, "action"), "state"), "failed");
    const json base{{"actionState", state}, {"actionId", action_id},
                    {"recover", reversibility_note(experiment, action_id, state)}};
    // An action that did not complete leaves nothing to compare, so the wait and the second round
    // are skipped.
    if (state != "completed")
        return verdict_record(base, "inconclusive", "action_failed", {{"actionResult", member(*executed, "result")}},
                              {{"comparable", false}});

    // The wait lets the machine calm down after the action, so that its own work does not count as
    // an effect.
    host.host_sleep_ms(s.settle_ms);
    auto after = take_measurements(host, s);
    if (!after)
        return verdict_record(base, "inconclusive", "re-measure_failed", {{"error", after.error()}}, {{"comparable", false}});
    const json machine_after = host.host_power_source();
    const json after_stats = metric_stats(*after);

    const bool sampling_same = same_sampling(*after, s);
    // Two missing power sources compare as equal.
    const json power_before = member(machine_before, "powerSource");
    const json power_after = member(machine_after, "powerSource");
    const bool power_same = power_before == power_after;
    const double load_before = f64_field(machine_before, "loadAverage1").value_or(0.0);
    const double load_after = f64_field(machine_after, "loadAverage1").value_or(0.0);
    // The load must move by more than half its earlier value, and by more than 0.5 in any case:
    // from 4.0 the limit is 2.0, from 0.4 it is 0.5.
    const bool load_shifted = std::fabs(load_after - load_before) > std::max(0.5 * load_before, 0.5);
    // The two sources differ in shape: a stored baseline entry has "pressure" at its top level, a
    // fresh snapshot has it under "memory". The last snapshot of each round is the one compared.
    const std::string pressure_before =
        before.empty() ? std::string()
                       : pressure_text(reused ? member(before.back(), "pressure")
                                              : member(member(before.back(), "memory"), "pressure"));
    const std::string pressure_after =
        after->empty() ? std::string() : pressure_text(member(member(after->back(), "memory"), "pressure"));
    // An unknown pressure before the action is not reported as a change.
    const bool pressure_changed = pressure_before != "null" && pressure_before != pressure_after;
    // Sampling and power source alone decide comparability. Shifted load and changed pressure are
    // recorded for the reader but do not alter the verdict.
    const bool comparable = sampling_same && power_same;
    json warnings = json::array();
    if (load_shifted) warnings.push_back("load average shifted between the measurements");
    json conditions{{"comparable", comparable},
                    {"sameSampleCountAndInterval", sampling_same},
                    {"samples", s.samples},
                    {"intervalMs", s.interval_ms},
                    {"snapshots", s.snapshots},
                    {"powerSource", {{"before", power_before}, {"after", power_after}, {"same", power_same}}},
                    {"loadAverage1", {{"before", load_before}, {"after", load_after}, {"shifted", load_shifted}}},
                    {"memoryPressureChanged", pressure_changed},
                    {"baselineReused", reused},
                    {"warnings", std::move(warnings)}};

    auto compared = host.host_compare(before_stats, after_stats);
    // The action has run: a comparison that fails now is an inconclusive verdict, never a refusal, so the
    // record keeps that the machine changed and how to undo it.
    if (!compared)
        return verdict_record(base, "inconclusive", "measurement_failed",
                              {{"error", compared.error()},
                               {"before", member(before_stats, "metrics")},
                               {"after", member(after_stats, "metrics")},
                               {"noise", member(experiment, "noise")}},
                              std::move(conditions));
    // The flags collect over all metrics, so one improved and one worse metric set both. A
    // direction other than these two words sets neither.
    bool improved = false, worse = false;
    if (const json& metrics = member(*compared, "metrics"); metrics.is_object())
        for (const auto& [name, row] : metrics.items()) {
            (void)name;
            const json& direction = member(row, "direction");
            if (direction == "improved") improved = true;
            if (direction == "worse") worse = true;
        }
    const char* verdict = "inconclusive";
    const char* reason;
    // Comparability is tested first: even a clear improvement stays inconclusive when, for
    // example, the charger was unplugged between the rounds.
    if (!comparable) {
        reason = "conditions_differ: the measurements are not comparable (power source or sample settings changed)";
    } else if (improved && !worse) {
        verdict = "improved";
        reason = "improvement beyond run-to-run noise";
    } else if (improved) {
        // Reached when both flags are set; the verdict keeps its initial "inconclusive", since a
        // gain in one metric does not cancel a loss in another.
        reason = "mixed: some metrics improved and others got worse beyond noise";
    } else if (worse) {
        verdict = "regressed";
        reason = "regression beyond run-to-run noise";
    } else {
        reason = "every change is within run-to-run noise or below the absolute floor";
    }
    // The figures are stored whatever the verdict, so an inconclusive record still shows what was
    // measured.
    json numbers{{"before", member(before_stats, "metrics")},
                 {"after", member(after_stats, "metrics")},
                 {"compare", member(*compared, "metrics")},
                 {"honest", member(*compared, "honest")},
                 {"noise", member(experiment, "noise")}};
    return verdict_record(base, verdict, reason, std::move(numbers), std::move(conditions));
}

}  // namespace vorn::experiments
