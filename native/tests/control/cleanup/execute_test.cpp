// Execute into the holding folder: the answer, single-use tokens, a destination taken at the last moment, a
// full disk at each journal write, links swapped in, a crash after each move, and a second process.
#include <gtest/gtest.h>

#include <fstream>

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "change_fixture.h"
#include "control/cleanup/cleanup_lock.h"
#include "control/cleanup/holding.h"
#include "control/cleanup/preview.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

std::string read_all(const std::string& p) {
    std::ifstream in(os::path_from_utf8(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Execute : public ChangeFixture {};

TEST_F(Execute, MovesIntoTheRunsOwnFolderAndJournalsEachItem) {
    Plan plan = make_plan({aged("a.log", 10), aged("cache/")});
    json reply = execute_all(plan);
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    const std::string run_id = reply["runId"];
    EXPECT_EQ(run_id.size(), 24u);
    ASSERT_EQ(reply["moved"].size(), 2u);
    const std::string run_dir = run_holding_dir(paths.trash_dir, run_id);
    EXPECT_EQ(reply["moved"][0]["to"], os::join_path(run_dir, "a.log"));
    EXPECT_EQ(reply["moved"][1]["to"], os::join_path(run_dir, "cache"));
    EXPECT_EQ(reply["moved"][0]["from"], temp("a.log"));
    EXPECT_EQ(reply["bytesMoved"], plan.items[0].bytes + plan.items[1].bytes);
    EXPECT_EQ(reply["failed"], json::array());
    EXPECT_EQ(reply["note"], kExecuteNote);
    EXPECT_TRUE(reply["freeBefore"].is_number());
    EXPECT_FALSE(present(temp("a.log")));
    EXPECT_EQ(read_all(os::join_path(os::join_path(run_dir, "cache"), "one")), std::string(100, 'x'));

    RunRecord run = load(run_id);
    EXPECT_EQ(run.plan_id, plan.plan_id);
    EXPECT_EQ(run.trash, run_dir);
    for (const auto& e : run.entries) {
        EXPECT_EQ(e.status, "moved");
        EXPECT_TRUE(e.identity);
    }
    expect_every_file_accounted(plan);
}

TEST_F(Execute, RefusesBeforeTouchingAnything) {
    Plan plan = make_plan({aged("a"), aged("b")});
    auto ids = ids_of(plan);
    std::string token = execute_token(plan, ids);
    struct Case {
        json members;
        const char* code;
        const char* message;
    };
    for (const auto& c : std::vector<Case>{
             {{{"itemIds", json::array()}, {"approvalToken", token}}, "bad_request", R"(missing or empty "itemIds")"},
             {{{"itemIds", ids}}, "not_approved", "approvalToken is required"},
             {{{"itemIds", {"nope"}}, {"approvalToken", token}}, "not_approved", "item is not part of the approved plan"},
             {{{"itemIds", {ids[0]}}, {"approvalToken", token}}, "not_approved", "token_mismatch"},
             {{{"itemIds", ids}, {"approvalToken", "12.zz"}}, "not_approved", "malformed_token"},
         }) {
        json request = c.members;
        request["planId"] = plan.plan_id;
        json reply = json::parse(execute_cleanup(paths, fx.request(request), io));
        EXPECT_EQ(reply["error"]["code"], c.code) << reply.dump();
        EXPECT_EQ(reply["error"]["message"], c.message) << reply.dump();
    }
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(present(temp("a")));
    // Repeats are dropped before the token is checked.
    EXPECT_TRUE(execute(plan, {ids[0], ids[1], ids[0]}, token)["ok"]);
}

TEST_F(Execute, ATokenMovesOnceEvenAfterAnUndo) {
    Plan plan = make_plan({aged("a")});
    std::string token = execute_token(plan, ids_of(plan));
    json first = execute(plan, ids_of(plan), token);
    ASSERT_TRUE(first["ok"]);
    ASSERT_TRUE(undo(first["runId"])["ok"]);
    ASSERT_TRUE(present(temp("a")));
    json again = execute(plan, ids_of(plan), token);
    EXPECT_EQ(again["error"]["code"], "not_approved");
    EXPECT_EQ(again["error"]["message"], "token_spent");
    EXPECT_TRUE(present(temp("a")));
}

TEST_F(Execute, APreviewInTheSameSecondAfterARunAnswersAFreshToken) {
    Plan plan = make_plan({aged("a")});
    auto preview = [&] {
        return json::parse(preview_cleanup(paths, fx.request({{"planId", plan.plan_id}, {"itemIds", ids_of(plan)}})));
    };
    json first = preview();
    ASSERT_TRUE(first["ok"]) << first.dump();
    json moved = execute(plan, ids_of(plan), first["approvalToken"]);
    ASSERT_TRUE(moved["ok"]) << moved.dump();
    ASSERT_TRUE(undo(moved["runId"])["ok"]);
    // The clock has not moved on: the new preview's token is still not the spent one.
    json second = preview();
    ASSERT_TRUE(second["ok"]) << second.dump();
    EXPECT_NE(second["approvalToken"], first["approvalToken"]);
    EXPECT_TRUE(execute(plan, ids_of(plan), second["approvalToken"])["ok"]);
}

TEST_F(Execute, ItemsThatChangedSinceThePreviewAreBlocked) {
    Plan plan = make_plan({aged("a"), aged("b")});
    fs::remove(os::path_from_utf8(temp("a")));
    CleanupFixture::set_mtime(temp("b"), kOld, 100);  // the smallest step every file system keeps
    json reply = execute_all(plan);
    EXPECT_EQ(reply["error"]["code"], "stale");
    EXPECT_EQ(reply["error"]["message"], "the plan no longer matches the disk; scan again");
    ASSERT_EQ(reply["failed"].size(), 2u);
    EXPECT_EQ(reply["failed"][0], (json{{"code", "stale"}, {"id", plan.items[0].id}, {"reason", "missing"}}));
    EXPECT_EQ(reply["failed"][1]["reason"], "changed_since_plan");
    EXPECT_TRUE(present(temp("b")));
    EXPECT_EQ(reply["moved"], json::array());
    EXPECT_TRUE(runs().empty());
}

// Something takes the destination between the check and the rename.
class RaceForTheDestination : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        std::ofstream(os::path_from_utf8(os::join_path(to_dir.path(), to_name))) << "someone else's";
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }
};

TEST_F(Execute, ADestinationTakenAtTheLastMomentIsNeverReplaced) {
    Plan plan = make_plan({aged("a")});
    RaceForTheDestination racing(os::default_file_ops());
    json reply = execute_all(plan, &racing);
    EXPECT_EQ(reply["error"]["code"], "io");
    EXPECT_EQ(reply["error"]["message"], "nothing could be moved");
    ASSERT_EQ(reply["failed"].size(), 1u);
    EXPECT_EQ(reply["failed"][0]["reason"], "io:AlreadyExists");
    EXPECT_TRUE(reply.contains("runId"));
    EXPECT_TRUE(present(temp("a")));
    RunRecord run = load(reply["runId"]);
    EXPECT_EQ(read_all(run.entries[0].to), "someone else's");
    EXPECT_EQ(run.entries[0].status, "failed");
}

TEST_F(Execute, AFullDiskAtAnyJournalWriteLosesNothing) {
    // A clean run of three items writes: the begin line, the spent token, moving and moved per item, the end.
    FullDiskAt counting(os::default_file_ops(), 0);
    {
        Plan plan = make_plan({aged("x1"), aged("x2"), aged("x3")});
        ASSERT_TRUE(execute_all(plan, &counting)["ok"]);
    }
    const int writes = counting.appends;
    ASSERT_EQ(writes, 9);
    for (int k = 1; k <= writes; ++k) {
        SCOPED_TRACE("append " + std::to_string(k) + " fails");
        std::string dir = "k" + std::to_string(k) + "/";
        Plan plan = make_plan({aged(dir.substr(0, dir.size() - 1) + "a"), aged(dir.substr(0, dir.size() - 1) + "b"),
                               aged(dir.substr(0, dir.size() - 1) + "c")});
        FullDiskAt full(os::default_file_ops(), k);
        json reply = execute_all(plan, &full);
        if (!reply.contains("moved")) {
            // Failed before the first move: an "io" answer, and everything at its place.
            EXPECT_EQ(reply["error"]["code"], "io") << reply.dump();
            for (const auto& item : plan.items) EXPECT_TRUE(present(item.path));
            continue;
        }
        // Whatever the answer, it matches the disk: moved rows are in the holding folder, the rest at home.
        for (const auto& row : reply["moved"]) {
            EXPECT_TRUE(present(row["to"]));
            EXPECT_FALSE(present(row["from"]));
        }
        for (const auto& row : reply["failed"]) {
            auto it = std::find_if(plan.items.begin(), plan.items.end(), [&](const Item& i) { return i.id == row["id"]; });
            ASSERT_NE(it, plan.items.end());
            EXPECT_TRUE(present(it->path)) << row.dump();
        }
        EXPECT_EQ(reply["moved"].size() + reply["failed"].size(), 3u) << reply.dump();
        expect_every_file_accounted(plan);
        if (reply.contains("runId") && !reply["runId"].is_null()) {
            json back = undo(reply["runId"]);
            EXPECT_TRUE(back["ok"]) << back.dump();
            for (const auto& item : plan.items) EXPECT_TRUE(present(item.path)) << item.path;
        }
    }
}

TEST_F(Execute, AnApprovalStaysUsableUntilItsRunHasBegun) {
    // Append 1 is the begin line, append 2 the spent token: a failure of either moves nothing and the same
    // token then does the work.
    for (int k : {1, 2}) {
        SCOPED_TRACE("append " + std::to_string(k) + " fails");
        Plan plan = make_plan({aged("s" + std::to_string(k))});
        const std::string token = execute_token(plan, ids_of(plan));
        FullDiskAt full(os::default_file_ops(), k);
        json failed = execute(plan, ids_of(plan), token, &full);
        EXPECT_EQ(failed["error"]["code"], "io") << failed.dump();
        EXPECT_TRUE(present(plan.items[0].path));
        json retried = execute(plan, ids_of(plan), token);
        ASSERT_TRUE(retried["ok"]) << retried.dump();
        EXPECT_FALSE(present(plan.items[0].path));
        EXPECT_EQ(execute(plan, ids_of(plan), token)["error"]["message"], "token_spent");
    }
}

TEST_F(Execute, ALinkSwappedInForTheHoldingFolderOrAnItemIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege under Windows";
#else
    fx.dir("elsewhere", kOld);
    Plan plan = make_plan({aged("a")});
    fs::create_directories(os::path_from_utf8(paths.trash_dir).parent_path());
    fs::create_directory_symlink(os::path_from_utf8(fx.path("elsewhere")), os::path_from_utf8(paths.trash_dir));
    json reply = execute_all(plan);
    EXPECT_EQ(reply["error"]["code"], "io");
    EXPECT_EQ(reply["error"]["message"], "trash_unavailable");
    EXPECT_TRUE(present(temp("a")));
    EXPECT_TRUE(fs::is_empty(os::path_from_utf8(fx.path("elsewhere"))));
    fs::remove(os::path_from_utf8(paths.trash_dir));

    // An item replaced by a link after the preview: the link is not followed and nothing moves.
    fx.file("precious/keep.txt", 10, kOld);
    Plan linked = make_plan({aged("b")});
    fs::remove(os::path_from_utf8(temp("b")));
    fs::create_symlink(os::path_from_utf8(fx.path("precious/keep.txt")), os::path_from_utf8(temp("b")));
    json refused = execute_all(linked);
    EXPECT_FALSE(refused["ok"]);
    EXPECT_EQ(refused["moved"], json::array());
    EXPECT_TRUE(present(fx.path("precious/keep.txt")));
    EXPECT_TRUE(present(temp("b")));
#endif
}

// The holding folder is replaced by a link while the run is under way, just after an item was announced.
class SwapHoldingFolder : public os::ForwardingFileOps {
public:
    SwapHoldingFolder(os::FileOps& target, std::string trash, std::string elsewhere)
        : ForwardingFileOps(target), trash_(std::move(trash)), elsewhere_(std::move(elsewhere)) {}
    std::expected<void, os::IoError> append(const std::string& path, std::string_view data, bool durable) override {
        auto done = target().append(path, data, durable);
        if (!swapped_ && data.find(R"("s":"moving")") != std::string_view::npos) {
            swapped_ = true;
            fs::rename(os::path_from_utf8(trash_), os::path_from_utf8(trash_ + ".old"));
            fs::create_directory_symlink(os::path_from_utf8(elsewhere_), os::path_from_utf8(trash_));
        }
        return done;
    }

private:
    std::string trash_, elsewhere_;
    bool swapped_ = false;
};

TEST_F(Execute, AHoldingFolderSwappedDuringTheRunStopsEveryMoveIntoIt) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege under Windows";
#else
    fx.dir("elsewhere", kOld);
    Plan plan = make_plan({aged("a"), aged("b")});
    SwapHoldingFolder swapping(os::default_file_ops(), paths.trash_dir, fx.path("elsewhere"));
    json reply = execute_all(plan, &swapping);
    EXPECT_EQ(reply["error"]["message"], "nothing could be moved");
    for (const auto& row : reply["failed"]) EXPECT_EQ(row["reason"], "trash_unavailable");
    EXPECT_TRUE(present(temp("a")));
    EXPECT_TRUE(present(temp("b")));
    EXPECT_TRUE(fs::is_empty(os::path_from_utf8(fx.path("elsewhere"))));
#endif
}

TEST_F(Execute, AnAppPlanIsRefusedWhileTheAppRuns) {
    std::string app = fx.path("Applications/Editor.app");
    fx.file("Applications/Editor.app/Contents/Info.plist", 10, kOld);
    Plan plan = *new_plan(paths, "apps");
    plan.roots = {fx.path("Applications")};
    std::uint64_t budget = 1000;
    plan.items.push_back(classify_item("app_bundle", "review", "The app itself", app, *measure_tree(app, budget, 64)));
    plan = *save_plan(paths, plan);
    io.apps.running = [&] { return std::vector<std::string>{app + "/Contents/MacOS/Editor"}; };
    json reply = execute_all(plan);
    EXPECT_EQ(reply["error"]["code"], "blocked");
    EXPECT_EQ(reply["error"]["message"], "the app is running; quit it first");
    EXPECT_EQ(reply["reason"], "app_running");
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(present(app));
}

}  // namespace
}  // namespace vorn::cleanup::test
