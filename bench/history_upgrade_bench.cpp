// Upgrade benchmark: eight processes open one version-2 history of more than 400 MB at the same moment, as
// several Vorn windows started together after an update do. Each open needs the whole copy kept before the
// upgrade; the figures are how many copies were made, the most bytes the temporary copies took at once beside
// the history, and the time until the last open answered.
//
// Builds its data in a temporary folder; prints figures only (no assertion on a time). POSIX only.
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "history/history_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kOpeners = 8;
constexpr int kRounds = 3;
constexpr std::string_view kTemporary = "history.sqlite.pre-v2-backup.tmp-";

// A version-2 file as an older build left it (in the write-ahead log's mode), about 9 KB a sample: 48,000
// samples with twelve long-named processes each.
bool make_old_history(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const char* sql =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;"
        "CREATE TABLE samples(ts_ms INTEGER PRIMARY KEY, cpu_percent REAL NOT NULL, mem_total_bytes INTEGER NOT NULL,"
        " mem_used_bytes INTEGER NOT NULL, swap_used_bytes INTEGER NOT NULL);"
        "CREATE TABLE disk_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
        " mount TEXT NOT NULL, total_bytes INTEGER NOT NULL, available_bytes INTEGER NOT NULL,"
        " PRIMARY KEY(mount, ts_ms)) WITHOUT ROWID;"
        "CREATE TABLE process_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
        " name TEXT NOT NULL, cpu_percent REAL NOT NULL, memory_bytes INTEGER NOT NULL,"
        " PRIMARY KEY(name, ts_ms)) WITHOUT ROWID;"
        "CREATE INDEX process_samples_ts ON process_samples(ts_ms);"
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 48000)"
        " INSERT INTO samples SELECT 1700000000000 + i * 1000, i % 100, 16000, 4000 + i, 0 FROM n;"
        "INSERT INTO disk_samples SELECT ts_ms, '/', 500, 200 FROM samples;"
        "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < 12)"
        " INSERT INTO process_samples SELECT s.ts_ms, 'process-' || printf('%02d', k.j) || '-' ||"
        " printf('%.300c', 'x'), 1.5, 4096 FROM k CROSS JOIN samples s ORDER BY 2, 1;"
        "COMMIT;"
        "PRAGMA journal_mode=WAL;"
        "PRAGMA user_version=2;";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) std::fprintf(stderr, "making the history failed: %s\n", message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// The app's open in a child, started once every write end of `go` is closed; exit 0 when it opened and kept
// its copy.
pid_t open_in_child(const std::string& path, const int (&go)[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::close(go[1]);
    char byte;
    while (::read(go[0], &byte, 1) > 0) {
    }
    auto opened = vorn::open_history_at(path, 1'700'000'000'000);
    if (!opened) std::fprintf(stderr, "open: %s\n", opened.error().c_str());
    ::_exit(opened && !opened->recovered_from && !opened->backup_not_kept ? 0 : 1);
}

struct Round {
    int copies = 0;
    std::uintmax_t peak = 0;
    double seconds = 0;
    int failed = 0;
};

Round run_round(const fs::path& folder, const std::string& path) {
    Round r;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE);
    auto look = [&] {
        alignas(inotify_event) char events[16384];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                const std::string_view name = e->len ? e->name : "";
                if (name.rfind(kTemporary, 0) == 0 && name.size() == kTemporary.size() + 32) ++r.copies;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (e.path().filename().string().rfind(kTemporary, 0) != 0) continue;
            bytes += fs::file_size(e.path(), ec);
            if (ec) ec.clear();
        }
        r.peak = std::max(r.peak, bytes);
    };
    int go[2];
    if (::pipe(go) != 0) return r;
    std::vector<pid_t> children;
    for (int p = 0; p < kOpeners; ++p) children.push_back(open_in_child(path, go));
    const auto began = Clock::now();
    ::close(go[0]);
    ::close(go[1]);
    for (std::size_t k = 0; k < children.size();) {
        int status = 0;
        const pid_t done = ::waitpid(children[k], &status, WNOHANG);
        if (done == 0) {
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        r.failed += done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        ++k;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    look();
    ::close(watch);
    return r;
}

}  // namespace

int main() {
    const fs::path scratch = fs::temp_directory_path() / ("vorn-upgrade-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string source = (scratch / "source.sqlite").string();
    if (!make_old_history(source)) return 1;
    const std::uintmax_t size = fs::file_size(source);
    std::printf("version-2 history: %.1f MiB; %d processes open it at once, %d rounds\n", size / 1048576.0,
                kOpeners, kRounds);
    std::printf("%-6s %8s %14s %12s %10s %8s\n", "round", "copies", "peak temp MiB", "x history", "seconds", "failed");
    int status = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const fs::path folder = scratch / ("round-" + std::to_string(round));
        fs::create_directories(folder);
        const std::string path = (folder / "history.sqlite").string();
        fs::copy_file(source, path);
        const Round r = run_round(folder, path);
        std::printf("%-6d %8d %14.1f %12.2f %10.2f %8d\n", round, r.copies, r.peak / 1048576.0,
                    static_cast<double>(r.peak) / static_cast<double>(size), r.seconds, r.failed);
        status |= r.failed != 0;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
