/*
 * Answers the optimize requests and holds two small text parsers. The process and focus operations
 * only check their arguments and then report that process control is unavailable, so a malformed
 * request gets "bad_request" rather than "unsupported". The comparison takes two snapshots, judges
 * each known metric against its measured noise and a fixed floor, and sums the verdicts up in one
 * sentence. No state is kept between calls; the metric table is constant.
 */
#include "control/gamer/optimize.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "control/mod.h"

namespace vorn {
namespace {

constexpr const char* kNoProcessControl = "process control is only available on macOS/Unix";

// A member that is a non-negative integer JSON number; a fraction, a negative number or another kind counts
// as absent.
std::optional<std::uint64_t> unsigned_arg(const nlohmann::json& request, const char* key) {
    // The kind is tested before find, so a request that is an array or a plain value counts as
    // having no such member.
    if (!request.is_object()) return std::nullopt;
    auto it = request.find(key);
    if (it == request.end() || !it->is_number_integer()) return std::nullopt;
    // A value built in code holds a non-negative integer as signed; one parsed from text as unsigned.
    if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return std::nullopt;
    return it->get<std::uint64_t>();
}

// Returns a pointer into the caller's value, valid only while that value lives unchanged; null
// covers both a missing key and a value that is not an object, so lookups can be chained without
// type checks.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

double round1(double v) {
    double r = std::round(v * 10.0) / 10.0;
    // For example -0.04 rounds to -0.0, which compares equal to 0.0 and is replaced by it, so no
    // "-0" reaches the reply.
    return r == 0.0 ? 0.0 : r;  // no negative zero
}

// One decimal, plain notation, a whole value without ".0".
std::string plain1(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, round1(v), std::chars_format::fixed, 1);
    std::string text(buf, res.ptr);
    // 12.0 is written as "12.0" and cut to "12", while 3.14 becomes "3.1" and stays.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        if (!out.empty()) out += "; ";
        out += l;
    }
    return out;
}

// How one metric is judged: better_down says that a fall is an improvement, and floor is the
// change that must be exceeded even when the samples show no noise at all.
struct MetricRule {
    const char* name;
    bool better_down;
    double floor;
};

// Only these metrics are compared; other names in a snapshot are ignored. availableBytes is the
// one where a rise is good.
constexpr std::array<MetricRule, 4> kMetrics = {{
    {"cpuPct", true, 2.0},
    {"memoryUsedBytes", true, 67108864.0},
    {"swapUsedBytes", true, 67108864.0},
    {"availableBytes", false, 67108864.0},
}};

}  // namespace

std::uint64_t sample_count_arg(const nlohmann::json& request) {
    (void)unsigned_arg(request, "intervalMs");  // accepted, not used
    // Absent, negative and fractional values fall back to 5, whereas an explicit 0 becomes 1 and
    // 50 becomes 20.
    std::uint64_t n = unsigned_arg(request, "samples").value_or(5);
    if (n == 0) return 1;
    return n > 20 ? 20 : n;
}

std::string optimize_quit(const nlohmann::json& request) {
    auto pid = unsigned_arg(request, "pid");
    const nlohmann::json* name = member(request, "name");
    if (!pid || !name || !name->is_string())
        return control_error_envelope("bad_request", R"(optimize.quit needs numeric "pid" and string "name")");
    // Tested on the 64-bit value, so an oversized pid is refused instead of being cut down to
    // another number.
    if (*pid > 0xFFFFFFFFull) return control_error_envelope("bad_request", "pid out of range");
    return control_error_envelope("unsupported", kNoProcessControl);
}

std::string optimize_processes(const nlohmann::json&) { return control_error_envelope("unsupported", kNoProcessControl); }

std::string optimize_focus_start(const nlohmann::json& request) {
    const nlohmann::json* apps = member(request, "apps");
    // Only the kind of "apps" is checked, so an empty array passes.
    if (!apps || !apps->is_array()) return control_error_envelope("bad_request", R"(missing "apps")");
    auto dir = parse_data_dir(request);
    if (!dir) return control_error_envelope("bad_request", std::move(dir.error()));
    return control_error_envelope("unsupported", kNoProcessControl);
}

std::string optimize_focus_end(const nlohmann::json& request) {
    auto dir = parse_data_dir(request);
    if (!dir) return control_error_envelope("bad_request", std::move(dir.error()));
    return control_error_envelope("unsupported", kNoProcessControl);
}

std::string optimize_compare(const nlohmann::json& request) {
    const nlohmann::json* before = member(request, "before");
    const nlohmann::json* after = member(request, "after");
    if (!before || !after)
        return control_error_envelope("bad_request", R"(optimize.compare needs "before" and "after" snapshots)");
    auto answer = compare_snapshots(*before, *after);
    if (!answer) return control_error_envelope("bad_request", std::move(answer.error()));
    return finish_ok_answer(std::move(*answer));
}

std::expected<nlohmann::json, std::string> compare_snapshots(const nlohmann::json& before, const nlohmann::json& after) {
    const nlohmann::json* mb = member(before, "metrics");
    const nlohmann::json* ma = member(after, "metrics");
    if (!mb || !ma || !mb->is_object() || !ma->is_object())
        return std::unexpected(
            std::string(R"(both snapshots need a "metrics" object (pass optimize.snapshot results unchanged))"));

    // A missing or non-numeric spread counts as 0, which leaves the floor as the only threshold
    // for that side.
    auto number_or_zero = [](const nlohmann::json& m, const char* key) {
        const nlohmann::json* v = member(m, key);
        return v && v->is_number() ? v->get<double>() : 0.0;
    };

    nlohmann::json metrics = nlohmann::json::object();
    std::vector<std::string> improved, worse;
    for (const auto& rule : kMetrics) {
        const nlohmann::json* b = member(*mb, rule.name);
        const nlohmann::json* a = member(*ma, rule.name);
        // A metric that either snapshot lacks, or that has no numeric mean, is left out instead of
        // failing the comparison; only when none remains is there an error.
        if (!b || !a) continue;
        const nlohmann::json* mean_b = member(*b, "mean");
        const nlohmann::json* mean_a = member(*a, "mean");
        if (!mean_b || !mean_a || !mean_b->is_number() || !mean_a->is_number()) continue;

        double vb = mean_b->get<double>(), va = mean_a->get<double>();
        double spread_b = number_or_zero(*b, "spread"), spread_a = number_or_zero(*a, "spread");
        // A negative spread would make the noise band negative and every change look significant.
        if (spread_b < 0 || spread_a < 0)
            return std::unexpected("\"" + std::string(rule.name) + "\" has a negative spread; spreads are never below 0");
        // A missing count becomes 0 and therefore fails the three-sample test below.
        std::uint64_t samples_b = unsigned_arg(*b, "samples").value_or(0);
        std::uint64_t samples_a = unsigned_arg(*a, "samples").value_or(0);
        double delta = va - vb;
        // The noisier snapshot sets the band. For cpuPct with means 30 and 25 and spreads 1 and
        // 1.5, delta is -5 and noise is 3; 5 exceeds both 3 and the floor of 2, so the change is
        // significant and "improved". With an after mean of 28 the change of 2 would stay inside
        // the band.
        double noise = 2.0 * std::max(spread_b, spread_a);
        bool enough = samples_b >= 3 && samples_a >= 3;
        bool significant = enough && std::fabs(delta) > noise && std::fabs(delta) > rule.floor;
        std::string direction = "no_change";
        if (significant) {
            bool better = rule.better_down ? delta < 0 : delta > 0;
            direction = better ? "improved" : "worse";
            (better ? improved : worse).push_back(std::string(rule.name) + ": " + plain1(vb) + " -> " + plain1(va));
        }
        // Rounding is for display only, since the verdict used the exact values: with zero spreads
        // a cpuPct delta of 2.04 is significant although the row shows 2.0 against a floor of 2.0.
        nlohmann::json row = {
            {"before", round1(vb)},
            {"after", round1(va)},
            {"delta", round1(delta)},
            {"spreadBefore", round1(spread_b)},
            {"spreadAfter", round1(spread_a)},
            {"noiseBand", round1(noise)},
            {"absoluteFloor", rule.floor},
            {"samplesBefore", samples_b},
            {"samplesAfter", samples_a},
            {"significant", significant},
            {"direction", direction},
        };
        if (!enough)
            row["note"] = "fewer than 3 samples: run-to-run noise cannot be estimated, so no change is called significant";
        metrics[rule.name] = std::move(row);
    }
    // Without this an empty comparison would reach the closing sentence and claim that no
    // improvement was measured.
    if (metrics.empty()) return std::unexpected(std::string("snapshots share no comparable metrics"));

    std::string honest;
    if (!improved.empty() && !worse.empty())
        honest = "Mixed result. Improved beyond noise: " + join(improved) + ". Worse beyond noise: " + join(worse) + ".";
    else if (!improved.empty())
        honest = "Measured improvement beyond run-to-run noise: " + join(improved) + ".";
    else if (!worse.empty())
        honest = "No improvement measured. Measured regression beyond noise: " + join(worse) + ".";
    else
        honest = "No improvement measured: every change is within run-to-run noise or below the absolute floor.";

    return nlohmann::json{
        {"metrics", std::move(metrics)},
        {"honest", std::move(honest)},
        {"rule",
         "significant = |delta| > 2*max(spreadBefore, spreadAfter) and |delta| > absoluteFloor, with >= 3 samples in "
         "both snapshots"},
    };
}

std::optional<std::string> app_bundle_of(std::string_view path) {
    if (path.find('/') == std::string_view::npos) return std::nullopt;
    // Taking the first match yields the outer bundle when bundles are nested:
    // "/A/X.app/Contents/Y.app/Z" gives "/A/X.app". The 4 keeps ".app" and drops the slash.
    if (auto at = path.find(".app/"); at != std::string_view::npos) return std::string(path.substr(0, at + 4));
    if (path.ends_with(".app")) return std::string(path);
    return std::nullopt;
}

std::map<std::string, bool> parse_launchctl_disabled(std::string_view text) {
    std::map<std::string, bool> out;
    auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
        return t;
    };
    while (!text.empty()) {
        auto nl = text.find('\n');
        // When no newline is left, nl is npos and substr takes the whole remainder, so a last line
        // without a line end is still parsed.
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() != '"') continue;
        auto close = line.find('"', 1);
        if (close == std::string_view::npos) continue;
        std::string label(line.substr(1, close - 1));
        // The search starts after the closing quote, so a "=>" inside the label is not taken for
        // the separator. A line such as "com.example.agent" => disabled, yields that label with
        // true once the trailing comma is removed.
        auto arrow = line.find("=>", close + 1);
        if (arrow == std::string_view::npos) continue;
        std::string_view value = trim(line.substr(arrow + 2));
        while (!value.empty() && value.back() == ',') value.remove_suffix(1);
        if (value == "true" || value == "disabled") out[label] = true;
        else if (value == "false" || value == "enabled") out[label] = false;
    }
    return out;
}

}  // namespace vorn
