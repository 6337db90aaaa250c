// The storage and memory reports: worked figures over a scripted reader, the sub-router, and once over this
// machine's readers, checked against what the test reads from the system itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "control/mod.h"
#include "control/report/report.h"
#include "temp_dir.h"

#if !defined(_WIN32)
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>
#endif

namespace {

using nlohmann::json;
// The ull suffix makes the arithmetic 64 bits wide; 500 * kGiB would not fit in 32.
constexpr std::uint64_t kGiB = 1ull << 30;

// Built from the engine's own source constant, so that the expected note follows a change of that
// name.
std::string storage_note() {
    return "Generic " + std::string(vorn::kReportSource) +
           " numbers: purgeable space and local snapshots are not reported on this platform or with these tools.";
}

// The report is built from a scripted reader, so that the rows can be compared exactly, whatever
// disks the machine has.
TEST(StorageReport, RowsKeepTheReadersOrderAndCapFreeAtTotal) {
    vorn::os::FakeSystemInfo reader;
    reader.disk_list = {
        {"sda1", "/", "ext4", vorn::os::DiskKind::Ssd, 500 * kGiB, 120 * kGiB, false, false},
        // Over-reported free space, and a mount point that is not valid UTF-8.
        {"sdb1", "/media/b\xff", "vfat", vorn::os::DiskKind::Unknown, 8 * kGiB, 9 * kGiB, true, false},
    };
    const json answer = vorn::storage_report(reader);
    EXPECT_EQ(answer["source"], vorn::kReportSource);
    ASSERT_EQ(answer["volumes"].size(), 2u);
    const json& first = answer["volumes"][0];
    // Comparing the whole object also catches a member that was added or dropped. Figures this
    // platform cannot give must be present as null.
    EXPECT_EQ(first, (json{{"mount", "/"},
                           {"fsType", "ext4"},
                           {"totalBytes", 500 * kGiB},
                           {"freeBytes", 120 * kGiB},
                           {"purgeableBytes", nullptr},
                           {"availableForImportantUsageBytes", nullptr},
                           {"snapshotsBytes", nullptr},
                           {"note", storage_note()}}));
    const json& second = answer["volumes"][1];
    // The byte 0xff cannot stand in UTF-8, and the JSON library refuses by default to write such a
    // string. It is replaced by U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(second["mount"], "/media/b\xEF\xBF\xBD");
    // The reader claims 9 GiB free of 8, and the report stops at 8.
    EXPECT_EQ(second["freeBytes"], 8 * kGiB);
    EXPECT_EQ(second["note"], first["note"]);

    // With no disks the member is still there as an empty array, so a reader can loop over it
    // without a check.
    reader.disk_list.clear();
    EXPECT_EQ(vorn::storage_report(reader)["volumes"], json::array());
}

// Free is the smaller of available and total, and app is total less that. Capping first keeps the
// unsigned subtraction from wrapping.
TEST(MemoryReport, UsedIsTotalLessFreeAndNeverWrapsAround) {
    struct Case {
        std::uint64_t total, available, swap_used;
        std::uint64_t app, free;
    };
    // The first row is the plain case: 16 - 6 = 10 GiB used. In the third, 5 GiB available of 4 is
    // cut to 4, which leaves 0 used instead of a huge number.
    const Case cases[] = {
        {16 * kGiB, 6 * kGiB, 1 * kGiB, 10 * kGiB, 6 * kGiB},
        {16 * kGiB, 0, 0, 16 * kGiB, 0},
        // A reader that reports more available than installed.
        {4 * kGiB, 5 * kGiB, 0, 0, 4 * kGiB},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        vorn::os::FakeSystemInfo reader;
        reader.memory_info = {c.total, c.available, 2 * kGiB, c.swap_used};
        const json answer = vorn::memory_report(reader);
        // The fixed count makes a new or lost member fail here, even one that no line below names.
        EXPECT_EQ(answer.size(), 12u);
        EXPECT_EQ(answer["totalBytes"], c.total);
        EXPECT_EQ(answer["appBytes"], c.app) << c.total << " " << c.available;
        EXPECT_EQ(answer["freeBytes"], c.free);
        EXPECT_EQ(answer["swapUsedBytes"], c.swap_used);
        EXPECT_EQ(answer["pressure"], "unknown");
        // The lookup by at throws on an absent key, so a dropped member cannot pass for a null
        // one.
        for (const char* key : {"wiredBytes", "compressedBytes", "cachedFilesBytes", "freePercentage",
                                "activityMonitorUsedBytes"})
            EXPECT_TRUE(answer.at(key).is_null()) << key;
        EXPECT_EQ(answer["note"], "Not macOS: generic " + std::string(vorn::kReportSource) +
                                      " numbers; wired, compressed and cached breakdown is not available.");
    }
}

TEST(ReportRequest, OnlyTheExactActionsAnswer) {
    // Names are matched whole and by case: an empty name, a capital, a suffix and a trailing blank
    // are refused just like an unknown word.
    for (const char* action : {"", "Storage", "storage.x", "memory ", "cpu"}) {
        // The reply is compared as text. The library writes object keys in sorted order, so error
        // comes before ok, and the message repeats the action exactly as it was given.
        EXPECT_EQ(vorn::report_request(action),
                  json({{"error", {{"code", "unknown_op"}, {"message", std::string("unknown operation: report.") + action}}},
                        {"ok", false}})
                      .dump())
            << action;
    }
    const json memory = json::parse(vorn::report_request("memory"));
    EXPECT_EQ(memory["ok"], true);
    EXPECT_EQ(memory["source"], vorn::kReportSource);
}

// The reports answer when called directly, as in the test above, but the same operations sent
// through the router are refused as unsupported.
TEST(ReportRequest, TheRouterRefusesReportsAndCreatesNoDataFolder) {
    vorn::test::TempDir temp;
    // Only named, not created, so that its absence at the end shows the refusal came without
    // touching the disk.
    const auto data_dir = temp.path() / "data";
    for (const char* op : {"report.storage", "report.memory"}) {
        const json reply =
            json::parse(vorn::route_control_request(json{{"op", op}, {"dataDir", data_dir.string()}}.dump()));
        EXPECT_EQ(reply["error"]["code"], "unsupported_platform") << op;
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir));
}

#if !defined(_WIN32)
// Returns a /proc/meminfo figure in bytes, or 0 when the key is absent. The colon belongs to the
// match, so a key cannot hit a longer name that begins with it. A line giving 2048 kB yields 2048
// * 1024 = 2097152.
std::uint64_t meminfo_bytes(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(key.size() + 1));
        std::uint64_t kib = 0;
        fields >> kib;
        return kib * 1024;
    }
    return 0;
}

// Subtracts the smaller from the larger, since the plain unsigned difference would wrap when b is
// larger.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Sizes that stay put must match exactly; figures that move while the test runs get a margin.
TEST(ReportRequest, RealReadersAgreeWithTheSystemsOwnFigures) {
    const json storage = json::parse(vorn::report_request("storage"));
    ASSERT_EQ(storage["ok"], true);
    ASSERT_FALSE(storage["volumes"].empty());
    for (const json& volume : storage["volumes"]) {
        struct statvfs vfs {};
        const std::string mount = volume["mount"];
        ASSERT_EQ(::statvfs(mount.c_str(), &vfs), 0) << mount;
        // Block counts are in units of f_frsize; f_bsize serves when a file system leaves that at
        // 0.
        const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        EXPECT_EQ(volume["totalBytes"].get<std::uint64_t>(), vfs.f_blocks * unit) << mount;
        // Others write to these disks while the test runs.
        EXPECT_LE(distance(volume["freeBytes"], std::min<std::uint64_t>(vfs.f_bavail * unit, vfs.f_blocks * unit)),
                  2 * kGiB)
            << mount;
    }

    const json memory = json::parse(vorn::report_request("memory"));
    ASSERT_EQ(memory["ok"], true);
    EXPECT_EQ(memory["totalBytes"].get<std::uint64_t>(), meminfo_bytes("MemTotal"));
    EXPECT_LE(distance(memory["freeBytes"], meminfo_bytes("MemAvailable")), 1 * kGiB);
    // Exact despite the moving figures, because the three numbers come from one reply.
    EXPECT_EQ(memory["appBytes"].get<std::uint64_t>() + memory["freeBytes"].get<std::uint64_t>(),
              memory["totalBytes"].get<std::uint64_t>());
    EXPECT_LE(distance(memory["swapUsedBytes"], meminfo_bytes("SwapTotal") - meminfo_bytes("SwapFree")), 1 * kGiB);
}
#endif

}  // namespace
