// The thermal lab domain: "thermal.status", "thermal.sample", "thermal.run_envelope" and "thermal.cancel".
//
// It never reads a temperature: it reads the processor limits and the power source that macOS reports through
// pmset, once (status) or once a second over a short window, with or without a processor load. Only the
// platform word "macos" does that work; on this build the router passes "windows" (and refuses the operations
// before that). One sample or load run per process, by a run gate; cancel stops it at its next check.
// Safe from several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/gamer/thermal_load.h"
#include "control/run_gate.h"

namespace vorn {

// What the operations measure with; the default is this machine's.
class ThermalSystem {
public:
    virtual ~ThermalSystem() = default;
    virtual ToolRunner& runner() = 0;
    // A probe built for one run; it owns its clock, sampler and load generator.
    struct Probe {
        std::unique_ptr<ProbeClock> clock;
        std::unique_ptr<CpuSampler> sampler;
        std::unique_ptr<LoadGenerator> load;
        std::uint64_t logical_cores = 1;
    };
    virtual Probe make_probe() = 0;
    virtual std::uint64_t now_secs() = 0;
};
ThermalSystem& default_thermal_system();

// `platform` is the build's platform word. Returns the complete control reply text.
std::string thermal_request(std::string_view platform, std::string_view action, const nlohmann::json& request);
std::string thermal_request(std::string_view platform, std::string_view action, const nlohmann::json& request,
                            ThermalSystem& system);

struct ThermalError {
    std::string code;  // "unsupported", "blocked", "io"
    std::string message;
};

enum class ThermalLevel { Unreadable, Nominal, Limited };
ThermalLevel classify_therm(const ThermStatus& status);
std::vector<std::string> limit_reasons(const ThermStatus& status);
nlohmann::json thermal_status_report(const std::expected<ThermStatus, std::string>& therm,
                                     const std::expected<PowerSource, std::string>& power, std::uint64_t cores,
                                     std::uint64_t at);
// Gives whether a run was in progress.
bool cancel_thermal_run();
// The gate of the one sample or load run: its count and the cancel flag the run polls.
RunGate& thermal_runs();

// Argument readers: the value or the error text.
std::expected<std::optional<double>, std::string> number_arg(const nlohmann::json& request, const char* key);
std::expected<std::uint64_t, std::string> duration_arg(const nlohmann::json& request, std::uint64_t lowest,
                                                       std::uint64_t highest, std::uint64_t fallback);
std::expected<std::optional<double>, std::string> load_fraction_arg(const nlohmann::json& request);
// The load's thread count for `cores` logical processors.
std::uint64_t load_threads(std::uint64_t cores, std::optional<double> fraction);

}  // namespace vorn
