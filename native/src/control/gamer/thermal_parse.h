// What the thermal lab reads: the processor limits of "pmset -g therm", the power source of "pmset -g batt",
// and one reading of the limits as the sampling window records it. Parsers are pure and never fail; the two
// readers run the tool once through a `ToolRunner`. Safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/gamer/command_runner.h"

namespace vorn {

inline constexpr std::uint8_t kBatteryFloorPercent = 30;

struct WarningLevel {
    std::string line;
    std::uint32_t level = 0;
};

struct ThermStatus {
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    std::vector<WarningLevel> warning_levels;
    std::optional<std::uint32_t> speed_limit;
    std::optional<std::uint32_t> scheduler_limit;
    std::optional<std::uint32_t> available_cpus;
};

struct PowerSource {
    std::optional<std::string> source;
    std::optional<std::string> state;
    std::optional<std::uint8_t> percent;
    bool has_battery = false;
};

struct ThermalReading {
    double t_sec = 0;
    std::optional<double> cpu_pct;
    std::optional<std::string> error;
    std::optional<std::uint32_t> speed_limit;
    std::optional<std::uint32_t> scheduler_limit;
    std::uint32_t warning_level = 0;
    bool readable = false;
    bool limited = false;
};

ThermStatus parse_pmset_therm(std::string_view output);
PowerSource parse_power_source(std::string_view output);
std::expected<ThermStatus, std::string> pmset_therm(ToolRunner& runner);
std::expected<PowerSource, std::string> pmset_batt(ToolRunner& runner);

// True when the source's name, in lower case, holds "battery".
bool on_battery(const PowerSource& power);
// The status said anything about limits; it shows one (a limit below 100, a warning level above 0).
bool therm_readable(const ThermStatus& status);
bool therm_limited(const ThermStatus& status);

ThermalReading make_thermal_reading(double t_sec, const std::expected<ThermStatus, std::string>& therm,
                                    std::optional<double> cpu_pct);

}  // namespace vorn
