// The category scan and the domain entry on fixture homes whose file times are set relative to an injected
// now: the age thresholds at the boundary and one second past it, budgets, links, and the saved plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cleanup_fixture.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/plan.h"
#include "control/mod.h"

namespace vorn::cleanup {
namespace {

namespace fs = std::filesystem;
using test::kNow;

// Tests build files under fx_, then send a request through cleanup_request, the JSON entry, with
// kNow as the present time. Ages are therefore exact to the second and do not depend on the clock
// of the machine. call returns whatever came back, errors included, and scan builds on it for
// requests that must succeed.
class Scans : public ::testing::Test {
protected:
    nlohmann::json call(std::string_view word, nlohmann::json members = nlohmann::json::object()) {
        return nlohmann::json::parse(cleanup_request(word, fx_.request(std::move(members)), kNow));
    }
    // A refused request is recorded as a failure here with its whole reply, so tests that expect
    // an error use call instead.
    nlohmann::json scan(nlohmann::json categories, nlohmann::json extra = nlohmann::json::object()) {
        extra["categories"] = std::move(categories);
        auto reply = call("scan", std::move(extra));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply;
    }
    static std::vector<std::string> paths_of(const nlohmann::json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["path"]);
        return out;
    }
    // Gives the reason of the first skip record for the path, or an empty string when there is
    // none, so a missing record fails the comparison with an expected reason.
    static std::string reason_for(const nlohmann::json& reply, const std::string& path) {
        for (const auto& s : reply["skipped"])
            if (s["path"] == path) return s["reason"];
        return "";
    }

    test::CleanupFixture fx_;
};

TEST_F(Scans, TempAgesAtTheBoundary) {
    // Two days are 172800 seconds. A file of exactly that age is offered, while one of 172799
    // seconds is still "recently_modified", so the limit itself counts as old enough.
    auto exact = fx_.file("AppData/Local/Temp/exact.tmp", 10, kNow - 172800);
    auto young = fx_.file("AppData/Local/Temp/young.tmp", 10, kNow - 172799);
    auto hour = fx_.file("AppData/Local/Temp/hour.tmp", 10, kNow - 3600);
    fx_.file("AppData/Local/Temp/empty.tmp", 0, kNow - 900000);
    auto folder = fx_.dir("AppData/Local/Temp/folder", kNow - 900000);
    fx_.file("AppData/Local/Temp/folder/inner", 5000, kNow - 172801);
    // Creating inner gave the folder a new modification time, so the old one has to be set again
    // after the last write into it.
    test::CleanupFixture::set_mtime(folder, kNow - 900000);
    auto reply = scan({"user_temp"});
    EXPECT_EQ(paths_of(reply["items"]), (std::vector<std::string>{exact, folder}));
    EXPECT_EQ(reason_for(reply, young), "recently_modified");
    EXPECT_EQ(reason_for(reply, hour), "recently_modified");
    EXPECT_EQ(reply["skipped"].size(), 2u);  // the empty file is passed over without a record
    const auto& item = reply["items"][1];
    EXPECT_EQ(item["category"], "user_temp");
    EXPECT_EQ(item["risk"], "safe");
    EXPECT_EQ(item["preselected"], true);
    EXPECT_EQ(item["isDir"], true);
    // The folder's own time is 900000 seconds back, but its newest content is 172801 seconds back.
    // The later of the two is reported, and it is just past the two-day limit.
    EXPECT_EQ(item["newest"], kNow - 172801);
    EXPECT_EQ(item["reason"], "Temporary file not touched for 2+ days");
    EXPECT_EQ(reply["totals"]["user_temp"], reply["items"][0]["bytes"].get<std::uint64_t>() +
                                                item["bytes"].get<std::uint64_t>());
    EXPECT_EQ(reply["truncated"], false);
    EXPECT_EQ(reply["createdAt"], kNow);

    // The answer is the saved plan.
    auto paths = *cleanup_paths(fx_.request(), kNow);
    auto plan = load_plan(paths, {{"planId", reply["planId"]}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->kind, "scan");
    EXPECT_EQ(plan->home, fx_.home());
    ASSERT_EQ(plan->items.size(), 2u);
    // Compares the whole row, so a field lost or altered while saving or loading the plan shows up
    // here.
    EXPECT_EQ(item_to_json(plan->items[1]), item);
}

TEST_F(Scans, InstallersAndLargeFilesInDownloads) {
    // 30 and 180 days in seconds. Unlike the temp limit, both must be exceeded: a-setup.exe at
    // exactly 30 days is not offered, and b.MSI one second older is.
    const std::int64_t month = 2592000, half_year = 15552000;
    auto at_limit = fx_.file("Downloads/a-setup.exe", 10, kNow - month);
    // Also covers an extension in capitals and a file two folders below Downloads.
    auto old_msi = fx_.file("Downloads/deep/er/b.MSI", 10, kNow - month - 1);
    auto notes = fx_.file("Downloads/notes.txt", 10, kNow - 10 * month);
    auto big = fx_.file("Downloads/big.iso", 0, 0);
    // 524288000 bytes are 500 * 1024 * 1024. The movie below has exactly this size and is offered,
    // so a file of this size already counts as large. Resizing updates the modification time,
    // hence set_mtime comes afterwards.
    fs::resize_file(os::path_from_utf8(big), 524288000);  // sparse
    test::CleanupFixture::set_mtime(big, kNow - half_year - 1);
    auto big_movie = fx_.file("Downloads/movie.mkv", 0, 0);
    fs::resize_file(os::path_from_utf8(big_movie), 524288000);
    test::CleanupFixture::set_mtime(big_movie, kNow - half_year - 1);
    auto big_young = fx_.file("Downloads/young.mkv", 0, 0);
    fs::resize_file(os::path_from_utf8(big_young), 524288000);
    // Large enough but exactly 180 days old, so it stays out by its age alone.
    test::CleanupFixture::set_mtime(big_young, kNow - half_year);
    // An .exe twice the age limit that must not be offered, because it lies inside a folder named
    // like an application bundle.
    fx_.file("Downloads/Tool.app/inside.exe", 10, kNow - 2 * month);
    auto reply = scan({"old_installers", "large_old_files"});
    std::vector<std::string> installers, large;
    // Whatever is not an old installer lands in large, so a row of an unexpected category breaks
    // the comparison of that list.
    for (const auto& item : reply["items"])
        (item["category"] == "old_installers" ? installers : large).push_back(item["path"]);
    // A file that is both an old installer and a large old file is offered once, under the first.
    EXPECT_EQ(installers, (std::vector<std::string>{big, old_msi}));
    EXPECT_EQ(large, (std::vector<std::string>{big_movie}));
    for (const auto& item : reply["items"]) EXPECT_EQ(item["preselected"], false);
    (void)at_limit;
    (void)notes;
}

TEST_F(Scans, WholeTableAndEmptyChoice) {
    fx_.file("AppData/Local/CrashDumps/a.dmp", 10, kNow - 900000);
    // One second past an hour is enough for this category, whereas an hour-old file in Temp is
    // still too young.
    fx_.file(".cargo/registry/cache/c.crate", 10, kNow - 3601);
    fx_.file("AppData/Local/Temp/t", 10, kNow - 900000);
    // Without a "categories" member the whole table is scanned. The rows follow the table's order:
    // user_temp comes first although its file was made last.
    auto all = call("scan");
    ASSERT_EQ(all["ok"], true);
    std::vector<std::string> order;
    for (const auto& item : all["items"]) order.push_back(item["category"]);
    EXPECT_EQ(order, (std::vector<std::string>{"user_temp", "crash_dumps", "cargo_cache"}));
    // An empty array is a valid choice of nothing and differs from leaving the member out.
    auto none = scan(nlohmann::json::array());
    EXPECT_TRUE(none["items"].empty());
    EXPECT_TRUE(none["totals"].empty());
    EXPECT_EQ(none["truncated"], false);
}

TEST_F(Scans, EntryBudgetStopsTheScanCleanly) {
    auto first = fx_.dir("AppData/Local/Temp/a-folder", kNow - 900000);
    fx_.file("AppData/Local/Temp/a-folder/1", 10, kNow - 900000);
    fx_.file("AppData/Local/Temp/a-folder/2", 10, kNow - 900000);
    test::CleanupFixture::set_mtime(first, kNow - 900000);
    fx_.file("AppData/Local/Temp/b-file", 10, kNow - 900000);
    // a-folder holds two entries, so a budget of one runs out while it is being measured. A partly
    // measured folder is not offered, and the scan ends there.
    auto reply = scan({"user_temp", "crash_dumps"}, {{"maxEntries", 1}});
    EXPECT_EQ(reply["truncated"], true);
    EXPECT_TRUE(reply["items"].empty());
    EXPECT_EQ(reason_for(reply, first), "entry_budget");
    // b-file was not reached, so it gets neither a row nor a skip record; "truncated" is what
    // tells the caller that candidates may be absent.
    EXPECT_EQ(reply["skipped"].size(), 1u);
}

TEST_F(Scans, DepthBudgetSkipsOneCandidateAndGoesOn) {
    auto deep = fx_.dir("AppData/Local/Temp/deep", 0);
    fx_.file("AppData/Local/Temp/deep/1/2/3/f", 10, kNow - 900000);
    fx_.file("AppData/Local/Temp/shallow", 10, kNow - 900000);
    // The file under deep/1/2/3 lies below the two levels allowed. This costs only that candidate:
    // shallow is still offered and "truncated" stays false, unlike with the entry budget.
    auto reply = scan({"user_temp"}, {{"maxDepth", 2}});
    EXPECT_EQ(reason_for(reply, deep), "depth_budget");
    EXPECT_EQ(paths_of(reply["items"]), (std::vector<std::string>{fx_.path("AppData/Local/Temp/shallow")}));
    EXPECT_EQ(reply["truncated"], false);
}

#ifndef _WIN32
TEST_F(Scans, LinksAreNeitherEnteredNorOffered) {
    fs::create_directories(fx_.root() + "/elsewhere/deep");
    // About 104 days old, well past the installer limit, so it would be offered if either link in
    // Downloads were followed.
    fx_.file("../elsewhere/deep/old.exe", 10, kNow - 9000000);
    fx_.dir("Downloads", kNow);
    fs::create_directory_symlink(fx_.root() + "/elsewhere", fx_.path("Downloads/junction"));
    fs::create_symlink(fx_.root() + "/elsewhere/deep/old.exe", fx_.path("Downloads/link.exe"));
    fs::create_directories(os::path_from_utf8(fx_.path("AppData/Local")));
    fs::create_directory_symlink(fx_.root() + "/elsewhere", fx_.path("AppData/Local/Temp"));
    auto reply = scan({"old_installers", "user_temp"});
    EXPECT_TRUE(reply["items"].empty()) << reply.dump();
    EXPECT_EQ(reason_for(reply, fx_.path("AppData/Local/Temp")), "symlink_root");
    // Only the category root that is itself a link is recorded. The two links inside Downloads are
    // passed over without a record.
    EXPECT_EQ(reply["skipped"].size(), 1u);
}
#endif

TEST_F(Scans, ArgumentsAndDispatch) {
    EXPECT_EQ(call("scan", {{"categories", {"user_temp", "nope"}}})["error"]["message"], "unknown category: nope");
    EXPECT_EQ(call("scan", {{"categories", "user_temp"}})["error"]["message"], "categories must be an array");
    EXPECT_EQ(call("scan", {{"categories", {1}}})["error"]["message"], "categories must be strings");
    // The whole word has to match; beginning with a known operation is not enough.
    auto extra = call("scan.extra");
    EXPECT_EQ(extra["error"]["code"], "unknown_op");
    EXPECT_EQ(extra["error"]["message"], "unknown operation: cleanup.scan.extra");
    EXPECT_EQ(call("rinse")["error"]["code"], "unknown_op");
    // Only the categories answer needs no data folder.
    nlohmann::json no_data = {{"home", fx_.home()}};
    // The word is unknown too, but the absent data folder is reported first.
    auto missing = nlohmann::json::parse(cleanup_request("nonsense", no_data, kNow));
    EXPECT_EQ(missing["error"]["message"], "missing \"dataDir\"");
    auto categories = nlohmann::json::parse(cleanup_request("categories", no_data, kNow));
    ASSERT_EQ(categories["ok"], true);
    ASSERT_EQ(categories["categories"].size(), 11u);
    EXPECT_EQ(categories["categories"][0]["id"], "user_temp");
    EXPECT_EQ(categories["categories"][10]["id"], "large_old_files");
}

TEST_F(Scans, CategoryRowsTellWhichFoldersExist) {
    fx_.dir("AppData/Local/Microsoft/Windows/WER/ReportQueue", kNow);
    auto rows = nlohmann::json::parse(cleanup_request("categories", {{"home", fx_.home()}}, kNow))["categories"];
    for (const auto& row : rows) {
        if (row["id"] == "wer_reports") {
            EXPECT_EQ(row["exists"], true);
            EXPECT_EQ(row["roots"][1], fx_.path("AppData/Local/Microsoft/Windows/WER/ReportQueue"));
        }
        if (row["id"] == "chrome_cache") EXPECT_EQ(row["exists"], false);
    }
}

#ifndef _WIN32
// Runs `f` where permissions bind: in a forked child that dropped to the unprivileged user 65534 when this
// process is root (CI), else right here. Answers what `f` answered.
std::string run_unprivileged(const std::string& tree, const std::function<std::string()>& f) {
    if (::geteuid() != 0) return f();
    // The child must own the tree to enter it and to save its plan there. lchown changes a link
    // itself and not its target, which might lie outside the tree.
    for (auto& e : fs::recursive_directory_iterator(tree)) (void)::lchown(e.path().c_str(), 65534, 65534);
    (void)::lchown(tree.c_str(), 65534, 65534);
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Stays the answer if a call below fails; it is not JSON, so the caller's parse then fails
        // instead of the scan running as root.
        std::string out = "cannot drop privileges";
        // Groups go first and the user last, since a process that has given up root may no longer
        // change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0)
            out = f();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads until the child's end closes, which requires the parent's own write end to be closed
    // already. Waiting for the child first could hang, as an answer larger than the pipe's buffer
    // blocks its write.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

TEST_F(Scans, UnreadableFoldersAreNotedNotFailed) {
    const std::int64_t old = kNow - 900000;
    fx_.file("AppData/Local/Temp/partly/readable", 5000, old);
    fx_.file("AppData/Local/Temp/partly/locked/hidden", 5000, old);
    test::CleanupFixture::set_mtime(fx_.path("AppData/Local/Temp/partly"), old);
    fs::permissions(fx_.path("AppData/Local/Temp/partly/locked"), fs::perms::none);
    fx_.file("AppData/Local/CrashDumps/x.dmp", 10, old);
    fs::permissions(fx_.path("AppData/Local/CrashDumps"), fs::perms::none);
    // Only the reply text comes back from a forked child, so the checks are made in this process
    // after parsing it.
    std::string text = run_unprivileged(fx_.root(), [&] {
        return cleanup_request("scan", fx_.request({{"categories", {"user_temp", "crash_dumps"}}}), kNow);
    });
    // Access is given back before the first ASSERT, which would leave the test early and leave
    // folders behind that cannot be listed or emptied.
    fs::permissions(fx_.path("AppData/Local/Temp/partly/locked"), fs::perms::owner_all);
    fs::permissions(fx_.path("AppData/Local/CrashDumps"), fs::perms::owner_all);
    auto reply = nlohmann::json::parse(text);
    ASSERT_EQ(reply["ok"], true) << text;
    // A locked folder inside a candidate only adds a note to its reason, whereas a category root
    // that cannot be read yields a skip record. The reply is "ok" in both cases.
    ASSERT_EQ(reply["items"].size(), 1u);
    EXPECT_EQ(reply["items"][0]["reason"],
              "Temporary file not touched for 2+ days; 1 unreadable entries (size may be understated)");
    EXPECT_EQ(reason_for(reply, fx_.path("AppData/Local/CrashDumps")), "permission_denied");
}
#endif

TEST_F(Scans, DuplicatesAreRefusedByTheRouterOnThisBuild) {
    // Goes through the router with the full operation name in "op", not through cleanup_request,
    // because the refusal is the router's answer.
    auto reply = nlohmann::json::parse(route_control_request(
        nlohmann::json({{"op", "cleanup.duplicates"}, {"roots", {fx_.home()}}, {"dataDir", fx_.data()}}).dump()));
    EXPECT_EQ(reply["error"]["code"], "unsupported_platform");
    EXPECT_EQ(reply["error"]["message"], "cleanup.duplicates is not available on Windows.");
}

}  // namespace
}  // namespace vorn::cleanup
