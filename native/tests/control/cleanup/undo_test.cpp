// Undo: puts back what the run moved, never over a place that was taken again, never another file that took
// the item's name, and journals "gone" only for an item that is really absent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "change_fixture.h"
#include "control/cleanup/cleanup_lock.h"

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

#if !defined(_WIN32)
// A backup that hard-links the data folder gives the run's journal a second name, which is never written in
// place: undo answers that as its failure, with the reason, and works once the second name is gone.
TEST_F(Undo, AJournalWithASecondNameIsAFailureWithItsReason) {
    Plan plan = make_plan({aged("a"), aged("b")});
    std::string run = run_of(plan);
    const fs::path journal = os::path_from_utf8(paths.runs_dir) / (run_journal_name(run));
    const fs::path snapshot = os::path_from_utf8(fx.root()) / "snapshot-journal";
    fs::create_hard_link(journal, snapshot);
    const std::string before = read_all(journal.string());

    json back = undo(run);
    ASSERT_EQ(back["ok"], false) << back.dump();
    EXPECT_EQ(back["error"]["code"], "io");
    EXPECT_EQ(back["reason"], "io:TooManyLinks");
    EXPECT_NE(back["error"]["message"].get<std::string>().find("hard link"), std::string::npos) << back.dump();
    EXPECT_NE(back["error"]["message"].get<std::string>().find("nothing was put back"), std::string::npos);
    ASSERT_EQ(back["failed"].size(), 2u);
    EXPECT_EQ(back["failed"][0]["reason"], "io:TooManyLinks");
    EXPECT_FALSE(back.contains("restored"));
    // Nothing moved and neither name of the journal was written.
    for (const auto& e : load(run).entries) EXPECT_TRUE(present(e.to)) << e.to;
    EXPECT_FALSE(present(temp("a")));
    EXPECT_EQ(read_all(journal.string()), before);
    EXPECT_EQ(read_all(snapshot.string()), before);

    fs::remove(snapshot);
    json again = undo(run);
    ASSERT_TRUE(again["ok"]) << again.dump();
    EXPECT_EQ(again["restored"].size(), 2u);
    EXPECT_TRUE(present(temp("a")));
}
#endif

// Holds the first move of an execute until it is let go, as a long execute on a loaded machine does.
class HeldMove : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        if (!entered.exchange(true)) {
            inside.set_value();
            let_go.wait();
        }
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }
    std::atomic<bool> entered{false};
    std::promise<void> inside;
    std::shared_future<void> let_go;
};

// An undo asked in this process while an execute runs waits its turn however long past its deadline the
// execute takes, then runs; the deadline is only for another process's lock.
TEST_F(Undo, AnUndoAskedDuringALongExecuteWaitsItsTurnThenRuns) {
    Plan first = make_plan({aged("a"), aged("b")});
    std::string run = run_of(first);
    Plan second = make_plan({aged("c")});
    const auto deadline = std::chrono::milliseconds(20);

    std::promise<void> release;
    HeldMove held(os::default_file_ops());
    held.let_go = release.get_future().share();
    std::future<void> inside = held.inside.get_future();
    json executed;
    std::thread execute_thread([&] {
        auto lock = take_cleanup_lock(*paths.cleanup_folder, deadline);
        ASSERT_TRUE(lock) << lock.error();
        executed = execute_all(second, &held);
    });
    if (inside.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        release.set_value();
        execute_thread.join();
        FAIL() << "the execute never reached its first move: " << executed.dump();
    }
    std::atomic<bool> answered{false};
    std::string lock_error;
    json undone;
    std::thread undo_thread([&] {
        auto lock = take_cleanup_lock(*paths.cleanup_folder, deadline);
        if (!lock) lock_error = lock.error();
        else undone = undo(run);
        answered = true;
    });
    std::this_thread::sleep_for(deadline * 10);
    EXPECT_FALSE(answered) << "the undo did not wait for the execute";
    release.set_value();
    execute_thread.join();
    undo_thread.join();
    EXPECT_TRUE(executed["ok"]) << executed.dump();
    EXPECT_EQ(lock_error, "");
    ASSERT_TRUE(undone["ok"]) << undone.dump();
    EXPECT_EQ(undone["restored"].size(), 2u);
    EXPECT_TRUE(present(temp("a")));
    EXPECT_FALSE(present(temp("c")));
}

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
        // The first announcement refused: nothing was put back, and the answer is a failure with the reason.
        if (k == 1) {
            ASSERT_EQ(back["ok"], false) << back.dump();
            EXPECT_EQ(back["reason"], "io:StorageFull");
            EXPECT_EQ(back["failed"].size(), 2u) << back.dump();
        } else {
            ASSERT_TRUE(back["ok"]) << back.dump();
            for (const auto& row : back["restored"]) EXPECT_TRUE(present(row["to"]));
            EXPECT_EQ(back["restored"].size() + back["failed"].size(), 2u) << back.dump();
        }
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
