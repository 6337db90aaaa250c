// "pro.simulate" over the real cleanup scan of a fixture home: sums by decision and category, the order of
// items, the risk word, free space, skipped reasons, the scan's own failures, and that items of one plan
// never vouch for each other.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/cleanup/cleanup.h"
#include "control/pro/pro_home.h"
#include "control/pro/simulate.h"
#include "pro_fixture.h"

namespace vorn::pro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::check_row;
using test::kNow;

// 900,000 seconds are about 10.4 days, so files of this age do not get the "Used in the last week"
// result that the two-day-old file in TheRiskWord gets.
constexpr std::int64_t kOld = kNow - 900000;  // older than a week

class Simulation : public test::ProFixture {
protected:
    // Writes the list into extra, replacing a "categories" member already there, and scans at the
    // fixed time kNow. It passes system_ along, so a test that needs disks has to fill disk_list
    // before calling this.
    json simulate(json categories, json extra = json::object()) {
        extra["categories"] = std::move(categories);
        auto reply = parse(simulate_cleanup(fx_.request(std::move(extra)), kNow, system_));
        return reply;
    }
    static os::DiskInfo disk(std::string mount, std::uint64_t available) {
        os::DiskInfo d;
        d.mount_point = std::move(mount);
        d.total_bytes = available * 2;
        d.available_bytes = available;
        return d;
    }
    // Keeps the order of the reply, so comparing the result with a list checks the sorting as well
    // as the paths.
    static std::vector<std::string> paths_of(const json& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i["path"]);
        return out;
    }
};

TEST_F(Simulation, AnEmptyScan) {
    // An empty category list is a valid request and gives zero sums with the risk "low". A plan
    // that holds only blocked items gives "none" instead, as TheRiskWord shows.
    auto reply = simulate(json::array());
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    for (auto key : {"expectedRecoveredBytes", "needsConfirmBytes", "blockedBytes", "maxRecoverableBytes"})
        EXPECT_EQ(reply[key], 0) << key;
    EXPECT_EQ(reply["risk"], "low");
    EXPECT_TRUE(reply["categories"].empty());
    EXPECT_TRUE(reply["items"].empty());
    EXPECT_EQ(reply["truncated"], false);
    EXPECT_TRUE(reply["planId"].is_string());
    EXPECT_EQ(reply["note"], "This is a simulation. Nothing was moved, deleted or approved.");
    EXPECT_EQ(reply["recoverability"]["undoable"], true);
    // No disk is set up in this test. The free figures are then null rather than 0, which keeps
    // "unknown" apart from "full".
    EXPECT_TRUE(reply["freeNow"].is_null());
    EXPECT_TRUE(reply["freeAfterEmptyingTrash"].is_null());
}

TEST_F(Simulation, SumsOrderAndFreeSpace) {
    // The scan counts what the files take on disk, in blocks of 4,096 bytes.
    auto big = fx_.file("AppData/Local/npm-cache/_cacache/index", 3 * 4096, kOld);
    // Made before "a" on purpose of the order check: "a" has 4,000 bytes but fills one block, so
    // both count 4,096 and the tie goes by path. Sorting by plain file size would put b first.
    auto b = fx_.file("AppData/Local/npm-cache/_cacache/b", 4096, kOld);
    auto a = fx_.file("AppData/Local/npm-cache/_cacache/a", 4000, kOld);
    // Both "/" and the fixture root contain the home, and the third mount does not. The expected
    // 5,000 shows that the deepest mount above the home is used, not the first match with its 1
    // byte.
    system_.disk_list = {disk("/", 1), disk(fx_.root(), 5000), disk(outside("other"), 7)};
#ifdef _WIN32
    system_.disk_list[0].mount_point = fx_.root().substr(0, 3);
#endif
    auto reply = simulate({"npm_cache"});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(paths_of(reply["items"]), (std::vector<std::string>{big, a, b}));
    // Three blocks for big and one each for a and b: 5 * 4,096 = 20,480 bytes, all of them
    // allowed. Added to the 5,000 free bytes this gives 25,480 after emptying the trash.
    EXPECT_EQ(reply["expectedRecoveredBytes"], 5 * 4096);
    EXPECT_EQ(reply["maxRecoverableBytes"], 5 * 4096);
    EXPECT_EQ(reply["risk"], "low");
    EXPECT_EQ(reply["freeNow"], 5000);
    EXPECT_EQ(reply["freeAfterEmptyingTrash"], 5000 + 5 * 4096);
    ASSERT_EQ(reply["categories"].size(), 1u);
    // The whole object is compared, so a member added to the category rows has to be added here
    // too. Categories and items use the word "safe", while the plan as a whole says "low".
    EXPECT_EQ(reply["categories"][0],
              (json{{"id", "npm_cache"}, {"items", 3}, {"bytes", 5 * 4096}, {"risk", "safe"},
                    {"safeBytes", 5 * 4096}, {"needsConfirmBytes", 0}, {"blockedBytes", 0}}));
    const auto& first = reply["items"][0];
    EXPECT_EQ(first["decision"], "allow");
    EXPECT_EQ(first["risk"], "safe");
    EXPECT_EQ(first["reason"], "Package download cache");
    EXPECT_TRUE(first["id"].is_string());
    EXPECT_EQ(first["checks"].size(), 5u);
}

TEST_F(Simulation, TheRiskWord) {
    // Only blocked: a read-only cache file.
    auto locked = fx_.file("AppData/Local/npm-cache/_cacache/locked", 50, kOld);
    // Taking away the write permission is what blocks the item. Its 50 bytes still count as one
    // full block in blockedBytes, but not in maxRecoverableBytes.
    fs::permissions(os::path_from_utf8(locked), fs::perms::owner_read);
    auto reply = simulate({"npm_cache"});
    EXPECT_EQ(reply["risk"], "none");
    EXPECT_EQ(reply["blockedBytes"], 4096);
    EXPECT_EQ(reply["maxRecoverableBytes"], 0);
    // The file has to be gone before the next scan, or its blocked bytes and its item would mix
    // with those of "young".
    fs::permissions(os::path_from_utf8(locked), fs::perms::owner_all);
    fs::remove(os::path_from_utf8(locked));

    // Needing confirmation only because it changed this week: medium.
    fx_.file("AppData/Local/npm-cache/_cacache/young", 70, kNow - 2 * 86400);
    reply = simulate({"npm_cache"});
    EXPECT_EQ(reply["risk"], "medium");
    EXPECT_EQ(reply["needsConfirmBytes"], 4096);
    EXPECT_EQ(reply["items"][0]["headline"], "Used in the last week");

    // An item that may be the only copy of a file: high, even beside allowed ones.
    fx_.file("AppData/Local/npm-cache/_cacache/old", 20, kOld);
    fx_.file("AppData/Local/Temp/old.log", 30, kOld);
    // Three items of one block each: "old" is allowed, "young" still needs confirmation for its
    // age, and old.log may be an only copy. That makes 4,096 bytes expected and 8,192 to confirm,
    // and the worst item sets the risk word.
    reply = simulate({"npm_cache", "user_temp"});
    EXPECT_EQ(reply["risk"], "high");
    EXPECT_EQ(reply["expectedRecoveredBytes"], 4096);
    EXPECT_EQ(reply["needsConfirmBytes"], 2 * 4096);
    EXPECT_EQ(reply["categories"][1]["id"], "user_temp");
}

TEST_F(Simulation, SkippedReasonsAreCounted) {
    fx_.file("AppData/Local/Temp/young-1", 10, kNow - 60);
    fx_.file("AppData/Local/Temp/young-2", 10, kNow - 60);
    // Files changed 60 seconds ago are left out of the plan and show up only as a count under
    // their reason.
    auto reply = simulate({"user_temp"});
    EXPECT_EQ(reply["skippedByReason"], (json{{"recently_modified", 2}}));
}

TEST_F(Simulation, ItemsOfOnePlanNeverVouchForEachOther) {
    // Same size and same fill character, so the two files are identical. Their age of 9,000,000
    // seconds is about 104 days.
    auto a = fx_.file("Downloads/a-setup.exe", 90, kNow - 9000000, 'i');
    auto b = fx_.file("Downloads/b-setup.exe", 90, kNow - 9000000, 'i');
    // The copy search covers the folder both files lie in, so each could find the other. If that
    // counted, both would be allowed and one plan could remove every copy.
    auto reply = simulate({"old_installers"}, {{"copyRoots", {fx_.path("Downloads")}}});
    ASSERT_EQ(reply["items"].size(), 2u) << reply.dump();
    for (const auto& item : reply["items"]) {
        EXPECT_EQ(item["decision"], "escalate");
        EXPECT_EQ(check_row(item, "only_copy")["title"], "This may be your only copy");
    }
    EXPECT_EQ(reply["expectedRecoveredBytes"], 0);
    EXPECT_EQ(reply["risk"], "high");

    // A copy that stays does vouch for both.
    auto backup = outside_file("backup/installer.exe", 90, 'i');
    reply = simulate({"old_installers"}, {{"copyRoots", {fx_.path("Downloads"), outside("backup")}}});
    for (const auto& item : reply["items"]) {
        EXPECT_EQ(item["decision"], "allow") << item.dump();
        EXPECT_EQ(check_row(item, "only_copy")["plain"], "An identical file was found at " + backup + ".");
    }
    EXPECT_EQ(reply["expectedRecoveredBytes"], 2 * 4096);
    EXPECT_EQ(reply["risk"], "low");
    (void)a;
    (void)b;
}

TEST_F(Simulation, FailuresOfTheScanAndOfTheHome) {
    json request = fx_.request({{"categories", {"nope"}}});
    // Compares the raw reply text: a scan that fails is passed on unchanged, exactly as the
    // cleanup "scan" request words it.
    EXPECT_EQ(simulate_cleanup(request, kNow, system_), cleanup_request("scan", request, kNow));

    // A home outside the signed-in user's is refused before anything is scanned.
    fs::create_directories(os::path_from_utf8(outside("elsewhere")));
    request = fx_.request({{"categories", json::array()}});
    // Set after fx_.request has built the request, so these two values replace the fixture's own
    // folders.
    request["home"] = outside("elsewhere");
    request["dataDir"] = outside("untouched");
    auto reply = parse(simulate_cleanup(request, kNow, system_));
    EXPECT_EQ(reply["error"], (json{{"code", "bad_request"}, {"message", kHomeOutsideOwn}}));
    // The data folder was not made either, which shows that the refusal comes before any writing.
    EXPECT_FALSE(fs::exists(os::path_from_utf8(outside("untouched"))));
}

}  // namespace
}  // namespace vorn::pro
