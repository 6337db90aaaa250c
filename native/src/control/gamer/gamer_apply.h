// "gamer.apply", the one operation that changes the machine for game mode, and what it shares with the revert:
// the saved before-state "gamer-before.json" (its create-only first write, the merge of later applies, its
// archive as "gamer-last-revert.json", the setting aside of a damaged file) and the four setters of Windows
// settings.
//
// An apply runs only with a fresh approval token, saves what it replaces before it touches anything, makes the
// previewed changes in a fixed order, reads the machine back, and when anything fails or does not read back
// puts back what it changed (a plan it created included) before it answers. The operations hold the gamer lock
// (gamer_frame.h) around all of it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/gamer/gamer_frame.h"
#include "control/gamer/gamer_plan.h"

namespace vorn {

inline constexpr const char* kSavedStateFile = "gamer-before.json";
inline constexpr const char* kLastRevertFile = "gamer-last-revert.json";

// The whole "gamer.apply": the reply text. `now` is the time the request arrived.
std::string apply_gamer_changes(const nlohmann::json& request, GamerEnv& env, std::uint64_t now);

// Reading the saved before-state. A file that is not a JSON object (damaged, cut short, not UTF-8) is renamed
// aside as "gamer-before.corrupt-<seconds>.json" and reported once, so it never blocks game mode for good.
struct SavedStateError {
    std::string code;  // "io"
    std::string message;
};
// Each file is reached through the request's held data folder.
std::expected<std::optional<nlohmann::json>, SavedStateError> read_saved_gamer_state(const os::StateFolder& data,
                                                                                     std::uint64_t now);

// The first write: never replaces a file that stands at the name (a no-replace rename).
std::expected<void, std::string> write_saved_gamer_state(const os::StateFolder& data, const nlohmann::json& value);
// The same at `path`, its folder opened for this one write.
std::expected<void, std::string> write_saved_gamer_state(const std::filesystem::path& path,
                                                         const nlohmann::json& value);
// Renames "gamer-before.json" to "gamer-last-revert.json", replacing an older archive.
std::expected<void, std::string> archive_gamer_state(const os::StateFolder& data);

// Removes every entry whose "setting" and "planGuid" equal those of a pair; entries lacking either stay.
void drop_processor_entry(nlohmann::json& entries, const std::vector<std::pair<std::string, std::string>>& pairs);

// The setters: success or their failure text.
std::expected<void, std::string> set_active_plan(WindowsToolRunner& runner, std::string_view guid);
std::expected<void, std::string> set_processor_value(WindowsToolRunner& runner, std::string_view plan_guid,
                                                     std::size_t setting, std::uint32_t value, bool restoring);
std::expected<void, std::string> set_game_mode(WindowsToolRunner& runner, GameModeState state);
// Refuses the built-in plans and the active plan; a plan that is not installed is success without a run.
// With `expected_name`, a plan whose listed name differs is left in place: "the plan was renamed".
std::expected<void, std::string> delete_power_plan(WindowsToolRunner& runner, std::string_view guid,
                                                   const std::optional<std::string>& expected_name = std::nullopt);
inline constexpr const char* kPlanRenamed = "the plan was renamed";

// The name a plan that Vorn created must still carry to be removed: the one recorded when it was made, else
// the template's English name.
std::string created_plan_name(const std::optional<nlohmann::json>& saved);

}  // namespace vorn
