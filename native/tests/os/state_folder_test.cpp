// The held state folders below a data folder: what each operation does inside the folder it holds, and that a
// folder moved away or replaced by another after it was opened takes no change.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "os/file_system.h"
#include "os/state_folder.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'700'000'000;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

fs::file_time_type at(std::int64_t secs) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{secs}});
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct Store {
    test::TempDir dir;
    fs::path data = dir.path() / "data";
    fs::path plans = data / "cleanup" / "plans";
    Store() { fs::create_directories(data); }
    StateFolder open(bool create = true) {
        auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(data));
        EXPECT_TRUE(root) << root.error().message;
        auto folder = root->open_below("cleanup/plans", create);
        EXPECT_TRUE(folder) << folder.error().message;
        return *folder;
    }
};

TEST(StateFolder, OpensStoreFoldersOneAtATimeAndMakesThemOnlyWhenAsked) {
    Store s;
    auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(s.data));
    ASSERT_TRUE(root);
    auto missing = root->open_below("cleanup/plans", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoKind::NotFound);
    EXPECT_FALSE(fs::exists(s.data / "cleanup"));

    auto made = root->open_below("cleanup/plans", true);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_TRUE(fs::is_directory(s.plans));
    EXPECT_EQ(made->what(), "the plans folder");

    put(s.data / "file", "x");
    auto not_folder = root->open("file", true);
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error().kind, IoKind::NotADirectory);
    EXPECT_NE(folder_open_refusal(not_folder.error(), "/x").find("something other than a folder"), std::string::npos);
}

TEST(StateFolder, AWriteReplacesTheFileWholeAndLeavesNoTemporary) {
    Store s;
    StateFolder plans = s.open();
    ASSERT_TRUE(plans.write("p.json", "first"));
    ASSERT_TRUE(plans.write("p.json", "second, longer"));
    EXPECT_EQ(slurp(s.plans / "p.json"), "second, longer");
    EXPECT_EQ(names_in(s.plans), std::vector<std::string>{"p.json"});

    auto read = plans.read("p.json", 1 << 20);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "second, longer");
    auto big = plans.read("p.json", 3);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, IoKind::FileTooLarge);

    // A folder at the name is never replaced, and the temporary goes.
    fs::create_directory(s.plans / "d.json");
    EXPECT_FALSE(plans.write("d.json", "x"));
    EXPECT_EQ(names_in(s.plans), (std::vector<std::string>{"d.json", "p.json"}));
    EXPECT_FALSE(plans.write("../escape", "x"));
    EXPECT_FALSE(fs::exists(s.data / "cleanup" / "escape"));
}

TEST(StateFolder, AppendRemoveAndSetAsideActInsideTheFolder) {
    Store s;
    StateFolder plans = s.open();
    ASSERT_TRUE(plans.append("j.jsonl", "a\n", true, true));
    auto again = plans.append("j.jsonl", "b\n", false, true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, IoKind::AlreadyExists);
    ASSERT_TRUE(plans.append("j.jsonl", "b\n", false, false));
    EXPECT_EQ(slurp(s.plans / "j.jsonl"), "a\nb\n");

    put(s.plans / "taken", "keep");
    auto refused = plans.set_aside("j.jsonl", "taken");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, IoKind::AlreadyExists);
    EXPECT_EQ(slurp(s.plans / "taken"), "keep");
    ASSERT_TRUE(plans.set_aside("j.jsonl", "j.jsonl.aside"));
    EXPECT_EQ(slurp(s.plans / "j.jsonl.aside"), "a\nb\n");

    ASSERT_TRUE(plans.remove("j.jsonl.aside"));
    auto gone = plans.status("j.jsonl.aside");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, IoKind::NotFound);
    auto listed = plans.list();
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, std::vector<std::string>{"taken"});
}

TEST(StateFolder, TheSweepTakesOnlyAgedTemporariesOfTheWritersShape) {
    Store s;
    StateFolder plans = s.open();
    const std::string hex(32, 'c');
    struct Planted {
        std::string name;
        std::int64_t mtime;
        bool stays;
    } planted[] = {
        {"a.json.tmp-" + hex, kNow - kStaleTemporaryAgeSecs - 1, false},
        {"a.json.tmp-" + std::string(32, 'd'), kNow - 60, true},
        {"a.json", kNow - kStaleTemporaryAgeSecs - 1, true},
        {"a.json.tmp-" + hex.substr(1), kNow - kStaleTemporaryAgeSecs - 1, true},
    };
    for (const auto& p : planted) {
        put(s.plans / p.name, "x");
        fs::last_write_time(s.plans / p.name, at(p.mtime));
    }
    auto swept = plans.sweep_temporaries(kNow);
    ASSERT_TRUE(swept) << swept.error().message;
    EXPECT_EQ(*swept, 1u);
    for (const auto& p : planted) EXPECT_EQ(fs::exists(s.plans / p.name), p.stays) << p.name;
}

TEST(StateFolder, ALockIsOneHoldersAtATimeWithinItsDeadlineAndPerFolder) {
    Store s;
    StateFolder plans = s.open();
    auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(s.data));
    ASSERT_TRUE(root);
    auto other = root->open("other", true);
    ASSERT_TRUE(other);
    LockQueue queue;
    auto first = plans.lock(queue, "x.lock", 1s, 5ms);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(fs::is_regular_file(s.plans / "x.lock"));

    // Another thread of this process waits in line, and gives up at its deadline.
    std::expected<QueuedFileLock, LockError> second = std::unexpected(LockError{});
    std::thread([&] { second = plans.lock(queue, "x.lock", 50ms, 5ms); }).join();
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().held_elsewhere);

    // Another folder's lock of the same name is not in that line.
    auto elsewhere = other->lock(queue, "x.lock", 0ms, 5ms);
    EXPECT_TRUE(elsewhere) << elsewhere.error().message;

    first->release();
    std::thread([&] { second = plans.lock(queue, "x.lock", 1s, 5ms); }).join();
    EXPECT_TRUE(second) << second.error().message;

    fs::create_directory(s.plans / "d.lock");
    auto on_folder = plans.lock(queue, "d.lock", 0ms, 5ms);
    ASSERT_FALSE(on_folder);
    EXPECT_FALSE(on_folder.error().held_elsewhere);
}

// Every file and folder below `root`, each file with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).generic_string()] = e.is_directory() ? "<folder>" : slurp(e.path());
    return out;
}

struct Change {
    const char* what;
    std::function<bool(const StateFolder&, LockQueue&)> run;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"write", [](const StateFolder& f, LockQueue&) { return f.write("p.json", "new").has_value(); }},
        {"write private", [](const StateFolder& f, LockQueue&) { return f.write_private("k", "new").has_value(); }},
        {"append", [](const StateFolder& f, LockQueue&) { return f.append("j.jsonl", "x\n", true, false).has_value(); }},
        {"create", [](const StateFolder& f, LockQueue&) { return f.append("n.jsonl", "x\n", true, true).has_value(); }},
        {"truncate", [](const StateFolder& f, LockQueue&) { return f.truncate("j.jsonl", 1).has_value(); }},
        {"remove", [](const StateFolder& f, LockQueue&) { return f.remove("p.json").has_value(); }},
        {"set aside", [](const StateFolder& f, LockQueue&) { return f.set_aside("p.json", "p.aside").has_value(); }},
        {"sweep", [](const StateFolder& f, LockQueue&) { return f.sweep_temporaries(kNow).has_value(); }},
        {"lock", [](const StateFolder& f, LockQueue& q) { return f.lock(q, "x.lock", 0ms, 1ms).has_value(); }},
        {"make a folder", [](const StateFolder& f, LockQueue&) { return f.open("made", true).has_value(); }},
    };
    return all;
}

// Every change, facing its folder (or one above it, up to the data folder) moved away and another folder made
// at its name: the change fails with the sentence, and no file or folder anywhere is made, changed or removed.
TEST(StateFolder, AFolderMovedOrReplacedAfterItWasOpenedTakesNoChange) {
    struct Place {
        const char* moved;    // below the data folder; empty: the data folder itself
        bool in_data_folder;  // the changes are made in the data folder itself, not in plans
    };
    const std::string stale = "old.json.tmp-" + std::string(32, 'e');
    for (const Place place : {Place{"cleanup/plans", false}, Place{"cleanup", false}, Place{"", false}, Place{"", true}}) {
        for (const auto& change : changes()) {
            SCOPED_TRACE(std::string(change.what) + (place.in_data_folder ? " in the data folder" : " in plans") +
                         " with " + (*place.moved ? place.moved : "the data folder") + " moved");
            Store s;
            auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(s.data));
            ASSERT_TRUE(root);
            StateFolder plans = s.open();
            const StateFolder& changed = place.in_data_folder ? *root : plans;
            const fs::path folder = place.in_data_folder ? s.data : s.plans;
            put(folder / "p.json", "old");
            put(folder / "j.jsonl", "line\n");
            put(folder / stale, "cut off");
            fs::last_write_time(folder / stale, at(kNow - kStaleTemporaryAgeSecs - 10));
            fs::rename(*place.moved ? s.data / place.moved : s.data, s.dir.path() / "away");
            fs::create_directories(s.plans);
            const auto before = tree(s.dir.path());

            LockQueue queue;
            EXPECT_FALSE(change.run(changed, queue));
            auto placed = changed.still_in_place("the file is not written");
            ASSERT_FALSE(placed);
            EXPECT_EQ(placed.error().message, std::string(place.in_data_folder ? "the data folder" : "the plans folder") +
                                                  " was moved or replaced after it was opened, so the file is not written");
            EXPECT_EQ(tree(s.dir.path()), before);
        }
    }
    // The same changes in folders left where they are all succeed.
    for (const bool in_data_folder : {false, true}) {
        for (const auto& change : changes()) {
            SCOPED_TRACE(change.what);
            Store s;
            auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(s.data));
            ASSERT_TRUE(root);
            StateFolder plans = s.open();
            const fs::path folder = in_data_folder ? s.data : s.plans;
            put(folder / "p.json", "old");
            put(folder / "j.jsonl", "line\n");
            LockQueue queue;
            EXPECT_TRUE(change.run(in_data_folder ? *root : plans, queue));
        }
    }
}

// The sweep remembers nothing beyond the folder a request holds: every request's first write into a folder
// sweeps it, whether the folder is one written before (the same identity) or a new one at the same place;
// later writes through the same held folder do not list it again.
TEST(StateFolder, EachRequestsFirstWriteIntoAFolderSweepsItWhateverWasWrittenThereBefore) {
    const std::string hex(32, 'b');
    const auto plant = [](const fs::path& p) {
        put(p, "cut off");
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(kStaleTemporaryAgeSecs + 60));
    };
    for (const bool made_anew : {false, true}) {
        SCOPED_TRACE(made_anew ? "a new folder at the place" : "the same folder");
        Store s;
        {
            StateFolder first = s.open();
            ASSERT_TRUE(first.write("p.json", "one"));
            plant(s.plans / ("p.json.tmp-" + hex));
            ASSERT_TRUE(first.write("p.json", "two"));
            EXPECT_TRUE(fs::exists(s.plans / ("p.json.tmp-" + hex))) << "the held folder was swept twice";
        }
        if (made_anew) {
            fs::remove_all(s.plans);
            fs::create_directory(s.plans);
            plant(s.plans / ("p.json.tmp-" + hex));
        }
        StateFolder next = s.open();
        ASSERT_TRUE(next.write("p.json", "three"));
        EXPECT_EQ(names_in(s.plans), std::vector<std::string>{"p.json"});
    }
}

#ifndef _WIN32
// A new folder that the file system gives the inode of a folder written before (ext4 hands a freed one out
// again at once) is swept at its first write.
TEST(StateFolder, ANewFolderWithARecycledInodeIsSweptAtItsFirstWrite) {
    Store s;
    const fs::path old_folder = s.data / "old";
    fs::create_directory(old_folder);
    struct stat old_st {};
    ASSERT_EQ(::stat(old_folder.c_str(), &old_st), 0);
    {
        auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(s.data));
        ASSERT_TRUE(root);
        auto old = root->open("old", false);
        ASSERT_TRUE(old);
        ASSERT_TRUE(old->write("p.json", "x"));
    }
    fs::remove_all(old_folder);
    std::string reused;
    for (int i = 0; i < 100 && reused.empty(); ++i) {
        const std::string name = "new-" + std::to_string(i);
        fs::create_directory(s.data / name);
        struct stat st {};
        ASSERT_EQ(::stat((s.data / name).c_str(), &st), 0);
        if (st.st_ino == old_st.st_ino && st.st_dev == old_st.st_dev) reused = name;
    }
    if (reused.empty()) GTEST_SKIP() << "this file system gave no new folder the freed inode";
    const fs::path stale = s.data / reused / ("p.json.tmp-" + std::string(32, 'a'));
    put(stale, "cut off");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::seconds(kStaleTemporaryAgeSecs + 60));
    auto root = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(s.data));
    ASSERT_TRUE(root);
    auto fresh = root->open(reused, false);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->write("p.json", "y"));
    EXPECT_FALSE(fs::exists(stale));
}
#endif

// A request's first write looks at one part of a crowded folder's listing, and the next request, through a
// fresh StateFolder as the engine opens one per request, goes on where it stopped: stale temporaries anywhere
// in the listing go within two rounds of parts, while young ones and every other name stay. A folder of fewer
// names than one part is swept whole by each request.
TEST(StateFolder, EachRequestSweepsAPartOfACrowdedFolderGoingOnWhereTheLastStopped) {
    constexpr std::size_t kPart = 128;
    struct Case {
        const char* what;
        int ordinary;
    };
    for (const Case& c : {Case{"a folder below one part", 100}, Case{"a crowded folder", 1'500}}) {
        SCOPED_TRACE(c.what);
        Store s;
        ASSERT_TRUE(s.open().write("p.json", "x"));
        const auto aged = fs::file_time_type::clock::now() - std::chrono::seconds(kStaleTemporaryAgeSecs + 60);
        // Temporaries made among the other names, so that they lie all along the listing whichever order the
        // file system lists in; every third one is young.
        std::vector<fs::path> stale, young;
        for (int i = 0; i < c.ordinary; ++i) {
            put(s.plans / ("n" + std::to_string(i)), "");
            if (i % 25 != 0) continue;
            char hex[33];
            std::snprintf(hex, sizeof hex, "%032x", i);
            const fs::path tmp = s.plans / ("p.json.tmp-" + std::string(hex));
            put(tmp, "cut off");
            if ((i / 25) % 3 == 2) {
                young.push_back(tmp);
            } else {
                fs::last_write_time(tmp, aged);
                stale.push_back(tmp);
            }
        }
        const std::size_t total = names_in(s.plans).size();
        const auto gone = [&] {
            return std::count_if(stale.begin(), stale.end(), [](const fs::path& p) { return !fs::exists(p); });
        };
        const auto all = static_cast<std::ptrdiff_t>(stale.size());
        // The listing's own order, as the sweep reads it: the stale ones past its first part (and a name or two
        // for the write's own file) are out of the first request's reach.
        std::vector<fs::path> far;
        std::ptrdiff_t at = 0;
        for (const auto& e : fs::directory_iterator(s.plans)) {
            if (at++ >= static_cast<std::ptrdiff_t>(kPart + 2) &&
                std::find(stale.begin(), stale.end(), e.path()) != stale.end())
                far.push_back(e.path());
        }
        ASSERT_TRUE(s.open().write("p.json", "first"));
        if (total < kPart) {
            EXPECT_EQ(gone(), all) << "one request sweeps a small folder whole";
        } else {
            ASSERT_FALSE(far.empty()) << "no stale temporary lies past the first part";
            for (const auto& p : far) EXPECT_TRUE(fs::exists(p)) << p << ": one request read past its part";
            const std::size_t rounds = 2 * ((total + kPart - 1) / kPart);
            std::size_t requests = 1;
            while (gone() < all && requests < rounds) {
                ++requests;
                ASSERT_TRUE(s.open().write("p.json", "again"));
            }
            EXPECT_EQ(gone(), all) << "still there after " << requests << " requests";
        }
        for (const auto& p : young) EXPECT_TRUE(fs::exists(p)) << p;
        EXPECT_EQ(names_in(s.plans).size(), total - stale.size());
    }
}

// One sweep looks at a bounded number of temporaries; the next request's sweep takes those left.
TEST(StateFolder, ASweepIsBoundedAndTheNextOneTakesWhatIsLeft) {
    Store s;
    StateFolder plans = s.open();
    for (int i = 0; i < 100; ++i) {
        char hex[33];
        std::snprintf(hex, sizeof hex, "%032x", i);
        put(s.plans / ("p.json.tmp-" + std::string(hex)), "cut off");
        fs::last_write_time(s.plans / ("p.json.tmp-" + std::string(hex)), at(kNow - kStaleTemporaryAgeSecs - 1));
    }
    auto first = plans.sweep_temporaries(kNow);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 64u);
    auto second = plans.sweep_temporaries(kNow);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 36u);
    EXPECT_TRUE(names_in(s.plans).empty());
}

}  // namespace
}  // namespace vorn::os
