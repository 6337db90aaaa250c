// The one-year history shared by the history benchmarks: 525,600 readings at 60 s from 2025-01-01 UTC, a
// daily processor cycle with noise, two fixed disks slowly filling, processes on every fifth reading and a
// battery row on each, all written through the recorder's write path.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "history/history_db.h"
#include "history/history_queries.h"
#include "readings/metrics.h"

namespace vorn::bench {

inline constexpr std::uint64_t kYearStart = 1'735'689'600'000;  // 2025-01-01 00:00 UTC
inline constexpr std::uint64_t kYearStep = 60'000;
inline constexpr std::size_t kYearSamples = 525'600;
inline constexpr std::uint64_t kDayMs = 86'400'000;
// Just past the newest reading.
inline constexpr std::uint64_t kYearEnd = kYearStart + kYearSamples * kYearStep;

// A xorshift generator with a fixed seed, so every run writes the same year. The state must never
// be zero, since the shifts would then give only zeros.
struct Rng {
    std::uint64_t s = 0x9e3779b97f4a7c15ull;
    double next() {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        // The top 53 bits divided by 2^53 give a double from 0 up to, but not including, 1.
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// The % 12 in year_reading is this array's length; change both together.
inline const char* const kYearProcessNames[] = {"explorer.exe", "chrome.exe", "code.exe",    "msedge.exe",
                                                "teams.exe",    "svchost.exe", "dwm.exe",    "steam.exe",
                                                "spotify.exe",  "outlook.exe", "excel.exe", "slack.exe"};

// Each call advances rng, by more draws when with_processes is set, so a reading is reproducible
// only when the calls run in order from a fresh Rng.
inline Snapshot year_reading(std::size_t i, Rng& rng, bool with_processes) {
    Snapshot s;
    s.taken_at_unix_ms = kYearStart + i * kYearStep;
    // 1440 readings make a day: the sine is 0 at midnight UTC and peaks at i % 1440 = 360, which
    // is 06:00.
    double day_phase = std::sin(static_cast<double>(i % 1440) / 1440.0 * 6.283);
    s.cpu.usage_percent = static_cast<float>(std::clamp(25.0 + 20.0 * day_phase + 30.0 * rng.next(), 0.0, 100.0));
    s.memory.total_bytes = 16ull << 30;
    s.memory.used_bytes = static_cast<std::uint64_t>((0.45 + 0.3 * rng.next()) * static_cast<double>(16ull << 30));
    s.memory.swap_used_bytes = static_cast<std::uint64_t>(rng.next() * (2ull << 30));
    for (int d = 0; d < 2; ++d) {
        DiskMetrics disk;
        disk.mount_point = d == 0 ? "C:\\" : "D:\\";
        disk.total_bytes = d == 0 ? (512ull << 30) : (2048ull << 30);
        // C: loses 1 KiB per reading and D: 2 KiB. By the last reading C: has lost about 513 MiB
        // of its 256 GiB, so the unsigned subtraction cannot wrap.
        disk.available_bytes = disk.total_bytes / 2 - i * 1024 * (d + 1);
        s.disks.push_back(disk);
    }
    if (with_processes) {
        for (std::uint32_t p = 0; p < 5; ++p) {
            // i / 5 numbers the process passes, so each p moves on one name per pass.
            std::size_t n = (i / 5 + p * 3) % 12;
            s.top_processes_by_cpu.push_back({1000 + static_cast<std::uint32_t>(n), kYearProcessNames[n],
                                              static_cast<float>(40.0 * rng.next()), 100ull << 20});
            // Independent of i: the same five names, at indexes 1, 3, 5, 7 and 9, lead by memory
            // in every pass.
            std::size_t m = (p * 2 + 1) % 12;
            s.top_processes_by_memory.push_back({1000 + static_cast<std::uint32_t>(m), kYearProcessNames[m], 1.0f,
                                                 static_cast<std::uint64_t>((200 + 800 * rng.next())) << 20});
        }
    }
    return s;
}

// Writes the whole year into `db`.
inline HistoryResult<void> write_year_history(HistoryDb& db) {
    Rng rng;
    for (std::size_t i = 0; i < kYearSamples; ++i) {
        const bool with_processes = i % 5 == 0;
        Snapshot s = year_reading(i, rng, with_processes);
        // The state alternates between 1 and 2 every 240 readings (four hours), independently of
        // the percent: i = 239 gives 1, i = 240 gives 2.
        BatteryRow battery{50.0 + 50.0 * std::sin(static_cast<double>(i) / 300.0),
                           static_cast<std::uint8_t>(i / 240 % 2 + 1), 412u, 91.5};
        auto written = record_sample(db, s, with_processes, battery);
        if (!written) return std::unexpected(std::move(written.error()));
    }
    return {};
}

}  // namespace vorn::bench
