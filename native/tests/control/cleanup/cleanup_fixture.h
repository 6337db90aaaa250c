// A fixture home and data folder in a fresh temporary folder, with files whose times are set relative to an
// injected "now", and the request members every cleanup operation needs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#else
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "os/dir_reader.h"
#include "os/environment.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace vorn::cleanup::test {

// A fixed request time: 2027-01-15, far from this machine's clock on purpose.
inline constexpr std::int64_t kNow = 1800000000;

// Builds a throwaway profile on disk for a test to point the cleanup code at. The constructor
// fixes the root, home and data paths. The tree then grows on demand: path() turns a "/"-separated
// name into a native path under home, file() and dir() create the entry, and set_mtime() stamps it
// last. request() ties a JSON request to the same two folders. HomeEnv is independent of this and
// swaps process-wide environment variables, so it must stay in scope while the code under test
// reads them.
class CleanupFixture {
public:
    CleanupFixture() {
        // Resolved through any links, so later path comparisons do not fail merely because the
        // temp location is reached by a link.
        root_ = std::filesystem::canonical(tmp_.path()).string();
        home_ = join(root_, "home");
        data_ = join(root_, "data");
        // The data folder is named but not created here, which leaves its creation to the code
        // under test.
        std::filesystem::create_directories(os::path_from_utf8(home_));
    }

    const std::string& root() const { return root_; }
    const std::string& home() const { return home_; }
    const std::string& data() const { return data_; }

    // `rel` uses "/" between names.
    std::string path(const std::string& rel) const {
        std::string out = home_;
        std::string piece;
        // The added "/" flushes the last name. Empty names are dropped, so "a//b/" gives home, a,
        // b, and an empty `rel` gives home itself.
        for (char c : rel + "/") {
            if (c == '/') {
                if (!piece.empty()) out = join(out, piece);
                piece.clear();
            } else {
                piece.push_back(c);
            }
        }
        return out;
    }

    nlohmann::json request(nlohmann::json members = nlohmann::json::object()) const {
        // Written after the caller's members, so a "home" or "dataDir" passed in is overwritten.
        members["home"] = home_;
        members["dataDir"] = data_;
        return members;
    }

    // A file of `size` bytes of `fill` under home, modified at `mtime` (seconds since 1970) + `nanos`.
    std::string file(const std::string& rel, std::size_t size, std::int64_t mtime, char fill = 'x',
                     std::uint32_t nanos = 0) const {
        std::string p = path(rel);
        std::filesystem::create_directories(os::path_from_utf8(p).parent_path());
        {
            // The inner block closes the stream before the time is set; a flush on a later close
            // would move the modification time to the present.
            std::ofstream out(os::path_from_utf8(p), std::ios::binary);
            out << std::string(size, fill);
        }
        set_mtime(p, mtime, nanos);
        return p;
    }
    // Creating an entry inside a folder updates that folder's own time, so call this after the
    // files in it exist, or call it again on the same folder.
    std::string dir(const std::string& rel, std::int64_t mtime) const {
        std::string p = path(rel);
        std::filesystem::create_directories(os::path_from_utf8(p));
        set_mtime(p, mtime);
        return p;
    }

    // Returns void because ASSERT needs it. A failed ASSERT leaves this helper only, and the
    // calling test carries on.
    static void set_mtime(const std::string& p, std::int64_t secs, std::uint32_t nanos = 0) {
#ifndef _WIN32
        struct timespec times[2];
        times[0].tv_sec = secs;
        times[0].tv_nsec = nanos;
        times[1] = times[0];
        // Stamps a link itself and not its target.
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
#else
        // Backup semantics are needed to open a folder, and the reparse flag opens a link itself.
        HANDLE h = CreateFileW(os::path_from_utf8(p).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
        // For example, kNow gives 18000000000000000 + 116444736000000000 = 134444736000000000
        // ticks. Nanoseconds below 100 are lost.
        long long ticks = secs * 10000000LL + nanos / 100 + 116444736000000000LL;  // 100 ns since 1601
        FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
        SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
#endif
    }

private:
    static std::string join(const std::string& a, const std::string& b) { return os::join_path(a, b); }

    vorn::test::TempDir tmp_;
    std::string root_, home_, data_;
};

// Sets HOME (and clears USERPROFILE) for one test, then puts both back.
class HomeEnv {
public:
    // An empty optional means HOME is unset for the test. Both old values are read before either
    // is changed.
    explicit HomeEnv(const std::optional<std::string>& home) {
        saved_home_ = os::environment_variable("HOME");
        saved_profile_ = os::environment_variable("USERPROFILE");
        unsetenv("USERPROFILE");
        if (home) setenv("HOME", home->c_str(), 1);
        else unsetenv("HOME");
    }
    // Nested instances unwind in reverse order, so each one puts back what the one outside it had
    // set.
    ~HomeEnv() {
        restore("HOME", saved_home_);
        restore("USERPROFILE", saved_profile_);
    }
    // A copy would restore the variables a second time, possibly over a newer value.
    HomeEnv(const HomeEnv&) = delete;
    HomeEnv& operator=(const HomeEnv&) = delete;

private:
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    }
    // Empty when the variable was not set, which restore() keeps distinct from being set to an
    // empty string.
    std::optional<std::string> saved_home_, saved_profile_;
};

}  // namespace vorn::cleanup::test
