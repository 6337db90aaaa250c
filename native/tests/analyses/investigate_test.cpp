/*
 * Feeds hand-built machine snapshots and scan reports to the findings engine and checks which
 * findings come out, in what order and with what wording. Small builders produce a quiet baseline,
 * and the tests push chosen values over or just onto a threshold, so a finding can be traced to
 * the value that was changed. Expected ids are compared as ordered lists, which makes the sort
 * order part of the contract. Many summaries are compared word for word, so rewording a finding
 * means editing the matching expectation here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "analyses/investigate.h"

namespace vorn {
namespace {

// The unit behind "GB" in the texts: 5 * kGiB is expected to print as "5.0 GB".
constexpr std::uint64_t kGiB = 1'073'741'824;

// A machine with nothing to report: 10% processor load, half of its 16 GiB of memory available, no
// disks and no processes. A test that starts from here sees only the findings caused by its own
// changes.
Snapshot reading(float cpu = 10.0f) {
    Snapshot s;
    s.cpu.usage_percent = cpu;
    s.memory.total_bytes = 16 * kGiB;
    s.memory.available_bytes = 8 * kGiB;
    return s;
}

DiskMetrics disk(std::string mount, std::uint64_t total, std::uint64_t available, bool read_only = false) {
    DiskMetrics d;
    d.mount_point = std::move(mount);
    d.file_system = "ntfs";
    d.total_bytes = total;
    d.available_bytes = available;
    d.read_only = read_only;
    return d;
}

ProcessMetrics process(std::uint32_t pid, std::string name, float cpu, std::uint64_t memory) {
    ProcessMetrics p;
    p.pid = pid;
    p.name = std::move(name);
    p.cpu_percent = cpu;
    p.memory_bytes = memory;
    return p;
}

// Keeps the order of the findings, so comparing the result with a list checks the sorting and the
// absence of extra findings as well as the ids.
std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.id);
    return out;
}

// Returns a pointer into the given vector, or nullptr when no finding has the id. The pointer is
// good only while that vector lives and is not modified.
const Finding* find(const std::vector<Finding>& findings, const std::string& id) {
    for (const Finding& f : findings)
        if (f.id == id) return &f;
    return nullptr;
}

// No snapshots and no scan report is valid input. The JSON form must then be an empty array, which
// is not equal to a JSON null.
TEST(Investigate, EmptyInputGivesNothing) {
    EXPECT_TRUE(investigate_findings({}, nullptr, export_investigate_options()).empty());
    EXPECT_EQ(investigate_findings_json({}, nullptr), nlohmann::json::array());
}

TEST(Investigate, LowSpaceThresholds) {
    Snapshot s = reading();
    // Each disk probes one limit. C: has exactly 5% free, D: exactly 10% and E: 4%. R: is full but
    // read-only, T: is full but one byte short of 1 GiB in size, and V: is full at exactly 1 GiB.
    s.disks = {disk("C:\\", 100 * kGiB, 5 * kGiB), disk("D:\\", 100 * kGiB, 10 * kGiB), disk("E:\\", 100 * kGiB, 4 * kGiB),
               disk("R:\\", 100 * kGiB, 0, true), disk("T:\\", kGiB - 1, 0), disk("V:", kGiB, 0)};
    auto out = investigate_findings({s}, nullptr, export_investigate_options());
    // D: is absent, so 10% free is already enough, and R: and T: are skipped despite having no
    // space left. E: and V: are critical and come first in id order, although V: is the fuller
    // one; C: follows as a warning.
    EXPECT_EQ(ids(out), (std::vector<std::string>{"disk.low_space:E:\\", "disk.low_space:V:", "disk.low_space:C:\\"}));
    EXPECT_EQ(severity_word(out[0].severity), "critical");
    // Dropping E: moves C: from index 2 to index 1, which the checks below rely on.
    out.erase(out.begin(), out.begin() + 1);
    EXPECT_EQ(severity_word(out[1].severity), "warning");  // exactly 5.0 % free
    EXPECT_EQ(out[1].summary,
              "C:\\ has 5.0% free (5.0 GB of 100.0 GB). Low free space slows the system and can make updates and "
              "saves fail.");
    // ASSERT stops the test here if the count is wrong, so the index 3 below is never read out of
    // range.
    ASSERT_EQ(out[1].evidence.size(), 4u);
    EXPECT_EQ(out[1].evidence[3].label, "File system");
    EXPECT_EQ(out[1].next_steps[1],
              "Review large files and regenerable caches yourself; Vorn changes nothing unless you approve a cleanup.");
    EXPECT_TRUE(out[1].read_only);
}

TEST(Investigate, MemoryAndProcessRules) {
    Snapshot s = reading();
    // 12% available is above the memory.pressure limit, so only the process rule fires. The
    // multiplication comes before the division because 12 / 100 alone would be 0 in integer
    // arithmetic.
    s.memory.available_bytes = 16 * kGiB * 12 / 100;
    s.top_processes_by_memory = {process(42, "editor", 1, 16 * kGiB * 30 / 100)};
    auto only_process = investigate_findings({s}, nullptr, export_investigate_options());
    EXPECT_EQ(ids(only_process), (std::vector<std::string>{"process.memory_hog:42"}));
    EXPECT_EQ(only_process[0].summary, "editor (pid 42) holds 30% of installed memory.");

    // 4% available makes the pressure critical; 8%, used in the ordering test, is still a warning.
    // The swap and top process values set next supply the third and fourth evidence entries.
    s.memory.available_bytes = 16 * kGiB * 4 / 100;
    s.memory.swap_total_bytes = 4 * kGiB;
    s.memory.swap_used_bytes = kGiB;
    s.top_processes_by_memory[0].memory_bytes = 4 * kGiB;  // exactly 25 %
    auto both = investigate_findings({s}, nullptr, export_investigate_options());
    EXPECT_EQ(ids(both), (std::vector<std::string>{"memory.pressure", "process.memory_hog:42"}));
    const Finding& pressure = both[0];
    EXPECT_EQ(severity_word(pressure.severity), "critical");
    ASSERT_EQ(pressure.evidence.size(), 4u);
    EXPECT_EQ(pressure.evidence[2].value, "1.0 GB of 4.0 GB");
    EXPECT_EQ(pressure.evidence[3].value, "editor (4.0 GB)");

    s.memory.total_bytes = 0;  // neither memory rule can judge
    EXPECT_TRUE(investigate_findings({s}, nullptr, export_investigate_options()).empty());
}

TEST(Investigate, SustainedProcessor) {
    // Builds three samples whose processor loads average (a + b + c) / 3. "solo" is busy only in
    // the first one, while "zed" and "abc" appear in all three.
    auto window = [](float a, float b, float c) {
        std::vector<Snapshot> snaps = {reading(a), reading(b), reading(c)};
        snaps[0].top_processes_by_cpu = {process(1, "solo", 60, 1), process(2, "zed", 30, 1), process(3, "abc", 30, 1)};
        snaps[1].top_processes_by_cpu = {process(2, "zed", 30, 1), process(3, "abc", 30, 1)};
        snaps[2].top_processes_by_cpu = {process(2, "zed", 30, 1), process(3, "abc", 30, 1)};
        return snaps;
    };
    // Two samples are too few to call a load sustained, even at 99%.
    EXPECT_TRUE(investigate_findings({reading(99), reading(99)}, nullptr, export_investigate_options()).empty());
    // The mean is (80 + 85 + 90) / 3 = 85, enough for a warning although the first sample is
    // lower.
    auto warn = investigate_findings(window(80, 85, 90), nullptr, export_investigate_options());
    ASSERT_EQ(ids(warn), (std::vector<std::string>{"cpu.sustained"}));
    EXPECT_EQ(severity_word(warn[0].severity), "warning");
    EXPECT_EQ(warn[0].summary,
              "CPU averaged 85% across the last 3 samples. Short bursts are normal; sustained load slows everything "
              "and drains battery.");
    ASSERT_EQ(warn[0].evidence.size(), 4u);
    EXPECT_EQ(warn[0].evidence[0].value, "85% over 3 samples");
    EXPECT_EQ(warn[0].evidence[1].value, "abc (~30% of one core)");  // equal totals in name order
    EXPECT_EQ(warn[0].evidence[2].value, "zed (~30% of one core)");
    // A process is averaged over all samples, not just those that list it: 60 / 3 = 20, so "solo"
    // ranks below the two steady processes at 90 / 3 = 30.
    EXPECT_EQ(warn[0].evidence[3].value, "solo (~20% of one core)");
    auto crit = investigate_findings(window(95, 95, 95), nullptr, export_investigate_options());
    EXPECT_EQ(severity_word(crit[0].severity), "critical");
}

// Readings that are huge, infinite or not a number (a caller's snapshot, or a broken reader) are taken as the
// snapshot collection takes them: the machine's processor load within 0..100 (not a number as 0), a process
// figure that is not a number left out. No text ever says "inf" or "nan".
TEST(Investigate, HugeOrNonFiniteReadingsNeverReachATextAsInfOrNan) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three processor loads, one per sample. The expected text is only the start of the summary.
    // With -inf taken as 0 the mean is (0 + 100 + 100) / 3, about 67, and with one NaN it is (0 +
    // 99 + 99) / 3 = 66; both are too low for a finding.
    struct Case {
        float a, b, c;
        const char* summary;  // of "cpu.sustained", or nullptr for no processor finding
    } cases[] = {
        {3.4e38f, 3.4e38f, 3.4e38f, "CPU averaged 100% across the last 3 samples."},
        {inf, inf, inf, "CPU averaged 100% across the last 3 samples."},
        {-inf, 100.0f, 100.0f, nullptr},
        {nan, 99.0f, 99.0f, nullptr},
        {nan, nan, nan, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a));
        std::vector<Snapshot> snaps = {reading(c.a), reading(c.b), reading(c.c)};
        for (auto& s : snaps) {
            // Three times 3.4e38 exceeds the largest float, so adding up "huge" in float would
            // give infinity. The process names must not contain "inf" or "nan" themselves, or the
            // text search below would fail on them.
            s.top_processes_by_cpu = {process(1, "runaway", inf, 1), process(2, "ghost", nan, 1),
                                      process(3, "real", 90.0f, 1), process(4, "huge", 3.4e38f, 1)};
            s.top_processes_by_memory = s.top_processes_by_cpu;
        }
        auto findings = investigate_findings(snaps, nullptr, export_investigate_options());
        for (const Finding& f : findings) {
            std::vector<std::string> texts = {f.title, f.summary};
            for (const Evidence& e : f.evidence) texts.push_back(e.value);
            for (std::string t : texts) {
                // Lowercasing catches "INF" and "NaN" too. The lambda takes unsigned char because
                // std::tolower is undefined for negative values other than EOF. The loop copies
                // each string, so the collected texts stay unchanged.
                std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
                EXPECT_EQ(t.find("inf"), std::string::npos) << t;
                EXPECT_EQ(t.find("nan"), std::string::npos) << t;
            }
        }
        const Finding* cpu = find(findings, "cpu.sustained");
        if (!c.summary) {
            EXPECT_EQ(cpu, nullptr);
            continue;
        }
        ASSERT_NE(cpu, nullptr);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(cpu->summary.rfind(c.summary, 0), 0u) << cpu->summary;
        // One entry for the average plus "huge" and "real"; "runaway" (infinite) and "ghost" (NaN)
        // are left out.
        ASSERT_EQ(cpu->evidence.size(), 3u);
        EXPECT_EQ(cpu->evidence[1].value.rfind("huge (~", 0), 0u);
        EXPECT_EQ(cpu->evidence[2].value, "real (~90% of one core)");
    }
}

Node folder(std::string name, std::string path, std::uint64_t bytes, std::vector<Node> children = {}) {
    Node n;
    n.name = std::move(name);
    n.path = std::move(path);
    n.allocated_bytes = bytes;
    n.children = std::move(children);
    return n;
}

// Runs the storage rules on a scan report alone, with no snapshots, then repeats them after
// changing the error and stop flags.
TEST(Investigate, StorageReport) {
    ScanReport r;
    r.total_allocated_bytes = 100 * kGiB;
    r.files = 10;
    r.directories = 5;
    r.truncated = true;
    r.cancelled = true;
    r.error_count = 3;
    r.issues = {{"/a", "permission_denied"}, {"/b", "other"}};
    // A node_modules inside another is listed but not added to the total a second time.
    r.tree = folder("root", "/p", 100 * kGiB,
                    {folder("node_modules", "/p/node_modules", 20 * kGiB,
                            {folder("node_modules", "/p/node_modules/x/node_modules", 6 * kGiB)}),
                     folder("target", "/p/target", 10 * kGiB), folder("Target", "/p/Target", 40 * kGiB),
                     folder(".cache", "/p/.cache", 4 * kGiB)});
    // Seven files from exactly 1 GiB upwards count as large; "/small", one byte below, does not.
    // The limit is therefore inclusive.
    for (int i = 0; i < 7; ++i) r.top_files.push_back({"/f" + std::to_string(i), kGiB + static_cast<std::uint64_t>(i), 0, {}});
    r.top_files.push_back({"/small", kGiB - 1, 0, {}});

    auto out = investigate_findings({}, &r, export_investigate_options());
    EXPECT_EQ(ids(out), (std::vector<std::string>{"storage.large_files", "storage.partial_access",
                                                  "storage.regenerable_folders", "storage.scan_incomplete"}));
    const Finding* incomplete = find(out, "storage.scan_incomplete");
    // Both truncated and cancelled are set, and cancellation is the reason given.
    EXPECT_EQ(incomplete->summary, "The scan stopped early (cancelled). Totals below are a lower bound.");
    // Entries seen so far: 10 files + 5 directories.
    EXPECT_EQ(incomplete->evidence[0].value, "15");
    const Finding* partial = find(out, "storage.partial_access");
    EXPECT_EQ(partial->summary,
              "3 items could not be read (1 permission-denied in the first 2 recorded). Space inside them is not "
              "counted.");
    EXPECT_EQ(partial->next_steps[0].find("macOS"), std::string::npos);
    const Finding* regen = find(out, "storage.regenerable_folders");
    // The total is 20 + 10 = 30 GB, since the nested 6 GB already lies within the outer
    // node_modules. "Target" is left out despite its 40 GB, so names are matched with their case,
    // and the 4 GB .cache is not counted either.
    EXPECT_EQ(regen->summary,
              "3 folders commonly holding caches or build output use 30.0 GB in total. They are often safe to clear, "
              "but only you can judge that for your projects.");
    ASSERT_EQ(regen->evidence.size(), 3u);
    EXPECT_EQ(regen->evidence[0].label, "node_modules");
    EXPECT_EQ(regen->evidence[0].value, "/p/node_modules (20.0 GB)");
    // Evidence runs from largest to smallest: a sort by path would put this nested folder ahead of
    // /p/target.
    EXPECT_EQ(regen->evidence[2].value, "/p/node_modules/x/node_modules (6.0 GB)");
    EXPECT_EQ(regen->next_steps[0],
              "Review each folder before removing anything. Vorn changes nothing unless you approve a cleanup.");
    const Finding* large = find(out, "storage.large_files");
    EXPECT_EQ(large->summary, "7 files each use 1.0 GB or more.");
    // The summary counts all seven files, but the evidence stops at five.
    EXPECT_EQ(large->evidence.size(), 5u);
    EXPECT_EQ(large->evidence[0].label, "File");

    // The two recorded issues stay in the report, yet partial_access must vanish: the rule goes by
    // error_count, not by the issue list.
    r.error_count = 0;
    r.truncated = true;
    r.cancelled = false;
    auto again = investigate_findings({}, &r, export_investigate_options());
    EXPECT_EQ(find(again, "storage.partial_access"), nullptr);
    EXPECT_EQ(find(again, "storage.scan_incomplete")->summary,
              "The scan stopped early (entry or depth limit reached). Totals below are a lower bound.");
}

TEST(Investigate, SeverityThenIdOrder) {
    std::vector<Snapshot> snaps = {reading(90), reading(90), reading(90)};
    // Only the last snapshot has disks and low memory, so these rules must read the newest sample,
    // while the processor rule needs all three.
    snaps.back().disks = {disk("Z:", 100 * kGiB, 2 * kGiB), disk("A:", 100 * kGiB, 8 * kGiB)};
    snaps.back().memory.available_bytes = 16 * kGiB * 8 / 100;
    auto out = investigate_findings(snaps, nullptr, export_investigate_options());
    // Z: at 2% free is critical and leads. The other three are warnings and follow alphabetically
    // by id, whatever rule they come from.
    EXPECT_EQ(ids(out), (std::vector<std::string>{"disk.low_space:Z:", "cpu.sustained", "disk.low_space:A:",
                                                  "memory.pressure"}));
}

}  // namespace
}  // namespace vorn
