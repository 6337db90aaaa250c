/*
 * Serves the game-mode requests: reporting state and temperatures, previewing a change, applying
 * it and undoing it. gamer_request supplies the real tools and clock, and handle_gamer_op picks
 * the operation, passing apply on to apply_gamer_changes. Status and thermal only read and take no
 * lock; preview and revert take the process lock first and the folder lock second, and hold both
 * until they return. Preview turns the current state into a change list and a token bound to it.
 * Revert works from the saved state, judges success by reading the settings back, and retires that
 * state only when nothing was missed.
 */
#include "control/gamer/optimize_gamer.h"

#include <algorithm>
#include <array>

#include "control/gamer/gamer_apply.h"
#include "control/gamer/gamer_plan.h"
#include "control/gamer/gamer_token.h"
#include "control/mod.h"

namespace vorn {
namespace {

std::string failure(std::string_view code, std::string_view message) { return control_error_envelope(code, message); }

constexpr const char* kStatusNote =
    "Vorn changes only the active power plan, Windows Game Mode and the processor settings of the active plan "
    "(plugged in), and only after you approve. \"default\" means Windows has no explicit Game Mode setting stored. "
    "Nothing here is a sensor reading.";
constexpr const char* kZonesNote =
    "Temperatures are the ACPI thermal zones Windows reports; they are not necessarily the CPU core temperature, and "
    "many PCs expose none.";
constexpr const char* kNoZonesNote =
    "Windows does not report temperature sensors on this PC (or they could not be read), so no temperature is shown. "
    "Nothing was estimated.";
constexpr const char* kPreviewNote =
    "Apply saves your current settings first, verifies the result, and Revert puts them back.";

// A fixed list that does not depend on the PC or its current state.
nlohmann::json not_supported_rows() {
    return nlohmann::json::array({
        not_supported_row("fan_control",
                          "Windows has no documented interface for fan speed or fan curves. Vorn offers the Windows "
                          "cooling policy and processor settings instead; vendor tools exist for fan curves."),
        not_supported_row("overclocking",
                          "Windows has no documented interface for overclocking. Vorn offers the Windows cooling "
                          "policy and processor settings instead; vendor tools exist for overclocking, but they risk "
                          "hardware damage and anti-cheat bans."),
        not_supported_row("gpu_tuning",
                          "Windows has no documented interface for GPU tuning. It needs vendor tools or drivers, "
                          "risks hardware damage and anti-cheat bans, so Vorn does not offer it."),
    });
}

nlohmann::json change_row(const GamerChange& change) {
    return {{"what", change.what}, {"from", change.from}, {"to", change.to}};
}

// The data folder is optional here: without "dataDir" the answer simply says that nothing can be
// reverted, but a "dataDir" that is given and not accepted fails the whole request.
std::string status(const nlohmann::json& request, GamerEnv& env) {
    bool can_revert = false;
    if (request.is_object() && request.contains("dataDir")) {
        auto dir = gamer_data_dir(request, env.ops);
        if (!dir) return failure("bad_request", dir.error());
        // Read only: a damaged file is set aside by the operations that hold the gamer lock, not here.
        auto saved = read_json_at(dir->folder, kSavedStateFile);
        // True only when the read succeeded, found something and that is an object; a failed read
        // shows as false and not as an error.
        can_revert = saved && *saved && (*saved)->is_object();
    }
    // Unlike the saved file, the live state is essential, so failing to read it ends the request.
    auto state = read_gamer_state(env.runner);
    if (!state) return failure("io", state.error());
    nlohmann::json plans = nlohmann::json::array();
    for (const auto& p : state->plans) plans.push_back(plan_row(p, state->active_plan_guid));
    return finish_ok_answer({
        {"powerPlans", std::move(plans)},
        {"activePlanGuid", state->active_plan_guid ? nlohmann::json(*state->active_plan_guid) : nlohmann::json()},
        {"ultimateAvailable", find_ultimate_plan(*state, std::nullopt) != nullptr},
        {"gameMode", {{"state", game_mode_word(state->game_mode)}}},
        {"processor", processor_status_json(*state)},
        {"notSupported", not_supported_rows()},
        {"note", kStatusNote},
        {"canRevert", can_revert},
    });
}

// Two independent typeperf runs, each asking for a single sample. If one fails, its part of the
// answer stays empty or null and the other is still shown, so this operation returns an ok answer
// even when both fail.
std::string thermal(GamerEnv& env) {
    std::vector<ThermalZoneReading> zones;
    auto temps = env.runner.run(kTypeperfPath, {std::string(kThermalCounter), "-sc", "1"});
    if (temps && temps->code == 0) zones = parse_thermal_zones(temps->out);
    // Stays JSON null unless a frequency was really read, so a reader can tell "unknown" from 0.
    nlohmann::json percent = nullptr;
    auto freq = env.runner.run(kTypeperfPath, {std::string(kFrequencyCounter), "-sc", "1"});
    if (freq && freq->code == 0)
        if (auto f = read_max_frequency(freq->out)) percent = *f;
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& z : zones) rows.push_back(zone_row(z));
    return finish_ok_answer({
        {"available", !zones.empty()},
        {"zones", std::move(rows)},
        {"cpu", {{"percentOfMaxFrequency", percent}}},
        {"note", zones.empty() ? kNoZonesNote : kZonesNote},
    });
}

std::string preview(const nlohmann::json& request, GamerEnv& env, std::uint64_t now) {
    // Declared before the folder lock and therefore released after it; revert uses the same order,
    // which keeps the two from waiting on each other.
    std::lock_guard process_guard(gamer_process_lock());
    auto words = parse_gamer_request(request);
    if (!words) return failure("bad_request", words.error());
    auto dir = gamer_data_dir(request, env.ops);
    if (!dir) return failure("bad_request", dir.error());
    auto folder_lock = lock_gamer_folder(dir->folder);
    if (!folder_lock) return failure(folder_lock.error().code, folder_lock.error().message);
    // Needed only for the GUID of a plan created by an earlier change, which the planner takes as
    // its last argument. An unreadable saved state still stops the preview.
    auto saved = read_saved_gamer_state(dir->folder, env.clock());
    if (!saved) return failure(saved.error().code, saved.error().message);
    auto state = read_gamer_state(env.runner);
    if (!state) return failure("io", state.error());
    auto plan = plan_gamer_changes(env.runner, *state, *words, created_plan_guid(*saved));
    if (!plan) {
        // The planner reports through its error text: two forms get a reply code of their own, and
        // any other text is passed on as a bad request. The 14 below is the length of
        // "not_supported:", so what follows it is the setting's name.
        if (plan.error() == "nothing_to_change")
            return failure("nothing_to_change", "Everything you asked for is already set.");
        if (plan.error().starts_with("not_supported:"))
            return failure("not_supported", "This PC does not support changing \"" + plan.error().substr(14) +
                                                "\" on the active power plan, so nothing was changed.");
        return failure("bad_request", plan.error());
    }
    // Taken from the computed changes and not from the request, so the same words on a PC in a
    // different state can give a different fingerprint and token.
    const std::string fingerprint = gamer_change_fingerprint(*plan);
    // Ten minutes, in seconds: a now of 1700000000 gives 1700000600. The same number goes into the
    // hash, the token text and "expiresAt".
    const auto expires_at = static_cast<std::int64_t>(now) + 600;
    auto key = gamer_approval_key();
    if (!key) return failure("io", key.error());
    // The folder's text goes into the hash, while its key selects the generation counter, the same
    // key that revert bumps.
    const std::string hash =
        gamer_approval_token(*key, *words, dir->text, expires_at, token_generation(dir->key), fingerprint);
    nlohmann::json changes = nlohmann::json::array();
    for (const auto& c : plan->changes) changes.push_back(change_row(c));
    return finish_ok_answer({
        {"changes", std::move(changes)},
        {"approvalToken", std::to_string(expires_at) + "." + fingerprint + "." + hash},
        {"expiresAt", expires_at},
        {"note", kPreviewNote},
    });
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += sep;
        out += i;
    }
    return out;
}

// Indexed by processor setting, so the order must match kProcessorSettings; a mismatch would name
// the wrong setting in the revert messages.
constexpr std::array<const char*, 3> kRestoreLabels = {"cooling policy", "CPU boost", "maximum processor state"};

std::string revert(const nlohmann::json& request, GamerEnv& env) {
    std::lock_guard process_guard(gamer_process_lock());
    auto dir = gamer_data_dir(request, env.ops);
    if (!dir) return failure("bad_request", dir.error());
    auto folder_lock = lock_gamer_folder(dir->folder);
    if (!folder_lock) return failure(folder_lock.error().code, folder_lock.error().message);
    auto saved_read = read_saved_gamer_state(dir->folder, env.clock());
    if (!saved_read) return failure(saved_read.error().code, saved_read.error().message);
    // An empty optional means that no state was saved, which is a different outcome from the
    // failed read above.
    if (!*saved_read) return failure("nothing_to_revert", "There is no saved state to restore.");
    const nlohmann::json& saved = **saved_read;

    // Without a "touched" array both the plan and Game Mode are put back. With one, only those it
    // names are, so an untouched setting the user has since changed is left alone. Processor
    // entries are not filtered by this list.
    bool put_plan = true, put_mode = true;
    if (auto t = saved.find("touched"); t != saved.end() && t->is_array()) {
        put_plan = std::ranges::any_of(*t, [](const auto& w) { return w == "power_plan"; });
        put_mode = std::ranges::any_of(*t, [](const auto& w) { return w == "game_mode"; });
    }
    // Read before any write, because the saved plans are checked against those installed now.
    auto current = read_gamer_state(env.runner);
    if (!current) return failure("io", current.error());

    // A part of the saved state that is not valid is reported and passed over; every valid part is still put
    // back, so one bad value never keeps the rest of the user's settings away.
    std::vector<std::string> notes;
    // Keeps each text once, so several bad processor entries do not repeat the same sentence in
    // the answer.
    auto note = [&](std::string text) {
        if (std::ranges::find(notes, text) == notes.end()) notes.push_back(std::move(text));
    };

    std::optional<std::string> target_plan;
    if (put_plan) {
        auto g = saved.find("planGuid");
        std::optional<std::string> guid;
        // The form is checked before the GUID is used, and lower-casing gives the lookup and the
        // later read-back comparison one spelling.
        if (g != saved.end() && g->is_string() && is_guid(g->get_ref<const std::string&>()))
            guid = ascii_lower(g->get_ref<const std::string&>());
        // Three outcomes: the saved plan if it is still installed, otherwise Balanced with a note,
        // otherwise no switch at all. In the last case target_plan stays empty, so the plan is
        // neither set nor counted as missed.
        if (guid && find_plan(*current, *guid)) {
            target_plan = guid;
        } else if (find_plan(*current, kBalancedPlanGuid)) {
            target_plan = std::string(kBalancedPlanGuid);
            note("The saved power plan is not valid or no longer exists on this PC, so Vorn switched to the Balanced "
                 "plan instead.");
        } else {
            note("The saved power plan is not valid and Balanced is not available, so the power plan was not "
                 "changed.");
        }
    }
    std::optional<GameModeState> target_mode;
    if (put_mode) {
        auto m = saved.find("gameMode");
        // An unknown word leaves target_mode empty; Game Mode is then skipped with a note and does
        // not make the revert fail.
        if (m != saved.end() && m->is_string()) target_mode = game_mode_from_word(m->get_ref<const std::string&>());
        if (!target_mode) note("The saved Game Mode value is not valid, so Game Mode was not restored.");
    }
    const std::optional<std::string> created = created_plan_guid(saved);

    // One processor value that passed every check and is ready to be written.
    struct Entry {
        std::size_t setting;
        std::string plan;
        std::uint32_t value;
    };
    std::vector<Entry> kept;
    if (auto p = saved.find("processor"); p != saved.end()) {
        if (!p->is_array()) {
            note("The saved processor settings are not valid, so they were not restored.");
        } else {
            for (const auto& e : *p) {
                // Each part is filled only when it has the right kind and form, so a single test
                // afterwards catches anything missing or malformed.
                std::optional<std::size_t> setting;
                std::optional<std::string> plan;
                std::optional<std::uint64_t> value;
                if (e.is_object()) {
                    if (auto s = e.find("setting"); s != e.end() && s->is_string())
                        setting = processor_setting_index(s->get_ref<const std::string&>());
                    if (auto g = e.find("planGuid"); g != e.end() && g->is_string() &&
                                                     is_guid(g->get_ref<const std::string&>()))
                        plan = ascii_lower(g->get_ref<const std::string&>());
                    if (auto v = e.find("value"); v != e.end() && v->is_number_integer()) {
                        if (v->is_number_unsigned() || v->get<std::int64_t>() >= 0) value = v->get<std::uint64_t>();
                    }
                }
                // The upper bound protects the later cast to 32 bits: 4294967296 would otherwise
                // turn into 0.
                if (!setting || !plan || !value || *value > 4294967295ull) {
                    note("A saved processor setting is not valid, so it was not restored.");
                    continue;
                }
                const ProcessorSetting& s = kProcessorSettings[*setting];
                // Each setting has its own largest restorable value; a value equal to it is still
                // accepted.
                if (*value > s.restore_max) {
                    note("A saved processor value is out of range, so it was not restored.");
                    continue;
                }
                // Passed over without a note, because the created plan is due for removal below
                // and its values need no restoring.
                if (created && *plan == *created) continue;
                if (!find_plan(*current, *plan)) {
                    note("The power plan used for the " + std::string(s.name) +
                         " setting no longer exists, so that setting was not restored.");
                    continue;
                }
                kept.push_back({*setting, *plan, static_cast<std::uint32_t>(*value)});
            }
        }
    }

    // Results are ignored here and for the two writes that follow: one failure must not stop the
    // others, and the read-back decides what counts as restored.
    for (const auto& e : kept) (void)set_processor_value(env.runner, e.plan, e.setting, e.value, true);
    // Activation comes after the value writes because Windows puts changed values of the active
    // plan into effect when that plan is activated. With no plan to switch to, the current one is
    // activated again for the same reason.
    if (target_plan) (void)set_active_plan(env.runner, *target_plan);
    else if (!kept.empty() && current->active_plan_guid) (void)set_active_plan(env.runner, *current->active_plan_guid);
    if (target_mode) (void)set_game_mode(env.runner, *target_mode);

    // If this read fails the outcome is unknown, so the answer says it is not confirmed and the
    // saved state stays where it is.
    auto read_back = read_gamer_state(env.runner);
    if (!read_back)
        return failure("revert_incomplete", "Could not read back the settings (" + read_back.error() +
                                                "), so the restore is not confirmed. The saved state was kept so you "
                                                "can retry.");
    std::vector<std::string> restored, missed;
    // Only what was attempted is compared. An active plan that could not be determined is an empty
    // optional, which equals no GUID and so counts as missed.
    if (target_plan)
        (read_back->active_plan_guid == *target_plan ? restored : missed).push_back("power plan");
    if (target_mode) (read_back->game_mode == *target_mode ? restored : missed).push_back("Game Mode");
    for (const auto& e : kept) {
        // Queried for the plan the value belongs to, which need not be the active one.
        auto now = query_processor_value(env.runner, e.plan, kProcessorSettings[e.setting].guid);
        (now.value == e.value ? restored : missed).push_back(kRestoreLabels[e.setting]);
    }
    if (created) {
        // Done after the switch because Windows does not delete the active plan. The saved name
        // goes along, and a plan reported as renamed only adds a note: it counts as neither
        // restored nor missed, so it does not block the revert from completing.
        auto removed = delete_power_plan(env.runner, *created, created_plan_name(saved));
        if (removed) restored.push_back("removal of the plan Vorn created");
        else if (removed.error() == kPlanRenamed)
            note("The power plan Vorn created (" + *created + ") was renamed since, so Vorn left it in place.");
        else missed.push_back("removal of the plan Vorn created");
    }
    // Returning here skips the archiving below, so the same saved state is there for the next
    // attempt. Passed-over entries are not in this list; they alone do not make the revert
    // incomplete.
    if (!missed.empty())
        return failure("revert_incomplete", "Restored: " + (restored.empty() ? std::string("nothing") : join(restored, ", ")) +
                                                ". Not restored: " + join(missed, ", ") +
                                                ". The saved state was kept so you can press Undo again to retry.");

    // Read once more because the deletion above may have changed the list of plans; if that fails,
    // the earlier verified reading is shown instead.
    auto final_state = read_gamer_state(env.runner);
    const GamerState& shown = final_state ? *final_state : *read_back;
    (void)archive_gamer_state(dir->folder);
    // Previews made before this point described a state that is now gone; with the counter raised,
    // their tokens no longer match a recomputed hash.
    bump_token_generation(dir->key);
    nlohmann::json answer = {{"restored", gamer_state_json(shown)}, {"verified", true}};
    // Notes are attached even to a successful answer, so the user learns which saved parts were
    // replaced or passed over.
    if (!notes.empty()) answer["note"] = join(notes, " ");
    return finish_ok_answer(std::move(answer));
}

}  // namespace

// The comparison is exact, so both GUIDs must be spelled alike; with no known active plan every
// row gets active = false.
nlohmann::json plan_row(const PowerPlan& plan, const std::optional<std::string>& active_guid) {
    return {{"guid", plan.guid}, {"name", plan.name}, {"active", active_guid && *active_guid == plan.guid}};
}

nlohmann::json zone_row(const ThermalZoneReading& zone) { return {{"name", zone.name}, {"celsius", zone.celsius}}; }

nlohmann::json not_supported_row(std::string_view id, std::string_view reason) {
    return {{"id", id}, {"reason", reason}};
}

// The environment is passed in, so tools, file access and clock can be replaced without touching
// the operations. Only preview and apply receive now; revert asks env.clock itself.
std::string handle_gamer_op(std::string_view action, const nlohmann::json& request, GamerEnv& env, std::uint64_t now) {
    if (action == "status") return status(request, env);
    if (action == "thermal") return thermal(env);
    if (action == "preview") return preview(request, env, now);
    if (action == "apply") return apply_gamer_changes(request, env, now);
    if (action == "revert") return revert(request, env);
    return unknown_op_reply("gamer", action);
}

std::string gamer_request(std::string_view action, const nlohmann::json& request) {
    // Taken before any lock is waited for, so a preview's ten minutes run from the arrival of the
    // request and not from the moment it gets its turn. The clock in env gives a fresh time on
    // each call.
    const std::uint64_t now = now_unix_secs();
    GamerEnv env{default_windows_tool_runner(), os::default_file_ops(), [] { return now_unix_secs(); }};
    return handle_gamer_op(action, request, env, now);
}

}  // namespace vorn
