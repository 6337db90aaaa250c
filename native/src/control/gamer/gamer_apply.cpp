/*
 * Applies previewed gaming settings to Windows through powercfg and reg, and undoes them when a
 * step fails or does not read back. The apply checks the approval token, plans the changes afresh
 * from the current settings and compares the plan's fingerprint with the previewed one; then it
 * saves the before-state, makes the changes and verifies them. ApplyContext gathers on the way
 * what a rollback needs to put the settings and the saved file back. The before-state must be on
 * disk before the first setting changes, because after a failed rollback it is what a revert works
 * from.
 */
#include "control/gamer/gamer_apply.h"

#include <algorithm>

#include "base/clock.h"
#include "control/gamer/gamer_token.h"
#include "control/mod.h"
#include "base/json_out.h"
#include "base/json_strict.h"

namespace vorn {
namespace {

// Given for a misshapen token and for a wrong hash alike, so the answer does not tell which check
// failed.
constexpr const char* kNotApproved = "approval token is missing or does not match this request";
constexpr const char* kStale = "Your settings changed since the preview, so nothing was applied. Preview again.";
// Begins with a full stop because it is appended directly to a message that ends without one.
constexpr const char* kRestoreFailedTail =
    ". Vorn could not confirm that your previous settings were put back, so your PC may be changed. Your original "
    "settings are saved: press Undo (revert) to try again.";

std::string failure(std::string_view code, std::string_view message) { return control_error_envelope(code, message); }

// Entries that are not strings are passed over, so a list read from the file may hold other values
// without an exception.
bool holds_word(const nlohmann::json& list, std::string_view word) {
    for (const auto& w : list)
        if (w.is_string() && w.get_ref<const std::string&>() == word) return true;
    return false;
}

// Gives "Name (guid)" for each plan, joined by commas; a plan without a name shows its GUID alone,
// so the user can still find it.
std::string plan_list_text(const std::vector<PowerPlan>& plans) {
    std::string out;
    for (const auto& p : plans) {
        if (!out.empty()) out += ", ";
        out += p.name.empty() ? p.guid : p.name + " (" + p.guid + ")";
    }
    return out;
}

// A field of the saved object as it was before this apply changed it (absent: nothing).
struct FieldBefore {
    std::string key;
    std::optional<nlohmann::json> value;
};

// What a rollback needs, gathered during one apply.
struct ApplyContext {
    // The environment, the change plan and the folder are held by reference and must outlive the
    // context; the starting plan and mode are copies.
    ApplyContext(GamerEnv& e, const GamerChangePlan& p, std::string plan_before, GameModeState mode_before,
                 const os::StateFolder& folder)
        : env(e), plan(p), start_plan(std::move(plan_before)), start_mode(mode_before), dir(folder) {}
    GamerEnv& env;
    const GamerChangePlan& plan;
    std::string start_plan;
    GameModeState start_mode;
    // The data folder the request holds: the saved state is kSavedStateFile in it.
    const os::StateFolder& dir;
    // Set only after the first write has succeeded; tidying then archives the whole file instead
    // of taking out single entries.
    bool created_file = false;
    // Setting and plan GUID of the "processor" entries that this apply added. Entries held from an
    // earlier apply are not listed, so tidying leaves them in place.
    std::vector<std::pair<std::string, std::string>> added_entries;
    std::vector<std::string> added_words;
    std::vector<FieldBefore> replaced_fields;
    // Set as soon as the new plan is identified, before it is recorded in the file, so a rollback
    // can delete it even when the recording failed.
    std::optional<std::string> created_plan;
    std::string created_name;
    bool created_plan_recorded = false;
    nlohmann::json saved_object;  // the before-state as this apply left it
};

// `want_to` picks the side to compare: true checks the new values after an apply, false the old
// ones after a rollback. A value that cannot be read counts as a mismatch, and an empty list of
// writes passes.
bool processor_values_read_back(WindowsToolRunner& runner, const std::vector<ProcessorWrite>& writes, bool want_to) {
    for (const auto& w : writes) {
        auto now = query_processor_value(runner, w.plan_guid, kProcessorSettings[w.setting].guid);
        if (!now.value || *now.value != (want_to ? w.to : w.from)) return false;
    }
    return true;
}

// Puts the saved before-state back as it was before this apply touched it; failures are ignored (the
// rollback's own answer does not depend on it).
void tidy_saved_state(ApplyContext& ctx) {
    // The whole file came from this apply, so it is moved away in one piece.
    if (ctx.created_file) {
        (void)archive_gamer_state(ctx.dir);
        return;
    }
    const bool recorded_plan = ctx.created_plan && ctx.created_plan_recorded;
    // When this apply left no trace in an older file, that file is neither read nor written.
    if (!recorded_plan && ctx.added_entries.empty() && ctx.added_words.empty() && ctx.replaced_fields.empty()) return;
    auto saved = read_json_at(ctx.dir, kSavedStateFile);
    if (!saved || !*saved || !(*saved)->is_object()) return;
    nlohmann::json& obj = **saved;
    if (recorded_plan) {
        obj.erase("createdPlanGuid");
        obj.erase("createdPlanName");
    }
    // Only the pairs that this apply added are taken out; an array that ends up empty is erased
    // with its key.
    if (auto it = obj.find("processor"); it != obj.end() && it->is_array()) {
        drop_processor_entry(*it, ctx.added_entries);
        if (it->empty()) obj.erase("processor");
    }
    // Words that were in the list before this apply stay, since the saved values behind them are
    // still needed for a revert.
    if (auto it = obj.find("touched"); it != obj.end() && it->is_array()) {
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& w : *it)
            if (!(w.is_string() && std::ranges::find(ctx.added_words, w.get<std::string>()) != ctx.added_words.end()))
                kept.push_back(w);
        *it = std::move(kept);
    }
    // A key that was absent before is erased again, not set to null, so the object gets back its
    // earlier shape.
    for (const auto& f : ctx.replaced_fields) {
        if (f.value) obj[f.key] = *f.value;
        else obj.erase(f.key);
    }
    (void)write_json_at(ctx.dir, kSavedStateFile, obj);
}

// Rolls the apply back and gives the reply. `restored_clause` is added to the message only once the
// rollback has confirmed itself, so the answer never claims a restore that did not happen.
std::string restore_gamer_state(ApplyContext& ctx, std::string_view code, const std::string& message,
                                std::string_view restored_clause = {}) {
    WindowsToolRunner& runner = ctx.env.runner;
    bool failed = false;
    // Puts back every planned write, also those the apply had not reached, where the old value is
    // simply written again. A failure does not end the loop, so one refused value does not keep
    // the others from being restored.
    for (const auto& w : ctx.plan.processor_writes)
        if (!set_processor_value(runner, w.plan_guid, w.setting, w.from, true)) failed = true;
    // Comes after the processor values, so that activating the starting plan also puts its
    // restored values into effect.
    if (!set_active_plan(runner, ctx.start_plan)) failed = true;
    if (!set_game_mode(runner, ctx.start_mode)) failed = true;
    // Successful commands are not enough: the settings are read back and compared. A starting mode
    // of Unknown is left out of the comparison, because set_game_mode writes nothing for it.
    if (!failed) {
        auto state = read_gamer_state(runner);
        failed = !state || state->active_plan_guid != ctx.start_plan ||
                 (ctx.start_mode != GameModeState::Unknown && state->game_mode != ctx.start_mode) ||
                 !processor_values_read_back(runner, ctx.plan.processor_writes, false);
    }
    // This way out leaves the saved file and a created plan untouched, so a later revert still
    // finds what it needs.
    if (failed) {
        // A plan Vorn made but could not record for the revert is named, so it is never left unseen.
        std::string tail = kRestoreFailedTail;
        if (ctx.created_plan && !ctx.created_plan_recorded)
            tail += " The power plan Vorn created (" + *ctx.created_plan +
                    ") is not recorded for Undo; remove it in the Windows power options.";
        return failure("restore_failed", message + tail);
    }
    // Removed only now, because delete_power_plan refuses the active plan and the starting plan
    // has just been confirmed as active. The expected name goes along, so a plan that was renamed
    // meanwhile is not deleted.
    if (ctx.created_plan) {
        if (auto removed = delete_power_plan(runner, *ctx.created_plan, ctx.created_name); !removed) {
            std::string tail;
            if (ctx.created_plan_recorded)
                tail = ". Your previous settings were restored, but the extra power plan Vorn created could not be "
                       "removed. Press Undo (revert) to try removing it.";
            else
                tail = ". Your previous settings were restored, but the extra power plan Vorn created (" +
                       *ctx.created_plan + ") could not be removed; remove it in the Windows power options.";
            // Returns before the saved state is tidied, so a recorded "createdPlanGuid" stays in
            // the file for Undo.
            return failure("cleanup_incomplete", message + tail);
        }
    }
    // Reached only when the settings are confirmed and no created plan is left over, so the traces
    // in the file are no longer needed.
    tidy_saved_state(ctx);
    return failure(code, message + std::string(restored_clause));
}

// Saves the before-state (a first write or a merge); "io" text on failure.
std::expected<void, std::string> save_before_state(ApplyContext& ctx, const std::optional<nlohmann::json>& saved,
                                                   const GamerState& before, std::uint64_t now) {
    const GamerChangePlan& plan = ctx.plan;
    std::vector<nlohmann::json> entries;
    // Each entry keeps `from`, the value that the planned write replaces.
    for (const auto& w : plan.processor_writes) entries.push_back(processor_entry_row(w.setting, w.plan_guid, w.from));
    std::vector<std::string> words;
    // Switching to an existing plan and creating a new one both change the active plan, so they
    // share one word.
    if (plan.target_plan_guid || plan.create_ultimate) words.push_back("power_plan");
    if (plan.game_mode_target) words.push_back("game_mode");

    if (!saved) {
        nlohmann::json obj = {
            {"version", 2}, {"savedAt", now}, {"planGuid", ctx.start_plan}, {"touched", words}};
        // An unreadable Game Mode is never saved as a value to go back to.
        if (before.game_mode != GameModeState::Unknown) obj["gameMode"] = game_mode_word(before.game_mode);
        if (!entries.empty()) obj["processor"] = entries;
        // This write refuses to replace an existing file: if one has appeared since the read, the
        // apply stops here and the older original values are kept.
        if (auto w = write_saved_gamer_state(ctx.dir, obj); !w) return std::unexpected(w.error());
        ctx.created_file = true;
        ctx.saved_object = std::move(obj);
        return {};
    }

    // Merging keeps the oldest values. If the file already lists "power_plan" with plan A and this
    // apply changes plan and Game Mode, only "game_mode" and the current mode are added, and A
    // stays the plan to go back to.
    nlohmann::json obj = *saved;
    bool changed = false;
    if (auto it = obj.find("touched"); it != obj.end() && it->is_array()) {
        for (const auto& word : words) {
            if (holds_word(*it, word)) continue;
            it->push_back(word);
            ctx.added_words.push_back(word);
            changed = true;
            // The value to go back to is the one this apply replaces: the setting was not Vorn's until now.
            const char* key = word == "power_plan" ? "planGuid" : "gameMode";
            // The value about to be overwritten is noted for tidy_saved_state; an empty optional
            // means that the key did not exist.
            FieldBefore old{key, std::nullopt};
            if (auto f = obj.find(key); f != obj.end()) old.value = *f;
            ctx.replaced_fields.push_back(std::move(old));
            if (word == "power_plan") obj["planGuid"] = ctx.start_plan;
            else obj["gameMode"] = game_mode_word(before.game_mode);
        }
    }
    if (!entries.empty()) {
        auto it = obj.find("processor");
        // The array is looked up again after it is made, since the first search may have ended at
        // end().
        if (it == obj.end() || !it->is_array()) {
            obj["processor"] = nlohmann::json::array();
            it = obj.find("processor");
        }
        for (auto& e : entries) {
            bool held = false;
            for (const auto& old : *it) {
                // A member that both entries lack counts as the same, one that only one of them
                // has as different.
                auto same = [&](const char* k) {
                    const bool a = old.is_object() && old.contains(k), b = e.contains(k);
                    if (!a || !b) return a == b;
                    return old[k] == e[k];
                };
                held = held || (same("setting") && same("planGuid"));
            }
            // An entry already held keeps its older value: if an earlier apply took a setting from
            // 5 to 50 and this one takes it from 50 to 100, the file must still say 5.
            if (held) continue;
            // The two strings are copied out first, because the entry is moved into the array on
            // the next line.
            ctx.added_entries.emplace_back(e["setting"].get<std::string>(), e["planGuid"].get<std::string>());
            it->push_back(std::move(e));
            changed = true;
        }
    }
    // Set even when nothing was added, since the final answer reports "before" from it.
    ctx.saved_object = obj;
    if (!changed) return {};
    return write_json_at(ctx.dir, kSavedStateFile, obj);
}

// Step 12: the Ultimate Performance plan from its template. The reply of a rollback on failure, or nothing.
std::optional<std::string> create_ultimate_plan(ApplyContext& ctx, const GamerState& before) {
    WindowsToolRunner& runner = ctx.env.runner;
    // Asks powercfg for a copy of the template plan, which gets a GUID of its own; the
    // before-state is already saved at this point.
    auto made = runner.run(kPowercfgPath, {"/duplicatescheme", std::string(kUltimateTemplateGuid)});
    if (!made || made->code != 0)
        return restore_gamer_state(ctx, "io", "this PC does not offer the Ultimate Performance plan");
    // The tool's own output is the first source for the new GUID. The name is taken from it only
    // when the first listed plan carries that same GUID.
    std::optional<std::string> guid = guid_or_none(first_guid_line(made->out));
    std::string name;
    if (guid) {
        auto listed = parse_power_plans(made->out);
        if (!listed.empty() && listed.front().guid == *guid) name = listed.front().name;
    }
    std::vector<PowerPlan> appeared;
    if (!guid) {
        // Without a GUID in the output, the plan list from before the call is compared with the
        // one now.
        if (auto now = read_gamer_state(runner)) {
            appeared = plans_added(before.plans, now->plans);
            // Only a plan that carries the template's name is taken as the one just made: a plan that the user
            // or another program made at the same moment is never adopted (and never deleted later).
            if (appeared.size() == 1 && appeared.front().name == kUltimatePlanName) {
                guid = appeared.front().guid;
                name = appeared.front().name;
            }
        }
    }
    // A GUID that was already in the earlier list is no new plan; taking it on would let the
    // rollback delete a plan that this apply did not make.
    if (!guid || find_plan(before, *guid)) {
        std::string message = "could not identify the new Ultimate Performance plan";
        if (!appeared.empty())
            message += "; these power plans appeared meanwhile and were left in place: " + plan_list_text(appeared);
        return restore_gamer_state(ctx, "io", message);
    }
    ctx.created_plan = *guid;
    // Kept as the name the plan must still carry when it is deleted; without one from the output,
    // the template's name is expected.
    ctx.created_name = name.empty() ? std::string(kUltimatePlanName) : name;

    // Reads the file again and adds two members to it, so everything save_before_state stored is
    // kept. The context's copy is replaced only after the write has succeeded.
    auto record = [&]() -> std::expected<void, std::string> {
        auto saved = read_json_at(ctx.dir, kSavedStateFile);
        if (!saved) return std::unexpected(saved.error());
        if (!*saved || !(*saved)->is_object()) return std::unexpected("the saved original state is missing");
        nlohmann::json obj = **saved;
        obj["createdPlanGuid"] = *guid;
        obj["createdPlanName"] = ctx.created_name;
        auto written = write_json_at(ctx.dir, kSavedStateFile, obj);
        if (written) ctx.saved_object = std::move(obj);
        return written;
    };
    // One retry: the plan exists now, and only a recorded plan can be removed by a later revert.
    auto recorded = record();
    if (!recorded) recorded = record();
    if (!recorded) return restore_gamer_state(ctx, "io", recorded.error());
    ctx.created_plan_recorded = true;
    return std::nullopt;
}

// Checks only what the plan asked for. `activated` is empty when no other plan was to become
// active, and the active plan is then not compared.
bool verified(const ApplyContext& ctx, const GamerState& after, const std::optional<std::string>& activated) {
    if (activated && after.active_plan_guid != *activated) return false;
    if (ctx.plan.game_mode_target && after.game_mode != *ctx.plan.game_mode_target) return false;
    return processor_values_read_back(ctx.env.runner, ctx.plan.processor_writes, true);
}

}  // namespace

// Falls back to the template's name when there is no saved object, or when its "createdPlanName"
// is missing or no string.
std::string created_plan_name(const std::optional<nlohmann::json>& saved) {
    if (saved && saved->is_object())
        if (auto it = saved->find("createdPlanName"); it != saved->end() && it->is_string() && !it->empty())
            return it->get<std::string>();
    return std::string(kUltimatePlanName);
}

std::expected<std::optional<nlohmann::json>, SavedStateError> read_saved_gamer_state(const os::StateFolder& data,
                                                                                     std::uint64_t now) {
    const std::string path = os::join_path(data.path(), kSavedStateFile);
    auto text = data.read(kSavedStateFile, kStateFileMaxBytes);
    if (!text) {
        const os::IoKind kind = text.error().kind;
        // No file is the ordinary case before a first apply, so it gives an empty optional and no
        // error.
        if (kind == os::IoKind::NotFound) return std::optional<nlohmann::json>{};
        // A link, FIFO, folder or oversized file holds no saved state: it is set aside as a damaged one is.
        const bool refused = kind == os::IoKind::FilesystemLoop || kind == os::IoKind::IsADirectory ||
                             kind == os::IoKind::InvalidInput || kind == os::IoKind::FileTooLarge;
        // Other read errors say nothing about the content, so the file stays where it is and a
        // later request can try again.
        if (!refused) return std::unexpected(SavedStateError{"io", "read " + path + ": " + text.error().message});
    } else if (is_valid_utf8(*text)) {
        // Text that is not valid UTF-8, does not parse or holds something other than an object
        // falls through to the damaged case.
        if (auto value = parse_json_depth_limited(*text); value && value->is_object())
            return std::optional<nlohmann::json>(std::move(*value));
    }
    // Damaged: set it aside under a name of its own, so the next request starts clean and nothing is lost.
    std::string aside, why = "every name for it is taken";
    // With `now` at 1000 the names tried are "gamer-before.corrupt-1000.json", then
    // "gamer-before.corrupt-1000-1.json", and so on up to "-99". Only a name that is taken leads
    // to another try; any other error ends the loop.
    for (int i = 0; i < 100; ++i) {
        std::string name = "gamer-before.corrupt-" + std::to_string(now) + (i ? "-" + std::to_string(i) : "") + ".json";
        auto moved = data.set_aside(kSavedStateFile, name);
        if (moved) {
            aside = name;
            break;
        }
        if (moved.error().kind != os::IoKind::AlreadyExists) {
            why = moved.error().message;
            break;
        }
    }
    if (aside.empty())
        return std::unexpected(SavedStateError{"io", path + " is damaged and could not be set aside: " + why});
    // An error although the move succeeded: this request stops so that the user learns of the
    // loss, and the next one finds no file and starts afresh.
    return std::unexpected(SavedStateError{
        "io", "The saved game mode settings (" + std::string(kSavedStateFile) + ") were damaged, so Vorn set them aside as " +
                  aside + ". The settings from before game mode cannot be put back automatically; check them in the "
                  "Windows power options. Game mode works again from now on."});
}

namespace {

// Creates the file and never replaces one. The text is written under a temporary name and then
// moved to the final name, so no half-written state appears there.
std::expected<void, std::string> write_new_state(const os::StateFolder& data, const std::string& name,
                                                 const nlohmann::json& value) {
    const std::string path = os::join_path(data.path(), name);
    std::string text;
    try {
        // The strict handler throws on strings that are not valid UTF-8; caught here, that becomes
        // a failure before any file is made.
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (auto placed = data.still_in_place("the file is not written"); !placed)
        return std::unexpected("write " + path + ": " + placed.error().message);
    // A fresh temporary name, created new inside the held folder: nothing planted beside the file is ever
    // written through.
    std::string tmp;
    // A temporary name that is taken is replaced by a fresh one, eight tries in all; any other
    // error ends the write at once.
    for (int attempt = 1;; ++attempt) {
        tmp = os::path_to_utf8(os::unique_temporary_path(os::path_from_utf8(name)));
        auto w = data.ops().write_new_at(data.folder(), tmp, text);
        if (w) break;
        if (w.error().kind == os::IoKind::AlreadyExists && attempt < 8) continue;
        return std::unexpected("write " + path + ": " + w.error().message);
    }
    auto placed = data.set_aside(tmp, name);
    if (!placed) {
        // Our own temporary, in the held folder wherever that now stands: removed without the place check.
        (void)data.ops().remove_at(data.folder(), tmp, false);
        // Kept apart from the other errors because it means that original settings are already
        // saved, and those must win over the new ones.
        if (placed.error().kind == os::IoKind::AlreadyExists)
            return std::unexpected(std::string("the saved original state already exists and was not replaced"));
        return std::unexpected("rename to " + path + ": " + placed.error().message);
    }
    // As every state write: temporaries that a crash left beside the file are removed.
    (void)data.sweep_temporaries(static_cast<std::int64_t>(now_unix_secs()));
    return {};
}

}  // namespace

std::expected<void, std::string> write_saved_gamer_state(const os::StateFolder& data, const nlohmann::json& value) {
    return write_new_state(data, kSavedStateFile, value);
}

// For callers that hold only a path: opens the parent folder and then takes the same way as the
// overload above.
std::expected<void, std::string> write_saved_gamer_state(const std::filesystem::path& path,
                                                         const nlohmann::json& value) {
    auto data = open_data_folder(path.parent_path());
    if (!data) return std::unexpected(data.error());
    return write_new_state(*data, os::path_to_utf8(path.filename()), value);
}

// Afterwards no file stands under kSavedStateFile, so the next apply saves a before-state of its
// own instead of merging into this one.
std::expected<void, std::string> archive_gamer_state(const os::StateFolder& data) {
    const std::string to = os::join_path(data.path(), kLastRevertFile);
    if (auto placed = data.still_in_place("nothing is moved"); !placed)
        return std::unexpected("rename to " + to + ": " + placed.error().message);
    if (auto r = data.ops().replace_at(data.folder(), kSavedStateFile, kLastRevertFile); !r)
        return std::unexpected("rename to " + to + ": " + r.error().message);
    return {};
}

// Rebuilds the array without the entries whose setting and plan GUID both match one pair. Entries
// that are no objects or lack either member cannot be matched and are kept.
void drop_processor_entry(nlohmann::json& entries, const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (!entries.is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    for (auto& e : entries) {
        bool drop = false;
        if (e.is_object() && e.contains("setting") && e.contains("planGuid"))
            for (const auto& [setting, plan] : pairs)
                drop = drop || (e["setting"] == setting && e["planGuid"] == plan);
        if (!drop) kept.push_back(std::move(e));
    }
    entries = std::move(kept);
}

std::expected<void, std::string> set_active_plan(WindowsToolRunner& runner, std::string_view guid) {
    // The GUID found must equal the whole argument in lower case, so text with anything before or
    // after the GUID is refused before the tool runs.
    auto found = find_guid(guid);
    if (!found || found->first != ascii_lower(guid)) return std::unexpected(std::string("not a plan GUID"));
    auto run = runner.run(kPowercfgPath, {"/setactive", std::string(guid)});
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->code != 0) return std::unexpected(std::string("powercfg /setactive failed"));
    return {};
}

std::expected<void, std::string> set_processor_value(WindowsToolRunner& runner, std::string_view plan_guid,
                                                     std::size_t setting, std::uint32_t value, bool restoring) {
    // The index is checked first because the limits are looked up with it. Applying and restoring
    // have separate upper limits in the table, and `restoring` picks the one that counts.
    if (setting >= kProcessorSettings.size() || !is_guid(plan_guid) ||
        value > (restoring ? kProcessorSettings[setting].restore_max : kProcessorSettings[setting].apply_max))
        return std::unexpected(std::string("invalid processor setting request"));
    // Changes the value for mains power only; the one for battery power stays as it is. The new
    // value is stored in the plan and takes effect when that plan is next activated.
    auto run = runner.run(kPowercfgPath, {"/setacvalueindex", std::string(plan_guid), std::string(kProcessorSubgroupGuid),
                                          std::string(kProcessorSettings[setting].guid), std::to_string(value)});
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->code != 0) return std::unexpected(std::string("powercfg /setacvalueindex failed"));
    return {};
}

std::expected<void, std::string> set_game_mode(WindowsToolRunner& runner, GameModeState state) {
    const std::string key(kGameBarKey), value(kGameModeValue);
    // Unknown gives nothing to write and counts as success, so a rollback still works when the
    // mode could not be read at the start.
    if (state == GameModeState::Unknown) return {};
    if (state == GameModeState::Default) {
        // Default stands for a value that is absent from the registry, so it is reached by
        // deleting the value, not by writing 0 or 1.
        auto run = runner.run(kRegPath, {"delete", key, "/v", value, "/f"});
        if (!run) return std::unexpected(std::move(run.error()));
        return {};  // a value that is already absent is fine
    }
    auto run = runner.run(kRegPath,
                          {"add", key, "/v", value, "/t", "REG_DWORD", "/d", state == GameModeState::On ? "1" : "0", "/f"});
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->code != 0) return std::unexpected(std::string("reg add failed"));
    return {};
}

std::expected<void, std::string> delete_power_plan(WindowsToolRunner& runner, std::string_view guid,
                                                   const std::optional<std::string>& expected_name) {
    if (!is_guid(guid)) return std::unexpected(std::string("not a plan GUID"));
    const std::string lower = ascii_lower(guid);
    // Compared in lower case, so the constants must be in lower case too for a built-in plan to be
    // recognised.
    for (auto builtin : {kBalancedPlanGuid, kHighPlanGuid, kSaverPlanGuid, kUltimateTemplateGuid})
        if (lower == builtin) return std::unexpected(std::string("refusing to delete a built-in power plan"));
    auto state = read_gamer_state(runner);
    if (!state) return std::unexpected(std::move(state.error()));
    if (state->active_plan_guid == lower) return std::unexpected(std::string("the plan is currently active"));
    const PowerPlan* plan = find_plan(*state, lower);
    // A plan that is already gone counts as deleted, so a removal can be repeated without an
    // error.
    if (!plan) return {};
    // Another name means that someone has taken the plan over since it was made, so it is left in
    // place.
    if (expected_name && plan->name != *expected_name) return std::unexpected(std::string(kPlanRenamed));
    auto run = runner.run(kPowercfgPath, {"/delete", lower});
    if (!run) return std::unexpected(std::move(run.error()));
    if (run->code != 0) return std::unexpected(std::string("powercfg /delete failed"));
    return {};
}

std::string apply_gamer_changes(const nlohmann::json& request, GamerEnv& env, std::uint64_t) {
    // The process lock is taken before the folder lock and both are held to the end, so others
    // that take them cannot change the saved file or the settings between the checks and the
    // writes.
    std::lock_guard process_guard(gamer_process_lock());
    auto words = parse_gamer_request(request);
    if (!words) return failure("bad_request", words.error());
    auto dir = gamer_data_dir(request, env.ops);
    if (!dir) return failure("bad_request", dir.error());
    auto folder_lock = lock_gamer_folder(dir->folder);
    if (!folder_lock) return failure(folder_lock.error().code, folder_lock.error().message);
    // The token's expiry is judged by the clock after the wait for the lock, not by the arrival time.
    const auto now = static_cast<std::int64_t>(env.clock());

    // Token steps 1 to 6: shape, key, hash, expiry, spent.
    std::string token;
    if (auto it = request.find("approvalToken"); it != request.end() && it->is_string()) token = it->get<std::string>();
    auto parts = parse_token_shape(token);
    if (!parts) return failure("not_approved", kNotApproved);
    auto key = gamer_approval_key();
    if (!key) return failure("io", key.error());
    // The expected hash is built from the request's own words and folder together with the expiry
    // and fingerprint that the token states, so altering any one of them no longer matches.
    const std::string expected = gamer_approval_token(*key, *words, dir->text, parts->expires_at,
                                                      token_generation(dir->key), parts->fingerprint);
    if (!equal_in_constant_time(parts->hash, expected)) return failure("not_approved", kNotApproved);
    // The second of expiry still counts as valid: with an expiry of 1000, a clock at 1000 passes
    // and one at 1001 fails.
    if (now > parts->expires_at) return failure("token_expired", "approval token has expired; preview again");
    if (gamer_token_spent(token)) return failure("not_approved", "this approval token was already used; preview again");

    auto saved = read_saved_gamer_state(dir->folder, static_cast<std::uint64_t>(now));
    if (!saved) return failure(saved.error().code, saved.error().message);
    const std::optional<std::string> created = created_plan_guid(*saved);
    auto before = read_gamer_state(env.runner);
    if (!before) return failure("io", before.error());

    // Planned from the settings as they are now, not as they were at the preview.
    auto plan = plan_gamer_changes(env.runner, *before, *words, created);
    if (!plan) {
        // With a valid token these two errors mean that the PC has changed since the preview, so
        // they are answered as stale and not as a bad request.
        if (plan.error() == "nothing_to_change" || plan.error().starts_with("not_supported:"))
            return failure("stale_preview", kStale);
        return failure("bad_request", plan.error());
    }
    if (gamer_change_fingerprint(*plan) != parts->fingerprint) return failure("stale_preview", kStale);
    // Spent before the first change, so an apply that fails further down also uses up the token
    // and the next attempt needs a new preview.
    spend_gamer_token(token, parts->expires_at, now);

    // Without a known starting plan a rollback would have nothing to return to.
    if (!before->active_plan_guid)
        return failure("io", "cannot read the current power plan, so nothing was changed");
    if (plan->game_mode_target && before->game_mode == GameModeState::Unknown)
        return failure("io", "cannot read the current Game Mode setting, so nothing was changed");

    ApplyContext ctx(env, *plan, *before->active_plan_guid, before->game_mode, dir->folder);
    // No setting has been changed yet, so a failure here is answered directly, without a rollback.
    if (auto s = save_before_state(ctx, *saved, *before, static_cast<std::uint64_t>(now)); !s)
        return failure("io", s.error());

    // A reply from create_ultimate_plan already comes from a finished rollback, so it is returned
    // as it stands.
    if (plan->create_ultimate)
        if (auto reply = create_ultimate_plan(ctx, *before)) return std::move(*reply);

    // An existing target comes first, then the plan just created; with neither, the starting plan
    // stays active.
    std::optional<std::string> activated = plan->target_plan_guid ? plan->target_plan_guid : ctx.created_plan;
    if (activated)
        if (auto r = set_active_plan(env.runner, *activated); !r) return restore_gamer_state(ctx, "io", r.error());
    if (plan->game_mode_target)
        if (auto r = set_game_mode(env.runner, *plan->game_mode_target); !r)
            return restore_gamer_state(ctx, "io", r.error());
    for (const auto& w : plan->processor_writes)
        if (auto r = set_processor_value(env.runner, w.plan_guid, w.setting, w.to, false); !r)
            return restore_gamer_state(ctx, "io", r.error());
    // Values written to a plan take effect only when it is activated again, so this call is needed
    // even if the plan is already the active one.
    if (!plan->processor_writes.empty())
        if (auto r = set_active_plan(env.runner, activated ? *activated : ctx.start_plan); !r)
            return restore_gamer_state(ctx, "io", r.error());

    auto after = read_gamer_state(env.runner);
    if (!after) return restore_gamer_state(ctx, "verify_failed", "could not read back the settings: " + after.error());
    if (!verified(ctx, *after, activated))
        return restore_gamer_state(ctx, "verify_failed", "the settings did not read back as requested",
                                   "; your previous settings were restored");

    // The generation is one of the inputs to the token's hash, so raising it after a success makes
    // tokens from earlier previews of this folder fail the hash check.
    bump_token_generation(dir->key);
    // "before" reports what a revert would go back to, taken from the saved object. After several
    // applies that can be older than the settings this one found.
    const nlohmann::json& stored = ctx.saved_object;
    nlohmann::json before_json = {{"planGuid", nullptr}, {"planName", nullptr}, {"gameMode", nullptr}};
    if (auto it = stored.find("planGuid"); it != stored.end()) {
        before_json["planGuid"] = *it;
        if (it->is_string()) before_json["planName"] = plan_name_of(*before, it->get<std::string>());
    }
    if (auto it = stored.find("gameMode"); it != stored.end()) before_json["gameMode"] = *it;
    return finish_ok_answer({{"before", before_json}, {"after", gamer_state_json(*after)}, {"verified", true}});
}

}  // namespace vorn
