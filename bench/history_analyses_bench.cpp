// History analyses benchmark: a generated year of history at one sample a minute (three mounts, process rows
// every fifth sample, a daily battery discharge, a processor level shift, injected processor and memory
// incidents), then every analysis over the first week, the last week and the whole year. The dispatcher holds
// the handle's connection lock for the whole analysis call, so the time of the call is the time the lock is
// held. Builds its data in a temporary folder; prints figures only. `--dump DIR` also writes each answer (JSON,
// or its failure text) to DIR, one file per analysis and window, so two builds' answers can be compared.
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "history/analyses.h"
#include "history/history_configs.h"
#include "history/history_db.h"
#include "history/history_queries.h"
#include "history/incidents.h"

namespace {

using namespace vorn;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMinute = 60'000;
constexpr std::uint64_t kDay = 86'400'000;
constexpr std::int64_t kGiB = 1'073'741'824;
constexpr std::uint64_t kStart = 1'672'531'200'000ULL;  // 2023-01-01 00:00 UTC
constexpr std::uint64_t kEnd = kStart + 365 * kDay;

struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// One sample a minute for a year; disks on three mounts, process rows every fifth sample, a battery that
// discharges for about three hours every day, a processor level shift, and a processor incident every three
// days and a memory incident every week.
void generate(sqlite3* db) {
    Rng rng;
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *sample, *disk, *proc, *battery;
    check(sqlite3_prepare_v2(db, "INSERT INTO samples(ts_ms,cpu_percent,mem_total_bytes,mem_used_bytes,swap_used_bytes) VALUES(?,?,?,?,?)", -1, &sample, nullptr), db);
    check(sqlite3_prepare_v2(db, "INSERT INTO disk_samples(ts_ms,mount,total_bytes,available_bytes) VALUES(?,?,?,?)", -1, &disk, nullptr), db);
    check(sqlite3_prepare_v2(db, "INSERT INTO process_samples(ts_ms,name,cpu_percent,memory_bytes) VALUES(?,?,?,?)", -1, &proc, nullptr), db);
    check(sqlite3_prepare_v2(db, "INSERT INTO battery_samples(ts_ms,percent,state,cycle_count,capacity_pct) VALUES(?,?,?,?,?)", -1, &battery, nullptr), db);
    static const char* kMounts[] = {"C:\\", "D:\\", "E:\\"};
    static const std::int64_t kTotals[] = {500 * kGiB, 2000 * kGiB, 250 * kGiB};
    static const char* kApps[] = {"chrome.exe", "Code.exe", "Teams.exe", "explorer.exe", "MsMpEng.exe",
                                  "SearchIndexer.exe", "steam.exe", "OneDrive.exe"};
    double battery_pct = 100;
    std::uint64_t i = 0;
    for (std::uint64_t t = kStart; t < kEnd; t += kMinute, ++i) {
        const double day = static_cast<double>(t - kStart) / kDay;
        const double minute_of_day = static_cast<double>((t - kStart) % kDay) / kMinute;
        double cpu = 12 + 10 * std::sin(minute_of_day / 1440 * 6.283) + rng.unit() * 6 + (day > 200 ? 18 : 0);
        double mem = 55 + rng.unit() * 8;
        const std::uint64_t in3 = (t - kStart) % (3 * kDay);
        if (in3 >= 14 * 60 * kMinute && in3 < 14 * 60 * kMinute + 12 * kMinute) cpu = 93 + rng.unit() * 6;
        const std::uint64_t in7 = (t - kStart) % (7 * kDay);
        if (in7 >= 20 * 60 * kMinute && in7 < 20 * 60 * kMinute + 8 * kMinute) mem = 91 + rng.unit() * 5;
        sqlite3_bind_int64(sample, 1, static_cast<std::int64_t>(t));
        sqlite3_bind_double(sample, 2, std::min(cpu, 100.0));
        sqlite3_bind_int64(sample, 3, 16 * kGiB);
        sqlite3_bind_int64(sample, 4, static_cast<std::int64_t>(mem / 100 * 16 * kGiB));
        sqlite3_bind_int64(sample, 5, static_cast<std::int64_t>(rng.unit() * 2 * kGiB));
        check(sqlite3_step(sample), db);
        sqlite3_reset(sample);
        for (int m = 0; m < 3; ++m) {
            // Steady fill with a cleanup every 60 days on C:, a one-off large install on D:.
            double free_gib = 0;
            if (m == 0) free_gib = 200 - std::fmod(day, 60.0) * 2.0;
            if (m == 1) free_gib = 1500 - day * 0.5 - (day > 100 ? 300 : 0);
            if (m == 2) free_gib = 120 + 5 * std::sin(day);
            sqlite3_bind_int64(disk, 1, static_cast<std::int64_t>(t));
            sqlite3_bind_text(disk, 2, kMounts[m], -1, SQLITE_STATIC);
            sqlite3_bind_int64(disk, 3, kTotals[m]);
            sqlite3_bind_int64(disk, 4, static_cast<std::int64_t>(free_gib * kGiB) - static_cast<std::int64_t>(rng.next() % 1'000'000));
            check(sqlite3_step(disk), db);
            sqlite3_reset(disk);
        }
        if (i % 5 == 0) {
            for (int a = 0; a < 8; ++a) {
                sqlite3_bind_int64(proc, 1, static_cast<std::int64_t>(t));
                sqlite3_bind_text(proc, 2, kApps[a], -1, SQLITE_STATIC);
                sqlite3_bind_double(proc, 3, rng.unit() * (a == 0 ? 40 : 10) + (cpu > 90 && a == 6 ? 60 : 0));
                sqlite3_bind_int64(proc, 4, static_cast<std::int64_t>((0.1 + rng.unit()) * kGiB));
                check(sqlite3_step(proc), db);
                sqlite3_reset(proc);
            }
        }
        // Discharging from 09:00 for three hours, charging after.
        const bool discharging = minute_of_day >= 540 && minute_of_day < 720;
        battery_pct = discharging ? battery_pct - 0.15 - rng.unit() * 0.05 : std::min(100.0, battery_pct + 0.5);
        sqlite3_bind_int64(battery, 1, static_cast<std::int64_t>(t));
        sqlite3_bind_double(battery, 2, std::round(battery_pct));
        sqlite3_bind_int(battery, 3, discharging ? 1 : (battery_pct >= 100 ? 3 : 2));
        sqlite3_bind_int(battery, 4, 300 + static_cast<int>(day));
        sqlite3_bind_double(battery, 5, 95 - day * 0.01);
        check(sqlite3_step(battery), db);
        sqlite3_reset(battery);
    }
    for (sqlite3_stmt* s : {sample, disk, proc, battery}) sqlite3_finalize(s);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

double time_ms(const std::function<bool()>& run, int repeats, bool& ok) {
    double best = 1e300;
    ok = true;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        ok = run() && ok;
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

template <typename T>
std::string answer_text(const std::expected<T, std::string>& answer) {
    if (!answer) return "error: " + answer.error() + "\n";
    return nlohmann::json(*answer).dump(1) + "\n";
}

std::string answer_text(const HistoryResult<std::vector<Incident>>& answer) {
    if (!answer) return "error: " + format_history_error(answer.error()) + "\n";
    nlohmann::json out = nlohmann::json::array();
    for (const Incident& incident : *answer) out.push_back(incident_json(incident));
    return out.dump(1) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // --dump DIR: write every answer there; --db FILE: generate the year into FILE once and reuse it after.
    // --only NAME: run just that analysis.
    std::string dump_dir, db_file, only;
    for (int a = 1; a + 1 < argc; ++a) {
        if (std::string(argv[a]) == "--dump") dump_dir = argv[a + 1];
        if (std::string(argv[a]) == "--db") db_file = argv[a + 1];
        if (std::string(argv[a]) == "--only") only = argv[a + 1];
    }
    if (!dump_dir.empty()) std::filesystem::create_directories(dump_dir);
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-analyses-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};
    const bool reuse = !db_file.empty() && std::filesystem::exists(db_file);
    auto opened = open_history_db(db_file.empty() ? (dir / "history.sqlite").string() : db_file);
    if (!opened) {
        std::fprintf(stderr, "%s\n", format_history_error(opened.error()).c_str());
        return 1;
    }
    HistoryDb db = std::move(*opened);
    const auto g0 = Clock::now();
    if (!reuse) generate(db.raw());
    if (!reuse) std::printf("generated one year (525,600 samples, 3 mounts, battery, processes) in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - g0).count());

    const FindingsConfig findings{12, 3.0, 1'073'741'824, 1.0, 0.65, 30.0, 7.0, 50, 2.0, 5, 3.5, 10.0, 20.0, 1.0, 30.0};
    const DetectiveConfig detective{20, 60.0, 30.0, 85.0, 60.0, 1'073'741'824.0, 10.0, 5.0, 25.0, 0.5, 30.0, 5.0, 3.0};
    const IncidentConfig incidents{90.0, 90.0, 3, 120'000, 300'000, 3};
    struct Window { const char* name; std::uint64_t from, to; };
    const Window windows[] = {{"week (first)", kStart, kStart + 7 * kDay}, {"week (last)", kEnd - 7 * kDay, kEnd}, {"year", kStart, kEnd}};
    // Each run returns whether it answered; with `text` it also writes the answer there.
    struct Analysis { const char* name; const char* file; std::function<bool(const Window&, std::string*)> run; };
    auto keep = [](const auto& answer, std::string* text) {
        if (text) *text = answer_text(answer);
        return answer.has_value();
    };
    const Analysis analyses[] = {
        {"findings", "findings", [&](const Window& w, std::string* text) {
             // The look-back runs from the request's time, which follows the whole recorded history.
             auto disk = disk_fill_findings(db, kEnd, findings);
             auto found = detect_incidents(db, w.from, w.to, incidents);
             if (text) {
                 std::string disk_text = "error\n";
                 if (disk) disk_text = nlohmann::json{{"coverage", disk->coverage}, {"findings", disk->findings}}.dump(1) + "\n";
                 *text = disk_text + answer_text(found);
             }
             return disk.has_value() && found.has_value();
         }},
        {"detective why_slow", "detective_why_slow", [&](const Window& w, std::string* text) { return keep(run_detective(db, false, w.from, w.to, detective), text); }},
        {"detective storage_filled", "detective_storage_filled", [&](const Window& w, std::string* text) { return keep(run_detective(db, true, w.from, w.to, detective), text); }},
        {"forecast.storage", "forecast_storage", [&](const Window& w, std::string* text) { return keep(forecast_storage(db, w.from, w.to, std::nullopt), text); }},
        {"appcost.apps", "appcost_apps", [&](const Window& w, std::string* text) { return keep(app_cost_apps(db, w.from, w.to, std::nullopt), text); }},
        {"causality.investigate", "causality_investigate", [&](const Window& w, std::string* text) { return keep(investigate_causality(db, w.from, w.to, std::nullopt), text); }},
        {"battery.drain", "battery_drain", [&](const Window& w, std::string* text) { return keep(battery_drain(db, w.from, w.to), text); }},
        {"battery.compare", "battery_compare", [&](const Window& w, std::string* text) {
             const std::uint64_t mid = w.from + (w.to - w.from) / 2;
             return keep(battery_compare(db, {w.from, mid}, {mid, w.to}), text);
         }},
        {"battery.estimate", "battery_estimate", [&](const Window& w, std::string* text) {
             const std::uint32_t days = static_cast<std::uint32_t>((w.to - w.from) / kDay);
             return keep(battery_estimate(db, w.to, "balanced", std::nullopt, days), text);
         }},
        {"recorder.export", "recorder_export", [&](const Window& w, std::string* text) { return keep(export_report(db, w.from, w.to, w.to), text); }},
    };
    std::printf("%-26s %-13s %12s\n", "analysis", "window", "lock held ms");
    for (const Analysis& a : analyses)
        for (const Window& w : windows) {
            if (!only.empty() && only != a.name) continue;
            bool ok = false;
            const double ms = time_ms([&] { return a.run(w, nullptr); }, 3, ok);
            std::printf("%-26s %-13s %12.1f%s\n", a.name, w.name, ms, ok ? "" : "  (failed)");
            std::fflush(stdout);
            if (!dump_dir.empty()) {
                std::string text;
                a.run(w, &text);
                std::string window = w.name;
                for (char& c : window)
                    if (c == ' ' || c == '(' || c == ')') c = '_';
                std::ofstream(std::filesystem::path(dump_dir) / (std::string(a.file) + "." + window + ".json"), std::ios::binary) << text;
            }
        }
    return 0;
}
