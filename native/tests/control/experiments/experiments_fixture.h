// A scripted experiment host: an injected clock, measurements, comparisons, power readings and free-space
// readings taken from queues, waits recorded instead of slept, and an actions engine answered by a function
// (by default a small model of one action that is proposed, previewed, approved and executed). Every call is
// logged by name so tests can check what reached the machine and in which order.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/experiments/experiments.h"
#include "control/experiments/host.h"
#include "temp_dir.h"

namespace vorn::experiments::test {

using nlohmann::json;

// The body is taken by value and "ok" is set last, so it replaces any "ok" the caller put in. The
// body must be an object, or null, which becomes one.
inline json ok_reply(json body = json::object()) {
    body["ok"] = true;
    return body;
}
inline json error_reply(const std::string& code, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"ok", false}};
}

// One "optimize.snapshot" reply with a "cpuPct" mean and spread.
inline json snapshot(double cpu_mean, double cpu_spread = 0.5, std::uint64_t samples = 5,
                     std::uint64_t interval_ms = 1000, json pressure = "normal", json top = json::array()) {
    // The sample count appears twice, for the snapshot and for the metric, and both come from the
    // same argument.
    return ok_reply({{"at", 1000},
                     {"samples", samples},
                     {"intervalMs", interval_ms},
                     {"metrics", {{"cpuPct", {{"mean", cpu_mean}, {"spread", cpu_spread}, {"samples", samples}}}}},
                     {"memory", {{"pressure", pressure}}},
                     {"topProcesses", top}});
}

inline json power(const std::string& source = "ac_or_no_battery", double load = 1.0, std::uint64_t cores = 4) {
    return {{"powerSource", source}, {"loadAverage1", load}, {"cores", cores}};
}

// The queues differ in what they do when empty: snapshots report a failure, free space becomes
// unknown, and power falls back to a default reading. A test must therefore queue as many
// snapshots and free-space readings as the request will take.
class ScriptedHost : public ExperimentHost {
public:
    std::int64_t now = 1'800'000'000;
    std::deque<std::expected<json, std::string>> snapshots;
    // By default a comparison succeeds but has no metric rows; tests that need a measured change
    // replace this function.
    std::function<std::expected<json, std::string>(const json&, const json&)> compare = [](const json&, const json&) {
        return std::expected<json, std::string>(ok_reply({{"metrics", json::object()}, {"honest", "no change"}}));
    };
    std::deque<json> powers;
    std::deque<std::optional<std::uint64_t>> free_readings;
    std::vector<std::uint64_t> sleeps;
    // Entries carry their arguments, for example "snapshot 5 1000", "sleep 200" or
    // "actions.preview".
    std::vector<std::string> calls;
    // Filled in step with the "actions." entries of calls, so the nth entry here belongs to the
    // nth of those.
    std::vector<json> action_requests;

    // The model action's answers; tests change them to refuse a step.
    json targets = json::array({json{{"id", "i1"}, {"bytes", 10}}});
    // Ten bytes are moved while free space stays at 100 and nothing is reclaimed, the picture of a
    // move to the Trash on the same volume.
    json execute_reply = ok_reply({{"action", {{"state", "completed"}}},
                                   {"result", {{"bytesMoved", 10},
                                               {"measured", {{"freeBefore", 100}, {"freeAfter", 100}, {"reclaimedNow", 0}}}}}});
    // The function captures this host's address, so a copied host would keep answering from the
    // fields of the one it was copied from. Once a test replaces it, targets, execute_reply and
    // action_state no longer have an effect unless the replacement uses them.
    std::function<json(const std::string&, const json&)> actions = [this](const std::string& name, const json& args) {
        return model_action(name, args);
    };

    // Reading the clock is logged but does not move it, and neither does a recorded sleep.
    std::int64_t host_now_secs() override {
        calls.push_back("now");
        return now;
    }
    std::expected<json, std::string> host_snapshot(std::uint64_t samples, std::uint64_t interval_ms) override {
        calls.push_back("snapshot " + std::to_string(samples) + " " + std::to_string(interval_ms));
        if (snapshots.empty()) return std::unexpected(std::string("snapshot failed"));
        auto next = snapshots.front();
        snapshots.pop_front();
        return next;
    }
    std::expected<json, std::string> host_compare(const json& before, const json& after) override {
        calls.push_back("compare");
        return compare(before, after);
    }
    // The call is logged before it is answered, so a step that the function refuses still shows up
    // in both logs.
    json host_actions_op(std::string_view name, const json& args) override {
        calls.push_back("actions." + std::string(name));
        action_requests.push_back(args);
        return actions(std::string(name), args);
    }
    json host_power_source() override {
        calls.push_back("power");
        if (powers.empty()) return power();
        json next = powers.front();
        powers.pop_front();
        return next;
    }
    std::optional<std::uint64_t> host_free_bytes(const std::string&) override {
        calls.push_back("free");
        if (free_readings.empty()) return std::nullopt;
        auto next = free_readings.front();
        free_readings.pop_front();
        return next;
    }
    void host_sleep_ms(std::uint64_t ms) override {
        calls.push_back("sleep " + std::to_string(ms));
        sleeps.push_back(ms);
    }

    // Entries must match in full: "sleep" does not count "sleep 200". The comparison is evaluated
    // before the addition and adds 1 or 0.
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    // The model keeps no lifecycle: it approves without a preview and executes without an
    // approval. Order has to be checked through calls, or with a stateful function in place of
    // this one. Names without a branch get a bare success.
    json model_action(const std::string& name, const json&) {
        if (name == "propose") return ok_reply({{"action", {{"id", "act-1"}, {"class", "B"}, {"risk", "low"}}}});
        if (name == "preview")
            return ok_reply({{"action", {{"id", "act-1"}, {"preview", {{"targets", targets}}}}},
                             {"approvalToken", std::string(64, 'a')},
                             {"expiresAt", now + 600}});
        if (name == "approve") return ok_reply({{"action", {{"id", "act-1"}, {"state", "approved"}}}});
        if (name == "execute") return execute_reply;
        if (name == "get") return ok_reply({{"action", {{"id", "act-1"}, {"state", action_state}}}});
        return ok_reply();
    }
    // Reported by "get" as it stands; approving or executing does not change it.
    std::string action_state = "completed";
};

// A data folder and the domain's requests against it.
struct ExperimentsHarness {
    // Each harness has its own folder and host, so records and logs are not shared between tests.
    vorn::test::TempDir dir;
    ScriptedHost host;

    std::string data() const { return (dir.path() / "data").string(); }
    // The request is a copy, and the harness's folder replaces any "dataDir" the caller set.
    json call(const std::string& action, json request = json::object()) {
        request["dataDir"] = data();
        return json::parse(experiments_dispatch(action, request, host));
    }
    json plan_move(json extra = json::object()) {
        // The assignment drops readings queued earlier. Three equal values give a range of zero,
        // so the free-space baseline is without noise of its own.
        host.free_readings = {1'000'000'000, 1'000'000'000, 1'000'000'000};
        json request = {{"kind", "cleanup.move"}, {"args", {{"planId", "plan-1"}, {"itemIds", {"i1"}}}}};
        // The merge covers the top level alone: an "args" in extra replaces the whole default
        // object, so it must bring its own planId and itemIds.
        request.update(extra);
        return call("plan", request);
    }
};

}  // namespace vorn::experiments::test
