// Preview and re-validation on fixture homes: stale and blocked items, duplicate survivors, the age rule at
// preview time, and the token that names exactly the accepted items.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cleanup_fixture.h"
#include "control/cleanup/approval.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/preview.h"

namespace vorn::cleanup {
namespace {

namespace fs = std::filesystem;
using test::kNow;

// Drives the cleanup through cleanup_request, the same JSON entry for scan, preview and execute.
// plan_id_ carries the plan from one step to the next, so a scan or a duplicate search has to come
// before preview().
class Preview : public ::testing::Test {
protected:
    // The time is an argument, so a test can preview the same plan at another moment without
    // waiting or touching files.
    nlohmann::json call(std::string_view word, nlohmann::json members, std::int64_t now = kNow) {
        return nlohmann::json::parse(cleanup_request(word, fx_.request(std::move(members)), now));
    }
    // Scans the Temp folder and answers the item ids by file name.
    std::map<std::string, std::string> scan_temp() {
        auto reply = call("scan", {{"categories", {"user_temp"}}});
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        // Remembers the plan for later preview() calls; a second scan would replace it.
        plan_id_ = reply["planId"];
        std::map<std::string, std::string> ids;
        for (const auto& item : reply["items"])
            ids[fs::path(item["path"].get<std::string>()).filename().string()] = item["id"];
        return ids;
    }
    // Expects ok even when items are refused, since blocked items are rows of a successful reply
    // rather than an error.
    nlohmann::json preview(nlohmann::json ids, std::int64_t now = kNow) {
        auto reply = call("preview", {{"planId", plan_id_}, {"itemIds", std::move(ids)}}, now);
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply;
    }
    // Keyed by item id, with the reason first and the code second. The code tells "stale", an item
    // that no longer matches the plan, from "blocked", an item refused for another reason.
    static std::map<std::string, std::pair<std::string, std::string>> blocked(const nlohmann::json& reply) {
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const auto& row : reply["blocked"]) out[row["id"]] = {row["reason"], row["code"]};
        return out;
    }

    test::CleanupFixture fx_;
    std::string plan_id_;
};

TEST_F(Preview, StaleAndBlockedItems) {
    // Well past the 172800 s that a Temp file has to be left untouched, so the age rule does not
    // interfere with the other reasons.
    const std::int64_t old = kNow - 900000;
    fx_.file("AppData/Local/Temp/keep", 10, old);
    fx_.file("AppData/Local/Temp/deleted", 10, old);
    fx_.file("AppData/Local/Temp/nanosecond", 10, old, 'x', 5000);
    fx_.file("AppData/Local/Temp/grown", 10, old);
    fx_.file("AppData/Local/Temp/written", 10, old);
    fx_.file("AppData/Local/Temp/swapped", 10, old);
    auto ids = scan_temp();
    ASSERT_EQ(ids.size(), 6u);
    fs::remove(os::path_from_utf8(fx_.path("AppData/Local/Temp/deleted")));
#ifndef _WIN32
    const std::uint32_t tick = 1;  // the smallest change of a modification time the platform records
#else
    const std::uint32_t tick = 100;
#endif
    // The size is unchanged and the time moves by a single tick, so this is noticed only if
    // nanoseconds are compared as well as seconds.
    test::CleanupFixture::set_mtime(fx_.path("AppData/Local/Temp/nanosecond"), old, 5000 + tick);
    // The time is put back to the old value, so the size, 11 instead of 10, is the sole
    // difference.
    fx_.file("AppData/Local/Temp/grown", 11, old);
    fx_.file("AppData/Local/Temp/written", 10, kNow - 60);  // written after the scan: stale before young
#ifndef _WIN32
    fs::remove(os::path_from_utf8(fx_.path("AppData/Local/Temp/swapped")));
    // The link points at a file that is itself acceptable, yet the item is blocked as a symlink
    // and not merely reported as changed.
    fs::create_symlink(fx_.path("AppData/Local/Temp/keep"), fx_.path("AppData/Local/Temp/swapped"));
#endif
    // Holds an id that is not in the plan, and "keep" twice to show that a repeated id is answered
    // once.
    nlohmann::json requested = {ids["keep"], ids["deleted"], ids["nanosecond"], ids["grown"], ids["written"],
                                "ffffffffffffffff", ids["keep"]};
#ifndef _WIN32
    requested.push_back(ids["swapped"]);
#endif
    auto reply = preview(requested);
    auto rows = blocked(reply);
    EXPECT_EQ(rows[ids["deleted"]], std::make_pair(std::string("missing"), std::string("stale")));
    EXPECT_EQ(rows[ids["nanosecond"]], std::make_pair(std::string("changed_since_plan"), std::string("stale")));
    EXPECT_EQ(rows[ids["grown"]], std::make_pair(std::string("changed_since_plan"), std::string("stale")));
    EXPECT_EQ(rows[ids["written"]], std::make_pair(std::string("changed_since_plan"), std::string("stale")));
#ifndef _WIN32
    EXPECT_EQ(rows[ids["swapped"]], std::make_pair(std::string("symlink"), std::string("blocked")));
#endif
    EXPECT_EQ(rows["ffffffffffffffff"], std::make_pair(std::string("unknown_item"), std::string("blocked")));
    for (const auto& row : reply["blocked"])
        if (row["id"] == "ffffffffffffffff") EXPECT_EQ(row["path"], "");
    ASSERT_EQ(reply["accepted"].size(), 1u);  // "keep", answered once
    EXPECT_EQ(reply["accepted"][0]["id"], ids["keep"]);
    EXPECT_EQ(reply["accepted"][0]["path"], fx_.path("AppData/Local/Temp/keep"));
    EXPECT_EQ(reply["totalBytes"], reply["accepted"][0]["bytes"]);
    EXPECT_EQ(reply["expiresAt"], kNow + 600);
    // Each request gets one blocked row except the two for "keep": with the swapped item 8 - 2 =
    // 6, without it 7 - 2 = 5.
    EXPECT_EQ(reply["blocked"].size(), requested.size() - 2);

    auto paths = *cleanup_paths(fx_.request(), kNow);
    // The token is checked against the purpose, plan, accepted ids, total and expiry taken from
    // the reply, so a blocked id that slipped into the token would make this fail.
    EXPECT_TRUE(verify_token(paths, reply["approvalToken"].get<std::string>(), kExecutePurpose, plan_id_,
                             {ids["keep"]}, reply["totalBytes"], kNow + 600));
}

TEST_F(Preview, AgeIsJudgedAtPreviewTime) {
    // Exactly 172800 s old at kNow, which is just old enough: the limit is inclusive.
    fx_.file("AppData/Local/Temp/edge", 10, kNow - 172800);
    auto ids = scan_temp();
    EXPECT_EQ(preview({ids["edge"]})["accepted"].size(), 1u);
    // One second earlier the same unchanged file is 172799 s old. It is refused as too recent, not
    // as stale, because it still matches the plan.
    auto earlier = preview({ids["edge"]}, kNow - 1);
    EXPECT_EQ(blocked(earlier)[ids["edge"]], std::make_pair(std::string("recently_modified"), std::string("blocked")));
    // With nothing accepted there is nothing to approve, so the token is null.
    EXPECT_EQ(earlier["approvalToken"], nullptr);
}

TEST_F(Preview, EmptySelectionAndArguments) {
    fx_.file("AppData/Local/Temp/x", 10, kNow - 900000);
    scan_temp();
    // An empty list is a valid request, unlike an absent one. The reply still carries an expiry
    // time, but no token.
    auto empty = preview(nlohmann::json::array());
    EXPECT_TRUE(empty["accepted"].empty());
    EXPECT_TRUE(empty["blocked"].empty());
    EXPECT_EQ(empty["totalBytes"], 0);
    EXPECT_EQ(empty["approvalToken"], nullptr);
    EXPECT_EQ(empty["expiresAt"], kNow + 600);
    EXPECT_EQ(call("preview", {{"planId", plan_id_}})["error"]["message"], "missing \"itemIds\"");
    EXPECT_EQ(call("preview", {{"itemIds", nlohmann::json::array()}})["error"]["message"], "missing \"planId\"");
    EXPECT_EQ(call("preview", {{"planId", "plan-nothing"}, {"itemIds", {}}})["error"]["message"], "unknown_plan");
}

TEST_F(Preview, CategoryFolderGoneIsMissingRoot) {
    fx_.file("AppData/Local/CrashDumps/a.dmp", 10, kNow - 900000);
    auto reply = call("scan", {{"categories", {"crash_dumps"}}});
    plan_id_ = reply["planId"];
    std::string id = reply["items"][0]["id"];
    fs::remove_all(os::path_from_utf8(fx_.path("AppData/Local/CrashDumps")));
    // When the category's own folder is gone the reason is missing_root with code "blocked"; a
    // single deleted file inside an existing folder gives "missing" with code "stale".
    EXPECT_EQ(blocked(preview({id}))[id], std::make_pair(std::string("missing_root"), std::string("blocked")));
}

// Sets up two groups of equal files: a, b and c with 5000 bytes each, and x1 and x2 with 7000. The
// tests can thus remove the last survivor of one group while the other still has a spare copy.
class DuplicatePreview : public Preview {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) fx_.file(std::string("Downloads/") + name, 5000, kNow - 86400, 'd');
        fx_.file("Downloads/x1", 7000, kNow - 86400, 'e');
        fx_.file("Downloads/x2", 7000, kNow - 86400, 'e');
        // The plan comes from the duplicate search instead of scan_temp(), and minBytes is 1 so
        // that these small files qualify.
        auto reply = call("duplicates", {{"roots", {fx_.path("Downloads")}}, {"minBytes", 1}});
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        plan_id_ = reply["planId"];
        for (const auto& g : reply["groups"])
            for (const auto& item : g["items"]) ids_[fs::path(item["path"].get<std::string>()).filename().string()] = item["id"];
    }
    std::map<std::string, std::string> ids_;
};

TEST_F(DuplicatePreview, AtLeastOneCopySurvives) {
    // The selection names the whole group, so both items are refused; neither is picked to stay.
    auto both = preview({ids_["x1"], ids_["x2"]});
    EXPECT_EQ(blocked(both)[ids_["x1"]].first, "would_remove_every_copy");
    EXPECT_EQ(blocked(both)[ids_["x2"]].first, "would_remove_every_copy");
    EXPECT_TRUE(both["accepted"].empty());

    auto one = preview({ids_["x1"], ids_["a"], ids_["b"]});
    EXPECT_EQ(one["accepted"].size(), 3u);  // x2 and c survive

    fs::remove(os::path_from_utf8(fx_.path("Downloads/x2")));
    // c has the same bytes and size, but its time is one second later than in the plan, which is
    // enough to stop it from counting as a survivor.
    fx_.file("Downloads/c", 5000, kNow - 86400 + 1, 'd');  // touched since the search: no longer a survivor
    auto gone = preview({ids_["x1"], ids_["a"], ids_["b"]});
    auto rows = blocked(gone);
    // The reason differs from the one above: here the selection leaves a copy out, but that copy
    // no longer passes the check.
    EXPECT_EQ(rows[ids_["x1"]], std::make_pair(std::string("no_surviving_copy"), std::string("blocked")));
    EXPECT_EQ(rows[ids_["a"]].first, "no_surviving_copy");
    EXPECT_EQ(rows[ids_["b"]].first, "no_surviving_copy");
}

TEST_F(DuplicatePreview, ASurvivorWhoseContentChangedUnderTheSameSizeAndTimeIsNoCopy) {
    auto approved = preview({ids_["x1"]});
    ASSERT_EQ(approved["accepted"].size(), 1u);
    // x2 is rewritten with other bytes, and its size and time put back as they were.
    fx_.file("Downloads/x2", 7000, kNow - 86400, 'f');
    // Size and time match the plan, so the change can be found only by reading the content of x2.
    auto again = preview({ids_["x1"]});
    EXPECT_EQ(blocked(again)[ids_["x1"]], std::make_pair(std::string("no_surviving_copy"), std::string("blocked")));
    // Uses the token issued before x2 was rewritten. The survivor is checked again at execution,
    // so an earlier approval does not carry the deletion through: the item appears under "failed"
    // and x1 stays on disk.
    auto run = call("execute", {{"planId", plan_id_}, {"itemIds", {ids_["x1"]}}, {"approvalToken", approved["approvalToken"]}});
    EXPECT_EQ(run["ok"], false) << run.dump();
    ASSERT_EQ(run["failed"].size(), 1u) << run.dump();
    EXPECT_EQ(run["failed"][0]["reason"], "no_surviving_copy");
    EXPECT_TRUE(fs::exists(os::path_from_utf8(fx_.path("Downloads/x1"))));
    // A survivor whose content is the group's still lets the other copies go.
    auto other = preview({ids_["a"], ids_["b"]});
    // c is untouched in this test, so a and b may both go; the trouble in one group does not
    // affect the other.
    EXPECT_EQ(other["accepted"].size(), 2u);
}

}  // namespace
}  // namespace vorn::cleanup
