// The cleanup store layout, identifiers, whole-file writes and the shared argument readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/cleanup_store.h"
#include "cleanup_fixture.h"
#include "os/file_system.h"

namespace vorn::cleanup {
namespace {

namespace fs = std::filesystem;
using test::CleanupFixture;
using test::HomeEnv;

// Tests the argument readers first and then the store, each against real folders where the disk
// matters. Most failures arrive as a ControlError with a code and a message, and this helper
// flattens such a result to "ok" or "code message" so that a table can compare it as one string.
// The store tests start from cleanup_paths, which lays out the folders, and go on to the holding
// folder, the identifiers and whole-file writes. The holding folder test is one sequence in which
// each step changes the disk state left by the step before.
std::string code_of(const std::expected<std::string, ControlError>& r) {
    return r ? std::string("ok") : r.error().code + " " + r.error().message;
}

// Whole numbers from zero up are clamped to 1..256, so 0 gives 1 and 300 gives 256. Negative
// numbers, fractions, strings and floating-point values such as 1e3 fall back to the default 64.
// The last two rows sit on either side of the unsigned 64-bit limit: the larger one is parsed as
// floating point, so it gets the default and not the maximum.
TEST(CleanupArgs, IntArg) {
    struct Case {
        nlohmann::json value;
        std::uint64_t want;
    };
    const std::vector<Case> cases = {
        {nullptr, 64}, {0, 1}, {-5, 64}, {2.5, 64}, {"64", 64}, {7, 7}, {300, 256}, {1e3, 64},
        {nlohmann::json::parse("18446744073709551615"), 256}, {nlohmann::json::parse("18446744073709551616"), 64},
    };
    for (const auto& c : cases) {
        nlohmann::json request = {{"op", "cleanup.scan"}};
        // A null row stands for a request without the member.
        if (!c.value.is_null()) request["maxDepth"] = c.value;
        EXPECT_EQ(int_arg(request, "maxDepth", 64, 256), c.want) << c.value.dump();
    }
}

TEST(CleanupArgs, StringListArg) {
    // The result has two layers: the outer one says whether the argument was valid, the inner one
    // whether a list was given at all.
    auto list = string_list_arg({{"k", {"a", "b", "a"}}}, "k");
    ASSERT_TRUE(list && *list);
    // Duplicates are dropped and the first occurrence keeps its position.
    EXPECT_EQ(**list, (std::vector<std::string>{"a", "b"}));
    // The dereference reaches the inner layer, so this expects success with no list. An explicit
    // null counts the same as a missing member.
    EXPECT_FALSE(*string_list_arg({{"k", nullptr}}, "k"));
    EXPECT_FALSE(*string_list_arg(nlohmann::json::object(), "k"));
    EXPECT_EQ(string_list_arg({{"k", "a"}}, "k").error().message, "k must be an array");
    EXPECT_EQ(string_list_arg({{"k", {"a", 1}}}, "k").error().message, "k must be strings");
    // A value of the wrong type gets the same message as a missing one.
    EXPECT_EQ(required_string_arg({{"planId", 3}}, "planId").error().message, "missing \"planId\"");
}

TEST(CleanupArgs, ItemErrorAddsExtraMembers) {
    // The members of the extra object land at the top level, beside "ok" and "error", which makes
    // three.
    auto reply = nlohmann::json::parse(item_error("blocked", "root refused: x", {{"reason", "x"}}));
    EXPECT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["code"], "blocked");
    EXPECT_EQ(reply["reason"], "x");
    // An extra that is not an object is ignored, leaving the two standard members.
    EXPECT_EQ(nlohmann::json::parse(item_error("io", "m", 5)).size(), 2u);
}

#ifndef _WIN32
TEST(CleanupArgs, HomeDir) {
    CleanupFixture fx;
    fs::create_directories(fx.home() + "/profile/inner");
    std::ofstream(fx.home() + "/file") << "x";
    // The environment's home is one level below fx.home(), so the table can ask for a folder
    // beneath it, the folder above it and a file outside it.
    HomeEnv env(fx.home() + "/profile");
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"home", 42}}, "ok"},  // ignored: the environment decides
        {{{"home", fx.home() + "/profile/inner"}}, "ok"},
        {{{"home", fx.home() + "/file"}}, "blocked home_too_broad"},
        {{{"home", "relative/home"}}, "bad_request home: not_absolute"},
        {{{"home", "/"}}, "blocked home_too_broad"},
        {{{"home", "/tmp"}}, "blocked home_too_broad"},
        // Above the system's own home: it would bring the real profile's protected places into reach.
        {{{"home", fx.home()}}, "blocked home_too_broad"},
        {{{"home", fx.home() + "/missing"}}, "bad_request home is not readable: No such file or directory"},
    };
    for (const auto& [request, want] : cases) EXPECT_EQ(code_of(home_dir(request)), want) << request.dump();
    EXPECT_EQ(*home_dir({{"home", 42}}), fx.home() + "/profile");
    // The accepted path comes back normalised, without the "." step or the trailing slash.
    EXPECT_EQ(*home_dir({{"home", fx.home() + "/profile/./inner/"}}), fx.home() + "/profile/inner");
    // Layered over `env`, this removes HOME as well, so neither the request nor the environment
    // offers a home. It is destroyed first and hands the profile value back to `env`.
    HomeEnv none(std::nullopt);
    EXPECT_EQ(code_of(home_dir(nlohmann::json::object())), "bad_request no home directory");
}
#endif

// cleanup_paths creates the plans and runs folders at once, but only names the key file and the
// holding folder. Merely asking for the paths must not leave those two behind.
TEST(CleanupStore, LayoutIsCreatedWithoutKeyOrHoldingFolder) {
    CleanupFixture fx;
    auto paths = cleanup_paths(fx.request(), test::kNow);
    ASSERT_TRUE(paths) << paths.error().message;
    EXPECT_TRUE(fs::is_directory(os::path_from_utf8(paths->plans_dir)));
    EXPECT_TRUE(fs::is_directory(os::path_from_utf8(paths->runs_dir)));
    EXPECT_EQ(os::path_from_utf8(paths->plans_dir).parent_path().filename(), "cleanup");
    EXPECT_EQ(cleanup_dir(*paths), os::path_to_utf8(os::path_from_utf8(paths->plans_dir).parent_path()));
    EXPECT_FALSE(fs::exists(os::path_from_utf8(paths->key_file)));
    EXPECT_FALSE(fs::exists(os::path_from_utf8(paths->trash_dir)));
    EXPECT_EQ(paths->trash_dir, fx.path("AppData/Local/Vorn/Trash"));
    EXPECT_EQ(paths->now, test::kNow);
}

TEST(CleanupStore, DataDirArgument) {
    CleanupFixture fx;
    auto relative = cleanup_paths({{"home", fx.home()}, {"dataDir", "rel/data"}}, test::kNow);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().code, "bad_request");
    EXPECT_EQ(relative.error().message, "dataDir: not_absolute");
    // A relative path would resolve against the working directory; the refusal has to come before
    // any folder is made there.
    EXPECT_FALSE(fs::exists("rel"));
    auto missing = cleanup_paths({{"home", fx.home()}}, test::kNow);
    EXPECT_EQ(missing.error().message, "missing \"dataDir\"");
    std::ofstream(os::path_from_utf8(fx.root()) / "afile") << "x";
    // An ordinary file stands where a parent folder is needed, so creating the data folder must
    // fail.
    auto on_file = cleanup_paths({{"home", fx.home()}, {"dataDir", os::path_to_utf8(os::path_from_utf8(fx.root()) / "afile" / "d")}},
                                 test::kNow);
    ASSERT_FALSE(on_file);
    EXPECT_EQ(on_file.error().code, "io");
    // Only the start is compared, because the rest of the message can differ between systems.
    EXPECT_EQ(on_file.error().message.rfind("dataDir: ", 0), 0u);
}

TEST(CleanupStore, HoldingFolderCheck) {
    CleanupFixture fx;
    auto paths = *cleanup_paths(fx.request(), test::kNow);
    auto& files = os::default_file_ops();
    EXPECT_TRUE(check_trash_dir(files, paths));  // missing: created
    EXPECT_TRUE(fs::is_directory(os::path_from_utf8(paths.trash_dir)));
    // The path has to be free before a plain file can take the place of the folder.
    fs::remove(os::path_from_utf8(paths.trash_dir));
    std::ofstream(os::path_from_utf8(paths.trash_dir)) << "x";
    EXPECT_EQ(check_trash_dir(files, paths).error(), "trash_unavailable");
#ifndef _WIN32
    fs::remove(os::path_from_utf8(paths.trash_dir));
    fs::create_directory(fx.root() + "/elsewhere");
    // A link to a real, usable folder is still refused, so the check looks at the entry itself and
    // not at what it leads to.
    fs::create_directory_symlink(fx.root() + "/elsewhere", paths.trash_dir);
    EXPECT_EQ(check_trash_dir(files, paths).error(), "trash_unavailable");
    // A folder on the way swapped for a link: nothing is made behind it.
    fs::remove(os::path_from_utf8(paths.trash_dir));
    std::string local = fx.path("AppData/Local");
    // The rename keeps the real tree under another name and frees "Local" for the link. The
    // holding folder's own name then looks ordinary and only an ancestor is wrong.
    fs::rename(os::path_from_utf8(local), os::path_from_utf8(local + ".real"));
    fs::create_directory_symlink(fx.root() + "/elsewhere", local);
    EXPECT_EQ(check_trash_dir(files, paths).error(), "trash_unavailable");
    // Following the link would have created "Vorn" in here, so the empty folder shows that the
    // check stopped before making anything.
    EXPECT_TRUE(fs::is_empty(fx.root() + "/elsewhere"));
#endif
}

TEST(CleanupStore, IdentifiersAreFreshAndShaped) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto plan = new_id("plan");
        auto run = new_id("run");
        ASSERT_TRUE(plan && run);
        // The word "plan", one separator and 20 hex digits make 25 characters; "run" is one letter
        // shorter, hence 24.
        EXPECT_EQ(plan->size(), 25u);
        EXPECT_EQ(run->size(), 24u);
        // Starts at offset 5, just past the prefix and its separator.
        EXPECT_EQ(plan->find_first_not_of("0123456789abcdef", 5), std::string::npos);
        // Both kinds go into one set, so 400 identifiers must all differ.
        EXPECT_TRUE(seen.insert(*plan).second);
        EXPECT_TRUE(seen.insert(*run).second);
    }
}

TEST(CleanupStore, WriteViaTempReplacesWhole) {
    CleanupFixture fx;
    std::string target = os::path_to_utf8(os::path_from_utf8(fx.root()) / "plan-x.json");
    ASSERT_TRUE(write_via_temp(target, "old"));
    // The second write finds the target already there and must replace it entirely, not append to
    // it or fail.
    ASSERT_TRUE(write_via_temp(target, "new content"));
    std::ifstream in(os::path_from_utf8(target));
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "new content");
    std::size_t files = 0;
    // Adds 1 for each regular file. The home folder also lies in this root but is not counted.
    for (auto& e : fs::directory_iterator(os::path_from_utf8(fx.root()))) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary left behind
    // With no parent folder the write reports failure.
    EXPECT_FALSE(write_via_temp(os::path_to_utf8(os::path_from_utf8(fx.root()) / "no" / "such" / "x"), "x"));
}

}  // namespace
}  // namespace vorn::cleanup
