/*
 * Converts UTF-16 to UTF-8 by hand, one code point at a time, and gives up the whole text at the
 * first unpaired surrogate instead of putting in a replacement character.
 */
#include "win32/args_utf16.h"

namespace vorn::runner {

std::string utf16ToUtf8Strict(const char16_t* text) {
    if (!text) return {};
    std::size_t n = 0;
    while (n < kMaxArgumentUnits && text[n] != 0) ++n;
    std::string out;
    // Three bytes a unit is the most that can come out: a surrogate pair makes four bytes from two
    // units.
    out.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n) return {};
            char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return {};
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return {};
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> entrypointArguments(const std::vector<std::u16string>& argv) {
    std::vector<std::string> out;
    // Starts at 1 to leave out the program's path; an empty argv gives an empty list.
    for (std::size_t i = 1; i < argv.size(); ++i) out.push_back(utf16ToUtf8Strict(argv[i].c_str()));
    return out;
}

}  // namespace vorn::runner
