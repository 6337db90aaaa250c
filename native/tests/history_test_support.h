// Helpers of the history tests: a temporary folder, the sqlite3 command-line tool run with an argument vector,
// whole-file reads, and small readings to record. Windows has no sqlite3 tool: there the same batch runs on a
// connection of its own and prints what the tool prints in list mode.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <sqlite3.h>
#include <windows.h>
#include <tlhelp32.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "readings/metrics.h"

namespace vorn::test {

class TempDir {
public:
    TempDir() {
#if defined(_WIN32)
        for (int i = 0;; ++i) {
            path_ = std::filesystem::temp_directory_path() /
                    ("vorn-history-" + std::to_string(std::rand()) + "-" + std::to_string(i));
            if (std::filesystem::create_directory(path_)) break;
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-history-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

#if defined(_WIN32)
// One batch of SQL on `db`, printed as the sqlite3 tool prints it in list mode ("|" between values, NULL
// as nothing, one line per row).
inline std::string sqlite3_cli(const std::string& db, const std::string& sql) {
    sqlite3* conn = nullptr;
    std::string out;
    int rc = sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            conn, sql.c_str(),
            [](void* into, int n, char** values, char**) {
                auto& text = *static_cast<std::string*>(into);
                for (int i = 0; i < n; ++i) {
                    if (i > 0) text += '|';
                    if (values[i]) text += values[i];
                }
                text += '\n';
                return 0;
            },
            &out, &error);
    EXPECT_EQ(rc, SQLITE_OK) << "sqlite3 failed on: " << sql << ": " << (error ? error : sqlite3_errmsg(conn));
    sqlite3_free(error);
    sqlite3_close(conn);
    return out;
}

#else
struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// Runs a program with an argument vector (no shell), capturing standard output; standard error is kept apart.
inline ToolRun run_tool(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    ToolRun run;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The sqlite3 tool on `db` with one batch of SQL; its output lines in list mode.
inline std::string sqlite3_cli(const std::string& db, const std::string& sql) {
    ToolRun run = run_tool({"sqlite3", "-batch", db, sql});
    EXPECT_EQ(run.exit_code, 0) << "sqlite3 failed on: " << sql;
    return run.out;
}

#endif

// The names of this process's threads, one per line ending in a line break.
inline std::string thread_names() {
    std::string names;
#if defined(_WIN32)
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static const auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!get_description) return names;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return names;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE t = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, te.th32ThreadID);
        if (!t) continue;
        PWSTR desc = nullptr;
        if (SUCCEEDED(get_description(t, &desc)) && desc) {
            for (const wchar_t* c = desc; *c; ++c) names.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
            names.push_back('\n');
            LocalFree(desc);
        }
        CloseHandle(t);
    }
    CloseHandle(snap);
#else
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm", std::ios::binary);
        names += std::string(std::istreambuf_iterator<char>(in), {});
    }
#endif
    return names;
}

// True once no thread of this process carries `name`, waiting up to `limit` for it. A thread that was joined
// can stay listed for a moment after the join returns, until the kernel has released its entry.
inline bool thread_gone(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (thread_names().find(name + "\n") == std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// True once `holds` answers true, asked every few milliseconds for up to `limit`. The limit is far beyond what
// the awaited step takes on a loaded machine: it only turns a step that never comes into a failure.
inline bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A reading at `ts` with the given processor and memory figures and one fixed disk.
inline Snapshot reading(std::uint64_t ts, float cpu = 10.0f, std::uint64_t used = 4'000, std::uint64_t total = 16'000) {
    Snapshot s;
    s.taken_at_unix_ms = ts;
    s.cpu.usage_percent = cpu;
    s.memory.total_bytes = total;
    s.memory.used_bytes = used;
    s.memory.swap_used_bytes = 7;
    DiskMetrics d;
    d.mount_point = "/";
    d.total_bytes = 1'000'000;
    d.available_bytes = 400'000;
    s.disks.push_back(d);
    return s;
}

inline ProcessMetrics process(std::uint32_t pid, std::string name, float cpu, std::uint64_t memory) {
    ProcessMetrics p;
    p.pid = pid;
    p.name = std::move(name);
    p.cpu_percent = cpu;
    p.memory_bytes = memory;
    return p;
}

}  // namespace vorn::test
