// Turns bytes that should be UTF-8 (file names, mount points, process names) into valid UTF-8, each
// ill-formed sequence replaced by U+FFFD. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// Length of the well-formed UTF-8 sequence at `p[i]`, or 0 when it is ill-formed; `bad` then holds the length
// of its maximal ill-formed prefix (at least 1), which is replaced by one U+FFFD.
inline std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& bad) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    if (len == 0) {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < len && i + k < n; ++k) {
        const unsigned char b = p[i + k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    }
    if (k == len) return len;
    bad = k;
    return 0;
}

// Appends `bytes` to `out`, replacing every maximal ill-formed subsequence by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

}  // namespace vorn
