/*
 * Reduces a list of measurements to per-metric statistics, derives from them how large a change
 * must be to count, and bounds what quitting one process can free. The noise model is built on the
 * statistics, and the estimate reads its thresholds from a noise model that the caller passes in.
 * One table drives both the statistics and the model, so a metric added there shows up in both.
 * Nothing is kept between calls.
 */
#include "control/experiments/experiment_math.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "control/experiments/records.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

// The second value is the smallest change that counts however steady the measurements were. The
// statistics skip it; the noise model applies it.
constexpr std::array<std::pair<const char*, double>, 4> kNoiseMetrics = {{
    {"cpuPct", 2.0},
    {"memoryUsedBytes", kMemoryFloorBytes},
    {"swapUsedBytes", kMemoryFloorBytes},
    {"availableBytes", kMemoryFloorBytes},
}};

constexpr const char* kFromShareLabel = "ESTIMATE from the baseline share of this process, not a measurement of the outcome";

// The metric's entry in each measurement that has one, oldest first.
std::vector<const json*> metric_entries(const json& measurements, const char* name) {
    // The pointers lead into the caller's JSON, so they hold only while that value lives
    // unchanged.
    std::vector<const json*> out;
    if (!measurements.is_array()) return out;
    for (const auto& m : measurements) {
        if (!m.is_object()) continue;
        auto metrics = m.find("metrics");
        if (metrics == m.end() || !metrics->is_object()) continue;
        if (auto e = metrics->find(name); e != metrics->end()) out.push_back(&*e);
    }
    return out;
}

// The widest spread inside a single snapshot. Entries without a numeric "spread" are passed over,
// and an empty list gives 0.
double within_spread(const std::vector<const json*>& entries) {
    double within = 0.0;
    for (const json* e : entries)
        if (auto s = f64_field(*e, "spread")) within = std::max(within, *s);
    return within;
}

// A number too long for the buffer in fixed notation, such as 1e100, makes the conversion fail and
// reads "0.0".
std::string one_decimal(double x) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

}  // namespace

std::optional<double> f64_field(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

double round1(double x) { return std::round(x * 10.0) / 10.0; }

// The mean is the plain mean of the snapshot means, so each snapshot weighs the same whatever its
// sample count. The spread is the larger of the widest spread inside one snapshot and the gap
// between the means: means 10 and 14 with spreads 3 and 5 give mean 12 and spread 5.
json metric_stats(const json& measurements) {
    json metrics = json::object();
    for (const auto& [name, floor] : kNoiseMetrics) {
        (void)floor;
        auto entries = metric_entries(measurements, name);
        std::vector<double> means;
        std::uint64_t samples = 0;
        for (const json* e : entries) {
            if (auto m = f64_field(*e, "mean")) means.push_back(*m);
            // Samples are added up even from an entry that has no numeric mean.
            if (e->is_object())
                samples += unsigned_value(member(*e, "samples")).value_or(0);
        }
        // Without this exit the sum would be divided by zero and the minimum and maximum read from
        // an empty list.
        if (means.empty()) continue;
        double sum = 0.0;
        for (double m : means) sum += m;
        const auto [lo, hi] = std::minmax_element(means.begin(), means.end());
        metrics[name] = json{{"mean", sum / static_cast<double>(means.size())},
                             {"min", *lo},
                             {"max", *hi},
                             {"spread", std::max(within_spread(entries), *hi - *lo)},
                             {"samples", samples}};
    }
    return json{{"metrics", std::move(metrics)}};
}

// The band is twice the larger of the two kinds of noise, and the floor takes over when the band
// is smaller. For "cpuPct", a spread of 1.5 and means of 10 and 11 give a band of 3.0, above the
// floor of 2.0, so 3.0 is the smallest detectable change. With a single snapshot the range is 0
// and the spread alone decides.
json noise_model(const json& measurements) {
    const json stats = metric_stats(measurements)["metrics"];
    json model = json::object();
    for (const auto& [name, floor] : kNoiseMetrics) {
        auto row = stats.find(name);
        if (row == stats.end()) continue;
        const double within = within_spread(metric_entries(measurements, name));
        const double range = f64_field(*row, "max").value_or(0.0) - f64_field(*row, "min").value_or(0.0);
        const double band = 2.0 * std::max(within, range);
        model[name] = json{{"withinSnapshotSpread", round1(within)},
                           {"betweenSnapshotRange", round1(range)},
                           {"noiseBand", round1(band)},
                           {"absoluteFloor", floor},
                           {"minDetectableChange", round1(std::max(band, floor))},
                           {"samples", row->contains("samples") ? (*row)["samples"] : json()}};
    }
    return model;
}

json unavailable_estimate(std::string_view reason, std::string_view unit) {
    return json{{"estimate", true}, {"available", false}, {"low", nullptr}, {"high", nullptr},
                {"unit", unit},     {"reason", reason},   {"label", "ESTIMATE: none can be computed from measured shares"}};
}

// Process load is measured in percent of one core, so dividing by the core count gives points of
// the whole machine: a mean of 80 with spread 4 on 8 cores gives high 10.0 and uncertainty 0.5.
// The low end stays 0.
json estimate_effect(const json& measurements, std::uint64_t pid, std::string_view name, double cores,
                     const json& noise) {
    auto row = find_process_row(measurements, pid, name);
    if (!row) {
        json out = unavailable_estimate("the process was not among the top processes measured in the baseline, so "
                                        "there is no measured share to estimate from",
                                        "cpu_percent_points");
        out["label"] = kFromShareLabel;
        return out;
    }
    // Below one core, or not a number at all, counts as one core.
    const double c = cores >= 1.0 ? cores : 1.0;
    const json& cpu = member(*row, "cpuPct");
    const double m = f64_field(cpu, "mean").value_or(0.0);
    const double s = f64_field(cpu, "spread").value_or(0.0);
    const json& rss_value = member(*row, "rssBytes");
    const std::uint64_t rss = unsigned_value(rss_value).value_or(0);
    const double high = round1(m / c);
    // Without a usable noise model the processor threshold is 2.0 and the memory threshold 0, so
    // any resident memory then counts as detectable.
    const double min_cpu = f64_field(member(noise, "cpuPct"), "minDetectableChange").value_or(2.0);
    const double min_mem = f64_field(member(noise, "memoryUsedBytes"), "minDetectableChange").value_or(0.0);
    // Converting a real beyond the 64-bit range to an integer is undefined, so a count of 1e19 or
    // more, infinity included, is written as the largest integer.
    std::string basis = std::string(name) + " used " + one_decimal(round1(m)) + "% of one core in the baseline (" +
                        one_decimal(high) + " points of " + std::to_string(c < 1e19 ? static_cast<std::uint64_t>(c) : UINT64_MAX) +
                        " cores); quitting it can remove at most that share";
    // One detectable resource is enough for "expectedDetectable", and a bound exactly equal to its
    // threshold does not count.
    return json{{"estimate", true},
                {"available", true},
                {"label", kFromShareLabel},
                {"metric", "cpuPct"},
                {"unit", "cpu_percent_points"},
                {"low", 0.0},
                {"high", high},
                {"uncertainty", round1(s / c)},
                {"basis", std::move(basis)},
                {"memory", {{"estimate", true},
                            {"unit", "bytes"},
                            {"low", 0},
                            {"high", rss},
                            {"basis", "resident memory of the process; shared and compressed pages mean the real "
                                      "drop is usually smaller"}}},
                {"expectedDetectable", min_cpu < high || min_mem < static_cast<double>(rss)},
                {"minDetectableCpu", round1(min_cpu)},
                {"minDetectableMemoryBytes", round1(min_mem)}};
}

}  // namespace vorn::experiments
