/*
 * Finds bundle ids by plain byte search in file names and property-list text, without an XML
 * parser, and judges them by ASCII rules. An id from a file name comes back lower-cased, while one
 * from a property list keeps its case, so a caller must lower-case the latter before comparing the
 * two or asking is_apple_bundle_id.
 */
#include "control/cleanup/app_ids.h"

#include "base/unicode_text.h"

namespace vorn::cleanup {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    // The search resumes after the inserted text, so a replacement is not decoded twice. `from`
    // must not be empty, or the loop would not end.
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string bundle_id_from_file_name(std::string_view name) {
    std::string_view rest = trim_unicode_white_space(name);
    if (rest.size() >= 6 && rest.substr(rest.size() - 6) == ".plist") rest.remove_suffix(6);
    // The order follows the nesting of the prefixes: "group.ABCDE12345.com.example.app.plist" ends
    // as "com.example.app".
    if (starts_with(rest, "systemgroup.")) rest.remove_prefix(12);
    if (starts_with(rest, "group.")) rest.remove_prefix(6);
    if (rest.size() > 10 && rest[10] == '.') {
        bool team = true;
        for (std::size_t i = 0; i < 10; ++i) {
            char c = rest[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) team = false;
        }
        if (team) rest.remove_prefix(11);
    }
    // Lower-casing comes last because the team test above relies on upper-case letters.
    return unicode_lower(rest);
}

std::optional<std::string> info_plist_string(std::string_view text, std::string_view key) {
    std::string marker = "<key>" + std::string(key) + "</key>";
    auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view after = text.substr(at + marker.size());
    auto open = after.find("<string>");
    if (open == std::string_view::npos) return std::nullopt;
    auto other_key = after.find("<key>");
    // Another key before the next <string> means this key's value is not a string; reading on
    // would return the other key's value.
    if (other_key != std::string_view::npos && other_key < open) return std::nullopt;
    std::string_view body = after.substr(open + 8);
    auto close = body.find("</string>");
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(trim_unicode_white_space(body.substr(0, close)));
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    // "&amp;" is decoded last, so "&amp;lt;" becomes the literal "&lt;" and not "<".
    replace_all(value, "&amp;", "&");
    if (value.empty() || value.find('$') != std::string::npos) return std::nullopt;
    return value;
}

std::optional<std::string> bundle_id_from_info_plist(std::string_view text) {
    return info_plist_string(text, "CFBundleIdentifier");
}

bool is_apple_bundle_id(std::string_view id) {
    // The dot in the prefixes matters: "com.applepie.x" does not match.
    return id == "com.apple" || starts_with(id, "com.apple.") || starts_with(id, "apple.");
}

bool is_bundle_id_syntax(std::string_view id) {
    if (id.size() > 200) return false;
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        auto dot = id.find('.', start);
        std::string_view part = id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // This also refuses an empty id, a doubled dot and a leading or trailing dot.
        if (part.empty()) return false;
        for (char c : part) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) return false;
        }
        if (parts == 0) {
            if (part.size() < 2 || part.size() > 6) return false;
            for (char c : part)
                if (c < 'a' || c > 'z') return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts >= 3;
}

}  // namespace vorn::cleanup
