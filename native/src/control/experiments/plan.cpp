/*
 * Turns a request to try one change into a saved record in state "planned". plan_experiment
 * refuses bad arguments before it spends time measuring, takes the baseline through the host and
 * derives noise and estimate from it. It then has the action proposed and previewed, and only
 * after that takes the lock and writes the record. A cleanup move is measured by plain free-space
 * readings, the other two kinds by full snapshots. The helpers check arguments, size a cleanup
 * from its saved plan and put the record under an unused id.
 */
#include "control/experiments/plan.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include <blake3.h>

#include "base/json_compact.h"
#include "control/actions/approval.h"
#include "control/experiments/experiment_math.h"
#include "control/mod.h"
#include "os/file_system.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

constexpr const char* kKindList = R"(["optimize.quit", "optimize.startup.disable", "cleanup.move"])";

std::unexpected<ControlError> fail(std::string code, std::string message) {
    return std::unexpected(ControlError{std::move(code), std::move(message)});
}

bool non_empty_text(const json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

// The kind's own refusal, or nothing.
std::optional<ControlError> check_kind_args(const std::string& kind, const json& args) {
    if (kind == "optimize.startup.disable" && !non_empty_text(member(args, "id")))
        return ControlError{"bad_request", "args.id is required"};
    if (kind == "cleanup.move") {
        const json& items = member(args, "itemIds");
        if (!non_empty_text(member(args, "planId")) || !items.is_array() || items.empty())
            return ControlError{"bad_request", "args.planId and args.itemIds are required"};
    }
    if (kind == "optimize.quit") {
        const json& pid = member(args, "pid");
        const auto pid_value = unsigned_value(pid);
        // The pid has to fit in 32 bits: 4294967295 passes, 4294967296 does not. A negative or
        // fractional pid yields no value and is refused with the same message.
        if (!pid_value || *pid_value >= (1ULL << 32) || !non_empty_text(member(args, "name")))
            return ControlError{"bad_request", "args.pid and args.name are required"};
        // Only an absent "force" or a plain false gets through; null, 0 and the string "false" are
        // other JSON types and are refused too.
        if (args.contains("force") && args["force"] != false)
            return ControlError{"unsupported", "force quit is not offered as an experiment"};
    }
    return std::nullopt;
}

// The id becomes a file name under cleanup/plans, so dots and slashes are kept out and it cannot
// point into another folder.
bool is_cleanup_plan_id(const std::string& id) {
    if (id.empty() || id.size() > 80) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The chosen items' size in the saved cleanup plan, or null when the plan cannot be read.
json bytes_to_move_at_scan(const os::StateFolder& data, const json& args) {
    // Each failure gives null, not an error: the size is extra information in the estimate, and
    // planning goes on without it. The sum describes the plan as saved, not the files as they are
    // now.
    const json& plan_id = member(args, "planId");
    if (!plan_id.is_string() || !is_cleanup_plan_id(plan_id.get<std::string>())) return nullptr;
    auto plans = data.open_below("cleanup/plans", false);
    if (!plans) return nullptr;
    auto plan = read_json_at(*plans, plan_id.get<std::string>() + ".json", kLargeStateFileMaxBytes);
    if (!plan || !plan->has_value()) return nullptr;
    const json& items = member(**plan, "items");
    const json& ids = member(args, "itemIds");
    if (!items.is_array() || !ids.is_array()) return nullptr;
    return chosen_items_bytes(items, ids);
}

// A folder that cannot be listed counts as empty; the number only feeds the id's hash, so a wrong
// count does no harm.
std::size_t folder_entries(const os::StateFolder& folder) {
    auto names = folder.list();
    return names ? names->size() : 0;
}

// "exp-" and 24 hexadecimal digits of a hash over what the experiment is, when, how many came before, and
// fresh random bytes, so that two plans never share an id even when everything else is alike.
std::string new_experiment_id(std::int64_t now, const std::string& kind, const json& args, std::size_t count) {
    std::string text = std::to_string(now) + "|" + kind + "|" + dump_compact(args) + "|" + std::to_string(count) + "|" +
                       actions::hash_to_hex(actions::random_bytes_32());
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, text.data(), text.size());
    actions::Digest digest;
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    // 24 digits carry 96 bits of the hash. With the prefix the id has 28 characters, within the 40
    // that is_experiment_id accepts.
    return "exp-" + actions::hash_to_hex(digest).substr(0, 24);
}

// Saves the first version of a record under a new id, never over an existing file; the lock is held.
std::expected<void, ControlError> create_experiment(const StoreDir& dir, json& record, std::int64_t now,
                                                    const std::string& kind, const json& args) {
    auto held = dir.folder(true);
    if (!held) return fail("io", std::move(held.error()));
    const os::StateFolder& folder = **held;
    std::string last_error = "no free experiment id";
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Made afresh in each round, because a taken id would fail again. It goes into the record
        // before writing, since load_experiment rejects a file whose stored id differs from its
        // name.
        const std::string id = new_experiment_id(now, kind, args, folder_entries(folder));
        record["id"] = id;
        // The record is first written under a staging name, so a failed write leaves nothing under
        // the final name. The extra dot keeps is_experiment_id from accepting the staging name as
        // an id.
        const std::string staged = id + ".new.json";
        if (auto saved = write_json_at(folder, staged, record); !saved) return fail("io", std::move(saved.error()));
        auto placed = folder.set_aside(staged, experiment_file(id));
        if (placed) return {};
        (void)folder.remove(staged);
        last_error = placed.error().message;
        // Only a taken name is worth another try with a new id; a different error ends the loop
        // and is reported.
        if (placed.error().kind != os::IoKind::AlreadyExists) break;
    }
    return fail("io", "cannot create the experiment file: " + last_error);
}

}  // namespace

// The band is twice the spread between the largest and smallest reading. Readings of 1000, 1600
// and 1300 give range 600 and band 1200; the smallest change that counts is then 1200 or the fixed
// floor, whichever is larger. With one reading or none the range is 0, so the floor alone decides.
json free_space_noise(const std::vector<double>& readings) {
    double range = 0.0;
    if (!readings.empty()) {
        const auto [lo, hi] = std::minmax_element(readings.begin(), readings.end());
        range = *hi - *lo;
    }
    const double band = 2.0 * range;
    return json{{"readings", readings.size()},
                {"range", range},
                {"noiseBand", band},
                {"absoluteFloor", kMemoryFloorBytes},
                {"minDetectableChange", std::max(band, kMemoryFloorBytes)}};
}

std::uint64_t chosen_items_bytes(const json& items, const json& chosen_ids) {
    std::set<std::string> chosen;
    if (chosen_ids.is_array())
        for (const auto& id : chosen_ids)
            if (id.is_string()) chosen.insert(id.get<std::string>());
    std::uint64_t total = 0;
    if (!items.is_array()) return 0;
    for (const auto& item : items) {
        const json& id = member(item, "id");
        const json& bytes = member(item, "bytes");
        // An item without a usable "bytes" adds 0 instead of failing the sum, so the total can be
        // lower than the real size.
        if (id.is_string() && chosen.count(id.get<std::string>())) total += unsigned_value(bytes).value_or(0);
    }
    return total;
}

Result plan_experiment(const StoreDir& dir, const json& request, ExperimentHost& host) {
    const std::filesystem::path data_dir = os::path_from_utf8(dir.data().path());
    const json& kind_value = member(request, "kind");
    // A kind that is missing or not a string becomes empty text and ends in the "unsupported"
    // refusal. Missing args become an empty object, so the kind's own check names what is lacking;
    // a null args is refused as not an object.
    const std::string kind = kind_value.is_string() ? kind_value.get<std::string>() : std::string();
    const json args = request.contains("args") ? request["args"] : json::object();
    if (kind != "optimize.quit" && kind != "optimize.startup.disable" && kind != "cleanup.move")
        return fail("unsupported", std::string("experiments support ") + kKindList + ", not " + kind);
    if (!args.is_object()) return fail("bad_request", "args must be an object");
    if (auto refused = check_kind_args(kind, args)) return std::unexpected(std::move(*refused));

    const bool free_space = kind == "cleanup.move";
    const std::uint64_t snapshots = int_arg_clamped(request, "baselineSnapshots", 3, 1, 5);
    const std::uint64_t samples = int_arg_clamped(request, "samples", 5, 3, 20);
    const std::uint64_t interval_ms = int_arg_clamped(request, "intervalMs", 1000, 200, 3000);
    const std::uint64_t settle_ms = int_arg_clamped(request, "settleMs", 1500, 0, 10000);
    const std::string data_text = os::path_to_utf8(data_dir);
    const json& home = member(request, "home");
    const std::string free_path = home.is_string() ? home.get<std::string>() : data_text;

    json measurements = json::array();
    std::vector<double> readings;
    if (free_space) {
        // A spread needs several readings, so at least three are tried: a request for 1 snapshot
        // still gives 3 tries, 5 gives 5. The record's "snapshots" keeps the clamped request,
        // while the noise holds the number of readings that succeeded.
        const std::uint64_t attempts = std::max<std::uint64_t>(snapshots, 3);
        for (std::uint64_t i = 0; i < attempts; ++i) {
            if (i > 0) host.host_sleep_ms(interval_ms);
            // A failed reading is left out and one success is enough to go on, whereas a failed
            // snapshot in the other branch ends the planning.
            if (auto bytes = host.host_free_bytes(free_path)) readings.push_back(static_cast<double>(*bytes));
        }
        if (readings.empty()) return fail("measurement_failed", "free space could not be read");
    } else {
        for (std::uint64_t i = 0; i < snapshots; ++i) {
            auto taken = host.host_snapshot(samples, interval_ms);
            if (!taken) return fail("measurement_failed", std::move(taken.error()));
            measurements.push_back(std::move(*taken));
        }
    }
    json machine = host.host_power_source();
    json noise = free_space ? json{{"freeBytes", free_space_noise(readings)}} : noise_model(measurements);
    const json& cores_value = member(machine, "cores");
    // Copied out as a number here because machine is moved into the record further down. Without a
    // core count, 1 is assumed.
    const double cores = cores_value.is_number() ? cores_value.get<double>() : 1.0;

    json estimate;
    std::string consequences;
    if (kind == "optimize.quit") {
        // check_kind_args has already refused a quit request without a valid pid and name, so both
        // can be read here without another test.
        estimate = estimate_effect(measurements, *unsigned_value(args["pid"]), args["name"].get<std::string>(), cores,
                                   noise);
        consequences = "The app is asked to quit. Unsaved work in it may be lost. Vorn cannot reopen it with its state.";
    } else if (kind == "optimize.startup.disable") {
        estimate = unavailable_estimate(
            "a startup item only takes effect at the next login; no measured per-process share applies now", "none");
        consequences = "The startup item stops launching at login. It is not stopped now. Undo re-enables it.";
    } else {
        estimate = unavailable_estimate(
            "items go to the Trash on the same volume; free space does not change until the Trash is emptied",
            "bytes_free_now");
        // Moving to the Trash frees nothing yet, so the bound is exactly 0 to 0 and counts as
        // available. The size of the chosen items gets its own field, so that it is not taken for
        // space gained.
        estimate["low"] = 0;
        estimate["high"] = 0;
        estimate["available"] = true;
        estimate["bytesToMoveAtScan"] = bytes_to_move_at_scan(dir.data(), args);
        consequences = "The chosen items move to the Trash. Nothing is deleted; no disk space is reclaimed until the "
                       "Trash is emptied. Undo restores them.";
    }

    json proposed = host.host_actions_op(
        "propose", json{{"kind", kind}, {"args", args}, {"source", "experiment"}, {"dataDir", data_text}});
    if (!reply_ok(proposed)) return std::unexpected(reply_error(proposed, "io", "propose failed"));
    const json& action = member(proposed, "action");
    const json& action_id_value = member(action, "id");
    const std::string action_id = action_id_value.is_string() ? action_id_value.get<std::string>() : std::string();
    const json action_ref{{"id", action_id}, {"dataDir", data_text}};
    json previewed = host.host_actions_op("preview", action_ref);
    // The proposal already exists at this point, so it is withdrawn when it cannot be previewed.
    // The reply to the cancel is ignored and the caller gets the preview's error.
    if (!reply_ok(previewed)) {
        (void)host.host_actions_op("cancel", action_ref);
        return std::unexpected(reply_error(previewed, "io", "preview failed"));
    }

    json data = json::array();
    // Only the reduced form is stored; measurements stays whole because metric_stats still reads
    // it below. For a cleanup move the list is empty and "pooled" is null.
    for (const auto& m : measurements) data.push_back(measurement_record(m));
    json record{{"kind", kind},
                {"args", args},
                {"state", "planned"},
                {"actionId", action_id},
                {"class", member(action, "class")},
                {"risk", member(action, "risk")},
                {"targets", member(member(member(previewed, "action"), "preview"), "targets")},
                {"baseline", {{"settleMs", settle_ms},
                              {"snapshots", snapshots},
                              {"samples", samples},
                              {"intervalMs", interval_ms},
                              {"measure", free_space ? "freeBytes" : "optimize.snapshot"},
                              {"data", std::move(data)},
                              {"freeBytesReadings", readings},
                              {"pooled", free_space ? json() : metric_stats(measurements)},
                              {"machine", std::move(machine)}}},
                {"noise", std::move(noise)},
                {"estimate", std::move(estimate)},
                {"consequences", consequences},
                {"reversible", kind != "optimize.quit"},
                {"recoverVia", "actions.recover"},
                {"inconclusiveIf",
                 {"the measured change is inside the run-to-run noise band (2 x the larger spread) or below the "
                  "absolute floor",
                  "fewer than 3 samples are available in either measurement",
                  "the power source or sample settings differ between the baseline and the re-measure",
                  "the action does not complete"}},
                {"note", "Planning changed nothing on the machine. The estimate is a bound from measured shares, not a "
                         "result."}};

    auto lock = ExperimentsLock::take(dir);
    if (!lock) return std::unexpected(std::move(lock.error()));
    // Read after the lock was taken, so createdAt is the time of saving, not the start of the
    // baseline.
    const std::int64_t now = host.host_now_secs();
    record["createdAt"] = now;
    record["updatedAt"] = now;
    record["history"] = json::array({json{{"state", "planned"}, {"at", now}}});
    // This call also fills in record["id"], which the view returned below passes on to the caller.
    if (auto created = create_experiment(dir, record, now, kind, args); !created)
        return std::unexpected(std::move(created.error()));
    return experiment_public_view(record);
}

}  // namespace vorn::experiments
