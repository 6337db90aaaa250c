/*
 * Checks how two stored snapshots are compared: which pair is chosen, how size changes are split
 * among places, and when no comparison is possible. The tests write snapshot documents and their
 * index straight into the fixture's data folder, so sizes, times and volumes are exact numbers and
 * no folder is walked. They then send the compare action through the dispatcher and check the
 * parsed JSON answer. Documents must be stored before comparing, and each store call replaces the
 * index, so one test can run several scenarios in turn. The window choice and the 64-bit clamp are
 * also called directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "control/archaeology/archaeology_fixture.h"
#include "control/archaeology/compare.h"

namespace vorn::archaeology::test {
namespace {

struct Place {
    std::string rel;
    std::uint64_t bytes;
    // False marks a folder whose walk did not finish, so its bytes cannot be used to work out the
    // folder's own files.
    bool complete = true;
};

// Builds a snapshot document in its stored form. Every document gets the same home, so a test
// about differing homes has to overwrite it. The complete flag follows from stopped_by: null means
// the walk finished, a budget name means it was cut short.
json document(const std::string& id, std::int64_t at, const std::vector<Place>& places, json volume = nullptr,
              json stopped_by = nullptr) {
    // Created explicitly as an array, so a snapshot without places stores an empty list and not
    // null.
    json rows = json::array();
    for (const auto& p : places)
        rows.push_back(json{{"rel", p.rel}, {"bytes", p.bytes}, {"complete", p.complete}, {"kind", "folder"}});
    return json{{"id", id},           {"at", at},       {"home", "/home/u"},
                {"places", rows},     {"volume", volume}, {"complete", stopped_by.is_null()},
                {"stoppedBy", stopped_by}};
}

// The mount point matters as much as the free bytes: free space is compared only between snapshots
// of the same volume.
json volume(std::uint64_t available, const std::string& mount = "/") {
    return json{{"availableBytes", available}, {"mountPoint", mount}};
}

class SnapshotCompare : public ArchaeologyTest {
protected:
    // Stores the documents in slots 0, 1, … with sequence numbers in the same order.
    void store(const std::vector<json>& docs) {
        fs::path dir = fs::path(fx_.data()) / "archaeology" / "snapshots";
        fs::create_directories(dir);
        json entries = json::array();
        // The position serves as slot and sequence number, so the last document is the newest. The
        // fixed zero in the file name gives the two-digit slot names only for up to ten documents.
        for (std::size_t i = 0; i < docs.size(); ++i) {
            // The temporary stream is closed at the end of the statement, so the document is fully
            // written before a comparison reads it.
            std::ofstream(dir / ("slot-0" + std::to_string(i) + ".json")) << docs[i].dump();
            entries.push_back(json{{"slot", i}, {"id", docs[i]["id"]}, {"at", docs[i]["at"]}, {"seq", i}});
        }
        std::ofstream(dir.parent_path() / "index.json") << json{{"version", 1}, {"snapshots", entries}}.dump();
    }
    json compare(json members = json::object()) { return call("compare", std::move(members)); }
    // Finds a row by its place. A folder and its own files share the same rel and differ only in
    // the note, which is null on the plain row, so own selects between them. The pointer refers
    // into answer and must not outlive it.
    static const json* row(const json& answer, const std::string& rel, bool own = false) {
        for (const auto& r : answer["attributions"])
            if (r["rel"] == rel && r["note"].is_null() != own) return &r;
        return nullptr;
    }
};

TEST_F(SnapshotCompare, TooFewOrUnsuitableSnapshotsAnswerInsufficientData) {
    EXPECT_EQ(compare()["reason"], "no snapshots stored yet; take at least two");
    // An unknown id is a bad request even while nothing is stored; it is not reported as
    // insufficient data.
    EXPECT_EQ(compare(json{{"toSnapshot", "snap-9"}})["error"],
              (json{{"code", "bad_request"}, {"message", "unknown snapshot: snap-9"}}));
    store({document("a", 100, {})});
    json one = compare();
    EXPECT_EQ(one["status"], "insufficient_data");
    EXPECT_EQ(one["snapshots"], 1);
    EXPECT_EQ(one["reason"], "fewer than two snapshots are stored; take another one later to see what grew");
    EXPECT_EQ(one["limitations"].size(), 8u);

    store({document("a", 100, {}), document("b", 3700, {}), document("c", 5000, {})});
    struct Case {
        json request;
        const char* reason;
    };
    // The snapshots lie at 100, 3700 and 5000 seconds. A 60 second window ending at b begins at
    // 3640, which leaves a outside.
    for (const Case& c : std::vector<Case>{
             {{{"toSnapshot", "b"}, {"windowSecs", 60}}, "no older snapshot inside the requested window"},
             {{{"fromSnapshot", "b"}, {"toSnapshot", "b"}}, "from and to are the same snapshot"},
             // "from" is never newer than "to": neither given nor picked.
             {{{"fromSnapshot", "c"}, {"toSnapshot", "a"}},
              "the from snapshot is not older than the to snapshot; give the older one as fromSnapshot"},
             {{{"toSnapshot", "a"}}, "no snapshot older than the chosen one is stored"},
         })
        EXPECT_EQ(compare(c.request)["reason"], c.reason) << c.request;
}

TEST_F(SnapshotCompare, TheOlderSnapshotIsPickedInsideTheWindow) {
    std::vector<json> entries;
    for (auto [id, at] : {std::pair{"a", 100}, {"b", 200}, {"c", 300}})
        entries.push_back(json{{"id", id}, {"at", at}, {"seq", at / 100}});
    // A window of 150 ending at 300 begins at 150, so b at 200 fits and a at 100 does not. Without
    // a window the oldest snapshot wins, not the nearest one.
    EXPECT_EQ((*pick_from_snapshot(entries, entries[2], 150))["id"], "b");
    EXPECT_EQ((*pick_from_snapshot(entries, entries[2], std::nullopt))["id"], "a");
    EXPECT_EQ((*pick_from_snapshot(entries, entries[1], std::nullopt))["id"], "a");
    EXPECT_FALSE(pick_from_snapshot(entries, entries[0], std::nullopt));
}

// A folder's bytes include its listed subfolders, so its own files are what remains after
// subtracting them: 1000 - 300 - 100 = 600 before and 1100 - 370 - 110 = 620 after, a change of
// 20.
TEST_F(SnapshotCompare, AFolderChangeSplitsIntoItsPlacesAndItsOwnFiles) {
    store({document("a", 100, {{"Library", 1000}, {"Library/Caches", 300}, {"Library/Logs", 100}, {"old", 4096}}),
           document("b", 200, {{"Library", 1100}, {"Library/Caches", 370}, {"Library/Logs", 110}, {"fresh", 4096}})});
    json answer = compare();
    ASSERT_EQ(answer["status"], "ok");
    EXPECT_EQ((*row(answer, "Library/Caches"))["deltaBytes"], 70);
    EXPECT_EQ((*row(answer, "Library/Logs"))["deltaBytes"], 10);
    const json* own = row(answer, "Library", true);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ((*own)["kind"], "own_files");
    EXPECT_EQ((*own)["deltaBytes"], 20);
    EXPECT_EQ((*own)["fromBytes"], 600);
    EXPECT_EQ((*own)["toBytes"], 620);
    EXPECT_EQ((*own)["note"], "files directly inside this folder, not inside a listed subfolder");
    EXPECT_EQ((*row(answer, "fresh"))["status"], "new");
    EXPECT_EQ((*row(answer, "old"))["status"], "gone");
    EXPECT_EQ((*row(answer, "old"))["path"], "/home/u/old");
    // Growth adds the new folder's 4096 to 70 + 10 + 20 from inside Library. Library's full change
    // of 100 is not added again, which would count it twice.
    EXPECT_EQ(answer["measured"]["grossGrowthBytes"], 4096 + 100);
    EXPECT_EQ(answer["measured"]["grossShrinkBytes"], 4096);
    EXPECT_EQ(answer["totalDeltaBytes"], 100);
    // A share is the change divided by gross growth, 4096 + 100 = 4196, rounded to four decimals.
    // Shrinking places therefore get a negative share.
    EXPECT_EQ((*row(answer, "Library/Caches"))["share"], std::round(70.0 / 4196 * 10000) / 10000);
    EXPECT_LT((*row(answer, "old"))["share"].get<double>(), 0);
}

TEST_F(SnapshotCompare, RowsAreFilteredOrderedAndCutToTheTop) {
    store({document("a", 100, {{"m", 1000}, {"n", 1500}, {"same", 7}}),
           document("b", 200, {{"m", 1500}, {"n", 1000}, {"same", 7}})});
    // By default the unchanged place is left out; a minBytes of 0 brings it back.
    json answer = compare();
    ASSERT_EQ(answer["attributions"].size(), 2u);
    EXPECT_EQ(answer["attributions"][0]["rel"], "m");
    EXPECT_EQ(answer["attributions"][1]["rel"], "n");
    EXPECT_EQ(answer["growth"], answer["attributions"]);
    EXPECT_EQ(answer["attributions"][0]["share"], 1.0);

    json all = compare(json{{"minBytes", 0}});
    EXPECT_EQ(all["attributions"].size(), 3u);
    EXPECT_EQ(all["attributions"][2]["status"], "unchanged");

    // A top of 0 still keeps one row, and the rows cut off are summed up in rest.
    json cut = compare(json{{"top", 0}});
    EXPECT_EQ(cut["attributions"].size(), 1u);
    EXPECT_EQ(cut["rest"], (json{{"count", 1}, {"deltaBytes", -500}}));

    // With shrinkage only, gross growth is zero and there is nothing to divide by, so the share is
    // null.
    store({document("a", 100, {{"m", 1000}}), document("b", 200, {{"m", 900}})});
    EXPECT_EQ(compare()["attributions"][0]["share"], nullptr);
}

TEST_F(SnapshotCompare, TheVolumeChangeNoPlaceExplainsIsUnattributed) {
    struct Case {
        json from_volume, to_volume, bytes;
        const char* what;  // direction or reason
    };
    // The place d grows by 1000 in each case. The unattributed part is the drop in free space
    // minus that growth: 1000 - 1000 = 0, 2000 - 1000 = 1000 and 500 - 1000 = -500.
    for (const Case& c : std::vector<Case>{
             {volume(10'000), volume(9'000), 0, "fully_explained"},
             {volume(10'000), volume(8'000), 1000, "more_space_used_than_the_measured_places_explain"},
             {volume(10'000), volume(9'500), -500, "less_space_used_than_the_measured_places_explain"},
             {volume(10'000), nullptr, nullptr, "volume free space was not available in one of the snapshots"},
             {volume(10'000), volume(9'000, "/other"), nullptr,
              "the snapshots were taken on different volumes; free space cannot be compared"},
         }) {
        store({document("a", 100, {{"d", 0}}, c.from_volume), document("b", 200, {{"d", 1000}}, c.to_volume)});
        json answer = compare();
        EXPECT_EQ(answer["unattributed"], c.bytes) << c.what;
        json detail = answer["unattributedDetail"];
        EXPECT_EQ(detail.contains("direction") ? detail["direction"] : detail["reason"], c.what);
    }
}

TEST_F(SnapshotCompare, PlacesAnUnfinishedSnapshotNeverReachedAreNotMeasured) {
    // "to" stopped by its entry budget inside "Library": "zeta" and "Library/Logs" were never reached.
    store({document("a", 100, {{"Library", 500}, {"Library/Caches", 100}, {"Library/Logs", 50}, {"Music", 40},
                                {"zeta", 4096}}),
           document("b", 200, {{"Library", 900, false}, {"Library/Caches", 400}, {"Music", 40}}, nullptr,
                    "entry_budget")});
    json answer = compare(json{{"minBytes", 0}});
    // Library's own files drop out because its total is partial. Places missing from the
    // unfinished snapshot are listed as not measured, since counting zeta as gone would invent a
    // 4096 byte shrink.
    EXPECT_EQ(answer["excludedIncomplete"],
              (json{"Library (own files)", "Library/Logs (not measured)", "zeta (not measured)"}));
    EXPECT_EQ(row(answer, "zeta"), nullptr);
    EXPECT_EQ((*row(answer, "Library/Caches"))["deltaBytes"], 300);
    EXPECT_EQ(answer["totalDeltaBytes"], 300);
    EXPECT_EQ(answer["warnings"],
              (json{"the to snapshot is incomplete (stopped by entry_budget); places it did not finish are excluded"}));

    // A walk cut short only by the depth limit reached every place: a missing one is gone.
    store({document("a", 100, {{"zeta", 4096}}), document("b", 200, {{"Music", 40}}, nullptr, "depth_budget")});
    EXPECT_EQ((*row(compare(), "zeta"))["status"], "gone");
}

// Sizes are unsigned, so a change can reach 2^64 - 1 either way, beyond what a signed 64-bit
// number holds. Such results stop at the nearest limit instead of wrapping round to the wrong
// sign.
TEST_F(SnapshotCompare, ChangesBeyondTheSigned64BitRangeSaturate) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max(), lo = std::numeric_limits<std::int64_t>::min();
    store({document("a", 100, {{"big", 0}, {"old", max}}, volume(max)),
           document("b", 200, {{"big", max}, {"old", 0}}, volume(0))});
    json answer = compare();
    EXPECT_EQ((*row(answer, "big"))["deltaBytes"], hi);
    EXPECT_EQ((*row(answer, "old"))["deltaBytes"], lo);
    EXPECT_EQ(answer["measured"]["grossGrowthBytes"], hi);
    // The total is summed before clamping, so the two opposite changes cancel to 0. Adding the
    // clamped values would give hi + lo = -1.
    EXPECT_EQ(answer["totalDeltaBytes"], 0);
    EXPECT_EQ(answer["unattributedDetail"]["usedByVolumeBytes"], hi);
    EXPECT_EQ(answer["unattributedDetail"]["freeSpaceChangeBytes"], lo);
    // The cast comes before the addition, because adding 1 to hi in 64 bits would itself overflow.
    EXPECT_EQ(clamp_i64(static_cast<__int128>(hi) + 1), hi);
    EXPECT_EQ(clamp_i64(-5), -5);
}

// Places are matched by their path relative to the home, so equal names under different homes
// would not be the same folder. The answer keeps the snapshot's home so the mismatch can be seen.
TEST_F(SnapshotCompare, SnapshotsOfDifferentHomesAreNotCompared) {
    json other = document("b", 200, {});
    other["home"] = "/home/v";
    store({document("a", 100, {}), other});
    json answer = compare();
    EXPECT_EQ(answer["status"], "not_comparable");
    EXPECT_EQ(answer["reason"], "the snapshots were taken for different home folders");
    EXPECT_EQ(answer["to"]["home"], "/home/v");
}

}  // namespace
}  // namespace vorn::archaeology::test
