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
#ifdef _WIN32
#include "os/windows/wide_text.h"
#endif

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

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

#ifdef _WIN32
// Writes `rel` (names joined by "\\", below `base`) exactly as written, trailing dots and spaces included:
// every step through the literal "\\?\" form, which Win32 does not rewrite.
void plant_literal(const std::string& base, const std::string& rel, const std::string& content) {
    std::wstring at = L"\\\\?\\" + os::wide_from_wtf8(base);
    std::wstring rest = os::wide_from_wtf8(rel);
    for (std::size_t sep; (sep = rest.find(L'\\')) != std::wstring::npos; rest.erase(0, sep + 1)) {
        at += L"\\" + rest.substr(0, sep);
        CreateDirectoryW(at.c_str(), nullptr);
    }
    at += L"\\" + rest;
    HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
    DWORD wrote = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr);
    CloseHandle(h);
}

// Removes what plant_literal made, deepest first, through the same literal form (the fixture's own cleanup
// would read those names as Win32 does).
void remove_literal(const std::string& base, std::string rel) {
    for (;;) {
        std::wstring at = L"\\\\?\\" + os::wide_from_wtf8(base) + L"\\" + os::wide_from_wtf8(rel);
        if (!DeleteFileW(at.c_str())) RemoveDirectoryW(at.c_str());
        auto sep = rel.rfind('\\');
        if (sep == std::string::npos) return;
        rel.erase(sep);
    }
}

std::string read_literal(const std::string& base, const std::string& rel) {
    std::wstring at = L"\\\\?\\" + os::wide_from_wtf8(base) + L"\\" + os::wide_from_wtf8(rel);
    HANDLE h = CreateFileW(at.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buf[256];
    DWORD got = 0;
    ReadFile(h, buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    return std::string(buf, got);
}

TEST_F(Execute, OnWindowsOnlyTheCanonicalPathTheChecksResolvedIsMoved) {
    // The checks read every spelling below, as Win32 reads a final name, as a file in Temp. Where Win32 opens
    // that file too, it is moved, under its canonical spelling; where Win32 keeps a dot or a space and so opens
    // another file (planted at that literal place: outside the home, in a sibling of Temp or beside the real
    // one), nothing is moved. Either way the planted file is never touched.
    const std::string home = fx.home();
    const std::string root = fx.root();
    struct Case {
        std::string name;     // the real file in Temp
        std::string spelled;  // the plan's text
        std::string literal;  // below the fixture root: where the literal text leads ("" when nowhere)
        bool moves;
    } cases[] = {
        {"c1.txt", home + ".\\AppData\\Local\\Temp\\c1.txt", "home.\\AppData\\Local\\Temp\\c1.txt", true},
        {"c2.txt", home + " \\AppData\\Local\\Temp\\c2.txt", "home \\AppData\\Local\\Temp\\c2.txt", false},
        {"c3.txt", home + "\\AppData\\Local\\Temp.\\c3.txt", "home\\AppData\\Local\\Temp.\\c3.txt", true},
        {"c4.txt", home + "\\AppData\\Local..\\Temp\\c4.txt", "home\\AppData\\Local.\\Temp\\c4.txt", false},
        {"c5.txt", home + "\\AppData\\Local\\Temp\\c5.txt.", "home\\AppData\\Local\\Temp\\c5.txt.", true},
        {"c6.txt", home + "\\AppData\\Local\\Temp\\c6.txt ", "home\\AppData\\Local\\Temp\\c6.txt ", true},
        {"c7.txt", home + "\\AppData\\Local\\Temp\\c7.txt. .", "home\\AppData\\Local\\Temp\\c7.txt. .", true},
        {"c8.txt", home + "\\AppData\\\\Local\\Temp\\\\c8.txt", "", true},
        {"c9.txt", home + "\\\\AppData/Local\\Temp\\c9.txt", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelled);
        const std::string real = aged(c.name);
        if (!c.literal.empty()) plant_literal(root, c.literal, "planted");
        Plan plan = make_plan({c.spelled});
        ASSERT_EQ(plan.items[0].path, c.spelled);

        json preview = json::parse(
            preview_cleanup(paths, fx.request({{"planId", plan.plan_id}, {"itemIds", ids_of(plan)}})));
        json reply = execute(plan, ids_of(plan), preview["approvalToken"].is_string() ? preview["approvalToken"] : json(""));
        if (!c.literal.empty()) EXPECT_EQ(read_literal(root, c.literal), "planted");
        if (!c.moves) {
            EXPECT_TRUE(preview["accepted"].empty()) << preview.dump();
            EXPECT_NE(reply["ok"], true) << reply.dump();
            EXPECT_TRUE(present(real));
            remove_literal(root, c.literal);
            continue;
        }
        ASSERT_EQ(preview["accepted"].size(), 1u) << preview.dump();
        EXPECT_EQ(preview["accepted"][0]["path"], real);
        ASSERT_TRUE(reply["ok"]) << reply.dump();
        ASSERT_EQ(reply["moved"].size(), 1u);
        EXPECT_EQ(reply["moved"][0]["from"], real);
        EXPECT_EQ(read_all(reply["moved"][0]["to"]), std::string(100, 'x'));
        EXPECT_FALSE(present(real));
        RunRecord run = load(reply["runId"]);
        EXPECT_EQ(run.entries[0].from, real);
        // Undo puts the file back at the same canonical place, not at the literal one.
        ASSERT_TRUE(undo(reply["runId"])["ok"]);
        EXPECT_EQ(read_all(real), std::string(100, 'x'));
        if (!c.literal.empty()) EXPECT_EQ(read_literal(root, c.literal), "planted");
        if (!c.literal.empty()) remove_literal(root, c.literal);
    }
}
#endif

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
    std::expected<void, os::IoError> append_at(os::Folder& dir, const std::string& name, std::string_view data,
                                               bool durable, bool create) override {
        auto done = target().append_at(dir, name, data, durable, create);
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
