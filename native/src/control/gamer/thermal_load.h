// The thermal lab's measuring tools: a probe (the pmset runner, a clock, a processor-use sampler and a load
// generator, each an interface so tests can script it), the load generator that keeps threads busy with plain
// arithmetic, and the sampling window that reads the limits once a second while an optional load runs.
//
// A window owns its load for its whole length and stops and joins it on every way out, before its final
// time, so no worker outlives it; the workers' own deadline (the duration plus 3 s) ends them even if a stop
// were missed. The load's workers share only atomics with the run. One window at a time (the operations guard
// that); the cancel flag may be set from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/gamer/thermal_parse.h"

namespace vorn {

class ProbeClock {
public:
    virtual ~ProbeClock() = default;
    virtual std::chrono::nanoseconds elapsed() = 0;  // monotonic, since the probe was built
    virtual void sleep(std::chrono::nanoseconds d) = 0;
};

class CpuSampler {
public:
    virtual ~CpuSampler() = default;
    virtual void prime() = 0;
    virtual std::optional<double> sample() = 0;  // total processor use 0..100 since the last refresh
};

struct LoadSummary {
    std::uint64_t workers = 0;
    std::uint64_t completed = 0;
    std::uint64_t panicked = 0;
    std::uint64_t still_alive = 0;
    std::uint64_t batches = 0;
};

class LoadRun {
public:
    virtual ~LoadRun() = default;
    virtual LoadSummary stop() = 0;
};

class LoadGenerator {
public:
    virtual ~LoadGenerator() = default;
    virtual std::expected<std::unique_ptr<LoadRun>, std::string> start(std::uint64_t workers,
                                                                       std::chrono::nanoseconds duration) = 0;
};

struct ThermalProbe {
    ToolRunner& runner;
    ProbeClock& clock;
    CpuSampler& sampler;
    LoadGenerator& load;
    std::uint64_t logical_cores = 1;
};

enum class StopReason { Completed, Cancelled, LimitObserved, WallClockCap, BatteryLow, SensorUnreadable };
std::string_view stop_reason_word(StopReason reason);

struct WindowOptions {
    std::chrono::nanoseconds duration{0};
    std::uint64_t workers = 0;
    bool stop_on_limit = false;
    bool battery_guard = false;
};

struct WindowResult {
    bool limit_seen = false;
    double first_limit_sec = 0;
    std::vector<ThermalReading> readings;
    std::optional<PowerSource> last_battery;
    double elapsed_sec = 0;
    LoadSummary load;
    StopReason stop_reason = StopReason::Completed;
};

std::expected<WindowResult, std::string> run_thermal_window(ThermalProbe& probe, const WindowOptions& options,
                                                            const std::atomic<bool>& cancel,
                                                            const ThermalReading& baseline);

// The machine's own implementations.
class SteadyProbeClock final : public ProbeClock {
public:
    std::chrono::nanoseconds elapsed() override { return std::chrono::steady_clock::now() - start_; }
    void sleep(std::chrono::nanoseconds d) override;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class SystemCpuSampler final : public CpuSampler {
public:
    SystemCpuSampler();
    ~SystemCpuSampler() override;
    void prime() override;
    std::optional<double> sample() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Threads named "vorn-thermal-load-<i>", 1 to 256 of them, each computing until stopped or its deadline.
class ThreadLoadGenerator final : public LoadGenerator {
public:
    std::expected<std::unique_ptr<LoadRun>, std::string> start(std::uint64_t workers,
                                                               std::chrono::nanoseconds duration) override;
};

// The number of logical processors the system reports, at least 1.
std::uint64_t logical_cores();

}  // namespace vorn
