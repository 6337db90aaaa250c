// History requests benchmark: a generated year of history at one sample a minute (three mounts, process rows
// every fifth sample, a daily battery discharge, a processor level shift, injected processor and memory
// incidents), then the first open of the year's file and every read request the app asks, through the
// request dispatcher (the function behind `vorn_history_request`, with the clock set just past the year), over
// the last month and the whole year: one warm-up request each, then the median of 9 interleaved rounds. The
// dispatcher holds the handle's connection lock for the whole request. Builds its data in a temporary folder;
// prints figures only. `--dump DIR` also writes each reply (JSON, or its failure text) to DIR, one file per
// request and window, so two builds' answers can be compared; `--db FILE` generates the year into FILE once
// and reuses it after; `--only NAME` runs just that request.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "history/history_api.h"
#include "history/history_db.h"
#include "history/history_store.h"
namespace {

using namespace vorn;
using Clock = std::chrono::steady_clock;

// Every time in this bench is a whole number of milliseconds, counted from the Unix epoch where it
// is a point in time.
constexpr std::uint64_t kMinute = 60'000;
constexpr std::uint64_t kDay = 86'400'000;
constexpr std::int64_t kGiB = 1'073'741'824;
constexpr std::uint64_t kStart = 1'672'531'200'000ULL;  // 2023-01-01 00:00 UTC
// Exclusive end: the last sample lies one minute before it, which gives 365 * 1440 = 525,600
// samples. The same value is passed as the current time to the open and to each request, so the
// real date plays no part.
constexpr std::uint64_t kEnd = kStart + 365 * kDay;

// SplitMix64 with a fixed seed: each generated year draws the same numbers, so replies dumped by
// two builds rest on the same rows. Adding, dropping or reordering a draw in generate changes all
// the values after it.
struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // is at least 0 and always below 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Takes the result of a prepare, an exec or a step alike, hence the three accepted codes: a
// finished insert answers SQLITE_DONE, not SQLITE_OK.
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
    // One transaction holds all of the roughly 3.5 million rows. Without it SQLite would commit
    // after each insert, and generating would take far longer.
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
        // A fraction, not a day number: noon of the first day is 0.5. The trends below therefore
        // move with each sample instead of jumping at midnight.
        const double day = static_cast<double>(t - kStart) / kDay;
        const double minute_of_day = static_cast<double>((t - kStart) % kDay) / kMinute;
        // A daily wave of 12 plus or minus 10 with up to 6 of noise: 2 to 28 percent at first, 20
        // to 46 once the shift of 18 sets in after day 200.
        double cpu = 12 + 10 * std::sin(minute_of_day / 1440 * 6.283) + rng.unit() * 6 + (day > 200 ? 18 : 0);
        double mem = 55 + rng.unit() * 8;
        // Position within a three-day cycle. From 14:00 on its first day, twelve samples are
        // replaced by 93 to 99 percent; as the value is replaced and not raised, the level shift
        // does not push it past 100.
        const std::uint64_t in3 = (t - kStart) % (3 * kDay);
        if (in3 >= 14 * 60 * kMinute && in3 < 14 * 60 * kMinute + 12 * kMinute) cpu = 93 + rng.unit() * 6;
        // The same scheme over seven days: eight samples from 20:00 at 91 to 96 percent of memory,
        // against 55 to 63 otherwise.
        const std::uint64_t in7 = (t - kStart) % (7 * kDay);
        if (in7 >= 20 * 60 * kMinute && in7 < 20 * 60 * kMinute + 8 * kMinute) mem = 91 + rng.unit() * 5;
        sqlite3_bind_int64(sample, 1, static_cast<std::int64_t>(t));
        sqlite3_bind_double(sample, 2, std::min(cpu, 100.0));
        sqlite3_bind_int64(sample, 3, 16 * kGiB);
        sqlite3_bind_int64(sample, 4, static_cast<std::int64_t>(mem / 100 * 16 * kGiB));
        sqlite3_bind_int64(sample, 5, static_cast<std::int64_t>(rng.unit() * 2 * kGiB));
        check(sqlite3_step(sample), db);
        // A stepped statement has to be reset before it takes new values; SQLite refuses a bind on
        // it until then. The other three statements follow the same order.
        sqlite3_reset(sample);
        for (int m = 0; m < 3; ++m) {
            // Steady fill with a cleanup every 60 days on C:, a one-off large install on D:.
            double free_gib = 0;
            // Loses 2 GiB a day and returns to 200 at each multiple of 60 days: day 45 gives 200 -
            // 90 = 110 GiB, day 60 gives 200 again.
            if (m == 0) free_gib = 200 - std::fmod(day, 60.0) * 2.0;
            if (m == 1) free_gib = 1500 - day * 0.5 - (day > 100 ? 300 : 0);
            if (m == 2) free_gib = 120 + 5 * std::sin(day);
            sqlite3_bind_int64(disk, 1, static_cast<std::int64_t>(t));
            // SQLITE_STATIC makes SQLite keep the pointer without copying the text, which holds
            // here because the names are string literals.
            sqlite3_bind_text(disk, 2, kMounts[m], -1, SQLITE_STATIC);
            sqlite3_bind_int64(disk, 3, kTotals[m]);
            // The noise stays under a million bytes, tiny beside the trends above. It is cast to
            // signed before the subtraction so that the whole expression stays signed.
            sqlite3_bind_int64(disk, 4, static_cast<std::int64_t>(free_gib * kGiB) - static_cast<std::int64_t>(rng.next() % 1'000'000));
            check(sqlite3_step(disk), db);
            sqlite3_reset(disk);
        }
        if (i % 5 == 0) {
            for (int a = 0; a < 8; ++a) {
                sqlite3_bind_int64(proc, 1, static_cast<std::int64_t>(t));
                sqlite3_bind_text(proc, 2, kApps[a], -1, SQLITE_STATIC);
                // The processor passes 90 only inside an injected incident, so the extra 60 gives
                // each incident one process that stands out: index 6, steam.exe, at 60 to 70
                // percent. An incident starts on a multiple of five minutes and lasts twelve, so
                // it gets three sets of process rows.
                sqlite3_bind_double(proc, 3, rng.unit() * (a == 0 ? 40 : 10) + (cpu > 90 && a == 6 ? 60 : 0));
                sqlite3_bind_int64(proc, 4, static_cast<std::int64_t>((0.1 + rng.unit()) * kGiB));
                check(sqlite3_step(proc), db);
                sqlite3_reset(proc);
            }
        }
        // Discharging from 09:00 for three hours, charging after.
        const bool discharging = minute_of_day >= 540 && minute_of_day < 720;
        // 180 discharging samples take 0.15 to 0.20 each, 27 to 36 points in all. Charging gives
        // back 0.5 a minute, at most 72 minutes for 36 points, so each day's discharge starts from
        // 100 again.
        battery_pct = discharging ? battery_pct - 0.15 - rng.unit() * 0.05 : std::min(100.0, battery_pct + 0.5);
        sqlite3_bind_int64(battery, 1, static_cast<std::int64_t>(t));
        // Only the stored value is rounded. Rounding battery_pct itself would undo each small
        // step, as 99.83 would go back to 100 and the battery would never drain.
        sqlite3_bind_double(battery, 2, std::round(battery_pct));
        // The state is chosen from the unrounded charge, so a row can show 100 percent with state
        // 2 while the charge is still 99.7.
        sqlite3_bind_int(battery, 3, discharging ? 1 : (battery_pct >= 100 ? 3 : 2));
        // One cycle a day, from 300 to 664, while the capacity below falls from 95 to about 91.35
        // percent.
        sqlite3_bind_int(battery, 4, 300 + static_cast<int>(day));
        sqlite3_bind_double(battery, 5, 95 - day * 0.01);
        check(sqlite3_step(battery), db);
        sqlite3_reset(battery);
    }
    for (sqlite3_stmt* s : {sample, disk, proc, battery}) sqlite3_finalize(s);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dump_dir, db_file, only;
    // The loop stops one short of the end so that argv[a + 1] exists; an option given last without
    // a value is ignored, as are unknown ones.
    for (int a = 1; a + 1 < argc; ++a) {
        if (std::string(argv[a]) == "--dump") dump_dir = argv[a + 1];
        if (std::string(argv[a]) == "--db") db_file = argv[a + 1];
        if (std::string(argv[a]) == "--only") only = argv[a + 1];
    }
    if (!dump_dir.empty()) std::filesystem::create_directories(dump_dir);
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-analyses-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string itself, so dir must be taken from
    // pattern after this call.
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    // Declared before the history is opened, so on return from main it is destroyed after it, and
    // the folder goes once the store is done with. The error_code overload keeps a failed removal
    // from throwing out of the destructor. A file given with --db is not placed in this folder.
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};
    const std::string path = db_file.empty() ? (dir / "history.sqlite").string() : db_file;
    // An existing file is used as it is. The windows below are fixed to kStart and kEnd, so it has
    // to hold the year that generate writes.
    if (!std::filesystem::exists(path)) {
        // This also has to provide the tables, since generate only inserts. The result is local to
        // the block and is gone before the timed open.
        auto opened = open_history_db(path);
        if (!opened) {
            std::fprintf(stderr, "%s\n", format_history_error(opened.error()).c_str());
            return 1;
        }
        const auto g0 = Clock::now();
        generate(opened->raw());
        std::printf("generated one year (525,600 samples, 3 mounts, battery, processes) in %.1f s\n",
                    std::chrono::duration<double>(Clock::now() - g0).count());
    }
    const auto o0 = Clock::now();
    auto opened = open_history_at(path, kEnd);
    const double open_ms = std::chrono::duration<double, std::milli>(Clock::now() - o0).count();
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
        return 1;
    }
    HistoryHandle& history = *opened->handle;
    std::error_code size_ec;
    // On failure file_size returns the largest value of its type, so the print tests size_ec and
    // shows 0 instead.
    const auto bytes = std::filesystem::file_size(path, size_ec);
    std::printf("first open of the year's file (%.0f MB): %.1f ms\n", size_ec ? 0.0 : bytes / 1e6, open_ms);

    struct Window { const char* name; std::uint64_t from, to; };
    // The month is days 335 to 365: it lies wholly after the level shift and the large install,
    // but includes the cleanup on C: at day 360. Only the year spans them all.
    const Window windows[] = {{"month", kEnd - 30 * kDay, kEnd}, {"year", kStart, kEnd}};
    struct Ask { const char* name; std::string request; };
    // Builds the same names in the same order for either window; the table at the end relies on
    // that when it takes its rows from the first window alone.
    auto asks_for = [](const Window& w) {
        const std::string f = std::to_string(w.from), t = std::to_string(w.to);
        // The halves meet here: for the year it is 182.5 days after the start, at noon.
        const std::string mid = std::to_string(w.from + (w.to - w.from) / 2);
        // Exact, as both windows are whole days: 30 and 365. battery.estimate takes this length in
        // place of a start and an end.
        const std::string days = std::to_string((w.to - w.from) / kDay);
        // The operations name their bounds differently, so both spellings are prepared. Raw
        // strings leave the doubled backslash of the C: mount in the request, where JSON reads it
        // as one.
        const std::string ft = R"("from":)" + f + R"(,"to":)" + t;
        const std::string ft_ms = R"("fromMs":)" + f + R"(,"toMs":)" + t;
        return std::vector<Ask>{
            {"status", R"({"op":"status"})"},
            {"mounts", R"({"op":"mounts"})"},
            {"series cpu", R"({"op":"series","metric":"cpu",)" + ft + "}"},
            {"series memory", R"({"op":"series","metric":"memory",)" + ft + "}"},
            {"series C:", R"({"op":"series","metric":"disk_free_bytes","mount":"C:\\",)" + ft + "}"},
            {"compare (halves)", R"({"op":"compare","before":[)" + f + "," + mid + R"(],"after":[)" + mid + "," + t + "]}"},
            {"rollups", R"({"op":"rollups",)" + ft + "}"},
            {"replay", R"({"op":"replay","start_ms":)" + f + R"(,"end_ms":)" + t + "}"},
            {"app_usage", R"({"op":"app_usage",)" + ft + "}"},
            {"incidents", R"({"op":"incidents",)" + ft + "}"},
            {"findings", R"({"op":"findings",)" + ft + "}"},
            {"detective why_slow", R"({"op":"detective","question":"why_slow",)" + ft + "}"},
            {"detective storage_filled", R"({"op":"detective","question":"storage_filled",)" + ft + "}"},
            {"forecast.storage", R"({"op":"forecast.storage",)" + ft_ms + "}"},
            {"appcost.apps", R"({"op":"appcost.apps",)" + ft_ms + "}"},
            {"causality.investigate", R"({"op":"causality.investigate",)" + ft_ms + "}"},
            {"battery.drain", R"({"op":"battery.drain",)" + ft_ms + "}"},
            {"battery.compare", R"({"op":"battery.compare","a":[)" + f + "," + mid + R"(],"b":[)" + mid + "," + t + "]}"},
            {"battery.estimate", R"({"op":"battery.estimate","profile":"balanced","lookbackDays":)" + days + "}"},
            {"recorder.export", R"({"op":"recorder.export",)" + ft_ms + "}"},
        };
    };
    // Runs one request as the boundary does: the reply's text is part of its time.
    auto run = [&](const Ask& a, std::string* text) {
        // A failure also becomes reply text, so a dump records the reason; the caller learns of it
        // only through the returned flag.
        auto answer = run_history_request(history, a.request, kEnd);
        std::string reply = answer ? nlohmann::json{{"ok", true}, {"data", *answer}}.dump()
                                   : nlohmann::json{{"ok", false}, {"error", answer.error()}}.dump();
        if (text) *text = std::move(reply);
        return answer.has_value();
    };
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, bool> failed;
    // The tab occurs in no window or request name, so two different pairs cannot share a key.
    auto key = [](const Window& w, const Ask& a) { return std::string(w.name) + "\t" + a.name; };
    // The warm-up pass. Its times are not kept, and dumps are written here so that no file output
    // falls into the measured rounds.
    for (const Window& w : windows)
        for (const Ask& a : asks_for(w)) {
            if (!only.empty() && only != a.name) continue;
            std::string text;
            failed[key(w, a)] = !run(a, dump_dir.empty() ? nullptr : &text);
            if (!dump_dir.empty()) {
                std::string file = std::string(a.name) + "." + w.name + ".json";
                // Makes the request name fit for a file name: "compare (halves)" over the month
                // becomes compare__halves_.month.json.
                for (char& c : file)
                    if (c == ' ' || c == '(' || c == ')' || c == ':') c = '_';
                std::ofstream(std::filesystem::path(dump_dir) / file, std::ios::binary) << text << "\n";
            }
        }
    // The rounds form the outer loop, so a slow spell of the machine is spread over many requests
    // instead of hitting all nine runs of one.
    for (int round = 0; round < 9; ++round)
        for (const Window& w : windows)
            for (const Ask& a : asks_for(w)) {
                if (!only.empty() && only != a.name) continue;
                const auto t0 = Clock::now();
                // Only ever sets the flag: one failure in the warm-up or in a round marks the
                // request to the end. The time of a failed run is still counted.
                if (!run(a, nullptr)) failed[key(w, a)] = true;
                times[key(w, a)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
    std::printf("\n%-26s %10s %10s\n", "request (median of 9, ms)", "month", "year");
    for (const Ask& a : asks_for(windows[0])) {
        // The same filter as in the loops above; without it a skipped request would have no times,
        // and v[4] would read past an empty vector.
        if (!only.empty() && only != a.name) continue;
        std::printf("%-26s", a.name);
        for (const Window& w : windows) {
            std::vector<double>& v = times[key(w, a)];
            // Index 4 of nine sorted values is the median, and nth_element puts it there without a
            // full sort. The 4 is tied to the nine rounds, so the two must change together.
            std::nth_element(v.begin(), v.begin() + 4, v.end());
            std::printf(" %10.1f%s", v[4], failed[key(w, a)] ? "!" : "");
        }
        std::printf("\n");
    }
    std::printf("(! the request failed)\n");
    return 0;
}
