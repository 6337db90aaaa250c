// The Windows system-information reader: its pure rules, and one live reading checked against the
// system's own figures.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <regex>

#include "os/windows/system_info_windows.h"
#include "os/windows/wide_text.h"

namespace vorn::os {
namespace {

TEST(WindowsSystemInfo, VersionText) {
    struct Case {
        std::optional<std::string> build;
        std::optional<std::uint32_t> major;
        const char* want;
    } cases[] = {
        {"19045", 10u, "10 (19045)"},
        {"22631", 10u, "11 (22631)"},  // Windows 11 keeps 10 in the registry
        {"21999", 10u, "10 (21999)"},
        {"22000", std::nullopt, "11 (22000)"},
        {"19045", std::nullopt, "0 (19045)"},
        {std::nullopt, 10u, "10 ()"},
        {"abc", 10u, "10 (abc)"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_version_text(c.build, c.major), c.want) << c.want;
}

TEST(WindowsSystemInfo, BusyPercentBetweenReadings) {
    // Kernel time includes idle: 100 units passed, 25 of them idle.
    EXPECT_FLOAT_EQ(processor_busy_percent({100, 300, 100}, {125, 370, 130}), 75.0f);
    EXPECT_EQ(processor_busy_percent({100, 300, 100}, {100, 300, 100}), 0.0f);  // no time passed
    EXPECT_EQ(processor_busy_percent({100, 300, 100}, {90, 200, 100}), 0.0f);   // counters went back
    EXPECT_EQ(processor_busy_percent({0, 0, 0}, {500, 100, 0}), 0.0f);          // idle above total clamps
}

TEST(WindowsSystemInfo, SwapFromCommitFigures) {
    MemoryInfo m;
    // 16 GiB physical with 6 in use, commit limit 20 GiB with 12 charged: 4 GiB of page file, 6 in use
    // beyond physical memory, capped at the page file size.
    const std::uint64_t g = 1ull << 30;
    windows_swap_from_commit(16 * g, 10 * g, 20 * g, 8 * g, m);
    EXPECT_EQ(m.swap_total_bytes, 4 * g);
    EXPECT_EQ(m.swap_used_bytes, 4 * g);
    windows_swap_from_commit(16 * g, 10 * g, 20 * g, 12 * g, m);
    EXPECT_EQ(m.swap_used_bytes, 2 * g);
    windows_swap_from_commit(16 * g, 10 * g, 8 * g, 8 * g, m);  // no page file
    EXPECT_EQ(m.swap_total_bytes, 0u);
    EXPECT_EQ(m.swap_used_bytes, 0u);
}

TEST(WindowsSystemInfo, ReportSwapIsTheCommitChargeBeyondPhysicalMemory) {
    struct Case {
        std::uint64_t page, commit, physical, bytes;
    };
    const Case cases[] = {
        {4096, 5'000'000, 4'000'000, 4096ull * 1'000'000},  // 1,000,000 pages committed beyond physical memory
        {4096, 4'000'000, 4'000'000, 0},
        {4096, 3'000'000, 4'000'000, 0},                    // commit below physical memory: nothing swapped
        {65536, ~0ull, 0, ~0ull},                           // saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(windows_committed_beyond_physical(c.page, c.commit, c.physical), c.bytes) << c.commit;
}

TEST(WindowsSystemInfo, ReportSwapFollowsThePerformanceFigures) {
    WindowsSystemInfo r;
    r.refresh_memory();
    PERFORMANCE_INFORMATION perf{};
    perf.cb = sizeof perf;
    ASSERT_TRUE(K32GetPerformanceInfo(&perf, sizeof perf));
    const std::uint64_t expected =
        windows_committed_beyond_physical(perf.PageSize, perf.CommitTotal, perf.PhysicalTotal);
    const std::uint64_t got = r.report_swap_used_bytes();
    // The commit charge moves between the two reads.
    EXPECT_LE(got > expected ? got - expected : expected - got, 256ull << 20);
}

TEST(WindowsSystemInfo, LiveReadingMatchesSystemFigures) {
    WindowsSystemInfo r;
    r.refresh_cpu();
    r.refresh_memory();
    r.refresh_processes();
    r.refresh_disks();
    EXPECT_EQ(r.cpus().size(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof ms;
    ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
    EXPECT_EQ(r.memory().total_bytes, ms.ullTotalPhys);
    EXPECT_LE(r.memory().available_bytes, r.memory().total_bytes);
    EXPECT_LE(r.memory().swap_used_bytes, r.memory().swap_total_bytes);

    const ProcessInfo* self = r.process(GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->name, "vorn_native_tests.exe");
    EXPECT_GT(self->memory_bytes, 0u);
    EXPECT_EQ(r.process(0), nullptr);  // the idle pseudo-process is not a process

    // Spend some processor time, then the second refresh measures it.
    Sleep(20);
    volatile std::uint64_t spin = 0;
    const ULONGLONG until = GetTickCount64() + 60;
    while (GetTickCount64() < until) spin = spin + 1;
    r.refresh_cpu();
    r.refresh_processes();
    self = r.process(GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_GE(self->cpu_percent, 0.0f);
    for (const auto& c : r.cpus()) {
        EXPECT_GE(c.usage_percent, 0.0f);
        EXPECT_LE(c.usage_percent, 100.0f);
    }

    for (const auto& d : r.disks()) {
        EXPECT_TRUE(std::regex_match(d.mount_point, std::regex("[A-Z]:\\\\"))) << d.mount_point;
        EXPECT_LE(d.available_bytes, d.total_bytes) << d.mount_point;
    }
    EXPECT_EQ(r.os_name(), "Windows");
    ASSERT_TRUE(r.os_version().has_value());
    EXPECT_TRUE(std::regex_match(*r.os_version(), std::regex("[0-9]+ \\([0-9]*\\)"))) << *r.os_version();
}

TEST(WideText, ConvertsBothWaysAndReplacesBrokenSequences) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"plain.txt", "plain.txt"},
        {L"caf\u00e9 \u6587\u4ef6", "caf\xc3\xa9 \xe6\x96\x87\xe4\xbb\xb6"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_from_wide(c.wide), c.utf8);
        EXPECT_EQ(wide_from_utf8(c.utf8), c.wide);
    }
    // A lone surrogate of either half, and ill-formed UTF-8, become U+FFFD.
    EXPECT_EQ(utf8_from_wide(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(utf8_from_wide(std::wstring(1, wchar_t(0xDC00))), "\xef\xbf\xbd");
    EXPECT_EQ(wide_from_utf8("x\xff" "y"), L"x\uFFFDy");
    EXPECT_EQ(windows_error_text(ERROR_FILE_NOT_FOUND).empty(), false);
}

}  // namespace
}  // namespace vorn::os
