/*
 * Backs the steps that game-mode operations share: taking the locks, opening the request's data
 * folder and turning a machine state into JSON. The folder comes first, since lock_gamer_folder
 * needs the held StateFolder that gamer_data_dir returns. The JSON writers run no tool; they show
 * the machine as it was when their GamerState was read.
 */
#include "control/gamer/gamer_frame.h"

#include "control/mod.h"
#include "base/utf8_lossy.h"
#include "os/file_status.h"

namespace vorn {

std::mutex& gamer_process_lock() {
    static std::mutex lock;
    return lock;
}

std::expected<os::FileLock, GamerLockError> lock_gamer_folder(const os::StateFolder& data) {
    // The folder is checked before the lock file is touched. A folder no longer in place is
    // reported with held_elsewhere false, so it ends as "io" and not as "busy", which would tell
    // the user to wait for another window.
    auto lock = [&]() -> std::expected<os::FileLock, os::LockError> {
        if (auto placed = data.still_in_place("the lock is not taken"); !placed)
            return std::unexpected(os::LockError{false, placed.error().message});
        return data.ops().lock_at(data.folder(), "gamer.lock");
    }();
    if (lock) return std::move(*lock);
    if (lock.error().held_elsewhere) return std::unexpected(GamerLockError{"busy", kGamerBusyMessage});
    return std::unexpected(GamerLockError{"io", "cannot lock the game mode settings: " + lock.error().message});
}

std::expected<GamerDataDir, std::string> gamer_data_dir(const nlohmann::json& request, os::FileOps& ops) {
    auto dir = parse_data_dir(request);
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto held = open_data_folder(*dir, ops);
    if (!held) return std::unexpected(std::move(held.error()));
    std::string text = utf8_lossy(os::path_to_utf8(*dir));
    auto canonical = os::canonical_path(os::path_to_utf8(*dir));
    std::string key = canonical ? utf8_lossy(*canonical) : text;
    // `dir` and `held` are moved from here, so the text and key must be worked out before this
    // line.
    return GamerDataDir{std::move(*dir), std::move(text), std::move(key), std::move(*held)};
}

nlohmann::json processor_status_json(const GamerState& state) {
    const auto& cooling = state.processor[kCooling];
    const auto& boost = state.processor[kCpuBoost];
    const auto& max = state.processor[kCpuMax];
    std::string policy = "unknown";
    // An optional without a value equals no number, so a missing reading stays "unknown", as does
    // a value such as 2.
    if (cooling.value == 0u) policy = "passive";
    else if (cooling.value == 1u) policy = "active";
    std::string mode = "unknown";
    if (boost.value) {
        switch (*boost.value) {
            case 0: mode = "off"; break;
            case 1: mode = "on"; break;
            case 2: mode = "aggressive"; break;
            default: mode = "other";
        }
    }
    nlohmann::json percent = nullptr;
    // A reading above 100 is no percentage and stays null, like a missing one; 100 itself is
    // shown.
    if (max.value && *max.value <= 100) percent = *max.value;
    return {
        {"cooling", {{"supported", cooling.supported()}, {"policy", policy}}},
        {"cpuBoost", {{"supported", boost.supported()}, {"mode", mode}}},
        {"cpuMax", {{"supported", max.supported()}, {"percent", percent}}},
        {"appliesTo", "plugged in (AC) on the active plan"},
    };
}

nlohmann::json gamer_state_json(const GamerState& state) {
    nlohmann::json guid = nullptr, name = nullptr;
    if (state.active_plan_guid) {
        guid = *state.active_plan_guid;
        name = plan_name_of(state, *state.active_plan_guid);
    }
    return {
        {"planGuid", guid},
        {"planName", name},
        {"gameMode", game_mode_word(state.game_mode)},
        {"processor", processor_status_json(state)},
    };
}

// `setting` must be a valid index into kProcessorSettings. The row carries the setting's name and
// not the index, so it can be read without knowing the table's order.
nlohmann::json processor_entry_row(std::size_t setting, const std::string& plan_guid, std::uint32_t value) {
    return {{"setting", kProcessorSettings[setting].name}, {"planGuid", plan_guid}, {"value", value}};
}

}  // namespace vorn
