// Unicode helpers for names: UTF-8 decoding, full lower-casing and the White_Space property.
//
// Lower-casing and White_Space come from ICU through three C calls kept in unicode_text.cpp, so a build
// that reaches ICU another way (the system's icu.dll on Windows) swaps only that file. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// Decodes the scalar value at `pos` and moves `pos` past it. An ill-formed byte reads as U+FFFD and
// advances by one byte, so every input decodes to some sequence of characters.
char32_t utf8_next(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Full (context-free, root locale) lower-casing, e.g. "İ" becomes "i̇" and "ΣΑΣ" becomes "σασ".
std::string unicode_lower(std::string_view text);
// The Unicode White_Space property (blank, tab, line breaks, no-break space, ideographic space, …).
bool is_unicode_white_space(char32_t c);
// `text` without White_Space characters at either end.
std::string_view trim_unicode_white_space(std::string_view text);
std::string_view trim_unicode_white_space_end(std::string_view text);

}  // namespace vorn
