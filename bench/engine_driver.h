// The engine's C interface as the bench drivers call it: the library loaded by path (the build's own, or the
// one VORN_NATIVE_LIB names, to compare two builds) and its job calls bound, as the app binds them.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorn::bench {

struct Engine {
    std::uint64_t (*job_create)(std::uint32_t, const char*);
    char* (*job_run)(std::uint64_t);
    char* (*job_progress)(std::uint64_t);
    void (*job_release)(std::uint64_t);
    void (*string_free)(char*);
};

// Exits with a message prefixed by `driver` when the library or one of its calls is missing.
inline Engine load_engine(const char* driver) {
    const char* path = std::getenv("VORN_NATIVE_LIB");
    void* lib = ::dlopen(path && *path ? path : VORN_NATIVE_LIB_PATH, RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "%s: %s\n", driver, ::dlerror());
        std::exit(1);
    }
    auto bind = [&](const char* name) {
        void* f = ::dlsym(lib, name);
        if (!f) {
            std::fprintf(stderr, "%s: no %s\n", driver, name);
            std::exit(1);
        }
        return f;
    };
    Engine e;
    e.job_create = reinterpret_cast<decltype(e.job_create)>(bind("vorn_job_create"));
    e.job_run = reinterpret_cast<decltype(e.job_run)>(bind("vorn_job_run"));
    e.job_progress = reinterpret_cast<decltype(e.job_progress)>(bind("vorn_job_progress"));
    e.job_release = reinterpret_cast<decltype(e.job_release)>(bind("vorn_job_release"));
    e.string_free = reinterpret_cast<decltype(e.string_free)>(bind("vorn_string_free"));
    return e;
}

// `s` as a JSON string.
inline std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace vorn::bench
