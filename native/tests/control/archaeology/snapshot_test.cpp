/*
 * Takes snapshots of a real temporary home and checks the answers together with the files they
 * leave in the data folder. A snapshot walks the home, picks a slot from index.json and stores the
 * document in that slot's file; list and compare then work from what was stored. Tests set the
 * time, the free space, the file operations and the folder reader through env_ and system_, so
 * results and failures are repeatable. The failure tests depend on the order of the index and slot
 * writes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "control/archaeology/archaeology_fixture.h"
#include "control/archaeology/run_gate.h"
#include "control/mod.h"
#include "control/pro/pro_home.h"

namespace vorn::archaeology::test {
namespace {

class Snapshots : public ArchaeologyTest {
protected:
    fs::path store() const { return fs::path(fx_.data()) / "archaeology"; }
    // A missing or malformed file makes json::parse throw, which fails the test. Contents that are
    // not JSON are read with text_of.
    json read(const fs::path& p) const {
        std::ifstream in(p);
        return json::parse(in);
    }
    std::string text_of(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Keeps the order of the answer, newest first. The answer is held in a local because the loop
    // runs over a reference into it.
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        const json listed = call("list");
        for (const auto& row : listed["snapshots"]) ids.push_back(row["id"]);
        return ids;
    }
};

// Fails the rename onto a chosen file from the n-th time on.
class FailingRename : public os::ForwardingFileOps {
public:
    FailingRename() : os::ForwardingFileOps(os::default_file_ops()) {}
    std::string target;
    int pass = 0;
    // A rename onto another name is passed on and does not use up pass, since the name is compared
    // first. With pass at 0 the first matching rename fails; with 1 the first goes through and
    // later ones fail.
    std::expected<void, os::IoError> replace_at(os::Folder& dir, const std::string& from,
                                                const std::string& to) override {
        if (to == target && pass-- <= 0) return std::unexpected(os::IoError{os::IoKind::StorageFull, "disk full"});
        return ForwardingFileOps::replace_at(dir, from, to);
    }
};

TEST_F(Snapshots, GrowthBetweenTwoSnapshotsMatchesTheChangedFiles) {
    file("Downloads/setup.bin", 9000);
    file("Library/Caches/com.app/blob", 30000);
    file("Library/Caches/com.app/keep", 100);
    file("projects/src/main.c", 3000);
    file("notes.txt", 10);
    ASSERT_EQ(snapshot()["stored"], true);
    // Measured now because the folder is removed below, and the comparison must report exactly
    // this many bytes as gone.
    const std::uint64_t projects_before = tree_size(path("projects"));

    // Files added in one place, removed in another, and a folder replaced by a link.
    file("Downloads/new.iso", 50000);
    file("Downloads/more/part", 7000);
    fs::remove(os::path_from_utf8(path("Library/Caches/com.app/blob")));
    fs::remove_all(os::path_from_utf8(path("projects")));
#ifndef _WIN32
    fs::create_directories(os::path_from_utf8(fx_.root() + "/elsewhere"));
    // The target lies outside the home and is far larger than the files around it, so following
    // the link would show up clearly in the row for projects.
    std::ofstream(os::path_from_utf8(fx_.root() + "/elsewhere/huge"), std::ios::binary) << std::string(2'000'000, 'x');
    fs::create_directory_symlink(os::path_from_utf8(fx_.root() + "/elsewhere"), os::path_from_utf8(path("projects")));
#endif
    // The first snapshot was taken at 1000 with 500,000,000 bytes free. These values make 1,000
    // seconds pass and 100,000,000 more bytes appear used.
    env_.fixed_time = 2000;
    env_.fixed_available_bytes = 400'000'000;
    auto second = snapshot();
    ASSERT_EQ(second["stored"], true);
    EXPECT_EQ(second["snapshot"]["places"], newest_document()["places"].size());

    json cmp = call("compare", json{{"minBytes", 1}});
    ASSERT_EQ(cmp["status"], "ok") << cmp.dump();
    std::map<std::string, json> rows;
    // A row with a note gets the suffix "+own", so that a folder's own files do not share a map
    // key with a row for the folder as a whole.
    for (const auto& r : cmp["attributions"]) rows[r["rel"].get<std::string>() + (r["note"].is_null() ? "" : "+own")] = r;

    const std::uint64_t added = blocks(50000);
    // Only new.iso counts here: 50,000 bytes take 13 blocks, or 53,248 bytes. Downloads/more has a
    // row of its own and must not be added twice.
    EXPECT_EQ(rows["Downloads+own"]["deltaBytes"], added);
    EXPECT_EQ(rows["Downloads/more"]["status"], "new");
    EXPECT_EQ(rows["Downloads/more"]["deltaBytes"], tree_size(path("Downloads/more")));
    EXPECT_EQ(rows["Library/Caches/com.app"]["status"], "shrank");
    // The size is made signed before it is negated; an unsigned value would wrap to a huge
    // positive number.
    EXPECT_EQ(rows["Library/Caches/com.app"]["deltaBytes"], -static_cast<std::int64_t>(blocks(30000)));
    EXPECT_EQ(rows["projects"]["status"], "gone");
    EXPECT_EQ(rows["projects"]["deltaBytes"], -static_cast<std::int64_t>(projects_before));
    // The change below Library is fully explained by com.app, so Library gets no row of its own.
    EXPECT_EQ(rows.count("Library+own"), 0u);

    const std::int64_t net = static_cast<std::int64_t>(added + tree_size(path("Downloads/more"))) -
                             static_cast<std::int64_t>(blocks(30000) + projects_before);
    EXPECT_EQ(cmp["totalDeltaBytes"], net);
    EXPECT_EQ(cmp["measured"]["netChangeBytes"], net);
    EXPECT_EQ(cmp["unattributedDetail"]["usedByVolumeBytes"], 100'000'000);
    // What the volume lost beyond the measured change is reported separately and not assigned to a
    // folder.
    EXPECT_EQ(cmp["unattributed"], 100'000'000 - net);
    EXPECT_EQ(cmp["elapsedSecs"], 1000);
    EXPECT_EQ(cmp["excludedIncomplete"], json::array());
}

TEST_F(Snapshots, TheFirstSnapshotTakesSlotZeroAndStartsTheIndex) {
    file("Downloads/a", 10);
    json answer = snapshot();
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["slot"], 0);
    EXPECT_EQ(answer["retention"], (json{{"max", 30}, {"kept", 1}}));
    // The id joins the time in seconds and a sequence number padded to four digits. The sequence
    // starts at 0, so nextSeq is 1 after this snapshot.
    EXPECT_EQ(answer["snapshot"]["id"], "snap-1000-0000");
    EXPECT_EQ(answer["snapshot"]["limitations"].size(), 8u);
    EXPECT_EQ(answer["snapshot"]["volume"]["mountPoint"], home());
    EXPECT_EQ(answer["snapshot"]["volume"]["availableBytes"], 500'000'000);
    json index = read(store() / "index.json");
    EXPECT_EQ(index["version"], 1);
    EXPECT_EQ(index["max"], 30);
    EXPECT_EQ(index["nextSeq"], 1);
    ASSERT_EQ(index["snapshots"].size(), 1u);
    EXPECT_EQ(index["snapshots"][0]["slot"], 0);
    EXPECT_EQ(index["snapshots"][0]["seq"], 0);
    EXPECT_EQ(read(store() / "snapshots" / "slot-00.json")["id"], "snap-1000-0000");

    // The same second again: the sequence number tells them apart.
    EXPECT_EQ(snapshot()["snapshot"]["id"], "snap-1000-0001");
    json listed = call("list");
    EXPECT_EQ(listed["retention"]["kept"], 2);
    EXPECT_EQ(listed["snapshots"][0]["id"], "snap-1000-0001");
    // The slot is recorded in the index but is not part of a listed row.
    EXPECT_FALSE(listed["snapshots"][0].contains("slot"));
}

TEST_F(Snapshots, ASlotReusedOrOutOfRangeLeavesItsEntryOutAndFree) {
    // Fills slots 0 to 3.
    for (int i = 0; i < 4; ++i) snapshot();
    // Slot 2 now holds another id; an entry names slot 30.
    json index = read(store() / "index.json");
    json other = read(store() / "snapshots" / "slot-02.json");
    other["id"] = "snap-1-9999";
    std::ofstream(store() / "snapshots" / "slot-02.json") << other.dump();
    // With at most 30 snapshots the slots run from 0 to 29, so 30 is the first number out of
    // range.
    index["snapshots"].push_back(json{{"slot", 30}, {"id", "snap-5-0005"}, {"at", 5}, {"seq", 5}});
    std::ofstream(store() / "index.json") << index.dump();
    // Of the five entries, the one whose file holds another id and the one out of range are left
    // out.
    EXPECT_EQ(call("list")["retention"]["kept"], 3);

    json answer = snapshot();
    // The mismatched slot counts as free and is taken before the unused slot 4. The rewritten
    // index holds the three good entries and the new one, so both bad entries are gone from the
    // file.
    EXPECT_EQ(answer["slot"], 2);
    EXPECT_EQ(answer["retention"]["kept"], 4);
    EXPECT_EQ(read(store() / "index.json")["snapshots"].size(), 4u);
}

TEST_F(Snapshots, AFullStoreReplacesTheOldestSnapshot) {
    for (int i = 0; i < 30; ++i) {
        env_.fixed_time = 100 + i;
        snapshot();
    }
    // The new snapshot is dated before the 30 stored ones. The oldest must be chosen among those
    // already stored, which is slot 0 at time 100; otherwise the new one would itself be the one
    // to go.
    env_.fixed_time = 50;
    json answer = snapshot();
    EXPECT_EQ(answer["slot"], 0);
    EXPECT_EQ(answer["retention"]["kept"], 30);
    auto ids = listed_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "snap-100-0000"), 0);
    // The sequence continues from 30 although the clock went back.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "snap-50-0030"), 1);
}

TEST_F(Snapshots, AFailedWriteLosesNoSnapshotThatStays) {
    for (int i = 0; i < 30; ++i) {
        env_.fixed_time = 100 + i;
        snapshot();
    }
    auto before = listed_ids();
    // Lives on the stack, so env_.files is set back to null before the test ends. The null also
    // lets list run with the ordinary file operations in between.
    FailingRename failing;
    env_.files = &failing;

    // The slot cannot be written: the index is put back as it was.
    failing.target = "slot-00.json";
    EXPECT_EQ(snapshot()["error"]["code"], "io");
    env_.files = nullptr;
    EXPECT_EQ(listed_ids(), before);

    // The index cannot be written after the slot was: every snapshot but the replaced one stays listed.
    env_.files = &failing;
    failing.target = "index.json";
    // The index is written before the slot and again after it. A pass of 1 lets the first write
    // through and fails the second, so the index stays as the first write left it, without the
    // snapshot being replaced.
    failing.pass = 1;
    json failed = snapshot();
    EXPECT_EQ(failed["error"]["code"], "io");
    EXPECT_NE(failed["error"]["message"].get<std::string>().find("disk full"), std::string::npos);
    env_.files = nullptr;
    auto after = listed_ids();
    // The list is newest first, so leaving out the last id leaves out the oldest snapshot, whose
    // slot was overwritten.
    EXPECT_EQ(after, std::vector<std::string>(before.begin(), before.end() - 1));
}

TEST_F(Snapshots, ACorruptIndexFailsAfterTheWalkAndStaysAsItWas) {
    fs::create_directories(store());
    std::ofstream(store() / "index.json") << "{not json";
    json answer = snapshot();
    EXPECT_EQ(answer["error"]["code"], "io");
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("is corrupt"), std::string::npos);
    EXPECT_EQ(text_of(store() / "index.json"), "{not json");
    // Without a readable index it is unknown which slots are in use, so no slot file may be
    // written.
    EXPECT_FALSE(fs::exists(store() / "snapshots" / "slot-00.json"));
    EXPECT_EQ(call("list")["error"]["code"], "io");
}

TEST_F(Snapshots, ABudgetStopIsStoredAsIncomplete) {
    for (int i = 0; i < 20; ++i) file("projects/f" + std::to_string(i), 1);
    json answer = snapshot(json{{"maxEntries", 5}});
    EXPECT_EQ(answer["stored"], true);
    EXPECT_EQ(answer["snapshot"]["complete"], false);
    EXPECT_EQ(answer["snapshot"]["stoppedBy"], "entry_budget");
    // The entry that exceeds the budget of 5 is counted as well. Unlike a cancelled walk, one
    // stopped by its budget is stored and marked incomplete.
    EXPECT_EQ(answer["snapshot"]["entriesVisited"], 6);
    EXPECT_EQ(call("list")["snapshots"][0]["complete"], false);
}

TEST_F(Snapshots, CancelStopsTheRunningSnapshotAndIsThenForgotten) {
    for (int i = 0; i < 500; ++i) file("projects/f" + std::to_string(i), 1);
    // Asked while nothing runs: changes nothing.
    EXPECT_EQ(call("cancel", json{{"dataDir", nullptr}}), (json{{"ok", true}, {"cancelRequested", false}, {"running", false}}));

    auto reader = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    int seen = 0;
    json cancel_answer;
    // The callback runs while the walk is reading a folder, so this cancel arrives with the
    // snapshot still running.
    reader->on_entry = [&](const std::string&, std::string_view) {
        if (++seen == 100) cancel_answer = call("cancel");
    };
    system_.reader = reader;
    json cancelled = snapshot();
    EXPECT_EQ(cancel_answer["cancelRequested"], true);
    EXPECT_EQ(cancelled["cancelled"], true);
    EXPECT_EQ(cancelled["stored"], false);
    // The cancel comes at the 100th entry and is noticed at the next multiple of 64, which is 128.
    EXPECT_LE(cancelled["entriesVisited"].get<std::uint64_t>(), 128u);
    EXPECT_EQ(cancelled["note"],
              "Cancelled before finishing. A partial snapshot is not stored because it could not be compared honestly.");
    EXPECT_FALSE(fs::exists(store() / "index.json"));
    EXPECT_EQ(archaeology_runs().running(), 0u);

    // Returns to the system reader, so the callback does not cancel again. The next snapshot
    // succeeds only if the earlier request was dropped when its run ended.
    system_.reader = nullptr;
    EXPECT_EQ(snapshot()["stored"], true);
}

TEST_F(Snapshots, TheHomeIsCheckedAndNeverWidened) {
    file("notes.txt", 1);
    file("Downloads/inner/x", 1);
    // Created so that its case below is refused for its location; a missing folder has a case of
    // its own.
    fs::create_directories(os::path_from_utf8(fx_.root() + "/other-user"));
    struct Case {
        json home;
        const char* code;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"relative/home", "bad_request", "home: not_absolute"},
             {home() + "/../home", "bad_request", "home: path_traversal"},
             {path("notes.txt"), "blocked", "home_too_broad"},
             {os::path_to_utf8(os::path_from_utf8(home()).root_path()), "blocked", "home_too_broad"},
             {fx_.root() + "/other-user", "bad_request", pro::kHomeOutsideOwn},
             {path("missing"), "bad_request", ""},
         }) {
        json answer = snapshot(json{{"home", c.home}});
        EXPECT_EQ(answer["error"]["code"], c.code) << c.home;
        if (!c.message.empty()) EXPECT_EQ(answer["error"]["message"], c.message) << c.home;
    }
    EXPECT_EQ(snapshot(json{{"home", path("Downloads")}})["snapshot"]["home"], path("Downloads"));
    // A "home" of another type falls back to the environment.
    EXPECT_EQ(snapshot(json{{"home", 7}})["snapshot"]["home"], home());
    {
        cleanup::test::HomeEnv none(std::nullopt);
        EXPECT_EQ(snapshot()["error"]["message"], "no home directory");
    }
}

TEST_F(Snapshots, TheDomainAnswersItsOtherActions) {
    EXPECT_EQ(call("list"), (json{{"ok", true}, {"snapshots", json::array()}, {"retention", {{"max", 30}, {"kept", 0}}}}));
    // Called directly because call() supplies the data folder, and this request must go without
    // one.
    json no_dir = json::parse(archaeology_dispatch("list", json::object(), env_));
    EXPECT_EQ(no_dir["error"], (json{{"code", "bad_request"}, {"message", "missing \"dataDir\""}}));
    EXPECT_EQ(json::parse(archaeology_dispatch("delete", json::object(), env_))["error"],
              (json{{"code", "unknown_op"}, {"message", "unknown operation: archaeology.delete"}}));
    // The router refuses the whole domain on this build.
    json routed = json::parse(route_control_request(R"({"op":"archaeology.list","dataDir":"/tmp"})"));
    EXPECT_EQ(routed["error"]["code"], "unsupported_platform");
}

// Time decides first and the sequence only breaks ties: the snapshot at 900 has the highest
// sequence, 2, and is still listed last.
TEST_F(Snapshots, EqualTimesListNewestSequenceFirst) {
    snapshot();
    snapshot();
    env_.fixed_time = 900;
    snapshot();
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"snap-1000-0001", "snap-1000-0000", "snap-900-0002"}));
}

}  // namespace
}  // namespace vorn::archaeology::test
