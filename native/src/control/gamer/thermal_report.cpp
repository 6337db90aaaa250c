/*
 * Turns one finished thermal window into a JSON report. A single pass over the readings finds the
 * lowest limits and the highest warning level, and a second takes the CPU mean and peak from every
 * reading but the first. Those figures, the power source and the stop reason then decide which
 * sentences go into the list of limitations. The summary rests on whether the window saw a limit.
 * Values that were not measured are written as JSON null, so the report has the same keys for each
 * run.
 */
#include "control/gamer/thermal_report.h"

#include <charconv>
#include <cmath>

#include "base/text_format.h"

namespace vorn {
namespace {

// An absent limit becomes null, so a reader can tell "not reported" from a reported 0.
nlohmann::json optional_json(const std::optional<std::uint32_t>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }

// One entry of "samples". The time is rounded to 2 decimals and the CPU percent to 1, while the
// limits are copied as read.
nlohmann::json reading_json(const ThermalReading& r) {
    return {
        {"tSec", round_to(r.t_sec, 2)},
        {"speedLimit", optional_json(r.speed_limit)},
        {"schedulerLimit", optional_json(r.scheduler_limit)},
        {"warningLevel", r.warning_level},
        {"limited", r.limited},
        {"readable", r.readable},
        {"cpuPct", r.cpu_pct ? nlohmann::json(round_to(*r.cpu_pct, 1)) : nlohmann::json()},
        {"error", r.error ? nlohmann::json(*r.error) : nlohmann::json()},
    };
}

}  // namespace

// Adding 0.0 turns a negative zero into a positive one. A value of -0.04 at one decimal rounds to
// -0.0, and without the addition the text could read "-0.0".
std::string rounded_text(double value, int decimals) { return fixed_text(round_to(value, decimals) + 0.0, decimals); }

// Builds the whole answer from its arguments and changes none of them. The order in which
// sentences are appended to `lim` is the order the reader sees in "limitations".
nlohmann::json window_report(const ThermalProbe& probe, const WindowOptions& options, const WindowResult& window,
                             const PowerSource& power, std::uint64_t requested_sec, bool loaded, std::uint64_t at) {
    // Both minima stay empty until a reading carries that limit. Speed limits of 100, none and 70
    // give 70: the reading without one counts neither as 0 nor as 100.
    std::optional<std::uint32_t> min_speed, min_scheduler;
    std::uint32_t max_warning = 0;
    for (const auto& r : window.readings) {
        if (r.speed_limit) min_speed = min_speed ? std::min(*min_speed, *r.speed_limit) : *r.speed_limit;
        if (r.scheduler_limit)
            min_scheduler = min_scheduler ? std::min(*min_scheduler, *r.scheduler_limit) : *r.scheduler_limit;
        // A reading's warning level is 0 by default, so a reading without a warning cannot raise
        // the maximum.
        max_warning = std::max(max_warning, r.warning_level);
    }
    std::optional<double> mean, peak;
    {
        double sum = 0, top = 0;
        std::size_t n = 0;
        // Starts at 1, so the first reading's CPU value never counts. Readings of 5, 80 and 90
        // percent give a mean of 85 and a peak of 90, and a window with a single reading gives
        // neither figure.
        for (std::size_t i = 1; i < window.readings.size(); ++i) {
            const auto& cpu = window.readings[i].cpu_pct;
            // A reading without a CPU value is left out of the divisor too, so a gap does not pull
            // the mean down.
            if (!cpu) continue;
            sum += *cpu;
            ++n;
            if (!std::isnan(*cpu) && *cpu > top) top = *cpu;
        }
        // With no CPU value at all, this avoids dividing by zero and leaves both figures empty,
        // which the report shows as null.
        if (n > 0) {
            mean = sum / static_cast<double>(n);
            peak = top;
        }
    }
    // A core count of 0 is taken as 1, because the target below divides by it. The report's
    // "logicalCores" then shows 1 as well.
    const std::uint64_t cores = probe.logical_cores == 0 ? 1 : probe.logical_cores;
    std::optional<double> target;
    // The share of the whole machine that the workers would fill: 6 workers on 8 cores give 600 /
    // 8 = 75.0 percent. It is set for each load run, so the loaded branch below can read it
    // without a check.
    if (loaded) target = round_to(static_cast<double>(options.workers) * 100.0 / static_cast<double>(cores), 1);

    const char* kNoThrottling = "no throttling observed under this load on this Mac";
    std::vector<std::string> lim;
    // The same text serves as the summary further down, so the two agree when no limit was seen.
    if (!window.limit_seen) lim.emplace_back(kNoThrottling);
    lim.emplace_back(
        "Vorn only reads the limits macOS reports; it does not read or control fan speed, clock frequency or voltage.");
    if (window.elapsed_sec < 60)
        lim.push_back("A run of " + rounded_text(window.elapsed_sec, 0) +
                      " s proves little: heat builds over minutes, so a short run can miss throttling that a long job "
                      "would hit.");
    lim.emplace_back("Limits are read once per second; a limit shorter than a second can be missed and times have 1 s "
                     "resolution.");
    if (loaded) {
        lim.push_back("Load: " + std::to_string(options.workers) + " busy threads of " + std::to_string(cores) +
                      " logical cores running plain arithmetic; real work (video, games, builds) can heat the chip "
                      "differently.");
        if (mean) {
            // With a target of 75 the line is drawn at 52.5: a mean of 50 adds the sentence and a
            // mean of 55 does not.
            if (*mean < 0.7 * *target)
                lim.push_back("Achieved CPU use (" + rounded_text(*mean, 0) + "%) was well below the target (" +
                              rounded_text(*target, 0) +
                              "%): other activity or the OS held the load back, so this was a lighter test than "
                              "intended.");
        } else {
            lim.emplace_back("CPU use could not be measured during this run.");
        }
    }
    // A speed limit of 100 in just one reading is enough to leave this sentence out, since macOS
    // then did record a status.
    if (!min_speed && !min_scheduler && max_warning == 0)
        lim.emplace_back("macOS recorded no CPU power status during the window (its normal answer when nothing is limited).");
    if (on_battery(power))
        lim.emplace_back("Ran on battery power; the OS may limit performance differently than on AC power.");
    // A completed run adds nothing; each other way of stopping adds one sentence on what it means
    // for the results.
    switch (window.stop_reason) {
        case StopReason::Completed: break;
        case StopReason::Cancelled:
            lim.push_back("Cancelled after " + rounded_text(window.elapsed_sec, 1) + " s of the " +
                          std::to_string(requested_sec) + " s requested; results cover only that part.");
            break;
        case StopReason::LimitObserved:
            lim.emplace_back("Stopped as soon as the OS reported a limit; the load ended immediately.");
            break;
        case StopReason::WallClockCap:
            lim.emplace_back("Ended by the wall-clock cap because sampling stalled; results are partial.");
            break;
        case StopReason::BatteryLow:
            lim.push_back("Stopped because the Mac is on battery below " + std::to_string(kBatteryFloorPercent) + "%.");
            break;
        case StopReason::SensorUnreadable:
            lim.emplace_back("Stopped because macOS stopped answering thermal queries; results are partial.");
            break;
    }
    if (window.load.still_alive != 0 || window.load.panicked != 0)
        lim.push_back("Load cleanup anomaly: " + std::to_string(window.load.still_alive) + " worker(s) still alive, " +
                      std::to_string(window.load.panicked) + " panicked.");

    // Assumes no limit and is replaced only when the window saw one.
    std::string summary = kNoThrottling;
    if (window.limit_seen) {
        summary = "The OS reported a CPU limit " + rounded_text(window.first_limit_sec, 0) + " s into the window";
        // The lowest value of the whole window, not the one read when the limit first appeared. It
        // is left out when no reading carried a speed limit.
        if (min_speed) summary += " (lowest CPU_Speed_Limit " + std::to_string(*min_speed) + ")";
        summary += ".";
    }

    // Holds each reading, including the first one that the CPU figures skip, so "sampleCount"
    // matches the length of this list.
    nlohmann::json samples = nlohmann::json::array();
    for (const auto& r : window.readings) samples.push_back(reading_json(r));
    // The time of the first limit is given only when a limit was seen, and "workers" only for a
    // load run. "workersStarted" comes from the load's own result, so it can be compared with the
    // number asked for.
    return {
        {"throttled", window.limit_seen},
        {"summary", summary},
        {"minSpeedLimit", optional_json(min_speed)},
        {"minSchedulerLimit", optional_json(min_scheduler)},
        {"maxWarningLevel", max_warning},
        {"timeToFirstLimitSec", window.limit_seen ? nlohmann::json(round_to(window.first_limit_sec, 1)) : nlohmann::json()},
        {"cpuUtilisation", mean ? nlohmann::json(round_to(*mean, 1)) : nlohmann::json()},
        {"cpuUtilisationPeak", peak ? nlohmann::json(round_to(*peak, 1)) : nlohmann::json()},
        {"cpuTargetPct", target ? nlohmann::json(*target) : nlohmann::json()},
        {"cpuUtilisationNote", "system-wide percent from the OS CPU counters, averaged over the one-second samples"},
        {"powerSource", power.source ? nlohmann::json(*power.source) : nlohmann::json()},
        {"batteryPercent", power.percent ? nlohmann::json(*power.percent) : nlohmann::json()},
        {"hasBattery", power.has_battery},
        {"samples", std::move(samples)},
        {"sampleCount", window.readings.size()},
        {"stopReason", stop_reason_word(window.stop_reason)},
        {"cancelled", window.stop_reason == StopReason::Cancelled},
        {"elapsedSec", round_to(window.elapsed_sec, 2)},
        {"requestedSec", requested_sec},
        {"workers", loaded ? nlohmann::json(options.workers) : nlohmann::json()},
        {"workersStarted", window.load.workers},
        {"threadsRemaining", window.load.still_alive},
        {"logicalCores", cores},
        {"limitations", lim},
        {"source", {"/usr/bin/pmset -g therm", "/usr/bin/pmset -g batt"}},
        {"at", at},
    };
}

}  // namespace vorn
