#include "control/gamer/thermal_parse.h"

#include <algorithm>

#include "control/gamer/power_readers.h"

namespace vorn {
namespace {

constexpr std::size_t kMaxLines = 10000, kMaxLineBytes = 4096;

// The first lines, each cut to its first bytes at a character boundary, trimmed.
std::vector<std::string> bounded_lines(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : split_lines(text)) {
        if (out.size() == kMaxLines) break;
        if (line.size() > kMaxLineBytes) {
            std::size_t cut = kMaxLineBytes;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            line = line.substr(0, cut);
        }
        out.emplace_back(trim_ascii(line));
    }
    return out;
}

std::optional<std::uint32_t> read_u32(std::string_view word) {
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::string run_error(const char* what, const CommandOutput& out) {
    std::string first;
    auto lines = split_lines(out.err);
    if (!lines.empty()) first = std::string(trim_ascii(lines.front()));
    return std::string("pmset -g ") + what + " exited " + std::to_string(out.code) + ": " + first;
}

}  // namespace

ThermStatus parse_pmset_therm(std::string_view output) {
    ThermStatus s;
    for (const auto& line : bounded_lines(output)) {
        if (line.starts_with("Error:")) {
            s.errors.emplace_back(trim_ascii(std::string_view(line).substr(6)));
        } else if (line.starts_with("Note:")) {
            s.notes.emplace_back(trim_ascii(std::string_view(line).substr(5)));
        } else if (std::string low = ascii_lower(line);
                   low.find("warning") != std::string::npos && low.find("level") != std::string::npos) {
            // The last run of digits is the level.
            std::size_t end = line.size();
            while (end > 0 && !(line[end - 1] >= '0' && line[end - 1] <= '9')) --end;
            std::size_t start = end;
            while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
            if (end > start)
                if (auto level = read_u32(std::string_view(line).substr(start, end - start)))
                    s.warning_levels.push_back({line, *level});
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            std::string key(trim_ascii(std::string_view(line).substr(0, eq)));
            std::string_view rest = trim_ascii(std::string_view(line).substr(eq + 1));
            std::size_t n = 0;
            while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t') ++n;
            auto value = read_u32(rest.substr(0, n));
            if (key == "CPU_Scheduler_Limit") s.scheduler_limit = value;
            else if (key == "CPU_Available_CPUs") s.available_cpus = value;
            else if (key == "CPU_Speed_Limit") s.speed_limit = value;
        }
    }
    return s;
}

PowerSource parse_power_source(std::string_view output) {
    PowerSource p;
    for (const auto& line : bounded_lines(output)) {
        constexpr std::string_view kDrawing = "Now drawing from '";
        if (line.starts_with(kDrawing)) {
            std::string_view rest = std::string_view(line).substr(kDrawing.size());
            p.source = std::string(rest.substr(0, rest.find('\'')));
        }
        if (line.find("InternalBattery") == std::string::npos) continue;
        p.has_battery = true;
        auto pct = line.find('%');
        if (pct == std::string::npos) continue;
        std::size_t start = pct;
        while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
        auto v = start < pct ? read_u32(std::string_view(line).substr(start, pct - start)) : std::nullopt;
        if (v && *v <= 100) p.percent = static_cast<std::uint8_t>(*v);
        else p.percent.reset();
        std::string_view after = std::string_view(line).substr(pct + 1);
        while (!after.empty() && after.front() == ';') after.remove_prefix(1);
        std::string_view state = trim_ascii(after.substr(0, after.find(';')));
        if (state.empty()) p.state.reset();
        else p.state = std::string(state);
    }
    return p;
}

std::expected<ThermStatus, std::string> pmset_therm(ToolRunner& runner) {
    auto out = runner.run(kPmsetPath, {"-g", "therm"});
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->code != 0) return std::unexpected(run_error("therm", *out));
    return parse_pmset_therm(out->out);
}

std::expected<PowerSource, std::string> pmset_batt(ToolRunner& runner) {
    auto out = runner.run(kPmsetPath, {"-g", "batt"});
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->code != 0) return std::unexpected(run_error("batt", *out));
    return parse_power_source(out->out);
}

bool on_battery(const PowerSource& power) {
    return power.source && ascii_lower(*power.source).find("battery") != std::string::npos;
}

bool therm_readable(const ThermStatus& s) {
    return !s.notes.empty() || !s.warning_levels.empty() || s.speed_limit || s.scheduler_limit || s.available_cpus;
}

bool therm_limited(const ThermStatus& s) {
    if (s.speed_limit && *s.speed_limit < 100) return true;
    if (s.scheduler_limit && *s.scheduler_limit < 100) return true;
    return std::ranges::any_of(s.warning_levels, [](const auto& w) { return w.level != 0; });
}

ThermalReading make_thermal_reading(double t_sec, const std::expected<ThermStatus, std::string>& therm,
                                    std::optional<double> cpu_pct) {
    ThermalReading r;
    r.t_sec = t_sec;
    r.cpu_pct = cpu_pct;
    if (!therm) {
        r.error = therm.error();
        return r;
    }
    r.readable = therm_readable(*therm);
    r.limited = therm_limited(*therm);
    r.speed_limit = therm->speed_limit;
    r.scheduler_limit = therm->scheduler_limit;
    for (const auto& w : therm->warning_levels) r.warning_level = std::max(r.warning_level, w.level);
    if (!r.readable) r.error = therm->errors.empty() ? std::string("pmset returned no thermal data") : therm->errors.front();
    return r;
}

}  // namespace vorn
