/*
 * Reads tool output by cutting it into trimmed lines or words, which are views into the caller's
 * text, and copies into owned strings just what the results keep. Settings are read in two steps:
 * parse_pmset_settings fills the map, then setting_integer and low_power_flag query it. The
 * thermal reader goes straight from text to its struct. Lines that do not fit the expected shape
 * are skipped without a report, and a number that does not parse becomes nothing.
 */
#include "control/capabilities/pmset_parse.h"

#include <charconv>
#include <limits>

#include "base/unicode_text.h"

namespace vorn {
namespace {

template <class F>
void for_each_trimmed_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    // With "<=" the callback also gets the empty piece after a final newline, and one empty line
    // for empty text, so callbacks must accept empty lines. When no newline is left, end + 1
    // passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        f(trim_unicode_white_space(text.substr(start, end - start)));
        start = end + 1;
    }
}

// Splits at Unicode white space into words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0, word_start = std::string_view::npos;
    while (pos < text.size()) {
        // utf8_next moves pos past the whole character, so its first byte is noted beforehand; a
        // multi-byte white-space character is then left out of the word entirely.
        const std::size_t at = pos;
        const char32_t c = utf8_next(text, pos);
        if (is_unicode_white_space(c)) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    // The last word has no white space after it to close it.
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

bool all_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

template <class T>
std::optional<T> parse_digits(std::string_view digits, bool negative) {
    if (!all_ascii_digits(digits)) return std::nullopt;
    // The minus goes back in before conversion instead of negating afterwards, because the
    // magnitude of the smallest signed value does not fit as a positive number. Overflow gives
    // nothing: 4294967296 does not parse as a 32-bit unsigned number.
    std::string text = negative ? "-" + std::string(digits) : std::string(digits);
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool output_is_number(std::string_view text, std::uint32_t number) {
    // "42" followed by a newline matches 42, while "042" and "+42" do not.
    return trim_unicode_white_space(text) == std::to_string(number);
}

bool lists_term_signal(std::string_view text) {
    for (auto word : words_of(text))
        if (word == "TERM") return true;
    return false;
}

PmsetSettings parse_pmset_settings(std::string_view text) {
    PmsetSettings settings;
    for_each_trimmed_line(text, [&](std::string_view line) {
        // Section headings end in ":" and are dropped, so the settings of all sections share one
        // map.
        if (line.empty() || line.back() == ':') return;
        std::string_view name, value;
        // Two spaces in a row mark the column gap, so a name may hold single spaces: "Some Long
        // Name  1" gives "Some Long Name" and "1".
        if (auto pair = line.find("  "); pair != std::string_view::npos) {
            name = trim_unicode_white_space(line.substr(0, pair));
            value = trim_unicode_white_space(line.substr(pair));
        } else {
            // Cut at the last white-space character.
            std::size_t pos = 0, cut = std::string_view::npos, cut_end = 0;
            while (pos < line.size()) {
                const std::size_t at = pos;
                if (is_unicode_white_space(utf8_next(line, pos))) {
                    cut = at;
                    cut_end = pos;
                }
            }
            // A single word has no value to go with it.
            if (cut == std::string_view::npos) return;
            name = trim_unicode_white_space(line.substr(0, cut));
            value = trim_unicode_white_space(line.substr(cut_end));
        }
        if (name.empty() || value.empty()) return;
        // A name that comes again later in the text replaces the earlier value.
        settings[std::string(name)] = std::string(value);
    });
    return settings;
}

std::optional<std::int64_t> setting_integer(const PmsetSettings& settings, std::string_view name) {
    auto it = settings.find(std::string(name));
    if (it == settings.end()) return std::nullopt;
    auto words = words_of(it->second);
    if (words.empty()) return std::nullopt;
    // Text after the number is ignored: "1 (held by x)" gives 1, but "10min" gives nothing. A lone
    // sign leaves no digits and gives nothing too.
    std::string_view word = words.front();
    bool negative = false;
    if (word.front() == '+' || word.front() == '-') {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    return parse_digits<std::int64_t>(word, negative);
}

std::optional<bool> low_power_flag(const PmsetSettings& settings) {
    // The first name that holds a number decides, so "lowpowermode" at 0 gives false even if
    // "powermode" is 1.
    for (const char* name : {"lowpowermode", "powermode"})
        if (auto n = setting_integer(settings, name)) return *n == 1;
    return std::nullopt;
}

PmsetThermState parse_pmset_therm_state(std::string_view text) {
    PmsetThermState state;
    for_each_trimmed_line(text, [&](std::string_view line) {
        // Both prefixes are tested before "=", so a note that contains "=" is kept whole as a
        // note.
        if (line.starts_with("Error:")) {
            state.errors.emplace_back(trim_unicode_white_space(line.substr(6)));
            return;
        }
        if (line.starts_with("Note:")) {
            state.notes.emplace_back(trim_unicode_white_space(line.substr(5)));
            return;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view name = trim_unicode_white_space(line.substr(0, eq));
        std::string_view value = trim_unicode_white_space(line.substr(eq + 1));
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        const std::optional<std::uint32_t> number = parse_digits<std::uint32_t>(value, false);
        // A repeated name overwrites the earlier number, even with nothing when the later value
        // does not parse.
        if (name == "CPU_Speed_Limit") state.cpu_speed_limit = number;
        else if (name == "CPU_Scheduler_Limit") state.cpu_scheduler_limit = number;
        else if (name == "CPU_Available_CPUs") state.cpu_available_cpus = number;
    });
    return state;
}

}  // namespace vorn
