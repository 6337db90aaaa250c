/*
 * Checks and copies incoming C strings and turns finished replies into NUL-terminated heap texts.
 */
#include "boundary/ffi_guard.h"

#include "base/json_out.h"

namespace vorn {

std::expected<std::string, std::string> read_c_string_arg(const char* arg) {
    if (!arg) return std::unexpected(std::string("null pointer argument"));
    std::string text(arg);
    if (!is_valid_utf8(text)) return std::unexpected(std::string("argument is not valid UTF-8"));
    return text;
}

// Drops NULs in place first, since a C reader would stop at the first one: "a\0b" goes out as
// "ab".
char* into_c_string(std::string text) noexcept {
    std::size_t n = 0;
    for (char c : text)
        if (c != '\0') text[n++] = c;
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (!out) std::abort();  // nothing sensible can be answered without memory
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return out;
}

char* into_c_string(HeapText text) noexcept {
    // The size is read before release gives the buffer away; a null buffer becomes an empty text.
    std::size_t size = text.size();
    char* out = text.release();
    if (!out) return into_c_string(std::string());
    if (std::memchr(out, '\0', size)) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < size; ++i)
            if (out[i] != '\0') out[n++] = out[i];
        out[n] = '\0';
    }
    return out;
}

}  // namespace vorn
