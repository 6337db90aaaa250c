// The few POSIX calls that test fixtures use (temporary folders, environment variables), for the Windows
// C runtime, which lacks them. Included ahead of every test source of the Windows build.
#pragma once

#ifdef __cplusplus
#include <direct.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>

// Replaces the trailing "XXXXXX" with random letters and creates that folder; null when none could be made.
inline char* mkdtemp(char* pattern) {
    static std::atomic<unsigned> counter{0};
    const size_t n = strlen(pattern);
    if (n < 6 || strcmp(pattern + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::random_device rd;
    std::mt19937 gen(rd() ^ counter.fetch_add(1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i) pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[gen() % 36];
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// Values are UTF-8, as on Linux: they go in through the wide environment.
inline std::wstring posix_compat_wide(const char* utf8) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _wputenv_s(posix_compat_wide(name).c_str(), posix_compat_wide(value).c_str()) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _wputenv_s(posix_compat_wide(name).c_str(), L"") == 0 ? 0 : -1; }
#endif
