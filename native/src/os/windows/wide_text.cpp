/*
 * Converts text between Windows' 16-bit units and UTF-8 in both directions, and turns Win32 error
 * codes into messages. Both narrowing functions share from_wide, whose flag decides whether a lone
 * surrogate survives as three bytes or becomes U+FFFD. The widening functions mirror them with two
 * loops that differ in one branch, the one that recognises such three-byte surrogates. No state is
 * kept between calls.
 */
#include "os/windows/wide_text.h"

#include <windows.h>

#include "base/unicode_text.h"

namespace vorn::os {

namespace {

std::string from_wide(std::wstring_view w, bool keep_lone_surrogates) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
            char32_t lo = static_cast<char16_t>(w[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i consumes
                // the low half, which would otherwise be seen again as a lone surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        // Joined pairs are now 0x10000 or above, so only an unpaired half can still fall in this
        // range.
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (!keep_lone_surrogates) c = 0xFFFD;
            else {
                // The three-byte pattern is written by hand: D800 becomes ED A0 80.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::string wtf8_from_wide(std::wstring_view w) { return from_wide(w, true); }

std::wstring wide_from_wtf8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        // A three-byte encoded surrogate (ED A0..BF xx) is kept as that code unit.
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
        // The length test comes first, so b never reads past the end of a cut-off sequence.
        if (pos + 2 < s.size() && b(pos) == 0xED && b(pos + 1) >= 0xA0 && b(pos + 1) <= 0xBF &&
            (b(pos + 2) & 0xC0) == 0x80) {
            // ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = D800, undoing what from_wide wrote.
            out.push_back(static_cast<wchar_t>(0xD000 | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F)));
            pos += 3;
            continue;
        }
        char32_t c = utf8_next(s, pos);
        if (c >= 0x10000) {
            // 0x1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

std::string utf8_from_wide(std::wstring_view w) { return from_wide(w, false); }

// Has no surrogate branch, so ED A0 80 goes through utf8_next like other input; file names that
// must survive a round trip need wide_from_wtf8.
std::wstring wide_from_utf8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t c = utf8_next(s, pos);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

std::string windows_error_text(unsigned long code) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own block in buf, hence the cast of
    // &buf and the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed for
    // placeholders such as %1.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text;
    if (n > 0 && buf) text.assign(buf, n);
    if (buf) LocalFree(buf);
    // Trimming precedes the empty test, so a message made only of line breaks also falls back to
    // the number.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return utf8_from_wide(text);
}

}  // namespace vorn::os
