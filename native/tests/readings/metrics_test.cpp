// The metrics sampler over a fake reader and clock, the snapshot's JSON form, and the Linux reader over
// fixture procfs/sysfs trees.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "readings/metrics.h"
#include "os/system_info.h"

#ifndef _WIN32
#include <sys/sysinfo.h>
#include <unistd.h>

#include "os/linux/system_info_linux.h"
#endif

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Tests run in two layers. The sampler tests build a Rig, set figures on the fake reader, move the
// fake clock by hand and call collect_snapshot, so pacing, clamping, sorting and JSON text are
// checked without real waiting. The Linux tests write a small tree of proc, sys and etc files,
// point the reader at its root, refresh, then rewrite files and refresh again, because usage
// figures come from the difference between two readings. The order of writing, building the reader
// and refreshing therefore decides the expected numbers. This clock supports both layers: a sleep
// is recorded and moves its time forward at once.
class FakeClock : public PacingClock {
public:
    // Mutable because the overridden methods are const yet a sleep has to advance the time. Tests
    // also add to it directly to act out time passing between snapshots.
    mutable std::chrono::steady_clock::time_point t{std::chrono::seconds(1000)};
    mutable std::vector<std::chrono::nanoseconds> sleeps;
    std::chrono::steady_clock::time_point now() const override { return t; }
    void sleep_for(std::chrono::nanoseconds d) const override {
        sleeps.push_back(d);
        // Without this step the sampler's next reading of now() would not show the wait, and the
        // spacing measured for the following refresh would be wrong.
        t += d;
    }
    // Fixed and independent of t, so tests can compare the snapshot's timestamp exactly however
    // much fake time has passed.
    std::uint64_t unix_ms() const override { return 1'700'000'000'123; }
};

// Bundles a sampler with the clock and reader it works on. Tests steer the sampler through clock
// after it is built, so a Rig has to stay where it was constructed. The clock is declared first
// and so outlives the sampler on destruction.
struct Rig {
    FakeClock clock;
    os::FakeSystemInfo* fake;
    std::unique_ptr<MetricsSampler> sampler;
    explicit Rig(std::unique_ptr<os::FakeSystemInfo> f = std::make_unique<os::FakeSystemInfo>()) {
        // The raw pointer must be taken before the move on the next line, which leaves f null. The
        // sampler owns the reader from then on, so fake is usable only as long as sampler is.
        fake = f.get();
        sampler = std::make_unique<MetricsSampler>(std::move(f), clock);
    }
};

TEST(MetricsSampler, PacesProcessorRefreshesTwoHundredMillisecondsApart) {
    Rig rig;
    EXPECT_EQ(rig.fake->cpu_refreshes, 1);
    EXPECT_EQ(rig.fake->process_refreshes, 1);  // read once, so the first snapshot has a base to measure from
    // The constructor's refresh counts as the previous one: 50 ms have passed since it, so the
    // snapshot sleeps the remaining 200 - 50 = 150 ms.
    rig.clock.t += 50ms;
    collect_snapshot(*rig.sampler, 5, true);
    ASSERT_EQ(rig.clock.sleeps.size(), 1u);
    EXPECT_EQ(rig.clock.sleeps[0], 150ms);
    // 1500 ms is already beyond the 200 ms spacing, so no sleep is added and the list keeps its
    // single entry, while the processor count still rises to 3.
    rig.clock.t += 1500ms;
    collect_snapshot(*rig.sampler, 5, true);
    EXPECT_EQ(rig.clock.sleeps.size(), 1u);
    EXPECT_EQ(rig.fake->cpu_refreshes, 3);
    // Back to back: a full 200 ms wait.
    collect_snapshot(*rig.sampler, 5, true);
    ASSERT_EQ(rig.clock.sleeps.size(), 2u);
    EXPECT_EQ(rig.clock.sleeps[1], 200ms);
}

// The export's first snapshot answers at once; the one after it still keeps the 200 ms from that refresh.
TEST(MetricsSampler, AFirstSnapshotAtOnceDoesNotWaitAndTheNextIsSpacedFromIt) {
    Rig rig;
    rig.clock.t += 5ms;
    Snapshot first = collect_snapshot(*rig.sampler, 5, true, Pacing::AtOnce);
    EXPECT_TRUE(rig.clock.sleeps.empty());
    EXPECT_EQ(rig.fake->cpu_refreshes, 2);
    EXPECT_EQ(rig.fake->process_refreshes, 2);
    EXPECT_EQ(first.taken_at_unix_ms, 1'700'000'000'123u);
    // The wait counts from the refresh made at once, giving 200 - 30 = 170 ms. Counting from the
    // sampler's construction, 35 ms ago, would give 165 ms.
    rig.clock.t += 30ms;
    collect_snapshot(*rig.sampler, 5, true);
    ASSERT_EQ(rig.clock.sleeps.size(), 1u);
    EXPECT_EQ(rig.clock.sleeps[0], 170ms);
}

TEST(MetricsSampler, ClampsProcessorFigures) {
    struct Case {
        float in, core_out, process_out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, negative figures and both infinities become 0, so positive infinity is not treated as a
    // full load. The total and the cores stop at 100, but a process keeps 250 because it can keep
    // several processors busy at once.
    const Case cases[] = {
        {std::nanf(""), 0.0f, 0.0f}, {-1.5f, 0.0f, 0.0f}, {100.7f, 100.0f, 100.7f}, {250.0f, 100.0f, 250.0f},
        {inf, 0.0f, 0.0f},           {-inf, 0.0f, 0.0f},  {42.5f, 42.5f, 42.5f},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.fake->global_usage = c.in;
        rig.fake->cpu_table = {{"Brand X", c.in}, {"Brand X", 10.0f}};
        rig.fake->process_table = {{7, "p", c.in, 1}};
        Snapshot s = collect_snapshot(*rig.sampler, 5, true);
        EXPECT_EQ(s.cpu.usage_percent, c.core_out) << c.in;
        ASSERT_EQ(s.cpu.per_core_percent.size(), 2u);
        EXPECT_EQ(s.cpu.per_core_percent[0], c.core_out) << c.in;
        ASSERT_EQ(s.top_processes_by_cpu.size(), 1u);
        EXPECT_EQ(s.top_processes_by_cpu[0].cpu_percent, c.process_out) << c.in;
        EXPECT_EQ(s.top_processes_by_memory[0].cpu_percent, c.process_out) << c.in;
    }
}

TEST(MetricsSampler, SelectsTopProcessesWithPidTieBreak) {
    Rig rig;
    // Pids go in from 40 down to 1, the reverse of the tie-break order, so a sort that merely kept
    // input order for equal figures would fail. The remainders give 7 processor figures and 5
    // memory figures for 40 processes, which makes ties plentiful.
    for (std::uint32_t pid = 40; pid > 0; --pid)
        rig.fake->process_table.push_back({pid, "p" + std::to_string(pid), static_cast<float>(pid % 7), 1000u * (pid % 5)});
    Snapshot s = collect_snapshot(*rig.sampler, 25, true);
    ASSERT_EQ(s.top_processes_by_cpu.size(), 25u);
    ASSERT_EQ(s.top_processes_by_memory.size(), 25u);
    for (std::size_t i = 1; i < 25; ++i) {
        const auto &a = s.top_processes_by_cpu[i - 1], &b = s.top_processes_by_cpu[i];
        // Neighbours must fall in figure or, at equal figures, rise in pid. The strict comparison
        // also rules out the same process appearing twice in a row.
        EXPECT_TRUE(a.cpu_percent > b.cpu_percent || (a.cpu_percent == b.cpu_percent && a.pid < b.pid));
        const auto &m = s.top_processes_by_memory[i - 1], &n = s.top_processes_by_memory[i];
        EXPECT_TRUE(m.memory_bytes > n.memory_bytes || (m.memory_bytes == n.memory_bytes && m.pid < n.pid));
    }
    EXPECT_EQ(s.top_processes_by_cpu[0].pid, 6u);  // 6 % 7 == 6, smallest pid with the top figure
    // The top memory figure is 4000, reached where pid % 5 == 4: pids 4, 9, 14 and so on, of which
    // 4 is the smallest.
    EXPECT_EQ(s.top_processes_by_memory[0].pid, 4u);
    EXPECT_EQ(s.top_processes_by_memory[0].name, "p4");

    // Fewer processes than asked: all, each list in its own order (short lists sort by insertion).
    Rig small;
    // By processor the order is 1 (5.0), then 2 and 3, tied at 1.0. By memory it is 2 and 3, tied
    // at 300, then 1. Both ties go to the smaller pid although 3 comes first in the table.
    small.fake->process_table = {{3, "c", 1.0f, 300}, {1, "a", 5.0f, 100}, {2, "b", 1.0f, 300}};
    Snapshot t = collect_snapshot(*small.sampler, 5, true);
    ASSERT_EQ(t.top_processes_by_cpu.size(), 3u);
    EXPECT_EQ(t.top_processes_by_cpu[0].pid, 1u);
    EXPECT_EQ(t.top_processes_by_cpu[1].pid, 2u);
    EXPECT_EQ(t.top_processes_by_memory[0].pid, 2u);
    EXPECT_EQ(t.top_processes_by_memory[1].pid, 3u);
    EXPECT_EQ(t.top_processes_by_memory[2].pid, 1u);
}

// Separates two ways to get empty lists. A limit of 0 still refreshes the processes, so the count
// goes from the constructor's 1 to 2.
TEST(MetricsSampler, TopZeroOrNoProcessesGiveEmptyLists) {
    Rig rig;
    rig.fake->process_table = {{1, "a", 1.0f, 1}};
    Snapshot s = collect_snapshot(*rig.sampler, 0, true);
    EXPECT_TRUE(s.top_processes_by_cpu.empty());
    EXPECT_TRUE(s.top_processes_by_memory.empty());
    EXPECT_EQ(rig.fake->process_refreshes, 2);
    // Passing false skips the process refresh altogether: the count stays at 2, and the lists are
    // empty despite a limit of 5 and a process in the table.
    Snapshot t = collect_snapshot(*rig.sampler, 5, false);
    EXPECT_TRUE(t.top_processes_by_cpu.empty());
    EXPECT_EQ(rig.fake->process_refreshes, 2);
}

// With no processors in the table there is no entry to take a brand from, so the brand must be
// empty rather than an access into an empty list. The timestamp and schema version are still
// filled in.
TEST(MetricsSampler, EmptyReaderGivesEmptyFields) {
    Rig rig;
    rig.fake->memory_info = {100, 130, 50, 70};  // available above total: used saturates at 0
    Snapshot s = collect_snapshot(*rig.sampler, 5, true);
    EXPECT_EQ(s.cpu.brand, "");
    EXPECT_EQ(s.cpu.logical_cores, 0u);
    EXPECT_TRUE(s.cpu.per_core_percent.empty());
    EXPECT_EQ(s.os_name, "");
    EXPECT_EQ(s.os_version, "");
    EXPECT_EQ(s.memory.used_bytes, 0u);
    EXPECT_EQ(s.taken_at_unix_ms, 1'700'000'000'123u);
    EXPECT_EQ(s.schema_version, 1u);
}

TEST(MetricsSampler, WritesDeclaredFieldOrder) {
    // The reader is filled before it goes into the Rig, because the sampler already refreshes it
    // while being constructed.
    auto f = std::make_unique<os::FakeSystemInfo>();
    f->name = "Windows";
    f->version = "11 (22631)";
    f->cpu_table = {{"Brand \"X\"", 12.5f}, {"Brand \"X\"", 0.1f}};
    f->global_usage = 100.0f;
    f->memory_info = {1000, 400, 50, 20};
    f->disk_list = {{"C:", "C:\\", "NTFS", os::DiskKind::Ssd, 500, 200, false, true}};
    f->process_table = {{9, "x.exe", 3.0f, 77}};
    Rig rig(std::move(f));
    Snapshot s = collect_snapshot(*rig.sampler, 1, true);
    std::string text;
    JsonOut out(text);
    write_snapshot(out, s);
    // The raw strings need the delimiter j because the version text contains a closing bracket
    // followed by a quote, which would end a plain raw string early. Used memory is derived, 1000
    // - 400 = 600. Whole percentages keep their ".0", and 0.1f must print as 0.1 without the
    // digits of its conversion to double.
    EXPECT_EQ(text,
              R"j({"schema_version":1,"taken_at_unix_ms":1700000000123,"os_name":"Windows","os_version":"11 (22631)",)j"
              R"j("cpu":{"brand":"Brand \"X\"","logical_cores":2,"usage_percent":100.0,"per_core_percent":[12.5,0.1]},)j"
              R"j("memory":{"total_bytes":1000,"used_bytes":600,"available_bytes":400,"swap_total_bytes":50,"swap_used_bytes":20},)j"
              R"j("disks":[{"name":"C:","mount_point":"C:\\","file_system":"NTFS","kind":"SSD","total_bytes":500,"available_bytes":200,"removable":false,"read_only":true}],)j"
              R"j("top_processes_by_cpu":[{"pid":9,"name":"x.exe","cpu_percent":3.0,"memory_bytes":77}],)j"
              R"j("top_processes_by_memory":[{"pid":9,"name":"x.exe","cpu_percent":3.0,"memory_bytes":77}]})j");
}

#ifndef _WIN32

namespace fs = std::filesystem;

// Builds a throwaway root with the folders the Linux reader looks in, and deletes it at the end.
// It describes two disks: sda, rotational and fixed, with one partition, and sdb, not rotational
// and removable.
struct ProcFixture {
    fs::path root;
    ProcFixture() {
        // The process id and test name keep tests running in parallel out of each other's folders.
        // Two fixtures within one test would share a root, and the second would wipe the first.
        root = fs::temp_directory_path() / ("vorn-proc-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left, since stray files
        // would change what the reader finds.
        fs::remove_all(root);
        fs::create_directories(root / "proc/self");
        fs::create_directories(root / "etc");
        fs::create_directories(root / "data");
        fs::create_directories(root / "mnt/my disk");
        fs::create_directories(root / "sys/devices/sda/sda1");
        fs::create_directories(root / "sys/devices/sdb");
        fs::create_directories(root / "sys/dev/block");
        write("sys/devices/sda/sda1/partition", "1\n");
        write("sys/devices/sda/queue/rotational", "1\n");
        write("sys/devices/sda/removable", "0\n");
        fs::create_directories(root / "sys/devices/sda/queue");
        write("sys/devices/sda/queue/rotational", "1\n");
        fs::create_directories(root / "sys/devices/sdb/queue");
        write("sys/devices/sdb/queue/rotational", "0\n");
        write("sys/devices/sdb/removable", "1\n");
        // The relative target resolves from sys/dev/block, so 8:1 leads to the partition folder
        // sda1. The rotational and removable files sit one level up in sda, which forces the
        // reader to climb to the parent. The link for 8:16 leads straight to a whole disk.
        fs::create_directory_symlink("../../devices/sda/sda1", root / "sys/dev/block/8:1");
        fs::create_directory_symlink("../../devices/sdb", root / "sys/dev/block/8:16");
    }
    ~ProcFixture() { fs::remove_all(root); }
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        // Replaces any earlier content. The temporary stream closes at the end of the statement,
        // so the text is on disk before the next refresh reads it. Writing a std::string keeps
        // embedded zero bytes, which the cmdline files need.
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

TEST(LinuxSystemInfo, ReadsProcessorUsageBetweenRefreshes) {
    ProcFixture fx;
    fx.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.0GHz\n\nprocessor\t: 1\nmodel name\t: Test CPU @ 3.0GHz\n");
    fx.write("proc/stat",
             "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0 0 0\ncpu1 50 0 50 400 0 0 0 0 0 0\nintr 1 2\n");
    os::LinuxSystemInfo r(fx.root.string());
    r.refresh_cpu();
    ASSERT_EQ(r.cpus().size(), 2u);
    EXPECT_EQ(r.cpus()[0].brand, "Test CPU @ 3.0GHz");
    EXPECT_EQ(r.global_cpu_usage(), 0.0f);  // nothing to compare with yet
    // cpu0: 100 busy of 200; cpu1: counters went backwards (reads 0); overall: 100 busy of 300 (iowait is idle).
    fx.write("proc/stat",
             "cpu  150 0 150 950 50 0 0 0 0 0\ncpu0 100 0 100 500 0 0 0 0 0 0\ncpu1 10 0 10 10 0 0 0 0 0 0\n");
    r.refresh_cpu();
    EXPECT_FLOAT_EQ(r.cpus()[0].usage_percent, 50.0f);
    EXPECT_EQ(r.cpus()[1].usage_percent, 0.0f);
    EXPECT_NEAR(r.global_cpu_usage(), 100.0f / 300.0f * 100.0f, 1e-3);
    // Idle that grew more than the total (a broken counter) clamps to fully idle, never negative.
    fx.write("proc/stat", "cpu  0 0 150 1200 50 0 0 0 0 0\ncpu0 100 0 100 500 0 0 0 0 0 0\n");
    r.refresh_cpu();
    EXPECT_EQ(r.global_cpu_usage(), 0.0f);
    // The last stat text has no cpu1 line, so the processor list must shrink with it instead of
    // keeping a stale entry.
    EXPECT_EQ(r.cpus().size(), 1u);
}

TEST(LinuxSystemInfo, ReadsMemoryWithOddValues) {
    ProcFixture fx;
    // The reader is built before meminfo exists; each refresh_memory call below picks up the file
    // as it stands then. The first text gives swap used as 2000 - 500 = 1500 kB.
    os::LinuxSystemInfo r(fx.root.string());
    fx.write("proc/meminfo",
             "MemTotal:       16000000 kB\nMemFree:  1000 kB\nMemAvailable:   8000000 kB\nSwapTotal:  2000 kB\nSwapFree:  500 kB\n");
    r.refresh_memory();
    EXPECT_EQ(r.memory().total_bytes, 16000000ull * 1024);
    EXPECT_EQ(r.memory().available_bytes, 8000000ull * 1024);
    EXPECT_EQ(r.memory().swap_total_bytes, 2000ull * 1024);
    EXPECT_EQ(r.memory().swap_used_bytes, 1500ull * 1024);
    // No MemAvailable: free + buffers + cached; swap free above total and a huge total saturate.
    fx.write("proc/meminfo",
             "MemTotal: 99999999999999999999 kB\nMemFree: 10 kB\nBuffers: 5 kB\nCached: x kB\nSwapTotal: 1 kB\nSwapFree: 9 kB\n");
    r.refresh_memory();
    EXPECT_EQ(r.memory().total_bytes, UINT64_MAX);
    // The unreadable Cached value counts as 0, so the sum is 10 + 5 + 0 = 15 kB.
    EXPECT_EQ(r.memory().available_bytes, 15ull * 1024);
    EXPECT_EQ(r.memory().swap_used_bytes, 0u);
}

TEST(LinuxSystemInfo, ReadsProcessTable) {
    ProcFixture fx;
    long page = ::sysconf(_SC_PAGESIZE);
    fx.write("proc/stat", "cpu  0 0 0 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n");
    // utime and stime are fields 14 and 15, rss field 24; the name may hold blanks and brackets.
    auto stat = [](const std::string& name, int ut, int st, int rss) {
        return "42 (" + name + ") S 1 42 42 0 -1 4194560 100 0 0 0 " + std::to_string(ut) + " " + std::to_string(st) +
               " 0 0 20 0 1 0 100 123456 " + std::to_string(rss) + " 18446744073709551615 1 1 0 0 0\n";
    };
    fx.write("proc/42/stat", stat("my (odd) proc", 10, 10, 100));
    // This line ends long before the time and memory fields. The process must still be listed,
    // with 0 for its memory.
    fx.write("proc/7/stat", "7 (short) S 1\n");
    // The content is a well-formed line, but the folder name is not a number, so it must not add a
    // third process.
    fx.write("proc/notapid/stat", stat("x", 1, 1, 1));
    os::LinuxSystemInfo r(fx.root.string());
    // refresh_cpu is not called in this test, so the processor totals that process usage is
    // measured against have to be read by refresh_processes too. This first call sets the base,
    // which is why the usage is still 0.
    r.refresh_processes();
    ASSERT_EQ(r.processes().size(), 2u);
    const os::ProcessInfo* p = r.process(42);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "my (odd) proc");
    EXPECT_EQ(p->memory_bytes, 100ull * static_cast<std::uint64_t>(page));
    EXPECT_EQ(p->cpu_percent, 0.0f);
    ASSERT_NE(r.process(7), nullptr);
    EXPECT_EQ(r.process(7)->memory_bytes, 0u);
    // 200 jiffies over 2 processors = 100 per processor; the process used 150: 150 % of one processor.
    fx.write("proc/stat", "cpu  100 0 100 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n");
    fx.write("proc/42/stat", stat("my (odd) proc", 80, 80, 100));
    fs::remove_all(fx.root / "proc/7");
    r.refresh_processes();
    EXPECT_EQ(r.processes().size(), 1u);
    EXPECT_EQ(r.process(7), nullptr);
    ASSERT_NE(r.process(42), nullptr);
    // User plus system time grew from 10 + 10 = 20 to 80 + 80 = 160 jiffies. Those 140 over the
    // 100 that passed per processor give 140 %.
    EXPECT_FLOAT_EQ(r.process(42)->cpu_percent, 140.0f);
}

// The first snapshot of a new sampler: a busy process reads busy, as the processor total beside it does.
TEST(LinuxSystemInfo, FirstSnapshotMeasuresProcessesToo) {
    ProcFixture fx;
    auto stat = [](int ut) {
        return "42 (busy) R 1 42 42 0 -1 4194560 100 0 0 0 " + std::to_string(ut) + " 0 0 0 20 0 1 0 100 123456 10 1 1 1 0 0 0\n";
    };
    fx.write("proc/stat", "cpu  0 0 0 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n");
    fx.write("proc/42/stat", stat(0));
    FakeClock clock;
    // Has to stand between the two sets of writes: construction reads the zero counters as the
    // base, and the snapshot then measures the new values against it. The fake clock makes the
    // wait between them instant.
    MetricsSampler sampler(std::make_unique<os::LinuxSystemInfo>(fx.root.string()), clock);
    // Both processors fully busy since, one of them with this process.
    fx.write("proc/stat", "cpu  200 0 0 0 0 0 0 0\ncpu0 100 0 0 0\ncpu1 100 0 0 0\n");
    fx.write("proc/42/stat", stat(100));
    Snapshot s = collect_snapshot(sampler, 5, true);
    EXPECT_FLOAT_EQ(s.cpu.usage_percent, 100.0f);
    ASSERT_EQ(s.top_processes_by_cpu.size(), 1u);
    // The total grew by 200 jiffies over 2 processors, so 100 each. The process used 100, which is
    // one full processor.
    EXPECT_FLOAT_EQ(s.top_processes_by_cpu[0].cpu_percent, 100.0f);
}

// The kernel cuts a name at 15 bytes: the executable's file name gives it whole when it begins with the cut one.
TEST(LinuxSystemInfo, NamesCutByTheKernelAreReadWhole) {
    using namespace std::string_literals;
    ProcFixture fx;
    fx.write("proc/stat", "cpu  0 0 0 0 0 0 0 0\ncpu0 0 0 0 0\n");
    struct Case {
        const char* what;
        std::string name;  // as the kernel gives it
        const char* exe;   // the executable's link, or none
        std::string cmdline;
        const char* expected;
    };
    // A name is extended only if it has the full 15 bytes and the candidate's file name begins
    // with it. The link is tried first, without its " (deleted)" ending, then the first argument.
    // If neither fits, the cut name stays, as for the script, whose first argument is python3. The
    // s suffix keeps the zero bytes that separate arguments.
    const std::vector<Case> cases = {
        {"from the executable's link", "x86_64-w64-ming", "/usr/bin/x86_64-w64-mingw32-g++-posix",
         "g++\0"s, "x86_64-w64-mingw32-g++-posix"},
        {"from the link of a deleted executable", "long-running-se", "/opt/long-running-service (deleted)", "",
         "long-running-service"},
        {"a script, whose first argument is its interpreter", "unattended-upgr", nullptr,
         "/usr/bin/python3\0/usr/bin/unattended-upgrade\0"s, "unattended-upgr"},
        {"from the first argument, without a readable link", "gnome-shell-cal", nullptr,
         "/usr/libexec/gnome-shell-calendar-server\0--flag\0"s, "gnome-shell-calendar-server"},
        {"a process that renamed itself", "my-worker-threa", "/usr/bin/python3.11", "python3\0"s,
         "my-worker-threa"},
        {"a name shorter than the cut", "cc1plus", "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus-longer", "", "cc1plus"},
        {"a link that is exactly the name", "exactly-fifteen", "/usr/bin/exactly-fifteen", "", "exactly-fifteen"},
    };
    std::uint32_t pid = 100;
    for (const Case& c : cases) {
        std::string dir = "proc/" + std::to_string(pid);
        fx.write(dir + "/stat", std::to_string(pid) + " (" + c.name + ") S 1\n");
        fx.write(dir + "/cmdline", c.cmdline);
        // The link may dangle: the expected names depend on its text, not on a program existing at
        // that path. Cases without a link leave the file out entirely.
        if (c.exe) fs::create_symlink(c.exe, fx.root / dir / "exe");
        ++pid;
    }
    os::LinuxSystemInfo r(fx.root.string());
    r.refresh_processes();
    pid = 100;
    for (const Case& c : cases) {
        // Pids were handed out in case order from 100, so counting up again pairs each process
        // with its case.
        const os::ProcessInfo* p = r.process(pid++);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(p->name, c.expected) << c.what;
    }
}

TEST(LinuxSystemInfo, ReadsDisksFromMountinfo) {
    ProcFixture fx;
    fx.write("proc/self/mountinfo",
             "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
             "22 21 0:5 / /proc rw - proc proc rw\n"
             "23 21 8:16 / /mnt/my\\040disk ro,nosuid - vfat /dev/sdb rw\n"
             "24 21 7:0 / /data rw - squashfs /dev/loop0 ro\n"
             "25 21 8:1 /etc/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
             "26 21 8:2 / /data rw master:3 - xfs /dev/sda2 rw\n"
             "garbage line\n");
    fx.write("etc/hosts", "x");
    fx.write("etc/os-release", "PRETTY_NAME=\"Test 12\"\nNAME=\"Test Linux\"\nVERSION_ID=\"12\"\n");
    os::LinuxSystemInfo r(fx.root.string());
    r.refresh_disks();
    const auto& d = r.disks();
    // Three of the seven lines survive: the ext4, vfat and xfs mounts. The proc and squashfs
    // mounts, the single file /etc/hosts mounted from inside sda1, and the garbage line are left
    // out.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].name, "/dev/sda1");
    EXPECT_EQ(d[0].mount_point, "/");
    EXPECT_EQ(d[0].file_system, "ext4");
    EXPECT_EQ(d[0].kind, os::DiskKind::Hdd);  // the partition's parent is rotational
    EXPECT_FALSE(d[0].removable);
    EXPECT_GT(d[0].total_bytes, 0u);
    // The mount table writes a blank as the octal escape \040, which must be decoded to give the
    // real folder name.
    EXPECT_EQ(d[1].mount_point, "/mnt/my disk");
    EXPECT_EQ(d[1].kind, os::DiskKind::Ssd);
    EXPECT_TRUE(d[1].removable);
    EXPECT_TRUE(d[1].read_only);
    EXPECT_EQ(d[2].name, "/dev/sda2");
    // The fixture has no sys/dev/block link for 8:2, so the disk is still listed but its kind
    // cannot be determined.
    EXPECT_EQ(d[2].kind, os::DiskKind::Unknown);
    // The name comes from NAME, not from PRETTY_NAME, which stands before it in the file. The
    // quotes are removed from both values.
    EXPECT_EQ(r.os_name(), "Test Linux");
    EXPECT_EQ(r.os_version(), "12");
    fx.write("proc/self/mountinfo", "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    r.refresh_disks();
    // A refresh replaces the list, so mounts that have vanished from the table do not linger.
    EXPECT_EQ(r.disks().size(), 1u);
}

TEST(LinuxSystemInfo, LiveSnapshotMatchesMachineTotals) {
    auto sampler = new_metrics_sampler();
    Snapshot s = collect_snapshot(*sampler, 3, true);
    struct sysinfo si {};
    ASSERT_EQ(::sysinfo(&si), 0);
    EXPECT_EQ(s.cpu.logical_cores, static_cast<std::uint64_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    // The kernel reports memory in units of mem_unit bytes, so the product is needed before
    // comparing. The check allows 1 % of difference between the two sources.
    std::uint64_t total = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    EXPECT_NEAR(static_cast<double>(s.memory.total_bytes), static_cast<double>(total), total * 0.01);
    // An upper bound rather than an exact count, because the machine running the test may show
    // fewer than three processes.
    EXPECT_LE(s.top_processes_by_cpu.size(), 3u);
}

#endif

}  // namespace
}  // namespace vorn
