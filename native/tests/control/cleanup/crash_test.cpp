// A run killed half way (a child process killed at a chosen rename) is repaired on loading and undone
// completely; two processes on one data folder: one of them is answered "busy".
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "change_fixture.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_lock.h"

namespace vorn::cleanup::test {
namespace {

#if !defined(_WIN32)

using nlohmann::json;

// Kills its own process at the k-th rename, just before it or just after it.
class KillAtRename : public os::ForwardingFileOps {
public:
    // `k` counts from 1, because rename_at raises `n_` before comparing. With k = 2 the first
    // rename goes through untouched and the process dies around the second.
    KillAtRename(os::FileOps& target, int k, bool after) : ForwardingFileOps(target), k_(k), after_(after) {}
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        // The real rename sits between the two checks. Dying before it leaves the item at its
        // source. Dying after it leaves the item at its destination, but the caller never gets the
        // result and so cannot journal it. SIGKILL cannot be caught, so no destructor or handler
        // tidies up first.
        ++n_;
        if (n_ == k_ && !after_) ::raise(SIGKILL);
        auto done = target().rename_at(from_dir, from_name, to_dir, to_name);
        if (n_ == k_ && after_) ::raise(SIGKILL);
        return done;
    }

private:
    int k_, after_, n_ = 0;
};

class Crash : public ChangeFixture {};

// Six rounds, three renames times before and after, share one fixture. The loader has to tell
// "just before" from "just after" by looking at the disk, since the dying process had no chance to
// write down which it was.
TEST_F(Crash, AfterAnyNumberOfMovesTheJournalSaysWhereEachItemIsAndUndoBringsAllBack) {
    constexpr int kItems = 3;
    int round = 0;
    for (int k = 1; k <= kItems; ++k)
        for (bool after : {false, true}) {
            SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " rename " + std::to_string(k));
            // A fresh prefix per round keeps the names apart from those of earlier rounds, whose
            // files are back in the same folder.
            std::string prefix = "r" + std::to_string(round++) + "-";
            Plan plan = make_plan({aged(prefix + "a"), aged(prefix + "b/"), aged(prefix + "c")});
            // Made before the fork, so the child spends the very token that the parent tries again
            // at the end of the round.
            std::string token = execute_token(plan, ids_of(plan));
            // The killed child cannot report its run id. The parent finds it as the one id that is
            // missing from this earlier list.
            auto before = runs();

            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child works on the same folders as the parent. It must leave through _exit:
            // returning from the test body would run the fixture's teardown and the remaining
            // tests a second time. Exit code 0 means the kill did not fire, which the WIFSIGNALED
            // check then reports.
            if (child == 0) {
                KillAtRename killer(os::default_file_ops(), k, after);
                execute(plan, ids_of(plan), token, &killer);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));

            auto now = runs();
            ASSERT_EQ(now.size(), before.size() + 1);
            std::string run_id;
            for (const auto& r : now)
                if (std::find(before.begin(), before.end(), r) == before.end()) run_id = r;

            RunRecord run = load(run_id);
            // Killed before rename 2, one item has moved; killed after it, two have. Entries below
            // `moved` must load as "moved", and the interrupted item and those not yet reached
            // share one status and reason.
            const int moved = after ? k : k - 1;
            for (int i = 0; i < kItems; ++i) {
                const JEntry& e = run.entries[i];
                if (i < moved) {
                    EXPECT_EQ(e.status, "moved") << i;
                } else {
                    EXPECT_EQ(e.status, "failed") << i;
                    EXPECT_EQ(e.reason, "interrupted_before_move");
                }
            }
            expect_every_file_accounted(plan);

            // Undo must also answer ok when nothing had moved: k = 1 with the kill before the
            // rename gives an empty `restored` list.
            json back = undo(run_id);
            ASSERT_TRUE(back["ok"]) << back.dump();
            EXPECT_EQ(back["restored"].size(), static_cast<std::size_t>(moved));
            for (const auto& item : plan.items) EXPECT_TRUE(present(item.path)) << item.path;
            // The spent token stays spent: the crashed run cannot be replayed with it.
            EXPECT_EQ(execute(plan, ids_of(plan), token)["error"]["message"], "token_spent");
        }
}

// The execute runs to its end in the parent here, so the run id is known and only the undo is
// killed. The next undo has to carry on from the half-restored state.
TEST_F(Crash, AnUndoKilledHalfWayIsFinishedByTheNext) {
    constexpr int kItems = 2;
    int round = 0;
    for (int k = 1; k <= kItems; ++k)
        for (bool after : {false, true}) {
            SCOPED_TRACE("undo killed " + std::string(after ? "after" : "before") + " rename " + std::to_string(k));
            std::string prefix = "u" + std::to_string(round++) + "-";
            Plan plan = make_plan({aged(prefix + "a"), aged(prefix + "b/")});
            json moved = execute_all(plan);
            ASSERT_TRUE(moved["ok"]);
            const std::string run_id = moved["runId"];
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                KillAtRename killer(os::default_file_ops(), k, after);
                undo(run_id, json::object(), &killer);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
            RunRecord run = load(run_id);
            // Undo works through the entries in journal order. Killed before its rename 2, entry 0
            // is "restored" and entry 1 still "moved", so the second undo lists 2 - 1 = 1 item.
            // Killed after rename 2, it has nothing left to list.
            const int back = after ? k : k - 1;
            for (int i = 0; i < kItems; ++i) EXPECT_EQ(run.entries[i].status, i < back ? "restored" : "moved") << i;
            expect_every_file_accounted(plan);
            EXPECT_EQ(undo(run_id)["restored"].size(), static_cast<std::size_t>(kItems - back));
            for (const auto& item : plan.items) EXPECT_TRUE(present(item.path)) << item.path;
        }
}

// Holds the run at its first rename until the parent lets it go.
class PauseAtRename : public os::ForwardingFileOps {
public:
    // `ready` is the write end of one pipe and `go` the read end of another.
    PauseAtRename(os::FileOps& target, int ready, int go) : ForwardingFileOps(target), ready_(ready), go_(go) {}
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        // One byte announces that the rename is next, then the read blocks until the parent
        // writes. Only after that is the real rename made.
        char c = 'r';
        (void)::write(ready_, &c, 1);
        (void)::read(go_, &c, 1);
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }

private:
    int ready_, go_;
};

TEST_F(Crash, TwoProcessesOnOneDataFolderOneIsBusy) {
    Plan plan = make_plan({aged("a")});
    std::string token = execute_token(plan, ids_of(plan));
    // `ready` carries the child's signal to the parent, `go` the parent's release to the child.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes the lock itself and keeps it in a local variable until _exit. Since
        // _exit runs no destructors, the lock has to be given up by the end of the process, which
        // the last check in the parent relies on.
        auto lock = take_cleanup_lock(cleanup_dir(paths));
        if (!lock) ::_exit(2);
        PauseAtRename pausing(os::default_file_ops(), ready[1], go[0]);
        json reply = execute(plan, ids_of(plan), token, &pausing);
        ::_exit(reply.value("ok", false) ? 0 : 3);
    }
    char c = 0;
    // Blocks until the child stands at its rename. Without this wait the parent could ask before
    // the lock was taken.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The child is half way through its run; this process is kept out, whichever change it asks for.
    json busy = json::parse(cleanup_request(
        "execute", fx.request({{"planId", plan.plan_id}, {"itemIds", ids_of(plan)}, {"approvalToken", token}}), kNow));
    EXPECT_EQ(busy, json::parse(R"({"error":{"code":"busy","message":"Another Vorn window is changing files. Try again in a moment."},"ok":false})"));
    // The run id does not come from a run made here, yet the answer is "busy": the lock is tried
    // before the id is looked up.
    EXPECT_EQ(json::parse(cleanup_request("undo", fx.request({{"runId", "run-00000000000000000000"}}), kNow))["error"]["code"], "busy");
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 2 and 3 tell a lock that was not obtained from a run that did not answer ok.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(take_cleanup_lock(cleanup_dir(paths)));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

#endif

}  // namespace
}  // namespace vorn::cleanup::test
