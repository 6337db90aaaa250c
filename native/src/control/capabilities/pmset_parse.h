// Readers of what the process and power tools print, for the capability probes: whether ps printed exactly
// the engine's process id, whether kill lists a TERM signal, the settings of "pmset -g", the low power mode
// among them, and what "pmset -g therm" says about processor limits. Pure functions of the text that never
// fail; safe from any thread. White space is Unicode White_Space throughout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Setting name to value, both non-empty, one value per name.
using PmsetSettings = std::map<std::string, std::string>;

struct PmsetThermState {
    std::vector<std::string> errors;  // what followed "Error:", in order
    std::vector<std::string> notes;   // what followed "Note:", in order
    std::optional<std::uint32_t> cpu_speed_limit;
    std::optional<std::uint32_t> cpu_scheduler_limit;
    std::optional<std::uint32_t> cpu_available_cpus;
};

// The trimmed text is the number in decimal, byte for byte.
bool output_is_number(std::string_view text, std::uint32_t number);
// One of the white-space-separated words is exactly "TERM".
bool lists_term_signal(std::string_view text);

PmsetSettings parse_pmset_settings(std::string_view text);
// The setting's first word as a signed 64-bit number (optional sign, digits only).
std::optional<std::int64_t> setting_integer(const PmsetSettings& settings, std::string_view name);
// From "lowpowermode", else "powermode": on when the number is 1; nothing when neither is a number.
std::optional<bool> low_power_flag(const PmsetSettings& settings);

PmsetThermState parse_pmset_therm_state(std::string_view text);

}  // namespace vorn
