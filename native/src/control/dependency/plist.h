// A small reader of XML property lists, bounded in input size (1 MiB), tag count (100,000) and nesting (48),
// that keeps only what the dependency map needs: dicts in document order, arrays, strings, bools and 64-bit
// integers. Binary lists are recognised by their signature and never read. On top of it, the reader of
// launchd job files and the bounded file read both uses share. Pure except `read_plist_file`; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

inline constexpr std::size_t kPlistByteLimit = 1 << 20;
inline constexpr std::size_t kPlistTagLimit = 100'000;
inline constexpr std::size_t kPlistDepthLimit = 48;

struct PlistPair;

struct PlistValue {
    enum class Kind { Dict, Array, String, Bool, Integer, Other };
    Kind kind = Kind::Other;
    std::vector<PlistPair> pairs;                           // Dict, in document order, repeats kept
    std::vector<PlistValue> items;                          // Array
    std::string text;                                       // String
    bool flag = false;                                      // Bool
    std::int64_t number = 0;                                // Integer

    // The value of the first pair with exactly this key; nothing for another key or a value that is not a dict.
    const PlistValue* find(std::string_view key) const;
};

// One key of a dict and its value. A struct of its own, since a pair would need the value's type complete
// where the value itself is still being defined.
struct PlistPair {
    std::string first;
    PlistValue second;
};

struct PlistError {
    enum class Kind { Binary, TooLarge, Malformed };
    Kind kind = Kind::Malformed;
    std::string message;  // Malformed only
};

// "Binary", "TooLarge", or "Malformed(\"<message>\")" with quotes, backslashes and control characters escaped.
std::string plist_error_text(const PlistError& error);

std::expected<PlistValue, PlistError> parse_xml_plist(std::string_view bytes);
// The five predefined entities, "&amp;" last; numeric references stay.
std::string decode_xml_entities(std::string_view text);

struct LaunchJob {
    enum class KeepAlive { None, Always, Conditional };
    std::optional<std::string> label;
    std::optional<std::string> program;  // "Program", else the first of "ProgramArguments"
    KeepAlive keep_alive = KeepAlive::None;
    std::vector<std::string> keep_alive_conditions;  // the keys of a "KeepAlive" dict, in document order
    bool run_at_load = false;
};

std::expected<LaunchJob, PlistError> read_launchd_plist(std::string_view bytes);

// A property-list file read through one handle: a final link is never followed, anything but a regular file
// is refused without blocking, and a file over the limit (by the handle's size or by what it yields) is not
// taken. `too_large` tells that case from a failure with the system's text.
struct PlistFileFailure {
    bool too_large = false;
    std::string message;
};
std::expected<std::string, PlistFileFailure> read_plist_file(const std::string& path,
                                                             std::size_t limit = kPlistByteLimit);

}  // namespace vorn
