/*
 * Checks how a home is measured: first the pure rules for sizes, place kinds and limits, then
 * walk_places on real folders. A finished walk returns a document with places, totals and skipped
 * paths, and a cancelled one returns an error with the number of entries visited. The tests
 * compare the reported bytes with sizes taken from disk by fixture helpers. A replaced clock or
 * folder reader triggers budgets, cancels and read failures at a known point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "control/archaeology/archaeology_fixture.h"
#include "control/archaeology/run_gate.h"
#include "control/archaeology/walk.h"

namespace vorn::archaeology::test {
namespace {

class Walks : public ArchaeologyTest {
protected:
    // Meant for walks that finish. A cancelled walk has no document, so those tests call
    // walk_places themselves; here it fails the check and gives a null json. An empty data
    // argument stands for the fixture's own data folder.
    json walk(WalkLimits limits = {}, std::string data = "") {
        auto out = walk_places(ArchaeologyHome{home(), std::nullopt}, data.empty() ? fx_.data() : data, limits, env_);
        EXPECT_TRUE(out.has_value());
        return out ? *out : json();
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
    // missing place is reported and then read as 0, so the test can go on.
    std::uint64_t bytes_of(const json& doc, const std::string& rel) {
        const json* p = place(doc, rel);
        EXPECT_NE(p, nullptr) << rel;
        return p ? (*p)["bytes"].get<std::uint64_t>() : 0;
    }
};

// The largest multiple of 4,096 that fits is max - 4095. A length of max - 4094 would round up
// past the end of the type and wrap to 0, so it becomes max instead.
TEST(WalkRules, SizesRoundUpToWholeBlocksAndSaturate) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (auto [length, rounded] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {1, 4096}, {4096, 4096},
                                   {4097, 8192}, {max, max}, {max - 4094, max}})
        EXPECT_EQ(rounded_size(length), rounded) << length;
}

// Rules apply to particular levels: .cache is a cache, but .cache/pip below it is an ordinary
// folder, while Library/Caches/x is still a cache. Case matters too, as documents does not match
// Documents.
TEST(WalkRules, PlaceKindsFollowTheFirstMatchingRule) {
    for (auto [rel, kind] : {std::pair{"Documents", "personal"}, {".Trash", "trash"}, {".cache", "cache"},
                             {".cache/pip", "folder"}, {"Library/Caches/x", "cache"}, {".rustup", "developer"},
                             {"Library/Developer/Xcode", "developer"}, {"Library/Application Support", "folder"},
                             {"Library/Application Support/App", "app_support"},
                             {"Library/Group Containers/g", "app_container"}, {"Library/Logs", "logs"},
                             {"Downloads", "downloads"}, {"Downloads/iso", "folder"}, {"documents", "folder"}})
        EXPECT_EQ(place_kind(rel), kind) << rel;
}

// A number outside the range moves to the nearest bound, so 0 entries becomes 1 and a depth of
// 1000 becomes 256. A string, a negative number or a fraction is treated as if it were absent and
// gives the default.
TEST(WalkRules, LimitsAreClampedAndOnlyUnsignedIntegersCount) {
    auto l = walk_limits(json{{"maxEntries", 0}, {"maxMillis", "100"}, {"maxDepth", 1000}, {"maxChildren", 100000}});
    EXPECT_EQ(l.max_entries, 1u);
    EXPECT_EQ(l.max_millis, 180'000u);
    EXPECT_EQ(l.max_depth, 256u);
    EXPECT_EQ(l.max_children, 5'000u);
    auto d = walk_limits(json{{"maxEntries", -5}, {"maxDepth", 2.5}});
    EXPECT_EQ(d.max_entries, 5'000'000u);
    EXPECT_EQ(d.max_depth, 64u);
}

// Ties the published texts to measured behaviour: one byte is reported as 4,096, as the first text
// says. A change to the rounding or to the order of the texts has to be made on both sides.
TEST_F(Walks, TheLimitationsDescribeTheSizesTheWalkReports) {
    file("Downloads/one-byte", 1);
    json doc = walk();
    EXPECT_EQ(bytes_of(doc, "Downloads"), entry_size(path("Downloads")) + 4096);
    json texts = archaeology_limitations();
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0].get<std::string>().rfind("Sizes are file lengths rounded up to whole 4,096-byte blocks", 0), 0u);
    EXPECT_NE(texts[2].get<std::string>().find("directly in the home folder they are counted in no place"),
              std::string::npos);
}

TEST_F(Walks, MeasuresThePlacesOfAHomeByTheirRules) {
    file("notes.txt", 10);
    file("todo.txt", 5000);
    file("Documents/a/deep/letter.txt", 1);
    file("Downloads/setup.bin", 9000);
    file("Downloads/iso/disk.iso", 20000);
    file("Library/Caches/com.app/blob", 3000);
    file("Library/Keychains/login.db", 100);
    file("Library/Application Support/Tool/db", 100);
    file(".ssh/id", 10);
    file(".cache/pip/wheel", 10);
    file(".rustup/toolchains/x/lib", 10);
    json doc = walk();

    EXPECT_EQ(doc["complete"], true);
    EXPECT_EQ(doc["stoppedBy"], nullptr);
    EXPECT_EQ(doc["crossVolumeSkipped"], 0);
    const json* loose = place(doc, ".");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ((*loose)["kind"], "loose_files");
    // The 10-byte file takes one block and the 5,000-byte file takes two. Together they form the
    // place ".", because they lie directly in the home.
    EXPECT_EQ((*loose)["bytes"], 4096 + 8192);
    EXPECT_EQ((*loose)["entries"], 2);

    const json* docs = place(doc, "Documents");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ((*docs)["kind"], "personal");
    EXPECT_EQ((*docs)["protected"], true);
    EXPECT_EQ((*docs)["expanded"], false);
    EXPECT_EQ((*docs)["bytes"], tree_size(path("Documents")));
    // Documents is measured as a whole, so its subfolders add to its bytes but do not appear as
    // places.
    EXPECT_EQ(place(doc, "Documents/a"), nullptr);

    const json* dl = place(doc, "Downloads");
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ((*dl)["expanded"], true);
    EXPECT_EQ((*dl)["bytes"], tree_size(path("Downloads")));
    // ownBytes is what remains after the child places are taken out, here the folder entry and
    // setup.bin.
    EXPECT_EQ((*dl)["ownBytes"], tree_size(path("Downloads")) - tree_size(path("Downloads/iso")));
    EXPECT_EQ((*place(doc, "Downloads/iso"))["kind"], "folder");
    EXPECT_EQ((*place(doc, "Downloads/iso"))["depth"], 1);

    const json* cache = place(doc, "Library/Caches/com.app");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ((*cache)["kind"], "cache");
    EXPECT_EQ((*cache)["depth"], 2);
    EXPECT_EQ((*cache)["expanded"], false);
    EXPECT_EQ((*place(doc, "Library/Application Support"))["kind"], "folder");
    EXPECT_EQ((*place(doc, "Library/Application Support/Tool"))["kind"], "app_support");
    EXPECT_EQ((*place(doc, ".cache"))["expanded"], true);
    EXPECT_EQ((*place(doc, ".cache/pip"))["kind"], "folder");
    EXPECT_EQ((*place(doc, ".rustup"))["kind"], "developer");
    EXPECT_EQ((*place(doc, ".rustup"))["expanded"], false);

    // Credential folders are listed as skipped and measured nowhere.
    EXPECT_EQ(place(doc, ".ssh"), nullptr);
    EXPECT_EQ(place(doc, "Library/Keychains"), nullptr);
    json skipped = doc["skipped"];
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), json{{"path", path(".ssh")}, {"reason", "protected_location"}}),
              skipped.end());
    EXPECT_NE(std::find(skipped.begin(), skipped.end(),
                        json{{"path", path("Library/Keychains")}, {"reason", "protected_location"}}),
              skipped.end());
    // Not even the entry of the Keychains folder itself is part of Library's bytes.
    EXPECT_EQ(bytes_of(doc, "Library"), tree_size(path("Library")) - tree_size(path("Library/Keychains")));

    // A place's bytes already include its child places, so only those at depth 0 may be summed.
    std::uint64_t top = 0;
    for (const auto& p : doc["places"])
        if (p["depth"] == 0) top += p["bytes"].get<std::uint64_t>();
    EXPECT_EQ(doc["totalBytes"], top);
    std::vector<std::string> rels;
    for (const auto& p : doc["places"]) rels.push_back(p["rel"]);
    EXPECT_TRUE(std::is_sorted(rels.begin(), rels.end()));
}

TEST_F(Walks, TheDataFolderIsNeverCountedWhereverItIs) {
    file("Downloads/keep.bin", 100);
    file("Documents/old.txt", 100);
    struct Case {
        const char* data;
        const char* holder;  // the place that holds it
        bool own_entry_counts;
    };
    // Directly in the home the data folder is no place at all. In Downloads, whose children are
    // places, it is left out completely. Documents is measured as one unit, and there the folder's
    // own entry still counts while its contents do not.
    for (const Case& c : {Case{"VornData", nullptr, false}, Case{"Downloads/VornData", "Downloads", false},
                          Case{"Documents/VornData", "Documents", true}}) {
        SCOPED_TRACE(c.data);
        file(std::string(c.data) + "/archaeology/snapshots/slot-00.json", 50000);
        json doc = walk({}, path(c.data));
        EXPECT_EQ(place(doc, c.data), nullptr);
        if (c.holder) {
            std::uint64_t expected = tree_size(path(c.holder)) - tree_size(path(c.data));
            if (c.own_entry_counts) expected += entry_size(path(c.data));
            EXPECT_EQ(bytes_of(doc, c.holder), expected);
        }
        // The stored file is larger than the rest of the test data together, so counting it
        // anywhere would push a place to 50,000 bytes or more.
        for (const auto& p : doc["places"]) EXPECT_LT(p["bytes"].get<std::uint64_t>(), 50000u) << p["rel"];
        // The next case uses another data folder, and this one would then be measured like an
        // ordinary folder.
        fs::remove_all(os::path_from_utf8(path(c.data)));
    }
}

TEST_F(Walks, ChildPlacesBeyondTheLimitAreDroppedButStayInTheParent) {
    // The sizes are far enough apart that the two largest, 32 and 20 KiB, are clearly the ones
    // kept.
    file("Library/Caches/small/f", 12 * 1024);
    file("Library/Caches/large/f", 32 * 1024);
    file("Library/Caches/middle/f", 20 * 1024);
    WalkLimits limits;
    limits.max_children = 2;
    json doc = walk(limits);
    EXPECT_NE(place(doc, "Library/Caches/large"), nullptr);
    EXPECT_NE(place(doc, "Library/Caches/middle"), nullptr);
    EXPECT_EQ(place(doc, "Library/Caches/small"), nullptr);
    const json* caches = place(doc, "Library/Caches");
    ASSERT_NE(caches, nullptr);
    EXPECT_EQ((*caches)["bytes"], tree_size(path("Library/Caches")));
    // The dropped folder's bytes move into the parent's ownBytes, so the parent's total stays the
    // same.
    EXPECT_EQ((*caches)["ownBytes"], tree_size(path("Library/Caches")) - tree_size(path("Library/Caches/large")) -
                                         tree_size(path("Library/Caches/middle")));
}

TEST_F(Walks, BudgetsStopTheWalkAndSaySo) {
    for (int i = 0; i < 40; ++i) file("projects/a/f" + std::to_string(i), 1);
    for (int i = 0; i < 40; ++i) file("work/b/c/f" + std::to_string(i), 1);

    WalkLimits entries;
    entries.max_entries = 30;
    json by_entries = walk(entries);
    EXPECT_EQ(by_entries["stoppedBy"], "entry_budget");
    EXPECT_EQ(by_entries["complete"], false);
    // The entry that goes over the limit of 30 is counted too.
    EXPECT_EQ(by_entries["entriesVisited"], 31);
    EXPECT_EQ((*place(by_entries, "projects"))["complete"], false);

    WalkLimits depth;
    // At this limit projects/a is still opened, and as it holds only files, projects is complete.
    // The folder work/b/c lies one level deeper and is not opened.
    depth.max_depth = 1;
    json by_depth = walk(depth);
    EXPECT_EQ(by_depth["stoppedBy"], "depth_budget");
    EXPECT_EQ((*place(by_depth, "projects"))["complete"], true);
    const json* work = place(by_depth, "work");
    EXPECT_EQ((*work)["complete"], false);
    EXPECT_EQ((*work)["entries"], 3);  // work, b and c; c is counted, not listed

    std::int64_t now = 0;
    // Each reading moves the clock on by 700 ms, so the limit of 1,000 ms is passed two readings
    // after the start. Stopping at 64 entries shows that the clock is read once per 64 entries;
    // read at each entry, the walk would stop almost at once.
    system_.clock = [&] { return now += 700; };
    WalkLimits time;
    time.max_millis = 1000;
    json by_time = walk(time);
    EXPECT_EQ(by_time["stoppedBy"], "time_budget");
    EXPECT_EQ(by_time["complete"], false);
    EXPECT_EQ(by_time["entriesVisited"], 64);
}

TEST_F(Walks, AHugeFolderIsListedNoFurtherThanTheBudgetCanCount) {
    for (int i = 0; i < 3000; ++i) file("Downloads/f" + std::to_string(i), 0);
    auto reader = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    std::uint64_t handed_out = 0;
    // Counts the names the reader hands out, not those the walk accepts. Reading the whole folder
    // before checking the budget would hand out 3,000.
    reader->on_entry = [&](const std::string& dir, std::string_view) {
        if (dir == path("Downloads")) ++handed_out;
    };
    system_.reader = reader;
    WalkLimits limits;
    limits.max_entries = 10;
    json doc = walk(limits);
    EXPECT_EQ(doc["stoppedBy"], "entry_budget");
    EXPECT_LE(handed_out, 10u);
}

TEST_F(Walks, CancelStopsTheWalkWithinSixtyFourEntries) {
    for (int i = 0; i < 500; ++i) file("projects/f" + std::to_string(i), 1);
    std::atomic<bool> cancel{false};
    env_.cancel = &cancel;
    auto reader = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    int seen = 0;
    reader->on_entry = [&](const std::string&, std::string_view) {
        if (++seen == 100) cancel = true;
    };
    system_.reader = reader;
    auto out = walk_places(ArchaeologyHome{home(), std::nullopt}, fx_.data(), {}, env_);
    ASSERT_FALSE(out.has_value());
    // The request comes at the 100th name handed out, which the walk may not have counted yet,
    // hence 99. The flag is looked at every 64 entries, so the walk ends by 128.
    EXPECT_GE(out.error().entries_visited, 99u);
    EXPECT_LE(out.error().entries_visited, 128u);

    // Asked before the walk begins: it ends at once.
    auto again = walk_places(ArchaeologyHome{home(), std::nullopt}, fx_.data(), {}, env_);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().entries_visited, 0u);
}

TEST_F(Walks, ProgressIsReportedEvery256Entries) {
    // The files and their folders come to more than 512 entries and fewer than 768, so there are
    // exactly two reports.
    for (int i = 0; i < 600; ++i) file("projects/f" + std::to_string(i), 1);
    std::vector<std::uint64_t> reported;
    env_.progress = [&](std::uint64_t n) { reported.push_back(n); };
    walk();
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{256, 512}));
}

TEST_F(Walks, FoldersThatCannotBeListedAreCountedAsUnreadable) {
    file("projects/src/a.c", 100);
    file("Downloads/x/y", 100);
    auto reader = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    // Refuses two folders by path, one inside a place and one that is a place itself; other
    // folders are read normally.
    reader->fail_open = [&](const std::string& p) -> std::optional<os::DirError> {
        if (p == path("projects/src") || p == path("Downloads/x")) return os::DirError{os::ErrorKind::PermissionDenied, "denied"};
        return std::nullopt;
    };
    system_.reader = reader;
    json doc = walk();
    EXPECT_EQ(doc["unreadable"], 2);
    // An unreadable folder does not make the walk incomplete. It is counted in unreadable, and its
    // own entry still adds to the bytes while its contents are missing.
    EXPECT_EQ(doc["complete"], true);
    EXPECT_EQ(bytes_of(doc, "projects"), entry_size(path("projects")) + entry_size(path("projects/src")));
    EXPECT_EQ(bytes_of(doc, "Downloads/x"), entry_size(path("Downloads/x")));
}

#ifndef _WIN32
TEST_F(Walks, LinksAreNeverFollowedAndHardLinksCountOnce) {
    file("elsewhere-target/big", 1'000'000);
    fs::create_directories(os::path_from_utf8(path("Downloads")));
    fs::create_directory_symlink(os::path_from_utf8(path("elsewhere-target")), os::path_from_utf8(path("Downloads/via")));
    fs::create_directory_symlink(os::path_from_utf8(path("elsewhere-target")), os::path_from_utf8(path("shortcut")));
    file("Downloads/shared.bin", 10000);
    fs::create_directories(os::path_from_utf8(path("Library/Caches")));
    fs::create_hard_link(os::path_from_utf8(path("Downloads/shared.bin")), os::path_from_utf8(path("Library/Caches/shared.bin")));
    json doc = walk();
    EXPECT_EQ(doc["symlinksSkipped"], 2);
    EXPECT_EQ(place(doc, "shortcut"), nullptr);
    // A link counts with the length of the target path it stores, rounded up to blocks, and not
    // with the 1,000,000 bytes behind it.
    const std::uint64_t link_size = blocks(fs::read_symlink(os::path_from_utf8(path("Downloads/via"))).string().size());
    // Downloads is walked before Library, so the shared file's bytes are counted here, under the
    // first name met.
    EXPECT_EQ(bytes_of(doc, "Downloads"), entry_size(path("Downloads")) + link_size + blocks(10000));
    // The second name of the file adds an entry and no bytes.
    const json* caches = place(doc, "Library/Caches");
    ASSERT_NE(caches, nullptr);
    EXPECT_EQ((*caches)["bytes"], entry_size(path("Library/Caches")));
    EXPECT_EQ((*caches)["entries"], 2);
}
#endif

}  // namespace
}  // namespace vorn::archaeology::test
