/*
 * Turns a request and a machine state into the ordered list of changes game mode would make,
 * without making them. parse_gamer_request lets only known words through, plan_gamer_changes
 * compares those words with the machine and keeps the real differences, and
 * gamer_change_fingerprint hashes the result so that two plans can be compared. A difference is
 * recorded both as display rows in `changes` and in a typed field, and the two must stay in step.
 * Power plans and game mode come from the state passed in, while processor values are read through
 * the runner.
 */
#include "control/gamer/gamer_plan.h"

#include <array>
#include <string_view>

#include "control/gamer/hashing.h"

namespace vorn {
namespace {

// Hashed as the first field, so changing this text changes every fingerprint.
constexpr std::string_view kFingerprintTag = "vorn.gamer.plan1";  // 16 bytes
static_assert(kFingerprintTag.size() == 16);

// A missing key, a value that is not a string and a request that is not an object all read as
// "keep": {"cooling": 1} asks for no change. An unknown string is passed on, and the caller
// refuses it.
std::string word_of(const nlohmann::json& request, const char* key) {
    if (!request.is_object()) return "keep";
    auto it = request.find(key);
    if (it == request.end() || !it->is_string()) return "keep";
    return it->get<std::string>();
}

bool allowed(const std::string& word, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (w == word) return true;
    return false;
}

std::string unknown(const char* key, const std::string& word) {
    return std::string("unknown ") + key + " \"" + word + "\"";
}

// No value means the setting is left alone, which is where "keep" ends up. For boost, "off" gives
// 0 and "aggressive" gives 2; there is no word that asks for 1.
std::optional<std::uint32_t> wanted_value(std::size_t setting, const GamerRequest& r) {
    if (setting == kCooling) {
        if (r.cooling == "passive") return 0;
        if (r.cooling == "active") return 1;
    } else if (setting == kCpuBoost) {
        if (r.cpu_boost == "off") return 0;
        if (r.cpu_boost == "aggressive") return 2;
    } else if (r.cpu_max == "full") {
        return 100;
    }
    return std::nullopt;
}

}  // namespace

std::expected<GamerRequest, std::string> parse_gamer_request(const nlohmann::json& request) {
    GamerRequest r;
    r.cooling = word_of(request, "cooling");
    r.cpu_boost = word_of(request, "cpuBoost");
    r.cpu_max = word_of(request, "cpuMax");
    if (!allowed(r.cooling, {"keep", "active", "passive"})) return std::unexpected(unknown("cooling", r.cooling));
    if (!allowed(r.cpu_boost, {"keep", "aggressive", "off"})) return std::unexpected(unknown("cpuBoost", r.cpu_boost));
    if (!allowed(r.cpu_max, {"keep", "full"})) return std::unexpected(unknown("cpuMax", r.cpu_max));
    r.plan = word_of(request, "plan");
    r.game_mode = word_of(request, "gameMode");
    if (!allowed(r.plan, {"keep", "balanced", "high", "ultimate", "saver"})) return std::unexpected(unknown("plan", r.plan));
    if (!allowed(r.game_mode, {"keep", "on", "off"})) return std::unexpected(unknown("gameMode", r.game_mode));
    return r;
}

std::expected<GamerChangePlan, std::string> plan_gamer_changes(WindowsToolRunner& runner, const GamerState& state,
                                                               const GamerRequest& request,
                                                               const std::optional<std::string>& created_plan) {
    GamerChangePlan plan;
    const std::string active_display =
        state.active_plan_guid ? plan_name_of(state, *state.active_plan_guid) : std::string("unknown");

    std::optional<std::string> target;
    if (request.plan == "balanced") target = std::string(kBalancedPlanGuid);
    else if (request.plan == "high") target = std::string(kHighPlanGuid);
    else if (request.plan == "saver") target = std::string(kSaverPlanGuid);
    else if (request.plan == "ultimate") {
        if (const PowerPlan* ultimate = find_ultimate_plan(state, created_plan)) {
            target = ultimate->guid;
        } else {
            // The new plan has no GUID yet, so `target` and target_plan_guid stay empty and this
            // flag alone stands for both the creation and the switch shown in the two rows.
            plan.create_ultimate = true;
            plan.changes.push_back({"create_plan", "not present", "Ultimate Performance"});
            plan.changes.push_back({"power_plan", active_display, "Ultimate Performance (new)"});
        }
    }
    if (target) {
        // Checked even when the target is already active, and before a row is added for it, so a
        // plan missing from the state's list refuses the whole request.
        if (!find_plan(state, *target))
            return std::unexpected("the power plan " + *target + " is not present on this PC");
        // An unreadable active plan counts as different, so the switch is planned with "unknown"
        // as its old name. If the target is already active, target_plan_guid stays empty.
        if (!(state.active_plan_guid && *state.active_plan_guid == *target)) {
            plan.changes.push_back({"power_plan", active_display, plan_name_of(state, *target)});
            plan.target_plan_guid = *target;
        }
    }

    std::optional<GameModeState> wanted_mode;
    if (request.game_mode == "on") wanted_mode = GameModeState::On;
    else if (request.game_mode == "off") wanted_mode = GameModeState::Off;
    if (wanted_mode && state.game_mode != *wanted_mode) {
        plan.changes.push_back(
            {"game_mode", std::string(game_mode_word(state.game_mode)), std::string(game_mode_word(*wanted_mode))});
        plan.game_mode_target = wanted_mode;
    }

    const bool any_wanted = request.cooling != "keep" || request.cpu_boost != "keep" || request.cpu_max != "keep";
    if (any_wanted) {
        // Processor values belong to a plan GUID, and a plan still to be created has none to read
        // or write under.
        if (plan.create_ultimate)
            return std::unexpected(std::string(
                "Processor settings cannot be combined with creating the Ultimate Performance plan. Switch to that "
                "plan first, then change them."));
        // The plan that will be active after the switch is the one compared and written. With
        // Balanced active and "high" requested, the values read are those of the high performance
        // plan.
        std::optional<std::string> on_plan = plan.target_plan_guid ? plan.target_plan_guid : state.active_plan_guid;
        if (!on_plan) return std::unexpected(std::string("cannot read the current power plan"));
        for (std::size_t i = 0; i < kProcessorSettings.size(); ++i) {
            auto want = wanted_value(i, request);
            if (!want) continue;
            const ProcessorSetting& s = kProcessorSettings[i];
            if (*want > s.apply_max)
                return std::unexpected("the requested " + std::string(s.name) + " value is above what Vorn ever sets");
            ProcessorReading now = query_processor_value(runner, *on_plan, s.guid);
            // A value Vorn could not write back is not taken over: the change could never be undone.
            if (!now.value || *now.value > s.restore_max) return std::unexpected("not_supported:" + std::string(s.name));
            // An unsupported setting has already refused the whole request by now, not just its
            // own row. A value that already matches is dropped: "full" on a plan that reads 100
            // adds nothing.
            if (*now.value == *want) continue;
            plan.changes.push_back(
                {std::string(s.name), processor_value_label(i, *now.value), processor_value_label(i, *want)});
            plan.processor_writes.push_back({i, *on_plan, *now.value, *want});
        }
    }
    // Having nothing to do is returned as an error, so a plan that is returned has at least one
    // change.
    if (plan.changes.empty()) return std::unexpected(std::string("nothing_to_change"));
    return plan;
}

// Covers the displayed text and the typed targets, because two plans can share a name and differ
// in GUID. Old values count too: if a processor value moves from 80 to 90 between two plannings,
// the fingerprints differ. The order of the fields is part of the result.
std::string gamer_change_fingerprint(const GamerChangePlan& plan) {
    FieldHasher h;
    h.field(kFingerprintTag);
    for (const auto& c : plan.changes) {
        h.field(c.what);
        h.field(c.from);
        h.field(c.to);
    }
    h.byte_field(plan.create_ultimate ? 1 : 0);
    // An absent target is hashed as an empty field and not skipped, so the fields after it keep
    // their places.
    h.field(plan.target_plan_guid ? *plan.target_plan_guid : std::string());
    h.field(plan.game_mode_target ? game_mode_word(*plan.game_mode_target) : std::string_view());
    for (const auto& w : plan.processor_writes) {
        h.field(kProcessorSettings[w.setting].name);
        h.field(w.plan_guid);
        h.u32_field(w.from);
        h.u32_field(w.to);
    }
    return h.hex();
}

}  // namespace vorn
