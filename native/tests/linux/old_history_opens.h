// Opens of an old history that start together, shared by the tests and the upgrade benchmark: a version-2
// file as an older build left it, the app's open in a child process started on a signal, and a watch on the
// copies those opens make before the upgrade. POSIX only (fork, inotify).
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "history/history_store.h"

namespace vorn::test {

// The tables of schema version 2, without a row.
inline constexpr const char* kVersion2Tables =
    "CREATE TABLE samples(ts_ms INTEGER PRIMARY KEY, cpu_percent REAL NOT NULL, mem_total_bytes INTEGER NOT NULL,"
    " mem_used_bytes INTEGER NOT NULL, swap_used_bytes INTEGER NOT NULL);"
    "CREATE TABLE disk_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    " mount TEXT NOT NULL, total_bytes INTEGER NOT NULL, available_bytes INTEGER NOT NULL,"
    " PRIMARY KEY(mount, ts_ms)) WITHOUT ROWID;"
    "CREATE TABLE process_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    " name TEXT NOT NULL, cpu_percent REAL NOT NULL, memory_bytes INTEGER NOT NULL,"
    " PRIMARY KEY(name, ts_ms)) WITHOUT ROWID;"
    "CREATE INDEX process_samples_ts ON process_samples(ts_ms);";

// A version-2 history of about 9 KB a sample (`samples` of them, twelve long-named processes each) in the
// write-ahead log's mode: written without a journal in one transaction, then switched to the log as an older
// build left its files.
inline std::string large_version_2_sql(int samples) {
    return std::string("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;") +
           kVersion2Tables +
           "BEGIN;"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(samples) +
           ")"
           " INSERT INTO samples SELECT 1700000000000 + i * 1000, i % 100, 16000, 4000 + i, 0 FROM n;"
           "INSERT INTO disk_samples SELECT ts_ms, '/', 500, 200 FROM samples;"
           // In key order, so the rows are appended; long names fill the table and its index.
           "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < 12)"
           " INSERT INTO process_samples SELECT s.ts_ms, 'process-' || printf('%02d', k.j) || '-' ||"
           " printf('%.300c', 'x'), 1.5, 4096 FROM k CROSS JOIN samples s ORDER BY 2, 1;"
           "COMMIT;"
           "PRAGMA journal_mode=WAL;"
           "PRAGMA user_version=2;";
}

// The app's open in a child of its own, started once every write end of the pipe `go` is closed; its exit
// code says whether it opened and kept the copy an upgrade calls for.
inline pid_t open_in_child(const std::string& path, const int (&go)[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::close(go[1]);
    char byte;
    while (::read(go[0], &byte, 1) > 0) {
    }
    auto opened = open_history_at(path, 1'700'000'000'000);
    if (!opened) std::fprintf(stderr, "child open: %s\n", opened.error().c_str());
    if (opened && opened->backup_not_kept) std::fprintf(stderr, "child open: %s\n", opened->backup_not_kept->c_str());
    ::_exit(opened && !opened->recovered_from && !opened->backup_not_kept ? 0 : 1);
}

// The copies that opens make of the old history "history.sqlite" before its upgrade, as its folder shows them
// while they run: every temporary made under the backup's name (told by inotify, so none is missed however
// briefly it stands) and the most bytes the temporaries and their companions held at once. `look` often.
class CopyWatch {
public:
    explicit CopyWatch(std::filesystem::path folder)
        : folder_(std::move(folder)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, folder_.c_str(), IN_CREATE) >= 0;
    }
    ~CopyWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    CopyWatch(const CopyWatch&) = delete;
    CopyWatch& operator=(const CopyWatch&) = delete;

    bool watching() const { return watching_; }
    void look() {
        alignas(inotify_event) char events[16384];
        for (ssize_t n; (n = ::read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len && is_copy(e->name)) ++copies_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) {
            if (e.path().filename().string().rfind(kTemporary, 0) != 0) continue;
            // A file gone since the listing counts nothing (its size reads as -1).
            const std::uintmax_t size = std::filesystem::file_size(e.path(), ec);
            if (!ec) bytes += size;
            ec.clear();
        }
        peak_ = std::max(peak_, bytes);
    }
    int copies() const { return copies_; }
    std::uintmax_t peak() const { return peak_; }

private:
    static constexpr std::string_view kTemporary = "history.sqlite.pre-v2-backup.tmp-";
    // The temporary itself, not a file SQLite makes beside it.
    static bool is_copy(std::string_view name) {
        return name.rfind(kTemporary, 0) == 0 && name.size() == kTemporary.size() + 32;
    }
    std::filesystem::path folder_;
    int fd_;
    bool watching_ = false;
    int copies_ = 0;
    std::uintmax_t peak_ = 0;
};

}  // namespace vorn::test
