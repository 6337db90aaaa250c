// Purge preview and purge: only what is still in the holding folder as it was moved, a token used once, a
// deletion that stops half way resumed and never put back as if whole, and the run history's states.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "change_fixture.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/run_history.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

// Each test drives a whole run through the fixture: a plan is executed so its items move into the
// holding folder, the run is previewed, purged or undone, and the result is read back from three
// sides: the reply, the journal loaded again, and the disk. Failures in between are produced by
// file-operation wrappers that forward everything except the one call they spoil.
class Purge : public ChangeFixture {
protected:
    // Moves the whole plan and hands back the run's id. The check is an EXPECT because a function
    // that returns a value cannot use ASSERT; if the reply has no "runId", the conversion of null
    // to a string throws and ends the test there.
    std::string run_of(const Plan& plan) {
        json reply = execute_all(plan);
        EXPECT_TRUE(reply["ok"]) << reply.dump();
        return reply["runId"];
    }
    // An empty request asks for the list of runs; members such as "runId" or "limit" narrow it.
    // The real file operations are used, so a wrapper given to an earlier step has no part in what
    // the history reads.
    json history(json request = json::object()) {
        return json::parse(cleanup_history(paths, request, os::default_file_ops()));
    }
};

TEST_F(Purge, PreviewOffersWhatIsUnchangedAndPurgeDeletesExactlyThat) {
    Plan plan = make_plan({aged("a"), aged("b"), aged("dir/")});
    std::string run = run_of(plan);
    RunRecord rec = load(run);
    // Grows the held copy of b by 9000 bytes after the move, so it no longer matches what was
    // recorded for it, while a and dir stay as they were.
    std::ofstream(os::path_from_utf8(rec.entries[1].to), std::ios::app) << std::string(9000, 'z');

    json preview = purge_step(run, PurgeStep::Preview);
    ASSERT_TRUE(preview["ok"]) << preview.dump();
    ASSERT_EQ(preview["accepted"].size(), 2u);
    EXPECT_EQ(preview["accepted"][0]["path"], rec.entries[0].to);
    // The whole array is compared, so a second blocked item or an extra key would fail here too.
    EXPECT_EQ(preview["blocked"], (json::array({json{{"id", plan.items[1].id}, {"path", rec.entries[1].to}, {"reason", "changed_in_trash"}}})));
    // b's bytes are left out: the total covers just what the token approves, items 0 and 2.
    EXPECT_EQ(preview["totalBytes"], plan.items[0].bytes + plan.items[2].bytes);
    // The token lives 600 seconds from the preview; the tokens minted by hand in other tests use
    // the same span.
    EXPECT_EQ(preview["expiresAt"], kNow + 600);

    std::vector<std::string> ids = {plan.items[0].id, plan.items[2].id};
    // A token for a and dir, sent for a alone, approves nothing.
    json partial = purge_step(run, PurgeStep::Purge, {{"itemIds", {ids[0]}}, {"approvalToken", preview["approvalToken"]}});
    EXPECT_EQ(partial["error"]["message"], "token_mismatch");
    // The list also differs from the token's, yet the answer names the foreign id: an id outside
    // the run is reported ahead of a token that does not fit.
    json stranger = purge_step(run, PurgeStep::Purge, {{"itemIds", {ids[0], "ghost"}}, {"approvalToken", preview["approvalToken"]}});
    EXPECT_EQ(stranger["error"]["message"], "item is not part of this run");
    EXPECT_EQ(purge_step(run, PurgeStep::Purge, {{"approvalToken", preview["approvalToken"]}})["error"]["message"],
              R"(purge requires "itemIds" (use the accepted list from purge_preview))");

    // The three refusals above did not spend the token; the same one is accepted here once the
    // list matches it exactly.
    json done = purge_step(run, PurgeStep::Purge, {{"itemIds", ids}, {"approvalToken", preview["approvalToken"]}});
    ASSERT_TRUE(done["ok"]) << done.dump();
    EXPECT_EQ(done["purged"].size(), 2u);
    EXPECT_EQ(done["bytesPurged"], preview["totalBytes"]);
    EXPECT_FALSE(present(rec.entries[0].to));
    EXPECT_FALSE(present(rec.entries[2].to));
    EXPECT_TRUE(present(rec.entries[1].to));
    // The record in hand is a snapshot from before the purge, so the journal has to be loaded
    // again to see the new states.
    rec = load(run);
    EXPECT_EQ(rec.entries[0].status, "purged");
    EXPECT_EQ(rec.entries[1].status, "moved");

    // Nothing changed in the request, but the purge that succeeded used the token up, and a repeat
    // is told so instead of being run against items already deleted.
    json again = purge_step(run, PurgeStep::Purge, {{"itemIds", ids}, {"approvalToken", preview["approvalToken"]}});
    EXPECT_EQ(again["error"]["message"], "token_spent");
    // Two items are deleted and the changed b is still held, so the run is neither "in_trash" nor
    // "purged".
    EXPECT_EQ(history()["runs"][0]["state"], "partial");
}

TEST_F(Purge, AnItemDeletedByHandIsJournalledGoneOnlyByPurge) {
    Plan plan = make_plan({aged("a"), aged("b")});
    std::string run = run_of(plan);
    RunRecord rec = load(run);
    fs::remove(os::path_from_utf8(rec.entries[0].to));
    json preview = purge_step(run, PurgeStep::Preview);
    EXPECT_EQ(preview["blocked"][0]["reason"], "not_in_trash");
    EXPECT_EQ(load(run).entries[0].status, "moved");  // the preview changes nothing
    // The preview blocks a and so offers no token for it. One is minted directly, bound to the
    // purpose, the run, the id list and the byte total, to get the purge as far as the missing
    // file.
    json done = purge_step(run, PurgeStep::Purge,
                           {{"itemIds", {plan.items[0].id}},
                            {"approvalToken", *mint_token(paths, kPurgePurpose, run, {plan.items[0].id}, plan.items[0].bytes, kNow + 600)}});
    // The item counts as failed, not purged: the purge did not delete it. The journal still moves
    // on to "gone", so the run stops claiming to hold it.
    EXPECT_EQ(done["failed"], (json::array({json{{"id", plan.items[0].id}, {"reason", "not_in_trash"}}})));
    EXPECT_EQ(load(run).entries[0].status, "gone");
    EXPECT_EQ(load(run).entries[1].status, "moved");
}

// Reading one path fails for a reason other than its absence.
class UnreadablePath : public os::ForwardingFileOps {
public:
    UnreadablePath(os::FileOps& target, std::string path) : ForwardingFileOps(target), path_(std::move(path)) {}
    // The error is a refusal, not an absence. Code that took any failed status for a missing file
    // would journal the item as "gone" while it is still there.
    std::expected<os::NodeStatus, os::IoError> status(const std::string& path) override {
        if (path == path_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().status(path);
    }
    // Access through an open folder gives a handle and a bare name, so the two are joined again
    // before comparing. With the status by path and the opening of a folder covered as well, the
    // path stays unreadable whichever of these ways it is reached.
    std::expected<os::NodeStatus, os::IoError> status_at(os::Folder& dir, const std::string& name) override {
        if (os::join_path(dir.path(), name) == path_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().status_at(dir, name);
    }
    std::expected<os::FolderPtr, os::IoError> open_folder_at(os::Folder& dir, const std::string& name) override {
        if (os::join_path(dir.path(), name) == path_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().open_folder_at(dir, name);
    }

private:
    // Compared as plain text, so it must be spelled the way join_path builds it; the paths taken
    // from a loaded run record fit.
    std::string path_;
};

TEST_F(Purge, AnUnreadableItemOrHoldingFolderChangesNothing) {
    Plan plan = make_plan({aged("a")});
    std::string run = run_of(plan);
    RunRecord rec = load(run);
    // One token serves both passes of the loop. The second pass can reach "unreadable" only if the
    // first left the token unspent; a spent one would be answered with an error and no "failed"
    // list.
    std::string token = *mint_token(paths, kPurgePurpose, run, {plan.items[0].id}, plan.items[0].bytes, kNow + 600);
    // First the item itself is unreadable, then the run's holding folder above it. Both must end
    // alike: nothing deleted, and the entry still "moved" so a later purge can take it.
    for (const std::string& blind : {rec.entries[0].to, rec.trash}) {
        UnreadablePath unreadable(os::default_file_ops(), blind);
        json done = purge_step(run, PurgeStep::Purge, {{"itemIds", {plan.items[0].id}}, {"approvalToken", token}}, &unreadable);
        EXPECT_EQ(done["failed"][0]["reason"], "unreadable") << blind;
        EXPECT_EQ(load(run).entries[0].status, "moved");
        EXPECT_TRUE(present(rec.entries[0].to));
    }
}

// Fails the removal of the second file met: a folder's deletion stops half way.
class StopDeletingAt : public os::ForwardingFileOps {
public:
    StopDeletingAt(os::FileOps& target, int n) : ForwardingFileOps(target), n_(n) {}
    std::expected<void, os::IoError> remove_at(os::Folder& dir, const std::string& name, bool folder) override {
        // The order of the test matters: a folder removal stops at !folder and is not counted.
        // Because the comparison is for equality, exactly one removal is refused. With n = 2 the
        // first file is deleted, the second is refused, and a third would pass again.
        if (!folder && ++count_ == n_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().remove_at(dir, name, folder);
    }

private:
    int n_, count_ = 0;
};

TEST_F(Purge, AHalfDeletedFolderIsNeverUndoneAndCanBeFinished) {
    Plan plan = make_plan({aged("dir/")});
    std::string run = run_of(plan);
    std::string to = load(run).entries[0].to;
    StopDeletingAt stopping(os::default_file_ops(), 2);
    json first = purge_all(run, &stopping);
    // A purge that ran but could not finish an item is still "ok"; the trouble is told per item
    // under "failed".
    ASSERT_TRUE(first["ok"]);
    EXPECT_EQ(first["failed"][0]["reason"], "io:PermissionDenied");
    // "purging" is journalled before the deletion starts, and it stays when the deletion breaks
    // off. This is how later requests know that the folder may have lost part of its content.
    EXPECT_EQ(load(run).entries[0].status, "purging");
    EXPECT_TRUE(present(to));

    // Undo must refuse although the folder is still there: putting it back would give the user a
    // folder with files missing that looks complete. Nothing may appear at the old place either.
    json back = undo(run, {{"itemIds", {plan.items[0].id}}});
    EXPECT_EQ(back["failed"][0]["reason"], "not_in_trash");
    EXPECT_FALSE(present(temp("dir")));
    // For the history a half-deleted item still counts as held, since there is still something to
    // empty.
    EXPECT_EQ(history()["runs"][0]["state"], "in_trash");

    paths.now += 1;  // a new preview, a new token
    // The second purge takes an item in state "purging" as well as a "moved" one, and deletes what
    // is left of it.
    json second = purge_all(run);
    ASSERT_EQ(second["purged"].size(), 1u) << second.dump();
    EXPECT_FALSE(present(to));
    EXPECT_EQ(load(run).entries[0].status, "purged");
    EXPECT_EQ(history()["runs"][0]["state"], "purged");
}

TEST_F(Purge, AJunctionOrLinkInTheHoldingFolderIsNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege under Windows";
#else
    fx.file("precious/keep.txt", 10, kOld);
    Plan plan = make_plan({aged("dir/")});
    std::string run = run_of(plan);
    std::string to = load(run).entries[0].to;
    // The held folder is replaced by a link of the same name that leads to files outside the
    // holding folder. A deletion that followed it would remove keep.txt.
    fs::remove_all(os::path_from_utf8(to));
    fs::create_directory_symlink(os::path_from_utf8(fx.path("precious")), os::path_from_utf8(to));
    json preview = purge_step(run, PurgeStep::Preview);
    EXPECT_EQ(preview["blocked"][0]["reason"], "changed_in_trash");
    // With nothing accepted there is nothing to approve, so no token is handed out and a purge
    // cannot even be asked for.
    EXPECT_TRUE(preview["approvalToken"].is_null());
    EXPECT_TRUE(present(fx.path("precious/keep.txt")));
#endif
}

// Takes the run folder's name away just before the folder is removed: the name then holds another empty
// folder, which is not the run's and must stay.
class SwapRunFolder : public os::ForwardingFileOps {
public:
    SwapRunFolder(os::FileOps& target, std::string run_dir) : ForwardingFileOps(target), run_dir_(std::move(run_dir)) {}
    std::expected<os::NodeStatus, os::IoError> status_at(os::Folder& dir, const std::string& name) override {
        if (os::join_path(dir.path(), name) == run_dir_ && !swapped_) {
            // Set before the swap so it happens once; later status calls go straight through. The
            // real call below then describes the newcomer, which is what the code under test must
            // recognise as a different folder.
            swapped_ = true;
            fs::rename(os::path_from_utf8(run_dir_), os::path_from_utf8(run_dir_ + ".moved"));
            fs::create_directory(os::path_from_utf8(run_dir_));
        }
        return target().status_at(dir, name);
    }
    // Public so the test can check that the swap took place. Without that check the test would
    // also pass if this status were never asked for.
    bool swapped_ = false;

private:
    std::string run_dir_;
};

TEST_F(Purge, AnEmptiedOrUndoneRunLeavesNoEmptyFolderBehind) {
    auto run_dir = [&](const std::string& run) { return os::join_path(paths.trash_dir, run); };
    // Undo of everything, then emptying of everything: the run's folder goes with its last item.
    std::string undone = run_of(make_plan({aged("a"), aged("dir/")}));
    ASSERT_TRUE(present(run_dir(undone)));
    ASSERT_EQ(undo(undone)["restored"].size(), 2u);
    EXPECT_FALSE(present(run_dir(undone)));
    EXPECT_TRUE(present(paths.trash_dir));
    // Asked again, the run answers as a run whose items are back, not as a broken one.
    EXPECT_EQ(undo(undone), json::parse(R"({"failed":[],"ok":true,"restored":[]})"));

    std::string emptied = run_of(make_plan({aged("b"), aged("c")}));
    ASSERT_EQ(purge_all(emptied)["purged"].size(), 2u);
    EXPECT_FALSE(present(run_dir(emptied)));
    // The run's folder is gone but its journal lies in the runs folder, so the history must still
    // show the run, and show it once.
    int listed = 0;
    // A named copy owns the array; the subscript alone yields a reference into the temporary
    // reply.
    const json runs = history()["runs"];
    for (const auto& r : runs)
        if (r["runId"] == emptied) {
            ++listed;
            EXPECT_EQ(r["state"], "purged");
        }
    EXPECT_EQ(listed, 1);

    // A run with an item left keeps its folder; so does one that holds something Vorn did not put there.
    Plan kept = make_plan({aged("d"), aged("e")});
    std::string partly = run_of(kept);
    ASSERT_EQ(undo(partly, {{"itemIds", {kept.items[0].id}}})["restored"].size(), 1u);
    EXPECT_TRUE(present(run_dir(partly)));
    std::string stray = run_of(make_plan({aged("f")}));
    // The file makes the run's folder non-empty once the last item is back, so the folder has to
    // stay and the file with it.
    std::ofstream(os::path_from_utf8(os::join_path(run_dir(stray), "someone else's file"))) << "x";
    ASSERT_EQ(undo(stray)["restored"].size(), 1u);
    EXPECT_TRUE(present(os::join_path(run_dir(stray), "someone else's file")));

    // The name given to another folder after the run's was opened: that folder is left alone.
    std::string swapped = run_of(make_plan({aged("g")}));
    SwapRunFolder swapping(os::default_file_ops(), run_dir(swapped));
    ASSERT_EQ(undo(swapped, json::object(), &swapping)["restored"].size(), 1u);
    EXPECT_TRUE(swapping.swapped_);
    EXPECT_TRUE(present(run_dir(swapped)));
    // The run's own folder, now under another name, is left as well; the undo itself still
    // succeeds, since the clean-up comes after the item is back.
    EXPECT_TRUE(present(run_dir(swapped) + ".moved"));
}

TEST_F(Purge, HistoryListsRunsNewestFirstWithTheirState) {
    EXPECT_EQ(history(), json::parse(R"({"ok":true,"runs":[]})"));
    Plan one = make_plan({aged("a"), aged("b")});
    std::string run1 = run_of(one);
    // Ten seconds later, so the order of the two runs is decided by their time and not by their
    // ids.
    paths.now = kNow + 10;
    Plan two = make_plan({aged("c")});
    std::string run2 = run_of(two);
    // Two strangers in the runs folder: a name that is no journal's, and a journal's name with
    // unreadable content. Both are passed over without spoiling the list, which still has two
    // rows.
    std::ofstream(os::path_from_utf8(os::join_path(paths.runs_dir, "notes.txt"))) << "x";
    std::ofstream(os::path_from_utf8(os::join_path(paths.runs_dir, "run-00000000000000000000.jsonl"))) << "garbage\n";

    json rows = history()["runs"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["runId"], run2);
    const std::uint64_t both = one.items[0].bytes + one.items[1].bytes;
    // The complete row is compared, so a key added to or dropped from the summary shows up here.
    EXPECT_EQ(rows[1], (json{{"at", kNow}, {"bytesEmptied", 0}, {"bytesFailed", 0}, {"bytesHeld", both}, {"bytesMoved", both},
                             {"bytesRestored", 0}, {"emptied", 0}, {"failed", 0}, {"held", 2}, {"moved", 2},
                             {"restored", 0}, {"runId", run1}, {"state", "in_trash"}}));
    // One of two put back gives "partial"; the undo without a list then returns the other and the
    // state becomes "restored".
    undo(run1, {{"itemIds", {one.items[0].id}}});
    EXPECT_EQ(history()["runs"][1]["state"], "partial");
    undo(run1);
    EXPECT_EQ(history()["runs"][1]["state"], "restored");
    // A limit of 0 is raised to one row, and a limit that is not a number is ignored instead of
    // being refused.
    EXPECT_EQ(history({{"limit", 0}})["runs"].size(), 1u);
    EXPECT_EQ(history({{"limit", "ten"}})["runs"].size(), 2u);
}

// Refuses to move one name, as the system does for a file it may not move.
class RefuseToMove : public os::ForwardingFileOps {
public:
    RefuseToMove(os::FileOps& target, std::string name) : ForwardingFileOps(target), name_(std::move(name)) {}
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        // Matches the bare source name in whatever folder it lies, so the item keeps its place and
        // the other three move normally.
        if (from_name == name_) return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "Permission denied"});
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }

private:
    std::string name_;
};

// What a run still holds, put back, emptied and never moved, counted and sized after each step: the move (one
// item refused by the system), the put-back of all but the one whose place a new file took, then the emptying
// of that one. The list's row and the row of the run asked for by id say the same; the state word keeps its
// meaning.
TEST_F(Purge, HistoryCountsWhatARunHoldsPutBackEmptiedAndFailed) {
    Plan plan = make_plan({aged("a", 100), aged("b", 9000), aged("dir/", 300), aged("locked", 5000)});
    // Expected figures are built from the plan's own byte counts, not from the sizes passed to
    // aged, so they are measured the same way as the counts they are compared with.
    const std::uint64_t a = plan.items[0].bytes, b = plan.items[1].bytes, dir = plan.items[2].bytes,
                        locked = plan.items[3].bytes;
    RefuseToMove refusing(os::default_file_ops(), "locked");
    json reply = execute_all(plan, &refusing);
    ASSERT_EQ(reply["failed"].size(), 1u) << reply.dump();
    std::string run = reply["runId"];
    const char* keys[] = {"held", "bytesHeld", "restored", "bytesRestored", "emptied", "bytesEmptied",
                          "failed", "bytesFailed", "moved", "bytesMoved", "state"};
    // Cuts a row down to the compared keys, because a run asked for by id also carries "items",
    // which the list's row lacks. A missing key becomes null and so fails the comparison instead
    // of passing unnoticed.
    auto counts = [&](const json& row) {
        json out = json::object();
        for (const char* k : keys) out[k] = row.value(k, json());
        return out;
    };
    // Returns null when the run is not listed, which matches no expected object.
    auto listed = [&] {
        const json all = history();
        for (const auto& row : all["runs"])
            if (row["runId"] == run) return counts(row);
        return json();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        json expected;
    };
    // The steps build on each other and must run in this order. At each one held + restored +
    // emptied equals moved: 3+0+0, then 1+2+0, then 0+2+1, and the bytes follow the same sum. The
    // refused item stays outside it, under "failed", from start to end.
    const Step steps[] = {
        {"moved", [] {},
         {{"held", 3}, {"bytesHeld", a + b + dir}, {"restored", 0}, {"bytesRestored", 0}, {"emptied", 0},
          {"bytesEmptied", 0}, {"failed", 1}, {"bytesFailed", locked}, {"moved", 3}, {"bytesMoved", a + b + dir},
          {"state", "in_trash"}}},
        {"put back but one",
         [&] {
             // Occupies b's original place, so the undo must not overwrite it: a and dir go back,
             // b fails and remains held.
             std::ofstream(os::path_from_utf8(temp("b"))) << "a new file at its place";
             json back = undo(run);
             ASSERT_EQ(back["restored"].size(), 2u) << back.dump();
             ASSERT_EQ(back["failed"].size(), 1u) << back.dump();
         },
         {{"held", 1}, {"bytesHeld", b}, {"restored", 2}, {"bytesRestored", a + dir}, {"emptied", 0},
          {"bytesEmptied", 0}, {"failed", 1}, {"bytesFailed", locked}, {"moved", 3}, {"bytesMoved", a + b + dir},
          {"state", "partial"}}},
        {"the one kept emptied",
         [&] {
             // Only b is left to purge. The state stays "partial" because the run ended in two
             // ways, two items restored and one emptied.
             json done = purge_all(run);
             ASSERT_EQ(done["purged"].size(), 1u) << done.dump();
         },
         {{"held", 0}, {"bytesHeld", 0}, {"restored", 2}, {"bytesRestored", a + dir}, {"emptied", 1},
          {"bytesEmptied", b}, {"failed", 1}, {"bytesFailed", locked}, {"moved", 3}, {"bytesMoved", a + b + dir},
          {"state", "partial"}}},
    };
    for (const Step& step : steps) {
        step.act();
        // An ASSERT inside the lambda leaves just the lambda, so the loop has to look for the
        // failure itself before comparing counts.
        if (HasFatalFailure()) return;
        EXPECT_EQ(listed(), step.expected) << step.what;
        json one = history({{"runId", run}});
        ASSERT_EQ(one["runs"].size(), 1u) << one.dump();
        EXPECT_EQ(counts(one["runs"][0]), step.expected) << step.what;
    }
}

// One run opened by id lists each of its entries with its own place and what became of it.
TEST_F(Purge, HistoryOfOneRunListsItsEntriesAndTheirStates) {
    Plan plan = make_plan({aged("a"), aged("b"), aged("c"), aged("d/")});
    std::string run = run_of(plan);
    // Loaded before anything is undone, so each entry's "to" is still its place in the holding
    // folder; the comparison of places further down relies on that.
    RunRecord rec = load(run);
    ASSERT_TRUE(plan.items[3].is_dir);
    undo(run, {{"itemIds", {plan.items[0].id}}});
    fs::remove(os::path_from_utf8(rec.entries[2].to));
    // c was deleted by hand and a preview would not offer it, so the token is minted for b and c
    // with the sum of their bytes. The purge deletes b and finds c gone.
    std::vector<std::string> ids = {plan.items[1].id, plan.items[2].id};
    json done = purge_step(run, PurgeStep::Purge,
                           {{"itemIds", ids},
                            {"approvalToken", *mint_token(paths, kPurgePurpose, run, ids, plan.items[1].bytes + plan.items[2].bytes, kNow + 600)}});
    ASSERT_TRUE(done["ok"]) << done.dump();

    json one = history({{"runId", run}});
    ASSERT_TRUE(one["ok"]) << one.dump();
    ASSERT_EQ(one["runs"].size(), 1u);
    const json& row = one["runs"][0];
    EXPECT_EQ(row["runId"], run);
    EXPECT_EQ(row["state"], "partial");
    // In plan order: a undone, b purged, c missing when purged, d never touched.
    const char* states[] = {"restored", "purged", "gone", "in_trash"};
    ASSERT_EQ(row["items"].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const json& item = row["items"][i];
        EXPECT_EQ(item["id"], plan.items[i].id);
        EXPECT_EQ(item["from"], rec.entries[i].from);
        // A restored entry's place is the one it was put back to.
        EXPECT_EQ(item["to"], i == 0 ? rec.entries[i].from : rec.entries[i].to);
        EXPECT_EQ(item["bytes"], plan.items[i].bytes);
        EXPECT_EQ(item["isDir"], plan.items[i].is_dir) << i;
        EXPECT_EQ(item["state"], states[i]) << i;
    }
    // The list itself stays as it was: summary rows without entries.
    EXPECT_FALSE(history()["runs"][0].contains("items"));

    // A well-formed id without a journal is unknown; an id with path characters, or one that is
    // not a string, is refused as a bad request.
    EXPECT_EQ(history({{"runId", "run-ffffffffffffffffffff"}})["error"]["message"], "unknown_run");
    EXPECT_EQ(history({{"runId", "../x"}})["error"]["code"], "bad_request");
    EXPECT_EQ(history({{"runId", 7}})["error"]["message"], R"("runId" must be a string)");
}

// Refuses to list the runs folder, as the system does for a folder its user may not read.
class RunsDenied : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<std::vector<std::string>, os::IoError> list_folder(os::Folder& dir) override {
        // Looks at the last part of the path alone. Opening the folder still works and just its
        // listing is refused, a later point of failure than in the cases planted on disk.
        if (fs::path(dir.path()).filename() == "runs")
            return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "Permission denied"});
        return target().list_folder(dir);
    }
};

// A runs folder that cannot be used as a folder of this store is said alike by the list, by the request for
// one run and by undo (each opens it at its start), never answered as a history without runs; a missing one
// is a store without runs yet.
TEST_F(Purge, ARunsFolderThatCannotBeReadIsAnsweredAlikeByEveryRequest) {
    Plan plan = make_plan({aged("a")});
    const std::string run = run_of(plan);
    const fs::path runs = os::path_from_utf8(paths.runs_dir);
    const fs::path cleanup = runs.parent_path();
    // Lies beside the cleanup folder, not in it, because one case copies that whole folder
    // recursively and the copy must not land inside its own source.
    const fs::path copy = cleanup.parent_path() / "elsewhere";
    // "plant" spoils the layout on disk and "says" is the part of the answer that tells this cause
    // from the others.
    struct Case {
        const char* label;
        std::function<void()> plant;
        const char* says;
    };
    std::vector<Case> cases = {
        {"a file at the runs folder's name",
         [&] {
             fs::rename(runs, cleanup / "runs.real");
             std::ofstream(runs) << "x";
         },
         "something other than a folder"},
    };
#ifndef _WIN32
    // The link leads to a full copy, journal included. Code that followed it would find the run
    // and answer normally, so the error can come only from refusing the link itself.
    cases.push_back({"the runs folder a link to a copy of it",
                     [&] {
                         fs::copy(runs, copy, fs::copy_options::recursive);
                         fs::rename(runs, cleanup / "runs.real");
                         fs::create_directory_symlink(copy, runs);
                     },
                     "a link stands on its way"});
    cases.push_back({"the cleanup folder a link to a copy of it",
                     [&] {
                         fs::copy(cleanup, copy, fs::copy_options::recursive);
                         fs::rename(cleanup, cleanup.parent_path() / "cleanup.real");
                         fs::create_directory_symlink(copy, cleanup);
                     },
                     "a link stands on the way"});
#endif
    // Goes through the entry point that takes an action name, so the history and undo are compared
    // as a caller would receive them.
    auto ask = [&](std::string_view action, json members) {
        return json::parse(cleanup_request(action, fx.request(std::move(members)), kNow));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.plant();
        json list = ask("history", json::object());
        json one = ask("history", {{"runId", run}});
        json back = ask("undo", {{"runId", run}});
        EXPECT_EQ(list["ok"], false) << list.dump();
        EXPECT_EQ(list["error"]["code"], "io") << list.dump();
        EXPECT_NE(list.dump().find(c.says), std::string::npos) << list.dump();
        // Whole replies are compared: the request for one run and the undo must not turn the same
        // fault into "unknown_run" or wording of their own.
        EXPECT_EQ(one, list);
        EXPECT_EQ(back, list);
        // Put back as it was for the next case.
        if (fs::exists(cleanup.parent_path() / "cleanup.real")) {
            // Removes the link, not what it points to; the real folder is then renamed back into
            // place.
            fs::remove(cleanup);
            fs::rename(cleanup.parent_path() / "cleanup.real", cleanup);
        }
        if (fs::exists(cleanup / "runs.real")) {
            fs::remove(runs);
            fs::rename(cleanup / "runs.real", runs);
        }
        // Does nothing when the case made no copy.
        fs::remove_all(copy);
        // Proves the layout is whole again. It is an ASSERT because the next case would otherwise
        // fail for this one's leftovers.
        ASSERT_TRUE(ask("history", {{"runId", run}})["ok"]);
    }
    {
        SCOPED_TRACE("a runs folder its user may not list");
        RunsDenied denied(os::default_file_ops());
        json list = json::parse(cleanup_history(paths, json::object(), denied));
        EXPECT_EQ(list["error"]["code"], "io") << list.dump();
        EXPECT_EQ(list["error"]["message"], "the runs folder cannot be read: Permission denied") << list.dump();
    }

    // Takes the journals with it, so it has to come last. The list is then empty and successful,
    // while the run asked for by id is unknown.
    fs::remove_all(runs);
    EXPECT_EQ(history(), json::parse(R"({"ok":true,"runs":[]})"));
    EXPECT_EQ(history({{"runId", run}})["error"]["message"], "unknown_run");
}

}  // namespace
}  // namespace vorn::cleanup::test

namespace vorn::cleanup::test {
namespace {

class PurgeFullDisk : public ChangeFixture {};

TEST_F(PurgeFullDisk, AFullDiskAtAnyJournalWriteLeavesEveryEntryTrueAndFinishable) {
    // The spent token, then "purging" and "purged" for each of two items.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE("append " + std::to_string(k) + " fails");
        std::string p = "p" + std::to_string(k);
        Plan plan = make_plan({aged(p + "a"), aged(p + "b/")});
        nlohmann::json moved = execute_all(plan);
        ASSERT_TRUE(moved["ok"]);
        const std::string run_id = moved["runId"];
        // Each pass purges at its own time, for k = 3 at kNow + 30 and the retry at kNow + 31; the
        // clock goes back to kNow at the end for the next plan.
        paths.now = kNow + 10 * k;
        FullDiskAt full(os::default_file_ops(), k);
        nlohmann::json done = purge_all(run_id, &full);
        // A purge that deleted nothing because its records refused to be written is a failure with the reason.
        if (k <= 2) {
            // k = 1 refuses the spent token's line and k = 2 the first "purging" line. Both come
            // before any deletion, so there is no partial success to report.
            ASSERT_EQ(done["ok"], false) << done.dump();
            EXPECT_EQ(done["error"]["code"], "io");
            EXPECT_EQ(done["reason"], "io:StorageFull");
            EXPECT_FALSE(done.contains("purged"));
        } else {
            // From k = 3 on, at least one item was deleted before the disk filled. The sizes must
            // add up to 2, so neither item drops out of the reply.
            ASSERT_TRUE(done["ok"]) << done.dump();
            EXPECT_GE(done["purged"].size(), 1u) << done.dump();
            EXPECT_EQ(done["purged"].size() + done["failed"].size(), 2u) << done.dump();
        }
        for (const auto& e : load(run_id).entries) {
            // A firm state must agree with the disk. "purging" is not checked, because after a
            // failed write the item may be there or already deleted.
            if (e.status == "purged") EXPECT_FALSE(present(e.to));
            if (e.status == "moved") EXPECT_TRUE(present(e.to));
            // "gone" is for items that vanished by another hand; what this purge deleted itself
            // must not be recorded that way.
            EXPECT_NE(e.status, "gone");
        }
        paths.now += 1;
        // With a working disk the retry finishes every item, including one deleted earlier whose
        // "purged" line could not be written, and that one too ends as "purged".
        nlohmann::json rest = purge_all(run_id);
        for (const auto& e : load(run_id).entries) {
            EXPECT_EQ(e.status, "purged") << rest.dump();
            EXPECT_FALSE(present(e.to));
        }
        paths.now = kNow;
    }
}

}  // namespace
}  // namespace vorn::cleanup::test
