// The built engine library loaded by path, with its 15 exports bound by name, as the app loads it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorn::test {

// Construction loads the library and resolves each pointer below, so a missing export fails on the
// first use of get() and not in the middle of a test. There is no destructor: the library stays
// loaded until the process ends.
struct EngineLibrary {
    using TextFn = char* (*)();
    uint32_t (*abi_version)();
    char* (*engine_version)();
    char* (*control_request)(const char*);
    char* (*history_open)(const char*);
    char* (*history_request)(uint64_t, const char*);
    void (*history_close)(uint64_t);
    char* (*investigate)(const char*, const char*);
    uint64_t (*job_create)(uint32_t, const char*);
    char* (*job_run)(uint64_t);
    char* (*job_progress)(uint64_t);
    void (*job_cancel)(uint64_t);
    void (*job_release)(uint64_t);
    char* (*metrics_snapshot)(uint32_t);
    char* (*scan_json)(const char*);
    // Replies must go back through this function, since the library's allocator need not be the
    // test program's.
    void (*string_free)(char*);

    // Loaded on the first call and shared from then on. If loading throws, the next call tries
    // again.
    static EngineLibrary& get() {
        static EngineLibrary lib(VORN_NATIVE_LIB_PATH);
        return lib;
    }

    // Takes ownership of a reply, frees it and returns its text.
    std::string take(char* reply) {
        // Building a std::string from a null pointer is undefined, so this check must come first.
        if (!reply) throw std::runtime_error("null reply");
        // The copy must be made before the reply is freed.
        std::string s(reply);
        string_free(reply);
        return s;
    }

private:
    explicit EngineLibrary(const char* path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path);
#else
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols from serving other libraries.
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
        if (!handle_) throw std::runtime_error(std::string("cannot load ") + path);
        bind(abi_version, "vorn_abi_version");
        bind(engine_version, "vorn_engine_version");
        bind(control_request, "vorn_control_request");
        bind(history_open, "vorn_history_open");
        bind(history_request, "vorn_history_request");
        bind(history_close, "vorn_history_close");
        bind(investigate, "vorn_investigate");
        bind(job_create, "vorn_job_create");
        bind(job_run, "vorn_job_run");
        bind(job_progress, "vorn_job_progress");
        bind(job_cancel, "vorn_job_cancel");
        bind(job_release, "vorn_job_release");
        bind(metrics_snapshot, "vorn_metrics_snapshot");
        bind(scan_json, "vorn_scan_json");
        bind(string_free, "vorn_string_free");
    }

    // The cast takes its type from the member, and a lookup by name checks no signature. When an
    // export changes its parameters, the member declaration must change with it.
    template <class F>
    void bind(F& fn, const char* name) {
#if defined(_WIN32)
        void* sym = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        void* sym = dlsym(handle_, name);
#endif
        if (!sym) throw std::runtime_error(std::string("missing export ") + name);
        fn = reinterpret_cast<F>(sym);
    }

#if defined(_WIN32)
    HMODULE handle_;
#else
    void* handle_;
#endif
};

}  // namespace vorn::test
