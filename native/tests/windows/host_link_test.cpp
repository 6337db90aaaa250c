// A link made on the host inside the Wine drive: Wine shows it as a plain folder or file, and a handle opened
// on it is its target. The pinned operations tell it by the final path of what they opened, which is not the
// entry's own place; purge must never follow it out of an item. scripts/windows-tests prepares the fixture on
// the host (links cannot be made from inside Wine) and names it in VORN_WINE_HOST_LINKS:
//   home\AppData\Local\Temp\item\plain.txt, item\sub -> outside, item\flink -> outside\secret.txt,
//   data\guardian\state.json and state.json.tmp -> outside\secret.txt,
//   datalink -> outside, history\history.sqlite-wal -> outside\secret.txt
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "control/cleanup/cleanup_fixture.h"
#include "control/cleanup/approval.h"
#include "control/cleanup/execute.h"
#include "control/cleanup/plan.h"
#include "control/cleanup/purge.h"
#include "control/mod.h"
#include "history/history_store.h"
#include "os/dir_reader.h"
#include "os/file_ops.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string read_all(const std::string& p) {
    std::ifstream in(os::path_from_utf8(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WineHostLink : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("VORN_WINE_HOST_LINKS");
        if (!root) GTEST_SKIP() << "needs the host fixture that scripts/windows-tests prepares";
        home = os::join_path(root, "home");
        data = os::join_path(root, "data");
        outside = os::join_path(root, "outside");
        temp = home + "\\AppData\\Local\\Temp";
        item = os::join_path(temp, "item");
    }
    json request(json members = json::object()) const {
        members["home"] = home;
        members["dataDir"] = data;
        return members;
    }
    std::string home, data, outside, temp, item;
};

TEST_F(WineHostLink, TheOperationsTellAHostLinkFromItsTarget) {
    auto& ops = os::default_file_ops();
    auto folder = ops.open_folder(item);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(ops.status_at(**folder, "plain.txt")->kind, os::NodeKind::File);
    EXPECT_EQ(ops.status_at(**folder, "sub")->kind, os::NodeKind::Link);
    EXPECT_EQ(ops.status_at(**folder, "flink")->kind, os::NodeKind::Link);
    EXPECT_EQ(ops.open_folder_at(**folder, "sub").error().kind, os::IoKind::FilesystemLoop);
    EXPECT_EQ(ops.remove_at(**folder, "flink", false).error().kind, os::IoKind::FilesystemLoop);
    EXPECT_EQ(read_all(os::join_path(outside, "secret.txt")), "secret\n");
}

TEST_F(WineHostLink, PurgeNeverFollowsAHostLinkOutOfAnItem) {
    auto made = cleanup_paths(request(), kNow);
    ASSERT_TRUE(made) << made.error().message;
    CleanupPaths paths = *made;
    Plan plan = *new_plan(paths, "scan");
    plan.roots = {temp};
    std::uint64_t budget = 1000000;
    auto measured = measure_tree(item, budget, 256);
    ASSERT_TRUE(measured);
    plan.items.push_back(classify_item("user_temp", "safe", "Temporary file not touched for 2+ days", item, *measured));
    plan = *save_plan(paths, plan);
    std::vector<std::string> ids{plan.items[0].id};
    std::string token = *mint_token(paths, kExecutePurpose, plan.plan_id, ids, plan.items[0].bytes, kNow + 600);
    json ran = json::parse(execute_cleanup(paths, request({{"planId", plan.plan_id}, {"itemIds", ids}, {"approvalToken", token}}),
                                           system_cleanup_io()));
    ASSERT_TRUE(ran["ok"]) << ran.dump();
    std::string run = ran["runId"];

    json preview = json::parse(purge_cleanup(paths, request({{"runId", run}}), PurgeStep::Preview, system_cleanup_io()));
    ASSERT_TRUE(preview["ok"]) << preview.dump();
    ASSERT_EQ(preview["accepted"].size(), 1u) << preview.dump();
    json purged = json::parse(purge_cleanup(
        paths, request({{"runId", run}, {"itemIds", ids}, {"approvalToken", preview["approvalToken"]}}), PurgeStep::Purge,
        system_cleanup_io()));
    ASSERT_TRUE(purged["ok"]) << purged.dump();
    EXPECT_EQ(purged["purged"], json::array()) << purged.dump();
    ASSERT_EQ(purged["failed"].size(), 1u);
    EXPECT_EQ(purged["failed"][0]["reason"], "io:FilesystemLoop");
    EXPECT_EQ(read_all(os::join_path(outside, "secret.txt")), "secret\n");
    EXPECT_TRUE(fs::exists(os::path_from_utf8(os::join_path(outside, "other.txt"))));
}

// data\guardian\state.json and data\guardian\state.json.tmp are host links to outside\secret.txt: the write
// renames over the link itself and the file outside keeps its bytes (scripts/windows-tests checks them too).
TEST_F(WineHostLink, AStateFileWriteReplacesAHostLinkNeverItsTarget) {
    const auto state = os::path_from_utf8(os::join_path(data, "guardian\\state.json"));
    ASSERT_TRUE(write_json_atomically(state, json{{"paused", true}}).has_value());
    EXPECT_EQ(read_all(os::join_path(outside, "secret.txt")), "secret\n");
    EXPECT_EQ(read_json_file(state).value().value(), (json{{"paused", true}}));
}

// A history whose folder is a host link is refused, and nothing is made where the link leads.
TEST_F(WineHostLink, AHistoryInAHostLinkedFolderIsRefused) {
    const std::string root = std::getenv("VORN_WINE_HOST_LINKS");
    auto opened = open_history_at(os::join_path(os::join_path(root, "datalink"), "history.sqlite"), kNow * 1000);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().rfind("history file error: the history is not opened: a link stands at ", 0), 0u)
        << opened.error();
    EXPECT_FALSE(fs::exists(os::path_from_utf8(os::join_path(outside, "history.sqlite"))));
}

// history\history.sqlite-wal is a host link to outside\secret.txt: SQLite's open of its log through the held
// folder refuses it, so the open fails and the file outside keeps its bytes.
TEST_F(WineHostLink, AHostLinkBesideTheHistoryIsNeverItsLog) {
    const std::string root = std::getenv("VORN_WINE_HOST_LINKS");
    auto opened = open_history_at(os::join_path(os::join_path(root, "history"), "history.sqlite"), kNow * 1000);
    EXPECT_FALSE(opened);
    EXPECT_EQ(read_all(os::join_path(outside, "secret.txt")), "secret\n");
}

}  // namespace
}  // namespace vorn::cleanup::test
