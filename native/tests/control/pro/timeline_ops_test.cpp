// The four storage timeline operations on a fixture home with an injected clock: the home and data folder
// arguments, the interval, what a snapshot measures, cut-short takes, listing, forgetting and comparing, a
// damaged file set aside, and takes from two threads and two processes at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "control/pro/pro_home.h"
#include "control/pro/storage_timeline.h"
#include "control/pro/timeline_ops.h"
#include "pro_fixture.h"

namespace vorn::pro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kNow;

// Subfolders of a few MiB get a key of their own in the tests below, while one of kMiB - 1 bytes
// is counted with the loose files.
constexpr std::uint64_t kMiB = 1048576;

class Timeline : public test::ProFixture {
protected:
    // Fills in only what is missing, so a test can pass its own or a wrong value. It cannot leave
    // "home" out; tests that need that build the JSON themselves.
    json request(json members = json::object()) {
        if (!members.contains("dataDir")) members["dataDir"] = fx_.data();
        if (!members.contains("home")) members["home"] = fx_.home();
        return members;
    }
    // The clock is a parameter, so intervals and identifiers can be checked to the second without
    // waiting.
    json take(json members = json::object(), std::int64_t now = kNow) {
        return parse(take_timeline_snapshot(request(std::move(members)), now, system_));
    }
    json list() { return parse(list_timeline_snapshots(request(), system_)); }
    json compare(json members = json::object()) {
        return parse(compare_timeline_snapshots(request(std::move(members)), system_));
    }
    // Reads the file directly, not through the list operation. A damaged file gives an empty
    // result here, just as a missing one does.
    std::vector<TimelineSnapshot> stored() { return load_storage_timeline(os::path_from_utf8(fx_.data())); }
    // A sparse file: listed with its size, costing no disk.
    void sized(const std::string& rel, std::uint64_t size) {
        auto p = fx_.file(rel, 0, kNow);
        fs::resize_file(os::path_from_utf8(p), size);
    }
    // The complete error reply; comparing against it also shows that no further members are
    // present.
    static json failure(const std::string& code, const std::string& message) {
        return json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
    }
};

TEST_F(Timeline, HomeAndDataFolderArguments) {
    EXPECT_EQ(take({{"home", "/"}}), failure("blocked", "home_too_broad"));
    // Both arguments are wrong here and the reply speaks of "home", so that one is checked first.
    // Only the start of the message is compared, because the rest comes from the system.
    auto missing = take({{"home", fx_.path("nowhere")}, {"dataDir", 5}});
    EXPECT_EQ(missing["error"]["code"], "bad_request");
    EXPECT_EQ(missing["error"]["message"].get<std::string>().rfind("home is not readable: ", 0), 0u) << missing.dump();
    EXPECT_EQ(take({{"dataDir", 5}}), failure("bad_request", R"(missing "dataDir")"));
    EXPECT_EQ(take({{"dataDir", "data"}}), failure("bad_request", "dataDir must be absolute"));
    fs::create_directories(os::path_from_utf8(outside("elsewhere")));
    EXPECT_EQ(take({{"home", outside("elsewhere")}}), failure("bad_request", kHomeOutsideOwn));
    {
        // The signed-in user has no home directory inside these braces. The take after the block
        // relies on it being back.
        test::HomeEnv none(std::nullopt);
        json no_home = {{"dataDir", fx_.data()}};
        EXPECT_EQ(parse(take_timeline_snapshot(no_home, kNow, system_)), failure("bad_request", "no home directory"));
    }
    // Without "home" the signed-in user's is measured.
    fx_.file("Downloads/a", 10, kNow);
    json plain = {{"dataDir", fx_.data()}};
    EXPECT_EQ(parse(take_timeline_snapshot(plain, kNow, system_))["taken"], true);
    EXPECT_EQ(stored().at(0).entries.at("Downloads"), 10u);
}

// Only a take makes the data folder; the operations that read leave a missing one missing.
TEST_F(Timeline, ReadingOperationsNeverMakeTheDataFolder) {
    // Two levels are missing, so the check on "not-made" would notice even a parent folder made on
    // the way.
    const std::string missing = outside("not-made/data");
    const json at = {{"dataDir", missing}};
    // The three operations run while this array is filled, before the loop looks at the replies.
    // Only the members named in expected are compared; a reply may hold more.
    struct Case {
        const char* name;
        std::string reply;
        json expected;
    } cases[] = {
        {"list", list_timeline_snapshots(request(at), system_), json{{"count", 0}}},
        {"compare", compare_timeline_snapshots(request(at), system_), json{{"ready", false}, {"count", 0}}},
        {"forget", forget_timeline_snapshots(request(at), system_), json{{"forgotten", false}}},
    };
    for (const auto& c : cases) {
        json r = parse(c.reply);
        EXPECT_EQ(r["ok"], true) << c.name << ": " << r.dump();
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(r[key], value) << c.name << ": " << r.dump();
    }
    EXPECT_FALSE(fs::exists(os::path_from_utf8(outside("not-made")))) << "a reading operation made the data folder";
    EXPECT_EQ(take(at)["taken"], true);
    EXPECT_TRUE(fs::is_directory(os::path_from_utf8(missing)));
}

TEST_F(Timeline, WhatASnapshotHolds) {
    fx_.file("Downloads/loose.txt", 100, kNow);
    // The file lies two levels below Downloads/big and is added to that key; "inner" gets none of
    // its own.
    sized("Downloads/big/inner/f", 3 * kMiB);
#ifndef _WIN32
    const std::string star = "*";  // a folder named "*" cannot pass for the loose total
#else
    const std::string star = "%";  // names on Windows cannot hold "*"; "%" is escaped the same way
#endif
    sized("Downloads/" + star + "/f", 2 * kMiB);
    sized("Downloads/small/f", kMiB - 1);
    fx_.file(".cargo/registry/x", 5, kNow);
    fs::create_directories(os::path_from_utf8(fx_.path("Library/Logs")));
    // 1,000 bytes in total and 300 available, which gives the 700 stored as "_disk/used".
    system_.disk_list = {{"disk", fx_.root(), "ext4", os::DiskKind::Ssd, 1000, 300, false, false}};
    auto broken = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    const std::string logs = fx_.path("Library/Logs");
    // A folder that exists but cannot be opened counts as 0 and does not make the take fail.
    // Folders that are not there get no key at all, as the full comparison below shows.
    broken->fail_open = [logs](const std::string& path) -> std::optional<os::DirError> {
        if (path == logs) return os::DirError{os::ErrorKind::PermissionDenied, "denied"};
        return std::nullopt;
    };
    system_.reader = broken;
    auto reply = take();
    ASSERT_EQ(reply["taken"], true) << reply.dump();
    const std::map<std::string, std::uint64_t> want = {
        {"Downloads", 100 + 6 * kMiB - 1},
        {"Downloads/*", 100 + kMiB - 1},
        {star == "*" ? "Downloads/%2A" : "Downloads/%25", 2 * kMiB},
        {"Downloads/big", 3 * kMiB},
        {".cargo", 5},
        {".cargo/*", 5},
        {"Library/Logs", 0},
        {"Library/Logs/*", 0},
        {"_disk/used", 700},
        {"_disk/free", 300},
    };
    EXPECT_EQ(stored().at(0).entries, want);
    EXPECT_EQ(reply["entries"], want.size());
    EXPECT_EQ(reply["count"], 1);
    EXPECT_EQ(reply["bytesOnDisk"], fs::file_size(os::path_from_utf8(fx_.data()) / kTimelineFileName));
}

TEST_F(Timeline, FortyLargestSubfoldersGetKeys) {
    for (int i = 0; i < 45; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", i);
        sized(std::string("Downloads/") + name + "/f", 2 * kMiB);
    }
    ASSERT_EQ(take()["taken"], true);
    // Has to be a named variable: entries below refers into it, and stored() returns a new vector.
    auto snaps = stored();
    const auto& entries = snaps.at(0).entries;
    EXPECT_TRUE(entries.count("Downloads/d39"));
    EXPECT_FALSE(entries.count("Downloads/d40"));
    EXPECT_EQ(entries.at("Downloads/*"), 5 * 2 * kMiB);
    EXPECT_EQ(entries.at("Downloads"), 45 * 2 * kMiB);
    EXPECT_EQ(entries.size(), 42u);
}

TEST_F(Timeline, CutShortTakesStoreNothing) {
    fx_.file("Downloads/a/1", 1, kNow);
    fx_.file("Downloads/a/2", 1, kNow);
    // A budget of 0 cannot cover the tree, so nothing is stored and no file is made. A partial
    // total would look like shrinkage when compared later. A budget of 2 is enough for these two
    // files.
    auto reply = take({{"maxEntries", 0}});
    EXPECT_EQ(reply["taken"], false);
    EXPECT_EQ(reply["reason"], "incomplete");
    EXPECT_EQ(reply["count"], 0);
    EXPECT_FALSE(fs::exists(os::path_from_utf8(fx_.data()) / kTimelineFileName));
    EXPECT_EQ(take({{"maxEntries", 2}})["taken"], true);

    // Past 30 seconds.
    std::int64_t ms = 0;
    // Each reading of the clock moves it on by 16 seconds, so the third lies 32,000 ms after the
    // first and passes the limit without any real waiting. The lambda holds a reference to ms,
    // which must outlive the takes.
    system_.clock = [&ms] { return ms += 16000; };
    // Force is needed because the previous take has the same time; without it the interval would
    // refuse this one before the time limit could matter.
    reply = take({{"force", true}});
    EXPECT_EQ(reply["reason"], "incomplete");
    EXPECT_GE(reply["scanMs"], 30000);
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Timeline, TheInterval) {
    ASSERT_EQ(take()["taken"], true);
    // The default interval is 3,600 seconds, and one second less is too soon. The refusal names
    // the last snapshot and stores nothing, so count stays 1.
    EXPECT_EQ(take({}, kNow + 3599), (json{{"ok", true}, {"taken", false}, {"reason", "too_soon"}, {"count", 1}, {"last", kNow}}));
    // A string is not accepted as a number, so the default still applies and 60 seconds are too
    // few.
    EXPECT_EQ(take({{"minIntervalSecs", "60"}}, kNow + 60)["reason"], "too_soon");
    EXPECT_EQ(take({{"minIntervalSecs", 0}}, kNow + 1)["taken"], true);
    // The interval is capped at 2,592,000 seconds, or 30 days. The last snapshot is at kNow + 1,
    // so this take comes after 2,591,999 seconds and is refused, and the next one, a second later,
    // is accepted.
    EXPECT_EQ(take({{"minIntervalSecs", 99999999}}, kNow + 2592000)["reason"], "too_soon");
    EXPECT_EQ(take({{"minIntervalSecs", 99999999}}, kNow + 2592001)["taken"], true);
    // The time is the same as that of the last snapshot. Neither the negative interval nor a force
    // that is no boolean turns the take into an error.
    EXPECT_EQ(take({{"minIntervalSecs", -5}, {"force", "yes"}}, kNow + 2592001)["taken"], true);
}

TEST_F(Timeline, AClockSetBackNeitherBlocksTakesNorRepeatsIdentifiers) {
    // This snapshot lies 5,000 seconds ahead of the takes that follow, which all use kNow.
    ASSERT_EQ(take({}, kNow + 5000)["taken"], true);
    // The clock went back: the last snapshot lies in the future.
    ASSERT_EQ(take({}, kNow)["taken"], true);
    ASSERT_EQ(take({{"force", true}}, kNow)["taken"], true);
    EXPECT_EQ(take({{"minIntervalSecs", 0}}, kNow)["taken"], true);
    auto snaps = stored();
    std::vector<std::int64_t> ts;
    for (const auto& s : snaps) ts.push_back(s.t);
    // When now is not after the last snapshot, the new one gets the last time plus one second. The
    // stored times therefore keep rising even though the clock stood still.
    EXPECT_EQ(ts, (std::vector<std::int64_t>{kNow + 5000, kNow + 5001, kNow + 5002, kNow + 5003}));
    // So each identifier names one snapshot.
    auto reply = compare({{"from", kNow + 5001}, {"to", kNow + 5002}});
    EXPECT_EQ(reply["ready"], true);
    EXPECT_EQ(reply["from"], kNow + 5001);
}

TEST_F(Timeline, ListAndForget) {
    auto dir = os::path_from_utf8(fx_.data());
    // Without a file the list is empty and not an error, and the limits are still reported.
    auto empty = list();
    EXPECT_EQ(empty, (json{{"ok", true}, {"snapshots", json::array()}, {"count", 0}, {"bytesOnDisk", 0},
                           {"maxSnapshots", 120}, {"maxBytes", 262144}}));
    fx_.file("Downloads/a", 10, kNow);
    fx_.file(".npm/b", 5, kNow);
    system_.disk_list = {{"disk", fx_.root(), "ext4", os::DiskKind::Ssd, 1000, 300, false, false}};
    take();
    // With no disk listed the second snapshot has no "_disk" keys, and its figures come back as
    // null below.
    system_.disk_list.clear();
    take({{"force", true}}, kNow + 10);
    auto listed = list();
    EXPECT_EQ(listed["count"], 2);
    EXPECT_EQ(listed["bytesOnDisk"], fs::file_size(dir / kTimelineFileName));
    EXPECT_EQ(listed["snapshots"][0], (json{{"t", kNow}, {"trackedBytes", 15}, {"diskUsed", 700}, {"diskFree", 300}}));
    EXPECT_EQ(listed["snapshots"][1], (json{{"t", kNow + 10}, {"trackedBytes", 15}, {"diskUsed", nullptr}, {"diskFree", nullptr}}));

    EXPECT_EQ(parse(forget_timeline_snapshots(request(), system_)), (json{{"ok", true}, {"forgotten", true}}));
    // Nothing is left to remove the second time; that is still "ok", with forgotten false.
    EXPECT_EQ(parse(forget_timeline_snapshots(request(), system_)), (json{{"ok", true}, {"forgotten", false}}));
    EXPECT_EQ(parse(forget_timeline_snapshots({{"dataDir", 1}}, system_)), failure("bad_request", R"(missing "dataDir")"));
}

TEST_F(Timeline, ADamagedFileIsSetAsideAndSaid) {
    auto dir = os::path_from_utf8(fx_.data());
    fs::create_directories(dir);
    // The first snapshot is fine, but the "t" of 2.5 in the second makes the whole file count as
    // damaged.
    std::ofstream(dir / kTimelineFileName) << R"({"snaps":[{"e":{"Downloads":9},"t":1},{"t":2.5,"d":{}}]})";
    auto listed = list();
    EXPECT_EQ(listed["count"], 0);
    // List and compare only report the damage and leave the file where it is. The take below still
    // finds it and is the one to move it.
    EXPECT_TRUE(listed["damaged"].is_string());
    EXPECT_TRUE(compare()["damaged"].is_string());

    auto reply = take();
    ASSERT_EQ(reply["taken"], true) << reply.dump();
    // The name carries the injected time of the take, which makes it predictable here.
    const std::string aside = "storage-timeline.json.damaged-" + std::to_string(kNow);
    EXPECT_EQ(reply["setAside"], aside);
    EXPECT_TRUE(fs::exists(dir / aside));
    EXPECT_EQ(stored().size(), 1u);
    // The take has started a new file, so the damage is reported once and later replies no longer
    // mention it.
    EXPECT_FALSE(list().contains("damaged"));
    EXPECT_FALSE(take({{"force", true}}).contains("setAside"));
}

#if !defined(_WIN32)
// A dangling link at the first set-aside name is a taken name like any other: the damaged file goes to the
// next one and the link stays as it was.
TEST_F(Timeline, ADamagedFileIsKeptPastADanglingLinkAtItsFirstAsideName) {
    auto dir = os::path_from_utf8(fx_.data());
    fs::create_directories(dir);
    const std::string damaged = R"({"snaps":[{"e":{"Downloads":9},"t":1},{"t":2.5,"d":{}}]})";
    std::ofstream(dir / kTimelineFileName) << damaged;
    const std::string first = "storage-timeline.json.damaged-" + std::to_string(kNow);
    // fs::exists follows links and says false for this one, so a check built on it would take the
    // name for free. The target is missing on purpose and must not come into being through the
    // link either.
    fs::create_symlink(dir / "nowhere", dir / first);

    auto reply = take();
    ASSERT_EQ(reply["taken"], true) << reply.dump();
    EXPECT_EQ(reply["setAside"], first + "-2");
    std::ifstream kept(dir / (first + "-2"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
    EXPECT_TRUE(fs::is_symlink(dir / first));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(stored().size(), 1u);
}
#endif

TEST_F(Timeline, Compare) {
    auto dir = os::path_from_utf8(fx_.data());
    EXPECT_EQ(compare(), (json{{"ok", true}, {"ready", false}, {"count", 0},
                               {"note", "Vorn needs at least two snapshots to compare."}}));
    fs::create_directories(dir);
    // Written straight to the file, oldest first, to have exact figures. With "to" at kNow the
    // middle snapshot is only an hour older and the first one 25 hours, so the first becomes the
    // default "from".
    std::vector<TimelineSnapshot> snaps = {
        {kNow - 90000, {{"Downloads", 100}, {"Downloads/a", 40}, {"Downloads/b", 60}, {"_disk/used", 10}}},
        {kNow - 3600, {{"Downloads", 10}}},
        {kNow, {{"Downloads", 500}, {"Downloads/a", 10}, {"Downloads/new", 300}, {"Downloads/*", 190},
                {".npm", 7}, {"_disk/used", 25}}},
    };
    ASSERT_TRUE(write_state_file(dir, kTimelineFileName, serialize_storage_timeline(snaps)));
    // The default "from" is the newest snapshot at least a day older than "to".
    auto reply = compare();
    EXPECT_EQ(reply, (json{{"ok", true},
                           {"ready", true},
                           {"from", kNow - 90000},
                           {"to", kNow},
                           {"trackedBefore", 100},
                           {"trackedAfter", 507},
                           {"trackedChange", 407},
                           {"diskUsedChange", 15},
                           {"grew", {{{"name", "Downloads/new"}, {"before", 0}, {"after", 300}, {"change", 300}}}},
                           {"shrank",
                            {{{"name", "Downloads/b"}, {"before", 60}, {"after", 0}, {"change", -60}},
                             {{"name", "Downloads/a"}, {"before", 40}, {"after", 10}, {"change", -30}}}}}));
    // An hour apart, none is a day older: the first is used.
    reply = compare({{"to", kNow - 3600}});
    EXPECT_EQ(reply["from"], kNow - 90000);
    // The snapshot at kNow - 3600 has no "_disk/used", so the change is unknown and null, not 25.
    EXPECT_EQ(compare({{"from", kNow - 3600}})["diskUsedChange"], nullptr);
    // Nothing is older than the first snapshot, so using it as "to" gives the same error as a pair
    // in the wrong order.
    EXPECT_EQ(compare({{"to", kNow - 90000}}), failure("bad_request", R"("from" must be older than "to")"));
    EXPECT_EQ(compare({{"from", kNow}, {"to", kNow - 3600}}), failure("bad_request", R"("from" must be older than "to")"));
    // A number that matches no snapshot is an error and is not moved to the nearest one.
    EXPECT_EQ(compare({{"to", 5}}), failure("bad_request", R"(unknown snapshot "to")"));
    EXPECT_EQ(compare({{"from", 5}}), failure("bad_request", R"(unknown snapshot "from")"));
    // Values that are not numbers are treated as if they were left out, so both defaults apply.
    EXPECT_EQ(compare({{"from", "x"}, {"to", "y"}})["from"], kNow - 90000);

    // Two snapshots an hour apart: none is a day older than "to", so the first is "from".
    ASSERT_TRUE(write_state_file(dir, kTimelineFileName,
                                 serialize_storage_timeline({snaps[1], snaps[2]})));
    EXPECT_EQ(compare()["from"], kNow - 3600);
}

TEST_F(Timeline, TakesFromTwoThreadsKeepEverySnapshot) {
    fx_.file("Downloads/a", 10, kNow);
    // Both threads use the same time, so each take must read the last snapshot, add a second and
    // write the file as one step under the lock. Without it two takes could start from the same
    // file and one would be lost.
    auto run = [this] {
        for (int i = 0; i < 15; ++i) {
            auto reply = parse(take_timeline_snapshot(request({{"force", true}}), kNow, system_));
            EXPECT_EQ(reply["taken"], true) << reply.dump();
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    auto snaps = stored();
    // Two times 15, well under the cap of 120 and too close together for thinning by age, so a
    // missing snapshot can only mean a lost write.
    ASSERT_EQ(snaps.size(), 30u);
    for (std::size_t i = 1; i < snaps.size(); ++i) EXPECT_LT(snaps[i - 1].t, snaps[i].t);
}

#ifndef _WIN32
TEST_F(Timeline, TakesFromTwoProcessesKeepEverySnapshot) {
    fx_.file("Downloads/a", 10, kNow);
    // Made into text before the fork, so both processes start from the same request.
    const std::string req = request({{"force", true}}).dump();
    // Counts successes instead of using EXPECT, because a failed check in the child would not
    // reach the test result of the parent. It runs on the default system, not on the fixture's
    // system_.
    auto takes = [&req](int n) {
        int ok = 0;
        for (int i = 0; i < n; ++i)
            if (json::parse(take_timeline_snapshot(json::parse(req), kNow, default_pro_system()))["taken"] == true) ++ok;
        return ok;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers. A normal return would let the child run the
    // fixture's cleanup and the remaining tests as well. The exit status carries its result.
    if (child == 0) _exit(takes(15) == 15 ? 0 : 1);
    int mine = takes(15);
    int status = 0;
    // Waiting for the child comes before reading the file; otherwise some of its 15 snapshots
    // could still be on the way.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mine, 15);
    auto snaps = stored();
    ASSERT_EQ(snaps.size(), 30u);
    for (std::size_t i = 1; i < snaps.size(); ++i) EXPECT_LT(snaps[i - 1].t, snaps[i].t);
}
#endif

}  // namespace
}  // namespace vorn::pro
