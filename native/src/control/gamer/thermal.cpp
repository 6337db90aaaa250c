/*
 * Answers the thermal requests of a Mac from what pmset reports. A status request reads once, a
 * sample watches for a while without load, and run_envelope adds CPU load after checking the
 * thermal state and power source. The two timed runs share one process-wide gate, so a second one
 * is refused while the first holds it, and a cancel request reaches the running one through the
 * same gate. Inside a run, failures travel as a ThermalError with a code and a message, and become
 * reply text at the end of thermal_request.
 */
#include "control/gamer/thermal.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>

#include "control/gamer/thermal_report.h"
#include "control/mod.h"

namespace vorn {
namespace {


constexpr const char* kBusy = "a thermal run is already in progress";

std::string failure(const ThermalError& e) { return control_error_envelope(e.code, e.message); }

// The shortest text of a real: 5.5 as 5.5, 200.0 as 200.
std::string shortest(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    // std::to_chars writes no terminator, so the end of the text comes from res.ptr. The buffer is
    // ample for the shortest form of any double.
    return std::string(buf, res.ptr);
}

std::string first_error(const ThermStatus& s) { return s.errors.empty() ? std::string("no data") : s.errors.front(); }

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += sep;
        out += i;
    }
    return out;
}

// Holds the one-run gate for its lifetime; released on every way out, a fault included.
class RunGuard {
public:
    RunGuard() : held_(thermal_runs().begin_alone()) {}
    ~RunGuard() {
        // A guard that was refused must not call end(), or the busy answer would release the gate
        // under the run that still holds it.
        if (held_) thermal_runs().end();
    }
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// `parts` owns the clock, sampler and load generator that `probe` is built from. Members are
// initialised in declaration order, so `parts` has to stay first.
struct BuiltProbe {
    ThermalSystem::Probe parts;
    ThermalProbe probe;
    explicit BuiltProbe(ThermalSystem& system)
        : parts(system.make_probe()),
          probe{system.runner(), *parts.clock, *parts.sampler, *parts.load, parts.logical_cores} {}
};

// Decides whether load may be added, and any doubt refuses: an unreadable state, a limit already
// in force or an unknown power source. Both readings are returned because the run uses them as its
// first thermal reading and its fallback power source.
std::expected<std::pair<ThermStatus, PowerSource>, ThermalError> check_power_source(ThermalProbe& probe) {
    auto therm = pmset_therm(probe.runner);
    if (!therm) return std::unexpected(ThermalError{"io", "cannot read thermal state: " + therm.error()});
    switch (classify_therm(*therm)) {
        case ThermalLevel::Unreadable:
            return std::unexpected(ThermalError{
                "unsupported", "macOS does not answer thermal queries here (" + first_error(*therm) +
                                   "). A stress run could not observe throttling, so it was not started."});
        case ThermalLevel::Limited:
            return std::unexpected(ThermalError{"blocked", "this Mac already reports a CPU limit (" +
                                                               joined(limit_reasons(*therm), "; ") +
                                                               "); not adding load on top of it"});
        case ThermalLevel::Nominal: break;
    }
    auto power = pmset_batt(probe.runner);
    if (!power) return std::unexpected(ThermalError{"blocked", "cannot confirm the power source: " + power.error()});
    if (!power->source)
        return std::unexpected(ThermalError{
            "blocked", "cannot confirm the power source (pmset -g batt gave no 'Now drawing from' line)"});
    // On other power the charge is not looked at. On battery an unknown charge refuses, and so
    // does one below the floor; a charge equal to the floor passes.
    if (on_battery(*power)) {
        if (!power->percent)
            return std::unexpected(ThermalError{
                "blocked", "on battery power and the charge level is unknown; plug in before a stress run"});
        if (*power->percent < kBatteryFloorPercent)
            return std::unexpected(ThermalError{
                "blocked", "on battery power at " + std::to_string(*power->percent) + "% (minimum " +
                               std::to_string(kBatteryFloorPercent) + "%); plug in before a stress run"});
    }
    return std::pair{*therm, *power};
}

std::chrono::nanoseconds seconds(std::uint64_t s) { return std::chrono::seconds(s); }

// Adds no load, so unlike the stress run it also accepts a Mac that already reports a limit.
std::expected<nlohmann::json, ThermalError> observe_thermal(ThermalProbe& probe, std::uint64_t duration,
                                                            const std::atomic<bool>& stop, std::uint64_t at_secs) {
    auto therm = pmset_therm(probe.runner);
    if (!therm) return std::unexpected(ThermalError{"io", "cannot read thermal state: " + therm.error()});
    if (classify_therm(*therm) == ThermalLevel::Unreadable)
        return std::unexpected(
            ThermalError{"unsupported", "macOS does not answer thermal queries here (" + first_error(*therm) + ")"});
    // The battery reading is extra information here, so a failure becomes an empty PowerSource and
    // does not end the observation.
    PowerSource power = pmset_batt(probe.runner).value_or(PowerSource{});
    WindowOptions options{seconds(duration), 0, false, false};
    auto window = run_thermal_window(probe, options, stop, make_thermal_reading(0, therm, std::nullopt));
    if (!window) return std::unexpected(ThermalError{"io", window.error()});
    auto report = window_report(probe, options, *window, power, duration, false, at_secs);
    // Set after window_report, so these values replace any it wrote under the same keys.
    report["load"] = false;
    report["note"] =
        "Observation only: no load was applied, so this shows what the Mac reports while it does whatever it is "
        "already doing.";
    return report;
}

std::expected<nlohmann::json, ThermalError> run_thermal_envelope(ThermalProbe& probe, std::uint64_t duration,
                                                                 std::uint64_t threads, const std::atomic<bool>& stop,
                                                                 std::uint64_t at_secs) {
    auto checked = check_power_source(probe);
    if (!checked) return std::unexpected(checked.error());
    WindowOptions options{seconds(duration), threads, true, true};
    auto window = run_thermal_window(probe, options, stop,
                                     make_thermal_reading(0, checked->first, std::nullopt));
    if (!window) return std::unexpected(ThermalError{"io", window.error()});
    // Prefers the last battery reading of the window, since the power source can change during a
    // run; the reading from the check stands in when there is none.
    const PowerSource& power = window->last_battery ? *window->last_battery : checked->second;
    return window_report(probe, options, *window, power, duration, true, at_secs);
}

class DefaultThermalSystem final : public ThermalSystem {
public:
    ToolRunner& runner() override { return runner_; }
    // Each call gives a new clock, sampler and load generator, while the pmset runner is shared
    // for the life of the system object.
    Probe make_probe() override {
        return {std::make_unique<SteadyProbeClock>(), std::make_unique<SystemCpuSampler>(),
                std::make_unique<ThreadLoadGenerator>(), logical_cores()};
    }
    std::uint64_t now_secs() override { return now_unix_secs(); }

private:
    PmsetRunner runner_;
};

}  // namespace

ThermalSystem& default_thermal_system() {
    static DefaultThermalSystem system;
    return system;
}

ThermalLevel classify_therm(const ThermStatus& s) {
    // Readability is tested first: a status without limits has no reasons to list, so an
    // unanswered query could otherwise pass for nominal.
    if (!therm_readable(s)) return ThermalLevel::Unreadable;
    return limit_reasons(s).empty() ? ThermalLevel::Nominal : ThermalLevel::Limited;
}

// An absent value adds nothing, and neither does 100, while 80 gives "CPU_Speed_Limit is 80 (below
// 100)". classify_therm treats any entry as a limit, so a new reason added here also blocks stress
// runs.
std::vector<std::string> limit_reasons(const ThermStatus& s) {
    std::vector<std::string> out;
    if (s.speed_limit && *s.speed_limit < 100)
        out.push_back("CPU_Speed_Limit is " + std::to_string(*s.speed_limit) + " (below 100)");
    if (s.scheduler_limit && *s.scheduler_limit < 100)
        out.push_back("CPU_Scheduler_Limit is " + std::to_string(*s.scheduler_limit) + " (below 100)");
    for (const auto& w : s.warning_levels)
        if (w.level != 0) out.push_back("warning level " + std::to_string(w.level) + ": " + w.line);
    return out;
}

// Builds an answer even when both readings failed: the error texts go into "limitations" and
// missing values become null, so a client can tell unknown from 0.
nlohmann::json thermal_status_report(const std::expected<ThermStatus, std::string>& therm,
                                     const std::expected<PowerSource, std::string>& power, std::uint64_t cores,
                                     std::uint64_t at) {
    std::vector<std::string> lim = {
        "Vorn only reads the limits macOS reports; it does not read or control fan speed, clock frequency or voltage."};
    ThermalLevel level = ThermalLevel::Unreadable;
    ThermStatus s;
    if (!therm) {
        lim.push_back("Thermal state could not be read: " + therm.error());
    } else {
        s = *therm;
        level = classify_therm(s);
        if (level == ThermalLevel::Unreadable)
            lim.push_back("macOS did not answer the thermal query (" + first_error(s) + "); common inside a sandboxed app.");
    }
    if (!power) lim.push_back("Power source could not be read: " + power.error());
    auto opt = [](const std::optional<std::uint32_t>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    // Starts as an explicit array so that no warnings gives [] and not null.
    nlohmann::json warnings = nlohmann::json::array();
    for (const auto& w : s.warning_levels) warnings.push_back({{"text", w.line}, {"level", w.level}});
    const char* word = level == ThermalLevel::Unreadable ? "unreadable" : level == ThermalLevel::Limited ? "limited" : "nominal";
    nlohmann::json percent = power && power->percent ? nlohmann::json(*power->percent) : nlohmann::json();
    return {
        {"available", level != ThermalLevel::Unreadable},
        {"status", word},
        {"limited", level == ThermalLevel::Limited},
        {"limitReasons", therm ? limit_reasons(s) : std::vector<std::string>{}},
        {"speedLimit", opt(s.speed_limit)},
        {"schedulerLimit", opt(s.scheduler_limit)},
        {"availableCpus", opt(s.available_cpus)},
        {"warnings", warnings},
        {"note", s.notes},
        {"error", s.errors},
        {"powerSource", power && power->source ? nlohmann::json(*power->source) : nlohmann::json()},
        {"hasBattery", power ? nlohmann::json(power->has_battery) : nlohmann::json()},
        {"batteryPercent", percent},
        {"percent", percent},
        {"batteryStatus", power && power->state ? nlohmann::json(*power->state) : nlohmann::json()},
        {"logicalCores", cores},
        {"limitations", lim},
        {"source", {"/usr/bin/pmset -g therm", "/usr/bin/pmset -g batt"}},
        {"at", at},
    };
}

// One gate for the whole process, created on first use. Sample, run and cancel all reach it here,
// which is how a cancel finds a run started by another request.
RunGate& thermal_runs() {
    static RunGate gate;
    return gate;
}

bool cancel_thermal_run() { return thermal_runs().request_cancel(); }

// Has three outcomes: an error for a wrong type or a non-finite number, an empty optional for a
// missing key, a null or a request that is no object, and otherwise the number. The string "5" is
// an error, not 5. Callers must test the result first and the inner optional second.
std::expected<std::optional<double>, std::string> number_arg(const nlohmann::json& request, const char* key) {
    if (!request.is_object()) return std::optional<double>{};
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return std::optional<double>{};
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        return std::unexpected("\"" + std::string(key) + "\" must be a number");
    return std::optional<double>(it->get<double>());
}

// Works on the real value, so 5.0 is accepted as 5 and 5.5 is refused. Both limits are included:
// with 1 to 60, 60 passes and 61 does not. The fallback is returned without a range check.
std::expected<std::uint64_t, std::string> duration_arg(const nlohmann::json& request, std::uint64_t lowest,
                                                       std::uint64_t highest, std::uint64_t fallback) {
    auto v = number_arg(request, "durationSec");
    if (!v) return std::unexpected(v.error());
    if (!*v) return fallback;
    const double x = **v;
    // The range test has to come before the cast, because converting a negative or too large
    // double to an unsigned integer is undefined.
    if (x >= static_cast<double>(lowest) && x <= static_cast<double>(highest) && std::floor(x) == x)
        return static_cast<std::uint64_t>(x);
    return std::unexpected("\"durationSec\" must be a whole number from " + std::to_string(lowest) + " to " +
                           std::to_string(highest) + " (got " + shortest(x) + ")");
}

// Both bounds are included. An empty result means no choice was made, and load_threads then picks
// the count.
std::expected<std::optional<double>, std::string> load_fraction_arg(const nlohmann::json& request) {
    auto v = number_arg(request, "loadFraction");
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<double>{};
    if (**v >= 0.1 && **v <= 1.0) return *v;
    return std::unexpected("\"loadFraction\" must be from 0.1 to 1.0 (got " + shortest(**v) + ")");
}

// Without a fraction one core is left free: 8 cores give 7 threads. With one, the count is rounded
// and kept between 1 and the core count: 8 cores at 0.5 give 4, while 4 cores at 0.1 round 0.4 to
// 0 and give 1.
std::uint64_t load_threads(std::uint64_t cores, std::optional<double> fraction) {
    if (cores == 0) cores = 1;
    if (!fraction) return cores > 1 ? cores - 1 : 1;
    const auto t = static_cast<std::uint64_t>(std::round(static_cast<double>(cores) * *fraction));
    return t == 0 ? 1 : std::min(t, cores);
}

std::string thermal_request(std::string_view platform, std::string_view action, const nlohmann::json& request) {
    return thermal_request(platform, action, request, default_thermal_system());
}

std::string thermal_request(std::string_view platform, std::string_view action, const nlohmann::json& request,
                            ThermalSystem& system) {
    // The last action has no branch of its own: a name that passes this list and matches no branch
    // below runs as run_envelope, so a new action needs a branch before that point.
    static constexpr std::array<std::string_view, 4> kActions = {"status", "sample", "cancel", "run_envelope"};
    bool known = false;
    for (auto a : kActions) known = known || a == action;
    if (!known) return unknown_op_reply("thermal", action);
    if (platform != "macos")
        return control_error_envelope("unsupported",
                                      "thermal readings use macOS pmset; this operating system is not supported");
    // Takes no guard, so status can be read while a run is going on.
    if (action == "status") {
        auto therm = pmset_therm(system.runner());
        auto power = pmset_batt(system.runner());
        return finish_ok_answer(thermal_status_report(therm, power, logical_cores(), system.now_secs()));
    }
    // Cancel must not take the gate, because the run it wants to stop is holding it.
    if (action == "cancel") return finish_ok_answer({{"wasRunning", cancel_thermal_run()}});
    if (action == "sample") {
        auto duration = duration_arg(request, 1, 60, 5);
        if (!duration) return control_error_envelope("bad_request", duration.error());
        // Taken after the arguments are checked, so a bad request gets its own error even during a
        // run. Declared before the probe, the guard is destroyed after it, so the gate opens once
        // the probe's parts are gone.
        RunGuard guard;
        if (!guard.held()) return control_error_envelope("blocked", kBusy);
        BuiltProbe built(system);
        auto report = observe_thermal(built.probe, *duration, thermal_runs().cancel_flag(), system.now_secs());
        if (!report) return failure(report.error());
        return finish_ok_answer(std::move(*report));
    }
    auto duration = duration_arg(request, 10, 120, 30);
    if (!duration) return control_error_envelope("bad_request", duration.error());
    auto fraction = load_fraction_arg(request);
    if (!fraction) return control_error_envelope("bad_request", fraction.error());
    RunGuard guard;
    if (!guard.held()) return control_error_envelope("blocked", kBusy);
    BuiltProbe built(system);
    // The core count comes from the probe, so the system passed in decides it; the status answer
    // calls logical_cores() directly.
    const std::uint64_t threads = load_threads(built.probe.logical_cores, *fraction);
    auto report = run_thermal_envelope(built.probe, *duration, threads, thermal_runs().cancel_flag(), system.now_secs());
    if (!report) return failure(report.error());
    return finish_ok_answer(std::move(*report));
}

}  // namespace vorn
