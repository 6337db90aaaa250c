// History answers benchmark: over the one-year history of the store benchmark (525,600 samples at 60 s), each
// plain answer of the history request dispatcher (status, series with 240 buckets, compare, rollups, replay,
// app_usage, incidents) is timed through the request path for the last day, month and year, plus the first
// day of the year (a window far before the newest sample, where a read that ignored the window's end would
// read the whole year).
//
// Each figure is the best of five runs through run_history_request, writing the reply text included. Builds
// its data in a temporary folder; prints figures only (no assertion on a time).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_api.h"
#include "history/history_store.h"
#include "history_year.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

// With a path argument, the year is written there once and reused by later runs. A second argument such as
// "compare" or "compare:month" times only that answer (or that answer over that window), for a profiler. With
// VORN_BENCH_REPLIES set to a folder, each reply is written there, so two builds' answers can be compared.
int main(int argc, char** argv) {
    auto scratch = std::filesystem::temp_directory_path() / ("vorn-answers-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const std::string path = argc > 1 ? std::string(argv[1]) : (scratch / "history.sqlite").string();
    if (!std::filesystem::exists(path)) {
        auto db = open_history_db(path);
        if (!db) {
            std::fprintf(stderr, "open failed: %s\n", format_history_error(db.error()).c_str());
            return 1;
        }
        auto t0 = Clock::now();
        if (auto written = bench::write_year_history(*db); !written) {
            std::fprintf(stderr, "write failed: %s\n", format_history_error(written.error()).c_str());
            return 1;
        }
        std::printf("one year written: %zu samples in %.1f s\n", bench::kYearSamples, ms_since(t0) / 1000.0);
    }
    auto opened = open_history_at(path, bench::kYearEnd);
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
        return 1;
    }
    HistoryHandle& history = *opened->handle;

    const std::uint64_t end = bench::kYearEnd;
    const std::uint64_t day = bench::kDayMs;
    struct Window {
        const char* name;
        std::uint64_t from;
        std::uint64_t to;
    } windows[] = {
        {"day", end - day, end},
        {"month", end - 30 * day, end},
        {"year", bench::kYearStart, end},
        {"first day", bench::kYearStart, bench::kYearStart + day},
    };

    std::printf("\n%-10s %-10s %10s %12s\n", "answer", "window", "best ms", "reply bytes");
    for (const auto& w : windows) {
        const std::string f = std::to_string(w.from), t = std::to_string(w.to);
        const std::uint64_t len = w.to - w.from;
        const std::string bf = std::to_string(w.from > len ? w.from - len : 0);
        struct Ask {
            const char* name;
            std::string request;
        } asks[] = {
            {"status", R"({"op":"status"})"},
            {"series", R"({"op":"series","metric":"cpu","from":)" + f + R"(,"to":)" + t + R"(,"max_buckets":240})"},
            {"series C:", R"({"op":"series","metric":"disk_free_bytes","mount":"C:\\","from":)" + f + R"(,"to":)" + t +
                              R"(,"max_buckets":240})"},
            {"compare", R"({"op":"compare","before":[)" + bf + "," + f + R"(],"after":[)" + f + "," + t + "]}"},
            {"rollups", R"({"op":"rollups","from":)" + f + R"(,"to":)" + t + "}"},
            {"replay", R"({"op":"replay","start_ms":)" + f + R"(,"end_ms":)" + t + "}"},
            {"app_usage", R"({"op":"app_usage","from":)" + f + R"(,"to":)" + t + "}"},
            {"incidents", R"({"op":"incidents","from":)" + f + R"(,"to":)" + t + "}"},
        };
        for (const auto& a : asks) {
            if (argc > 2) {
                const std::string only = argv[2];
                const auto colon = only.find(':');
                if (only.substr(0, colon) != a.name) continue;
                if (colon != std::string::npos && only.substr(colon + 1) != w.name) continue;
            }
            double best = 1e300;
            std::size_t bytes = 0;
            for (int rep = 0; rep < 5; ++rep) {
                auto t0 = Clock::now();
                auto answer = run_history_request(history, a.request, end);
                if (!answer) {
                    std::fprintf(stderr, "%s failed: %s\n", a.name, answer.error().c_str());
                    return 1;
                }
                const std::string text = answer->dump();
                bytes = text.size();
                if (const char* folder = std::getenv("VORN_BENCH_REPLIES"); folder && rep == 0) {
                    std::string file = std::string(folder) + "/" + a.name + "-" + w.name + ".json";
                    std::replace(file.begin() + static_cast<std::ptrdiff_t>(std::strlen(folder)), file.end(), ' ', '_');
                    if (std::FILE* out = std::fopen(file.c_str(), "w")) {
                        std::fwrite(text.data(), 1, text.size(), out);
                        std::fclose(out);
                    }
                }
                best = std::min(best, ms_since(t0));
            }
            std::printf("%-10s %-10s %10.2f %12zu\n", a.name, w.name, best, bytes);
        }
    }

    opened->handle.reset();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
