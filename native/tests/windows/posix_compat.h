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

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
#endif
