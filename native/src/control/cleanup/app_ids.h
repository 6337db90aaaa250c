// Application identifiers as the leftovers search reads them: a bundle id from a file name or from an
// Info.plist text, the test for the operating system's own applications, and the syntax of a bundle id.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::cleanup {

// Trimmed; one trailing ".plist" dropped; a leading "systemgroup." and then "group." removed; a ten-character
// upper-case team prefix and its "." removed; lower-cased. May be empty.
std::string bundle_id_from_file_name(std::string_view name);

// The CFBundleIdentifier string of an XML Info.plist, entities decoded; nothing when absent, empty or holding
// an unexpanded build variable ("$").
std::optional<std::string> bundle_id_from_info_plist(std::string_view text);

// The <string> value that follows "<key>KEY</key>" with no other <key> in between, by the same rules.
std::optional<std::string> info_plist_string(std::string_view text, std::string_view key);

// "com.apple", "com.apple.*" or "apple.*", compared exactly as given.
bool is_apple_bundle_id(std::string_view id);

// At most 200 bytes, at least three "."-separated parts, the first of 2 to 6 letters a to z, every part
// non-empty and of ASCII letters, digits, "-" and "_".
bool is_bundle_id_syntax(std::string_view id);

}  // namespace vorn::cleanup
