/*
 * Decodes and encodes single UTF-8 characters, and builds on the decoder to trim white space and
 * on the platform's case mapping to lower-case a text. The platform split sits in icu_white_space
 * and icu_lower, which have the same signature on both sides: on Windows they go through function
 * pointers bound at run time, elsewhere they call ICU directly. Pure ASCII input needs neither of
 * them. When the platform gives no answer, white space is decided by a fixed list and lower-casing
 * changes only A to Z.
 */
#include "base/unicode_text.h"

#include <memory>
#include <mutex>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>

#include "os/windows/wide_text.h"
#else
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#endif

namespace vorn {

// `pos` must be below the size on entry, because the lead byte is read before any bounds check.
// Callers therefore test for the end of the text first.
char32_t utf8_next(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    // The lead byte gives the length, the first payload bits and the smallest value that needs
    // that length. For E2 82 AC that is len 3, c = 2 and min 0x800; the loop then makes 0x82 and
    // finally 0x20AC.
    if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, min = 0x10000;
    // A length of 0 means a stray continuation byte or a byte that cannot lead. The second test
    // stops a sequence cut off by the end of the text before the loop reads beyond it.
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Correct bit patterns can still spell a forbidden value: C0 80 gives 0, below min 0x80; ED A0
    // 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return c;
}

// Writes without a range check, so `c` must be a scalar value for the output to be valid UTF-8.
// U+20AC takes the three-byte branch and gives E2 82 AC, which utf8_next reads back.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

#if defined(_WIN32)
// Windows 10 1903 and later ship ICU as icu.dll with the plain C entry points.
using UErrorCode = int;
using UCaseMap = void;
constexpr int kWhiteSpaceProperty = 31;  // UCHAR_WHITE_SPACE
// The four pointers are used as a set: if one name could not be bound, ok() is false and the
// callers treat ICU as absent.
struct IcuApi {
    UCaseMap* (*open)(const char*, std::uint32_t, UErrorCode*) = nullptr;
    std::int32_t (*to_lower)(const UCaseMap*, char*, std::int32_t, const char*, std::int32_t, UErrorCode*) = nullptr;
    void (*close)(UCaseMap*) = nullptr;
    std::int8_t (*has_property)(std::int32_t, int) = nullptr;
    bool ok() const { return open && to_lower && close && has_property; }
};
// Loads the library once, on first use. It is not unloaded again, so the pointers stay valid for
// the rest of the process.
const IcuApi& icu() {
    static const IcuApi api = [] {
        IcuApi a;
        if (HMODULE m = LoadLibraryW(L"icu.dll")) {
            // The cast takes its target type from the field itself, so the field's declaration
            // must match the C function. A name that is not found leaves the field null.
            auto bind = [m](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                    reinterpret_cast<void*>(GetProcAddress(m, name)));
            };
            bind(a.open, "ucasemap_open");
            bind(a.to_lower, "ucasemap_utf8ToLower");
            bind(a.close, "ucasemap_close");
            bind(a.has_property, "u_hasBinaryProperty");
        }
        return a;
    }();
    return api;
}
// When `known` comes back false, the returned false is no answer and the caller must decide
// another way.
bool icu_white_space(char32_t c, bool& known) {
    known = icu().ok();
    return known && icu().has_property(static_cast<std::int32_t>(c), kWhiteSpaceProperty) != 0;
}
// Without icu.dll (older systems, Wine): the system's own simple lower-casing, plus the one unconditional
// full mapping (U+0130 to "i" and U+0307).
bool system_lower(std::string_view text, std::string& out) {
    std::wstring wide;
    for (wchar_t c : os::wide_from_utf8(text)) {
        if (c == 0x0130) wide += L"i\u0307";
        else wide += c;
    }
    // LCMapStringEx rejects a source length of 0, so a conversion that gave nothing ends here and
    // unicode_lower uses its ASCII path.
    if (wide.empty()) return false;
    const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
    // Called without a buffer, it only reports the length needed; the second call, with the same
    // flags and source, fills a buffer of that size.
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                          nullptr, nullptr, 0);
    if (n <= 0) return false;
    std::wstring lower(static_cast<std::size_t>(n), L'\0');
    n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide.data(), static_cast<int>(wide.size()), lower.data(), n,
                      nullptr, nullptr, 0);
    if (n <= 0) return false;
    lower.resize(static_cast<std::size_t>(n));
    out = os::utf8_from_wide(lower);
    return true;
}
bool icu_lower(std::string_view text, std::string& out) {
    const IcuApi& a = icu();
    if (!a.ok()) return system_lower(text, out);
    UErrorCode err = 0;
    UCaseMap* map = a.open("", 0, &err);
    // ICU uses negative codes for warnings and positive ones for failures, hence the test for
    // greater than 0.
    if (err > 0 || !map) return false;
    out.resize(text.size() * 3 + 16);
    err = 0;
    std::int32_t n = a.to_lower(map, out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                static_cast<std::int32_t>(text.size()), &err);
    // Closed before the error is looked at, so the failing return frees the map too.
    a.close(map);
    if (err > 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
}
#else
bool icu_white_space(char32_t c, bool& known) {
    known = true;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}
bool icu_lower(std::string_view text, std::string& out) {
    UErrorCode err = U_ZERO_ERROR;
    // The deleter closes the map on each way out, including the early returns.
    std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &err), ucasemap_close);
    if (U_FAILURE(err)) return false;
    // Full lower-casing grows a text at most threefold (e.g. "İ" gives two characters).
    out.resize(text.size() * 3 + 16);
    err = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &err);
    if (U_FAILURE(err)) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
}
#endif

// The property's fixed member list, used only where ICU could not be loaded.
bool listed_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

// ASCII is answered here, so the commonest characters do not cause the library to be loaded or
// called.
bool is_unicode_white_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    bool known = false;
    const bool ws = icu_white_space(c, known);
    return known ? ws : listed_white_space(c);
}

std::string unicode_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    std::string out;
    if (!ascii && icu_lower(text, out)) return out;
    // Reached for ASCII text or after a failed icu_lower. That failure may leave `out` resized and
    // partly written, so the whole text is copied in afresh.
    out.assign(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string_view trim_unicode_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    // For 'a' followed by E3 80 80 (U+3000), end is 4 and start steps back to 1. Decoding from
    // there ends at 4 and finds white space, so end becomes 1 and 'a' stops the loop.
    while (end > 0) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        const char32_t c = utf8_next(text, pos);
        if (pos != end || !is_unicode_white_space(c)) break;  // an ill-formed tail is never white space
        end = start;
    }
    return text.substr(0, end);
}

// The result is a view into the caller's storage and lives no longer than it. A text of nothing
// but white space gives an empty view, since `begin` then equals the size.
std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!is_unicode_white_space(utf8_next(text, pos))) break;
        begin = pos;
    }
    return trim_unicode_white_space_end(text.substr(begin));
}

}  // namespace vorn
