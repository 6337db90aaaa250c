// Undo: puts back what the run moved, never over a place that was taken again, never another file that took
// the item's name, and journals "gone" only for an item that is really absent.
#include <gtest/gtest.h>

#include <fstream>

#include "change_fixture.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

class Undo : public ChangeFixture {
protected:
    std::string run_of(const Plan& plan) {
        json reply = execute_all(plan);
        EXPECT_TRUE(reply["ok"]) << reply.dump();
        return reply["runId"];
    }
    std::string to_of(const std::string& run_id, std::size_t i) { return load(run_id).entries[i].to; }
};

TEST_F(Undo, PutsEverythingBackAndSaysSoOnce) {
    Plan plan = make_plan({aged("a"), aged("dir/")});
    std::string run = run_of(plan);
    json back = undo(run);
    ASSERT_TRUE(back["ok"]);
    ASSERT_EQ(back["restored"].size(), 2u);
    EXPECT_EQ(back["restored"][0]["to"], temp("a"));
    EXPECT_FALSE(back["restored"][0].contains("changed"));
    EXPECT_EQ(back["failed"], json::array());
    EXPECT_EQ(read_all(temp("dir/one")), std::string(100, 'x'));
    for (const auto& e : load(run).entries) EXPECT_EQ(e.status, "restored");

    EXPECT_EQ(undo(run), json::parse(R"({"failed":[],"ok":true,"restored":[]})"));
    json named = undo(run, {{"itemIds", {plan.items[0].id, "ghost", "ghost"}}});
    ASSERT_EQ(named["failed"].size(), 3u);
    EXPECT_EQ(named["failed"][0], json::parse(R"({"id":"ghost","reason":"unknown_item"})"));
    EXPECT_EQ(named["failed"][2], (json{{"id", plan.items[0].id}, {"reason", "already_restored"}}));
}

TEST_F(Undo, ARecreatedOriginalIsLeftUntouched) {
    Plan plan = make_plan({aged("report.txt")});
    std::string run = run_of(plan);
    std::ofstream(os::path_from_utf8(temp("report.txt"))) << "the user's new file";
    json back = undo(run);
    ASSERT_EQ(back["failed"].size(), 1u);
    EXPECT_EQ(back["failed"][0]["reason"], "original_path_exists");
    EXPECT_EQ(read_all(temp("report.txt")), "the user's new file");
    EXPECT_TRUE(present(to_of(run, 0)));
    EXPECT_EQ(load(run).entries[0].status, "moved");
}

// The original place is taken between undo's check and its rename.
class RaceForTheOriginal : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        std::ofstream(os::path_from_utf8(os::join_path(to_dir.path(), to_name))) << "created just now";
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }
};

TEST_F(Undo, AnOriginalTakenAtTheLastMomentIsNeverReplaced) {
    Plan plan = make_plan({aged("a")});
    std::string run = run_of(plan);
    RaceForTheOriginal racing(os::default_file_ops());
    json back = undo(run, json::object(), &racing);
    EXPECT_EQ(back["failed"][0]["reason"], "original_path_exists");
    EXPECT_EQ(read_all(temp("a")), "created just now");
    EXPECT_TRUE(present(to_of(run, 0)));
}

TEST_F(Undo, AnotherFileUnderTheItemsNameIsNotPutBack) {
    Plan plan = make_plan({aged("a")});
    std::string run = run_of(plan);
    std::string to = to_of(run, 0);
    // Made while the item still exists, so it cannot reuse the item's file id.
    std::ofstream(os::path_from_utf8(to + ".new")) << "not the run's file";
    fs::remove(os::path_from_utf8(to));
    fs::rename(os::path_from_utf8(to + ".new"), os::path_from_utf8(to));
    json back = undo(run);
    EXPECT_EQ(back["failed"][0]["reason"], "changed_in_trash");
    EXPECT_FALSE(present(temp("a")));
}

// Reading the item in the holding folder fails for a reason other than its absence.
class UnreadableAt : public os::ForwardingFileOps {
public:
    UnreadableAt(os::FileOps& target, std::string path) : ForwardingFileOps(target), path_(std::move(path)) {}
    std::expected<os::NodeStatus, os::IoError> status(const std::string& path) override {
        if (path == path_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().status(path);
    }
    std::expected<os::NodeStatus, os::IoError> status_at(os::Folder& dir, const std::string& name) override {
        if (os::join_path(dir.path(), name) == path_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().status_at(dir, name);
    }

private:
    std::string path_;
};

TEST_F(Undo, OnlyAReallyMissingItemIsGone) {
    Plan plan = make_plan({aged("a"), aged("b")});
    std::string run = run_of(plan);
    UnreadableAt unreadable(os::default_file_ops(), to_of(run, 0));
    json first = undo(run, {{"itemIds", {plan.items[0].id}}}, &unreadable);
    EXPECT_EQ(first["failed"][0]["reason"], "unreadable");
    EXPECT_EQ(load(run).entries[0].status, "moved");

    fs::remove(os::path_from_utf8(to_of(run, 1)));
    json second = undo(run, {{"itemIds", {plan.items[1].id}}});
    EXPECT_EQ(second["failed"][0]["reason"], "not_in_trash");
    EXPECT_EQ(load(run).entries[1].status, "gone");

    // A request naming another home judges the run by that home: the journal's own home, holding folder and
    // paths lie outside it, so nothing is put back and the answer says why.
    fx.dir("other-home", kOld);
    json request{{"runId", run}, {"home", fx.path("other-home")}, {"dataDir", fx.data()}};
    auto other = cleanup_paths(request, kNow);
    ASSERT_TRUE(other);
    json elsewhere = json::parse(undo_cleanup(*other, request, io));
    EXPECT_EQ(elsewhere["restored"], json::array());
    ASSERT_EQ(elsewhere["failed"].size(), 1u) << elsewhere.dump();
    EXPECT_EQ(elsewhere["failed"][0]["reason"], "damaged_journal");
    EXPECT_EQ(elsewhere["failed"][0]["detail"], R"("home" is not the home folder of this request)");
    EXPECT_FALSE(present(temp("a")));
    EXPECT_EQ(undo(run)["restored"].size(), 1u);
    EXPECT_TRUE(present(temp("a")));
}

TEST_F(Undo, AnItemChangedInTheHoldingFolderIsPutBackAndReported) {
    Plan plan = make_plan({aged("a", 100)});
    std::string run = run_of(plan);
    std::ofstream(os::path_from_utf8(to_of(run, 0)), std::ios::app) << std::string(5000, 'y');
    json back = undo(run);
    ASSERT_EQ(back["restored"].size(), 1u);
    EXPECT_EQ(back["restored"][0]["changed"], true);
    EXPECT_EQ(fs::file_size(os::path_from_utf8(temp("a"))), 5100u);
}

}  // namespace
}  // namespace vorn::cleanup::test

namespace vorn::cleanup::test {
namespace {

class UndoFullDisk : public ChangeFixture {};

TEST_F(UndoFullDisk, AFullDiskAtAnyJournalWriteLosesNothing) {
    // Two items: "restoring" and "restored" for each.
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE("append " + std::to_string(k) + " fails");
        std::string p = "u" + std::to_string(k);
        Plan plan = make_plan({aged(p + "a"), aged(p + "b/")});
        nlohmann::json moved = execute_all(plan);
        ASSERT_TRUE(moved["ok"]);
        FullDiskAt full(os::default_file_ops(), k);
        nlohmann::json back = undo(moved["runId"], nlohmann::json::object(), &full);
        ASSERT_TRUE(back["ok"]) << back.dump();
        for (const auto& row : back["restored"]) EXPECT_TRUE(present(row["to"]));
        EXPECT_EQ(back["restored"].size() + back["failed"].size(), 2u) << back.dump();
        expect_every_file_accounted(plan);
        RunRecord run = load(moved["runId"]);
        for (std::size_t i = 0; i < run.entries.size(); ++i)
            EXPECT_EQ(run.entries[i].status == "restored", present(plan.items[i].path)) << i;
        // What the failed undo left in the holding folder, a second one puts back.
        EXPECT_TRUE(undo(moved["runId"])["ok"]);
        for (const auto& item : plan.items) EXPECT_TRUE(present(item.path)) << item.path;
    }
}

}  // namespace
}  // namespace vorn::cleanup::test
