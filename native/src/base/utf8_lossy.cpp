/*
 * Copies runs of ASCII and well-formed sequences unchanged and puts one U+FFFD in place of each
 * ill-formed piece measured by utf8_sequence.
 */
#include "base/utf8_lossy.h"

namespace vorn {

void append_utf8_lossy(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            // Copy a run of ASCII at once: names are mostly ASCII.
            std::size_t j = i + 1;
            while (j < n && p[j] < 0x80) ++j;
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        std::size_t bad = 0;
        if (std::size_t len = utf8_sequence(p, n, i, bad)) {
            out.append(s.data() + i, len);
            i += len;
            continue;
        }
        // `bad` is at least 1, so the loop advances: E2 82 41 gives one U+FFFD for two bytes, then
        // 'A'.
        out += "\xEF\xBF\xBD";
        i += bad;
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

}  // namespace vorn
