// The engine's view of the Windows power state: installed power plans, the active plan, the Game Mode
// registry value, three processor settings of a plan, thermal zones and the processor's share of its maximum
// frequency, all read from what `powercfg.exe`, `reg.exe` and `typeperf.exe` print.
//
// The parsers are pure functions of a tool's text and never fail: unexpected text yields nothing, an empty
// list or `Unknown`. The readers that run a tool do so through a `WindowsToolRunner` and change nothing.
// Nothing here keeps state; every function may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/gamer/windows_tool_runner.h"

namespace vorn {

inline constexpr std::string_view kProcessorSubgroupGuid = "54533251-82be-4824-96c1-47b60b740d00";
inline constexpr std::string_view kBalancedPlanGuid = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr std::string_view kHighPlanGuid = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view kSaverPlanGuid = "a1841308-3541-4fab-bc81-f71556f20b4a";
inline constexpr std::string_view kUltimateTemplateGuid = "e9a42b02-d5df-448d-aa00-03f14749eb61";
// The name Windows gives a plan made from the Ultimate Performance template (English Windows).
inline constexpr std::string_view kUltimatePlanName = "Ultimate Performance";

// One processor setting that game mode reads and changes: the largest value an apply may write, and the
// largest value a restore may write back (a boost mode of 3 to 6 that the user had is put back).
struct ProcessorSetting {
    std::string_view name;
    std::string_view guid;
    std::uint32_t apply_max;
    std::uint32_t restore_max;
};
inline constexpr std::size_t kCooling = 0, kCpuBoost = 1, kCpuMax = 2;
inline constexpr std::array<ProcessorSetting, 3> kProcessorSettings = {{
    {"cooling", "94d3a615-a899-4ac5-ae2b-e4d8f634367f", 1, 1},
    {"cpu_boost", "be337238-0d82-4146-a960-4f3749d470c7", 2, 6},
    {"cpu_max", "bc5038f7-23e0-4960-96da-33abaf5935ec", 100, 100},
}};
// The table row of a setting name, or nothing.
std::optional<std::size_t> processor_setting_index(std::string_view name);

struct PowerPlan {
    std::string guid;  // 36 characters, lower case
    std::string name;  // empty when the listing gave none
    bool operator==(const PowerPlan&) const = default;
};

// The AC ("plugged in") setting index; supported exactly when a value was read.
struct ProcessorReading {
    std::optional<std::uint32_t> value;
    bool supported() const { return value.has_value(); }
    bool operator==(const ProcessorReading&) const = default;
};

enum class GameModeState { On, Off, Default, Unknown };
std::string_view game_mode_word(GameModeState state);
// "on", "off" and "default"; nothing for any other text ("unknown" included).
std::optional<GameModeState> game_mode_from_word(std::string_view word);

struct GamerState {
    std::vector<PowerPlan> plans;                 // listing order, no GUID twice
    std::optional<std::string> active_plan_guid;  // lower case
    std::array<ProcessorReading, 3> processor;    // indexed like kProcessorSettings, read from the active plan
    GameModeState game_mode = GameModeState::Unknown;
};

struct TypeperfTable {
    std::vector<std::string> headers;
    std::vector<std::string> values;
};

struct ThermalZoneReading {
    std::string name;
    double celsius = 0;  // one decimal
};

// GUIDs: 36 characters, dashes at 8, 13, 18, 23, hexadecimal digits elsewhere, no ASCII letter or digit
// touching either end.
std::optional<std::pair<std::string, std::size_t>> find_guid(std::string_view text);
bool is_guid(std::string_view text);
std::optional<std::string> guid_or_none(const std::optional<std::string>& text);
std::optional<std::string> first_guid_line(std::string_view output);

// powercfg.
std::vector<PowerPlan> parse_power_plans(std::string_view output);
std::optional<std::uint32_t> parse_hex_index(std::string_view line);
std::optional<std::uint32_t> parse_setting_index(std::string_view output);
std::optional<std::uint32_t> parse_max_state_index(std::string_view output);
ProcessorReading query_processor_value(WindowsToolRunner& runner, std::string_view plan_guid,
                                       std::string_view setting_guid);

// reg query of the Game Mode value, from its exit code and both of its streams.
GameModeState parse_game_mode_query(int exit_code, std::string_view out, std::string_view err);

// At most six tool runs; fails only when the plan listing or the active-plan query cannot be run (or the
// listing exits non-zero: "powercfg /list failed").
std::expected<GamerState, std::string> read_gamer_state(WindowsToolRunner& runner);

// Names and labels.
std::string plan_name_of(const GamerState& state, std::string_view guid);
const PowerPlan* find_plan(const GamerState& state, std::string_view guid);
const PowerPlan* find_ultimate_plan(const GamerState& state, const std::optional<std::string>& created_guid);
std::string processor_value_label(std::size_t setting, std::uint32_t value);
std::vector<PowerPlan> plans_added(const std::vector<PowerPlan>& earlier, const std::vector<PowerPlan>& later);
// "createdPlanGuid" of a saved before-state when it is a GUID (lower-cased); nothing otherwise.
std::optional<std::string> created_plan_guid(const std::optional<nlohmann::json>& saved);

// typeperf.
std::vector<std::string> split_csv_line(std::string_view line);
std::optional<TypeperfTable> read_typeperf_csv(std::string_view output);
std::vector<ThermalZoneReading> parse_thermal_zones(std::string_view output);
std::optional<std::int64_t> read_max_frequency(std::string_view output);

// Text helpers shared by the game-mode modules.
std::vector<std::string_view> split_lines(std::string_view text);
std::string_view trim_ascii(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace vorn
