/*
 * Turns the console text of powercfg, reg and typeperf into typed values, and runs the queries
 * that gather the current power state. Text is first cut into lines; GUIDs, hexadecimal indexes or
 * quoted fields are then picked out by shape and position. find_guid returns lower case, which
 * lets plans be compared by plain string equality. read_gamer_state needs the active plan before
 * it can query that plan's processor settings. The line views point into the caller's text, so
 * that text has to outlive them.
 */
#include "control/gamer/power_readers.h"

#include <charconv>
#include <cmath>

namespace vorn {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool guid_shaped(std::string_view w) {
    if (w.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (w[i] != '-') return false;
        } else if (!is_hex(w[i])) {
            return false;
        }
    }
    return true;
}

// Accepts a number only when it fills the whole trimmed text: "45.5" gives 45.5, while "45.5 C"
// and "45,5" give nothing. std::from_chars ignores the locale and also takes "inf" and "nan", so
// callers must test for a finite value.
std::optional<double> read_real(std::string_view text) {
    text = trim_ascii(text);
    if (text.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::size_t> processor_setting_index(std::string_view name) {
    for (std::size_t i = 0; i < kProcessorSettings.size(); ++i)
        if (kProcessorSettings[i].name == name) return i;
    return std::nullopt;
}

std::string_view game_mode_word(GameModeState state) {
    switch (state) {
        case GameModeState::On: return "on";
        case GameModeState::Off: return "off";
        case GameModeState::Default: return "default";
        case GameModeState::Unknown: break;
    }
    return "unknown";
}

std::optional<GameModeState> game_mode_from_word(std::string_view word) {
    if (word == "on") return GameModeState::On;
    if (word == "off") return GameModeState::Off;
    if (word == "default") return GameModeState::Default;
    return std::nullopt;
}

// Returns views, not copies. "a\r\nb\n" gives "a" and "b": one trailing \r is dropped and a final
// newline adds no empty line, but blank lines in between are kept as empty views.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Slides a 36-character window over the text and returns the first match with the offset just past
// it. parse_power_plans uses that offset to look for the name behind the GUID.
std::optional<std::pair<std::string, std::size_t>> find_guid(std::string_view text) {
    for (std::size_t start = 0; start + 36 <= text.size(); ++start) {
        if (!guid_shaped(text.substr(start, 36))) continue;
        // A neighbouring letter or digit means the match was cut out of a longer run; spaces,
        // braces and the ends of the text are accepted.
        if (start > 0 && is_ascii_alnum(text[start - 1])) continue;
        if (start + 36 < text.size() && is_ascii_alnum(text[start + 36])) continue;
        return std::pair{ascii_lower(text.substr(start, 36)), start + 36};
    }
    return std::nullopt;
}

bool is_guid(std::string_view text) { return guid_shaped(text); }

std::optional<std::string> guid_or_none(const std::optional<std::string>& text) {
    if (text && is_guid(*text)) return text;
    return std::nullopt;
}

std::optional<std::string> first_guid_line(std::string_view output) {
    for (auto line : split_lines(output))
        if (auto g = find_guid(line)) return std::move(g->first);
    return std::nullopt;
}

// A line such as "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced) *" gives
// that GUID and "Balanced". A GUID listed twice keeps its first name and position.
std::vector<PowerPlan> parse_power_plans(std::string_view output) {
    std::vector<PowerPlan> plans;
    for (auto line : split_lines(output)) {
        auto g = find_guid(line);
        if (!g) continue;
        std::string_view rest = line.substr(g->second);
        std::string name;
        auto open = rest.find('(');
        // Searching from the right keeps parentheses that belong to the name: "(Quiet (night))"
        // gives "Quiet (night)".
        auto close = rest.rfind(')');
        if (open != std::string_view::npos && close != std::string_view::npos && open < close)
            name = std::string(trim_ascii(rest.substr(open + 1, close - open - 1)));
        bool seen = false;
        for (const auto& p : plans) seen = seen || p.guid == g->first;
        if (!seen) plans.push_back({std::move(g->first), std::move(name)});
    }
    return plans;
}

// Reads the number after the last colon, which must be 0x and one to eight hexadecimal digits:
// "Index: 0x00000064" gives 100, "Index: 100" gives nothing.
std::optional<std::uint32_t> parse_hex_index(std::string_view line) {
    auto colon = line.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view v = trim_ascii(line.substr(colon + 1));
    if (v.size() < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return std::nullopt;
    v.remove_prefix(2);
    // Eight hexadecimal digits are exactly 32 bits, so the sum below cannot overflow.
    if (v.empty() || v.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : v) {
        if (!is_hex(c)) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

namespace {
std::vector<std::uint32_t> hex_indexes(std::string_view output) {
    std::vector<std::uint32_t> numbers;
    for (auto line : split_lines(output))
        if (auto n = parse_hex_index(line)) numbers.push_back(*n);
    return numbers;
}
}  // namespace

// powercfg prints the plugged-in index and then the battery index at the end, so the wanted value
// is second from last, however many indexes come before: 0, 1, 2 gives 1.
std::optional<std::uint32_t> parse_setting_index(std::string_view output) {
    auto n = hex_indexes(output);
    if (n.size() < 2) return std::nullopt;
    return n[n.size() - 2];
}

// A range setting prints minimum, maximum, increment, plugged-in index and battery index: 0, 100,
// 1, 90, 5 gives 90. Any other count means a different layout and gives nothing, not a number from
// the wrong place.
std::optional<std::uint32_t> parse_max_state_index(std::string_view output) {
    auto n = hex_indexes(output);
    if (n.size() != 5) return std::nullopt;
    return n[3];
}

ProcessorReading query_processor_value(WindowsToolRunner& runner, std::string_view plan_guid,
                                       std::string_view setting_guid) {
    auto run = runner.run(kPowercfgPath, {"/query", std::string(plan_guid), std::string(kProcessorSubgroupGuid),
                                          std::string(setting_guid)});
    if (!run || run->code != 0) return {};
    // The maximum processor state goes to the strict five-index parser. The GUID is compared as
    // text, so a caller must spell it as the table does.
    if (setting_guid == kProcessorSettings[kCpuMax].guid) return {parse_max_state_index(run->out)};
    return {parse_setting_index(run->out)};
}

// Finds the line with the value's name, then the type word, and reads the word after it:
// "REG_DWORD 0x1" gives On. Data other than 0x0 and 0x1 gives Unknown.
GameModeState parse_game_mode_query(int exit_code, std::string_view out, std::string_view err) {
    if (exit_code == 0) {
        for (auto line : split_lines(out)) {
            if (line.find(kGameModeValue) == std::string_view::npos) continue;
            std::vector<std::string_view> words;
            std::string_view rest = line;
            while (true) {
                rest = trim_ascii(rest);
                if (rest.empty()) break;
                std::size_t n = 0;
                while (n < rest.size() && !is_space(rest[n])) ++n;
                words.push_back(rest.substr(0, n));
                rest.remove_prefix(n);
            }
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (words[i] != "REG_DWORD") continue;
                if (i + 1 >= words.size()) return GameModeState::Unknown;
                std::string data = ascii_lower(words[i + 1]);
                if (data == "0x1") return GameModeState::On;
                if (data == "0x0") return GameModeState::Off;
                return GameModeState::Unknown;
            }
        }
        // Success without a usable row is not taken for the absent value that means Default.
        return GameModeState::Unknown;
    }
    // A value that is absent is the Windows default; any other failure (access denied above all) is unknown,
    // so that a restore never deletes a value it merely could not read.
    std::string said = ascii_lower(out) + "\n" + ascii_lower(err);
    if (exit_code == 1 && said.find("unable to find") != std::string::npos && said.find("denied") == std::string::npos &&
        said.find("access") == std::string::npos)
        return GameModeState::Default;
    return GameModeState::Unknown;
}

std::expected<GamerState, std::string> read_gamer_state(WindowsToolRunner& runner) {
    auto list = runner.run(kPowercfgPath, {"/list"});
    if (!list) return std::unexpected(std::move(list.error()));
    if (list->code != 0) return std::unexpected(std::string("powercfg /list failed"));
    auto active = runner.run(kPowercfgPath, {"/getactivescheme"});
    if (!active) return std::unexpected(std::move(active.error()));
    GamerState state;
    // A query that ran but exited non-zero is not an error: the active plan stays empty, and the
    // processor readings stay unsupported because there is no plan to query.
    if (active->code == 0) state.active_plan_guid = first_guid_line(active->out);
    auto reg = runner.run(kRegPath, {"query", std::string(kGameBarKey), "/v", std::string(kGameModeValue)});
    state.game_mode = reg ? parse_game_mode_query(reg->code, reg->out, reg->err) : GameModeState::Unknown;
    if (state.active_plan_guid)
        for (std::size_t i = 0; i < kProcessorSettings.size(); ++i)
            state.processor[i] = query_processor_value(runner, *state.active_plan_guid, kProcessorSettings[i].guid);
    state.plans = parse_power_plans(list->out);
    return state;
}

// The pointer leads into state.plans and is valid only while that vector lives unchanged. The
// comparison is exact, so `guid` must be in lower case.
const PowerPlan* find_plan(const GamerState& state, std::string_view guid) {
    for (const auto& p : state.plans)
        if (p.guid == guid) return &p;
    return nullptr;
}

std::string plan_name_of(const GamerState& state, std::string_view guid) {
    const PowerPlan* p = find_plan(state, guid);
    if (p && !p->name.empty()) return p->name + " (" + std::string(guid) + ")";
    return std::string(guid);
}

const PowerPlan* find_ultimate_plan(const GamerState& state, const std::optional<std::string>& created_guid) {
    for (const auto& p : state.plans)
        if (p.guid == kUltimateTemplateGuid || (created_guid && p.guid == *created_guid)) return &p;
    return nullptr;
}

// Cooling 1 reads "active" and boost 3 reads "other (3)"; any index besides those two settings is
// shown as a percentage, such as "90%".
std::string processor_value_label(std::size_t setting, std::uint32_t value) {
    if (setting == kCooling) {
        if (value == 0) return "passive";
        if (value == 1) return "active";
    } else if (setting == kCpuBoost) {
        if (value == 0) return "off";
        if (value == 1) return "on";
        if (value == 2) return "aggressive";
    } else {
        return std::to_string(value) + "%";
    }
    return "other (" + std::to_string(value) + ")";
}

// Plans are told apart by GUID alone, so a renamed plan is not new. The result keeps the order of
// `later`.
std::vector<PowerPlan> plans_added(const std::vector<PowerPlan>& earlier, const std::vector<PowerPlan>& later) {
    std::vector<PowerPlan> added;
    for (const auto& p : later) {
        bool known = false;
        for (const auto& e : earlier) known = known || e.guid == p.guid;
        if (!known) added.push_back(p);
    }
    return added;
}

std::optional<std::string> created_plan_guid(const std::optional<nlohmann::json>& saved) {
    if (!saved || !saved->is_object()) return std::nullopt;
    auto it = saved->find("createdPlanGuid");
    // The type test has to come before get_ref, which throws when the value is not a string.
    if (it == saved->end() || !it->is_string() || !is_guid(it->get_ref<const std::string&>())) return std::nullopt;
    return ascii_lower(it->get_ref<const std::string&>());
}

// Removes the outer quotes and cuts at each quote-comma-quote, so a comma inside a field stays:
// "a,b","c" gives a,b and c. An empty line gives one empty field, not none.
std::vector<std::string> split_csv_line(std::string_view line) {
    line = trim_ascii(line);
    if (!line.empty() && line.front() == '"') line.remove_prefix(1);
    if (!line.empty() && line.back() == '"') line.remove_suffix(1);
    std::vector<std::string> fields;
    for (;;) {
        auto sep = line.find("\",\"");
        fields.emplace_back(line.substr(0, sep));
        if (sep == std::string_view::npos) break;
        line.remove_prefix(sep + 3);
    }
    return fields;
}

// The first quoted line is the header and the second the sample; blank lines and messages are
// skipped, later samples ignored.
std::optional<TypeperfTable> read_typeperf_csv(std::string_view output) {
    std::optional<std::string_view> header, values;
    for (auto line : split_lines(output)) {
        std::string_view t = trim_ascii(line);
        if (t.empty() || t.front() != '"') continue;
        if (!header) header = line;
        else {
            values = line;
            break;
        }
    }
    if (!header || !values) return std::nullopt;
    TypeperfTable table{split_csv_line(*header), split_csv_line(*values)};
    // Callers index both lists together and read column 1 without a check of their own, so equal
    // counts and at least two columns are required here.
    if (table.values.size() < 2 || table.values.size() != table.headers.size()) return std::nullopt;
    return table;
}

std::vector<ThermalZoneReading> parse_thermal_zones(std::string_view output) {
    std::vector<ThermalZoneReading> zones;
    auto table = read_typeperf_csv(output);
    if (!table) return zones;
    for (std::size_t i = 1; i < table->values.size(); ++i) {
        auto kelvin = read_real(table->values[i]);
        if (!kelvin) continue;
        // Kelvin to Celsius with one decimal: 318.25 gives 45.1. A reading of 0 K lands near -273
        // and is dropped by the range test.
        double celsius = std::round((*kelvin - 273.15) * 10.0) / 10.0;
        if (!std::isfinite(celsius) || celsius < 0 || celsius > 130) continue;
        if (celsius == 0) celsius = 0;  // no negative zero
        const std::string& header = table->headers[i];
        std::string name = header;
        auto open = header.find("Information(");
        // The header \\PC\Thermal Zone Information(\_TZ.TZ00)\Temperature gives \_TZ.TZ00; 12 is
        // the length of "Information(". When a mark is missing or nothing lies between them, the
        // whole header serves as the name.
        auto close = header.rfind(")\\");
        if (open != std::string::npos && close != std::string::npos) {
            std::size_t from = open + 12;
            if (close > from) name = header.substr(from, close - from);
        }
        zones.push_back({std::move(name), celsius});
    }
    return zones;
}

std::optional<std::int64_t> read_max_frequency(std::string_view output) {
    auto table = read_typeperf_csv(output);
    if (!table) return std::nullopt;
    auto v = read_real(table->values[1]);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    double r = std::round(*v);
    // The raw value is tested too because rounding hides small excesses: -0.4 rounds to zero and
    // 1000.4 to 1000, yet both are refused. Values above 100 pass.
    if (r < 0 || r > 1000 || *v < 0 || *v > 1000) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

}  // namespace vorn
