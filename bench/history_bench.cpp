// History store benchmark: one year of samples at 60 s (525,600 samples, processes every fifth pass, two
// disks, a battery row each) written through the recorder's write path, then every read query timed over the
// last week, month and year, beside the sqlite3 command-line tool running the same statements on the file.
//
// Builds its data in a temporary folder; prints figures only (no assertion on a time).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "history_db.h"
#include "history_queries.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kStart = 1'735'689'600'000;  // 2025-01-01 00:00 UTC
constexpr std::uint64_t kStep = 60'000;
constexpr std::size_t kSamples = 525'600;
constexpr std::uint64_t kDay = 86'400'000;

struct Rng {
    std::uint64_t s = 0x9e3779b97f4a7c15ull;
    double next() {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

const char* kNames[] = {"explorer.exe", "chrome.exe", "code.exe", "msedge.exe", "teams.exe", "svchost.exe",
                        "dwm.exe", "steam.exe", "spotify.exe", "outlook.exe", "excel.exe", "slack.exe"};

Snapshot make_reading(std::size_t i, Rng& rng, bool with_processes) {
    Snapshot s;
    s.taken_at_unix_ms = kStart + i * kStep;
    double day_phase = std::sin(static_cast<double>(i % 1440) / 1440.0 * 6.283);
    s.cpu.usage_percent = static_cast<float>(std::clamp(25.0 + 20.0 * day_phase + 30.0 * rng.next(), 0.0, 100.0));
    s.memory.total_bytes = 16ull << 30;
    s.memory.used_bytes = static_cast<std::uint64_t>((0.45 + 0.3 * rng.next()) * static_cast<double>(16ull << 30));
    s.memory.swap_used_bytes = static_cast<std::uint64_t>(rng.next() * (2ull << 30));
    for (int d = 0; d < 2; ++d) {
        DiskMetrics disk;
        disk.mount_point = d == 0 ? "C:\\" : "D:\\";
        disk.total_bytes = d == 0 ? (512ull << 30) : (2048ull << 30);
        disk.available_bytes = disk.total_bytes / 2 - i * 1024 * (d + 1);
        s.disks.push_back(disk);
    }
    if (with_processes) {
        for (std::uint32_t p = 0; p < 5; ++p) {
            std::size_t n = (i / 5 + p * 3) % 12;
            s.top_processes_by_cpu.push_back({1000 + static_cast<std::uint32_t>(n), kNames[n],
                                              static_cast<float>(40.0 * rng.next()), 100ull << 20});
            std::size_t m = (p * 2 + 1) % 12;
            s.top_processes_by_memory.push_back({1000 + static_cast<std::uint32_t>(m), kNames[m], 1.0f,
                                                 static_cast<std::uint64_t>((200 + 800 * rng.next())) << 20});
        }
    }
    return s;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The tool's "Run Time: real" figure (ms) for each statement of a script fed on standard input.
std::vector<double> cli_times(const std::string& db, const std::vector<std::string>& statements,
                              const std::filesystem::path& scratch) {
    const auto script = scratch / "script.sql";
    {
        std::ofstream out(script);
        out << ".timer on\n";
        for (const auto& s : statements) out << ".once /dev/null\n" << s << ";\n";
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(script.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        execlp("sqlite3", "sqlite3", "-batch", db.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, nullptr, 0);
    std::vector<double> out;
    for (std::size_t at = text.find("Run Time: real "); at != std::string::npos;
         at = text.find("Run Time: real ", at + 1))
        out.push_back(std::atof(text.c_str() + at + 15) * 1000.0);
    return out;
}

std::string sub(std::string sql, const std::vector<std::string>& values) {
    for (std::size_t i = values.size(); i-- > 0;) {
        std::string mark = "?" + std::to_string(i + 1);
        for (auto at = sql.find(mark); at != std::string::npos; at = sql.find(mark)) sql.replace(at, mark.size(), values[i]);
    }
    return sql;
}

struct Query {
    std::string name;
    std::string cli_sql;  // the same statement with its values written in
    std::function<std::size_t()> run;  // returns the rows it read
};

}  // namespace

int main() {
    auto scratch = std::filesystem::temp_directory_path() / ("vorn-history-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const std::string path = (scratch / "history.sqlite").string();
    auto opened = open_history_db(path);
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", format_history_error(opened.error()).c_str());
        return 1;
    }
    HistoryDb& db = *opened;

    Rng rng;
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < kSamples; ++i) {
        bool with_processes = i % 5 == 0;
        Snapshot s = make_reading(i, rng, with_processes);
        BatteryRow battery{50.0 + 50.0 * std::sin(static_cast<double>(i) / 300.0), static_cast<std::uint8_t>(i / 240 % 2 + 1),
                           412u, 91.5};
        auto written = record_sample(db, s, with_processes, battery);
        if (!written) {
            std::fprintf(stderr, "write failed: %s\n", format_history_error(written.error()).c_str());
            return 1;
        }
    }
    double write_ms = ms_since(t0);
    std::printf("history write: %zu samples (2 disks each, processes every 5th, a battery row each) in %.1f s: "
                "%.0f samples/s, %.1f us per sample\n",
                kSamples, write_ms / 1000.0, kSamples / (write_ms / 1000.0), write_ms * 1000.0 / kSamples);
    std::printf("database file: %.1f MiB\n", std::filesystem::file_size(path) / 1048576.0);

    const std::int64_t end = static_cast<std::int64_t>(kStart + (kSamples - 1) * kStep);
    struct Window {
        const char* name;
        std::int64_t span;
    } windows[] = {{"week", 7 * kDay}, {"month", 30 * kDay}, {"year", 366 * kDay}};

    std::printf("\n%-26s %-6s %10s %10s %12s %8s\n", "query", "window", "rows", "vorn ms", "sqlite3 ms", "ratio");
    for (const auto& w : windows) {
        const std::int64_t from = end - w.span;
        const std::int64_t to_excl = end + 1;
        const std::string f = std::to_string(from), t = std::to_string(end), te = std::to_string(to_excl);
        std::vector<Query> queries = {
            {"query_series cpu", sub(CPU_SERIES_SQL.sql, {f}),
             [&] { return query_series(db, CPU_SERIES_SQL, from)->size(); }},
            {"query_series memory", sub(MEMORY_SERIES_SQL.sql, {f}),
             [&] { return query_series(db, MEMORY_SERIES_SQL, from)->size(); }},
            {"query_series swap", sub(SWAP_SERIES_SQL.sql, {f}),
             [&] { return query_series(db, SWAP_SERIES_SQL, from)->size(); }},
            {"query_disk_series",
             sub("SELECT ts_ms, available_bytes, total_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 ORDER BY ts_ms",
                 {"'C:\\'", f}),
             [&] { return query_disk_series(db, "C:\\", from)->size(); }},
            {"query_app_usage",
             sub("SELECT name, COUNT(*), AVG(cpu_percent), MAX(cpu_percent), AVG(memory_bytes), MAX(memory_bytes) "
                 "FROM process_samples WHERE ts_ms>=?1 AND ts_ms<?2 GROUP BY name ORDER BY AVG(cpu_percent) DESC, name ASC",
                 {f, te}),
             [&] { return query_app_usage(db, from, to_excl)->size(); }},
            {"count_process_snapshots",
             sub("SELECT COUNT(DISTINCT ts_ms) FROM process_samples WHERE ts_ms>=?1 AND ts_ms<?2", {f, te}),
             [&] { count_process_snapshots(db, from, to_excl); return std::size_t{1}; }},
            {"query_battery_samples",
             sub("SELECT ts_ms, percent, state, cycle_count, capacity_pct FROM battery_samples WHERE ts_ms>=?1 AND "
                 "ts_ms<=?2 ORDER BY ts_ms",
                 {f, t}),
             [&] { return query_battery_samples(db, from, end)->size(); }},
            {"latest_battery_health",
             sub("SELECT cycle_count FROM battery_samples WHERE ts_ms<=?1 AND cycle_count IS NOT NULL ORDER BY ts_ms "
                 "DESC LIMIT 1; SELECT capacity_pct FROM battery_samples WHERE ts_ms<=?1 AND capacity_pct IS NOT NULL "
                 "ORDER BY ts_ms DESC LIMIT 1",
                 {t}),
             [&] { latest_battery_health(db, end); return std::size_t{1}; }},
            {"query_battery_app_usage",
             sub("SELECT COUNT(DISTINCT p.ts_ms) FROM process_samples p JOIN battery_samples b ON b.ts_ms=p.ts_ms "
                 "WHERE b.state=1 AND p.ts_ms>=?1 AND p.ts_ms<=?2; SELECT p.name, COUNT(*), SUM(p.cpu_percent), "
                 "MAX(p.cpu_percent) FROM process_samples p JOIN battery_samples b ON b.ts_ms=p.ts_ms WHERE b.state=1 "
                 "AND p.ts_ms>=?1 AND p.ts_ms<=?2 GROUP BY p.name ORDER BY SUM(p.cpu_percent) DESC, p.name ASC",
                 {f, t}),
             [&] { return query_battery_app_usage(db, from, end)->apps.size(); }},
        };
        if (w.span == 7 * kDay) {
            queries.push_back({"list_mounts", "SELECT DISTINCT mount FROM disk_samples ORDER BY mount",
                               [&] { return list_mounts(db)->size(); }});
            queries.push_back({"query_time_span", "SELECT MIN(ts_ms), MAX(ts_ms) FROM samples",
                               [&] { query_time_span(db); return std::size_t{1}; }});
            queries.push_back({"count_samples", "SELECT COUNT(*) FROM samples",
                               [&] { count_samples(db); return std::size_t{1}; }});
            queries.push_back({"has_battery_samples", "SELECT EXISTS(SELECT 1 FROM battery_samples)",
                               [&] { has_battery_samples(db); return std::size_t{1}; }});
        }
        // The tool runs each statement three times; the best of three is compared with our best of three.
        std::vector<std::string> statements;
        std::vector<std::pair<std::size_t, int>> owner;  // (query, repetition) of each statement
        for (std::size_t q = 0; q < queries.size(); ++q) {
            std::vector<std::string> parts;
            std::string text = queries[q].cli_sql;
            for (std::size_t at; (at = text.find("; ")) != std::string::npos; text = text.substr(at + 2))
                parts.push_back(text.substr(0, at));
            parts.push_back(text);
            for (int rep = 0; rep < 3; ++rep)
                for (const auto& part : parts) {
                    statements.push_back(part);
                    owner.emplace_back(q, rep);
                }
        }
        std::vector<double> cli = cli_times(path, statements, scratch);
        for (std::size_t q = 0; q < queries.size(); ++q) {
            double best = 1e300;
            std::size_t rows = 0;
            for (int rep = 0; rep < 3; ++rep) {
                auto t = Clock::now();
                rows = queries[q].run();
                best = std::min(best, ms_since(t));
            }
            double cli_best = -1;
            if (cli.size() == owner.size()) {
                double per_rep[3] = {0, 0, 0};
                for (std::size_t i = 0; i < owner.size(); ++i)
                    if (owner[i].first == q) per_rep[owner[i].second] += cli[i];
                cli_best = std::min({per_rep[0], per_rep[1], per_rep[2]});
            }
            char ratio[32] = "-";
            if (cli_best > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", cli_best / best);
            if (cli_best >= 0)
                std::printf("%-26s %-6s %10zu %10.2f %12.1f %8s\n", queries[q].name.c_str(), w.name, rows, best,
                            cli_best, ratio);
            else
                std::printf("%-26s %-6s %10zu %10.2f %12s\n", queries[q].name.c_str(), w.name, rows, best, "n/a");
        }
    }

    // The hourly prune on a full year: the oldest hour goes, with its child rows by cascade.
    auto tp = Clock::now();
    auto removed = prune_history(db, kStart + kSamples * kStep, kSamples - 60, 3650);
    std::printf("\nprune_history removing the oldest hour (%llu samples and their rows) from the year: %.1f ms\n",
                static_cast<unsigned long long>(removed ? *removed : 0), ms_since(tp));
    auto tc = Clock::now();
    auto cleared = clear_history(db);
    std::printf("clear_history on the year: %.1f ms%s\n", ms_since(tc), cleared ? "" : " (failed)");

    db.close();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
