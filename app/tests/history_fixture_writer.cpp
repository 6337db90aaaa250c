// Writes a fixture history for the screen tests and the screenshot session through the engine's own
// write path: four days at one sample every five minutes up to the given end (default now), with a level
// shift of the processor load, processor and memory incidents, two volumes (one filling steadily) and the
// busiest processes; with "battery", also battery readings with one four-hour discharge a day.
// Usage: vorn_history_fixture <history.sqlite> [end_ms] [battery]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "history/history_db.h"
#include "history/history_queries.h"

using namespace vorn;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <history.sqlite> [end_ms]\n", argv[0]);
        return 2;
    }
    const std::int64_t now = argc > 2 ? std::atoll(argv[2])
                                      : std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch()).count();
    auto opened = open_history_db(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "%s\n", format_history_error(opened.error()).c_str());
        return 1;
    }
    HistoryDb db = std::move(*opened);
    const bool withBattery = argc > 3 && std::string(argv[3]) == "battery";
    constexpr std::int64_t kStep = 300'000;
    constexpr std::int64_t kDays = 4;
    constexpr std::int64_t kGiB = 1'073'741'824;
    const std::int64_t count = kDays * 86'400'000 / kStep;
    const std::int64_t start = now - (count - 1) * kStep;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t ts = start + i * kStep;
        const double t = double(i) / double(count);
        Sample s;
        s.ts_ms = ts;
        // A calm first half, then a higher level: the change the analyses should find.
        s.cpu_percent = (t < 0.5 ? 14.0 : 38.0) + 6.0 * std::sin(double(i) * 0.7);
        double mem = 52.0 + 4.0 * std::sin(double(i) * 0.3);
        const std::int64_t fromEnd = count - 1 - i;
        if (fromEnd >= 60 && fromEnd < 66) s.cpu_percent = 96.0 + double(fromEnd % 3);   // 30 min at the top, 5 h ago
        if (fromEnd >= 400 && fromEnd < 404) s.cpu_percent = 93.0;                        // 20 min, a day and more ago
        if (fromEnd >= 200 && fromEnd < 204) mem = 94.0;                                   // memory pressure for 20 min
        s.mem_total_bytes = 16 * kGiB;
        s.mem_used_bytes = std::int64_t(double(s.mem_total_bytes) * mem / 100.0);
        s.disks = {{"/", 512 * kGiB, std::int64_t(double(180 * kGiB) - t * double(24 * kGiB))},
                   {"/data", 2000 * kGiB, 1200 * kGiB + (i % 7) * 1'000'000}};
        s.processes = {{"Code", s.cpu_percent * 0.4, 900'000'000}, {"Browser", s.cpu_percent * 0.3, 1'400'000'000},
                       {"Indexer", t < 0.5 ? 1.0 : 9.0, 300'000'000}};
        std::optional<BatteryRow> battery;
        if (withBattery) {
            // Four hours on battery each day, about 9 % an hour; full on the charger otherwise.
            const std::int64_t inDay = i % 288;
            const bool discharging = inDay >= 100 && inDay < 148;
            battery = BatteryRow{discharging ? 95.0 - double(inDay - 100) * (0.75 + 0.05 * double(i / 288)) : 100.0,
                                 std::uint8_t(discharging ? 1 : 3), 212u, 88.6};
        }
        auto r = write_sample(db, s, battery);
        if (!r) {
            std::fprintf(stderr, "%s\n", format_history_error(r.error()).c_str());
            return 1;
        }
    }
    std::printf("wrote %lld samples\n", static_cast<long long>(count));
    return 0;
}
