// History store benchmark: one year of samples at 60 s (525,600 samples, processes every fifth pass, two
// disks, a battery row each) written through the recorder's write path, then every read query timed over the
// last week, month and year, beside the sqlite3 command-line tool running the same statements on the file (for
// application usage over more than a day, where the store sums name by name, the tool runs the grouped statement).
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

#include "history/history_db.h"
#include "history/history_queries.h"
#include "history_year.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kStart = bench::kYearStart;
constexpr std::uint64_t kStep = bench::kYearStep;
constexpr std::size_t kSamples = bench::kYearSamples;
constexpr std::uint64_t kDay = bench::kDayMs;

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

// With a path argument, the year is written there once and later runs start from a copy of it (the prune and the
// clearing at the end change the file).
int main(int argc, char** argv) {
    auto scratch = std::filesystem::temp_directory_path() / ("vorn-history-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const std::string path = (scratch / "history.sqlite").string();
    const bool reuse = argc > 1 && std::filesystem::exists(argv[1]);
    if (reuse) {
        // A closed database has no log: the main file is all of it.
        std::filesystem::copy_file(argv[1], path);
    }
    auto opened = open_history_db(path);
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", format_history_error(opened.error()).c_str());
        return 1;
    }
    HistoryDb& db = *opened;

    auto t0 = Clock::now();
    if (!reuse) {
        if (auto written = bench::write_year_history(db); !written) {
            std::fprintf(stderr, "write failed: %s\n", format_history_error(written.error()).c_str());
            return 1;
        }
        double write_ms = ms_since(t0);
        std::printf("history write: %zu samples (2 disks each, processes every 5th, a battery row each) in %.1f s: "
                    "%.0f samples/s, %.1f us per sample\n",
                    kSamples, write_ms / 1000.0, kSamples / (write_ms / 1000.0), write_ms * 1000.0 / kSamples);
        if (argc > 1) {
            db.close();
            std::filesystem::copy_file(path, argv[1]);
            auto again = open_history_db(path);
            if (!again) return 1;
            db = std::move(*again);
        }
    }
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
            // The tool runs the seeks that the store makes for the two mounts.
            queries.push_back({"list_mounts",
                               "SELECT mount FROM disk_samples ORDER BY mount LIMIT 1; SELECT mount FROM disk_samples "
                               "WHERE mount>'C:\\' ORDER BY mount LIMIT 1; SELECT mount FROM disk_samples WHERE "
                               "mount>'D:\\' ORDER BY mount LIMIT 1",
                               [&] { return list_mounts(db)->size(); }});
            queries.push_back({"query_time_span", "SELECT (SELECT MIN(ts_ms) FROM samples), (SELECT MAX(ts_ms) FROM samples)",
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
    // The recorder's default hourly prune (30 days kept, at most 100,000 samples) at its steady state: the year
    // is first cut to 30 days and an hour, then an hour later the oldest hour goes.
    const std::uint64_t now = kStart + kSamples * kStep;
    auto tk = Clock::now();
    auto cut = prune_history(db, now - 3'600'000, 100'000, 30);
    std::printf("prune_history cutting the year to 30 days and an hour (%llu samples): %.1f ms\n",
                static_cast<unsigned long long>(cut ? *cut : 0), ms_since(tk));
    auto th = Clock::now();
    auto hourly = prune_history(db, now, 100'000, 30);
    std::printf("default hourly prune_history on 30 days (%llu samples and their rows): %.1f ms\n",
                static_cast<unsigned long long>(hourly ? *hourly : 0), ms_since(th));
    auto tc = Clock::now();
    auto cleared = clear_history(db);
    std::printf("clear_history on the year: %.1f ms%s\n", ms_since(tc), cleared ? "" : " (failed)");

    db.close();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
