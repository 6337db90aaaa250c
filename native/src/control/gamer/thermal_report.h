// The answer of one finished thermal window: a few figures from its readings, every reading, and plain
// sentences on what the run can and cannot show. Pure; safe from any thread.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "control/gamer/thermal_load.h"

namespace vorn {

// `loaded` is true for a load run. `at` is the time the report is made (seconds since 1970).
nlohmann::json window_report(const ThermalProbe& probe, const WindowOptions& options, const WindowResult& window,
                             const PowerSource& power, std::uint64_t requested_sec, bool loaded, std::uint64_t at);

// The value rounded half away from zero and written with exactly `decimals` places ("60", "12.3").
std::string rounded_text(double value, int decimals);

}  // namespace vorn
