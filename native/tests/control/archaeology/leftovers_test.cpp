/*
 * Builds a small Applications folder and a home Library on disk, asks for the leftovers and checks
 * which Library entries are reported as belonging to apps that are gone. The fixture points
 * env_.app_dirs at its own folder, so a test first writes bundles with app(), then Library entries
 * with file(), and reads the JSON answer. Ids read from the bundles decide which entries are held
 * back. The two LeftoverRules tests check the id matching and the row order without touching the
 * disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "control/archaeology/archaeology_fixture.h"
#include "control/archaeology/installed_apps.h"
#include "control/archaeology/leftovers.h"

namespace vorn::archaeology::test {
namespace {

// The id goes into the XML unescaped, so it must not contain characters such as & or <.
std::string plist(const std::string& id) {
    return "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key><string>" + id +
           "</string></dict></plist>";
}

class Leftovers : public ArchaeologyTest {
protected:
    // The folder is named here but not created. It first exists when a test calls app(), which the
    // test without applications depends on.
    Leftovers() {
        apps_ = fx_.root() + "/Apps";
        env_.app_dirs = std::vector<std::string>{apps_};
    }
    // rel may hold parent folders, as in Tools/Other.app. The file is written in binary mode so
    // that bytes that are not text reach the reader unchanged.
    void app(const std::string& rel, const std::string& info) const {
        std::string dir = apps_ + "/" + rel + "/Contents";
        fs::create_directories(os::path_from_utf8(dir));
        std::ofstream(os::path_from_utf8(dir + "/Info.plist"), std::ios::binary) << info;
    }
    json leftovers(json members = json::object()) { return call("leftovers", std::move(members)); }
    // Returns the first row with that name as a pointer into answer, so the answer must be a
    // variable that outlives the pointer. The answer has to contain "leftovers", because
    // operator[] on a const json does not add a missing key.
    static const json* candidate(const json& answer, const std::string& name) {
        for (const auto& c : answer["leftovers"])
            if (c["name"] == name) return &c;
        return nullptr;
    }
    std::string apps_;
};

TEST_F(Leftovers, FoldersOfRemovedAppsAreListedAndEverythingElseIsCounted) {
    // The id is in mixed case on purpose: the lower-case cache folder com.example.good must still
    // be matched to it.
    app("Good.app", plist("com.Example.Good"));
    app("Tools/Other.app", plist("org.other.tool"));
    app("a/b/c/Deep.app", plist("com.deep.app"));
    // The length is passed explicitly: eight characters and two bytes that are not valid UTF-8. No
    // id can be read from this bundle, so the app's name alone has to hold back com.vendor.binary.
    app("Binary.app", std::string("bplist00\xff\xfe", 10));
    file("Library/Caches/com.removed.tool/blob", 10000);
    file("Library/Caches/com.removed.tool/sub/x", 1);
    file("Library/Caches/com.example.good/c", 1);
    file("Library/Caches/com.example.good.helper/c", 1);
    file("Library/Caches/com.apple.Safari/c", 1);
    file("Library/Caches/not-an-id/c", 1);
    file("Library/Caches/com.vendor.binary/c", 1);
    file("Library/Caches/loose.txt", 1);
    file("Library/Caches/com.deep.app/c", 1);
    file("Library/Preferences/com.removed.tool.plist", 100);
    file("Library/Group Containers/ABCDE12345.com.removed.tool/d", 1);
    file("Library/Application Support/com.gone.app/data", 1);
    // Adding a file changes the time of its folder, so the folder times are set once the files are
    // in place. With both folders older than kNow, a newestModified of kNow can only come from
    // something inside them.
    for (const char* folder : {"Library/Caches/com.removed.tool", "Library/Caches/com.removed.tool/sub"})
        cleanup::test::CleanupFixture::set_mtime(path(folder), cleanup::test::kNow - 100);
    json answer = leftovers();

    ASSERT_EQ(answer["status"], "ok") << answer.dump();
    // Good, Other and Binary are met; Deep.app lies too far down. Two of the three give an id and
    // Binary.app does not.
    EXPECT_EQ(answer["installedApps"], 3);
    EXPECT_EQ(answer["readableBundleIds"], 2);
    EXPECT_EQ(answer["unreadableApps"], 1);
    EXPECT_EQ(answer["applicationDirs"], json::array({apps_}));
    // The two under installedApp are com.example.good and its .helper companion. Eleven Library
    // entries were made, five are excluded and five are candidates: just one of not-an-id and
    // loose.txt is counted.
    EXPECT_EQ(answer["excluded"], (json{{"symlinks", 0},
                                        {"notBundleId", 1},
                                        {"apple", 1},
                                        {"installedApp", 2},
                                        {"possiblyInstalledUnreadablePlist", 1},
                                        {"denyList", 0}}));
    EXPECT_EQ(answer["candidateCount"], 5);
    EXPECT_EQ(answer["leftovers"], answer["candidates"]);
    EXPECT_EQ(answer["complete"], true);

    const json* removed = candidate(answer, "com.removed.tool");
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ((*removed)["location"], "Library/Caches");
    EXPECT_EQ((*removed)["bytes"], tree_size(path("Library/Caches/com.removed.tool")));
    // The folder itself, blob, sub and sub/x.
    EXPECT_EQ((*removed)["entries"], 4);
    EXPECT_EQ((*removed)["newestModified"], cleanup::test::kNow);
    EXPECT_EQ((*removed)["confidence"], "low");
    EXPECT_EQ((*removed)["cleanupEngineWouldAllow"], true);
    EXPECT_EQ((*removed)["cleanupEngineNote"], "inside a cleanup allow-list root");
    EXPECT_EQ((*removed)["reason"],
              "No installed app has the bundle id com.removed.tool (3 apps read from 1 Applications folders); the app "
              "may have been removed.");
    EXPECT_EQ((*removed)["id"].get<std::string>().size(), 19u);
    // A second run must give the same id. Row 0 is this folder because its 10,000-byte blob makes
    // it the largest candidate.
    EXPECT_EQ((*removed)["id"], leftovers()["leftovers"][0]["id"]);

    const json* pref = candidate(answer, "com.removed.tool.plist");
    ASSERT_NE(pref, nullptr);
    EXPECT_EQ((*pref)["isDirectory"], false);
    // The 100-byte file is reported as one whole 4,096-byte block.
    EXPECT_EQ((*pref)["bytes"], 4096);
    // The name keeps its leading team prefix, while the bundle id is reported without it.
    EXPECT_EQ((*candidate(answer, "ABCDE12345.com.removed.tool"))["bundleId"], "com.removed.tool");
    const json* support = candidate(answer, "com.gone.app");
    ASSERT_NE(support, nullptr);
    // A location the cleanup engine refuses is still listed; the row carries the refusal and its
    // reason instead.
    EXPECT_EQ((*support)["cleanupEngineWouldAllow"], false);
    EXPECT_EQ((*support)["cleanupEngineNote"],
              "the cleanup engine would refuse this location today (protected_location); it can only be reviewed or "
              "removed by hand");
    // The bundle three folders down was never read, so its folder looks removed.
    EXPECT_NE(candidate(answer, "com.deep.app"), nullptr);

    std::uint64_t total = 0;
    for (const auto& c : answer["leftovers"]) total += c["bytes"].get<std::uint64_t>();
    EXPECT_EQ(answer["totalBytes"], total);
    EXPECT_TRUE(std::is_sorted(answer["leftovers"].begin(), answer["leftovers"].end(),
                               [](const json& a, const json& b) { return bytes_then_path_before(a, b); }));

    // A top of 0 still gives one row. The count and the total keep describing the five candidates,
    // not the rows that were returned.
    json cut = leftovers(json{{"top", 0}});
    EXPECT_EQ(cut["leftovers"].size(), 1u);
    EXPECT_EQ(cut["candidateCount"], 5);
    EXPECT_EQ(cut["totalBytes"], total);
}

// app() is not called here, so there is no bundle to compare with. Without this stop, the folder
// of an installed app would look just like that of a removed one.
TEST_F(Leftovers, WithoutAnyApplicationNothingIsListed) {
    file("Library/Caches/com.removed.tool/blob", 1);
    json answer = leftovers();
    EXPECT_EQ(answer["status"], "no_applications_found");
    EXPECT_EQ(answer["leftovers"], json::array());
    EXPECT_EQ(answer["installedApps"], 0);
    EXPECT_EQ(answer["reason"],
              "No installed apps could be read, so installed and removed apps cannot be told apart; nothing is listed.");
}

TEST_F(Leftovers, OneEntryBudgetIsSharedByAllCandidates) {
    app("Good.app", plist("com.example.good"));
    for (int i = 0; i < 3; ++i) file("Library/Caches/com.first.app/f" + std::to_string(i), 1);
    for (int i = 0; i < 3; ++i) file("Library/Caches/com.second.app/f" + std::to_string(i), 1);
    fs::create_directories(os::path_from_utf8(path("Library/Caches/com.empty.app")));
    file("Library/Preferences/com.third.app.plist", 1);
    json answer = leftovers(json{{"maxEntries", 1}});
    EXPECT_EQ(answer["complete"], false);
    EXPECT_EQ((*candidate(answer, "com.first.app"))["entries"], 2);
    EXPECT_EQ((*candidate(answer, "com.first.app"))["sizeComplete"], false);
    EXPECT_EQ((*candidate(answer, "com.second.app"))["entries"], 1);
    EXPECT_EQ((*candidate(answer, "com.second.app"))["sizeComplete"], false);
    EXPECT_EQ((*candidate(answer, "com.empty.app"))["sizeComplete"], true);
    EXPECT_EQ((*candidate(answer, "com.third.app.plist"))["sizeComplete"], true);
}

TEST_F(Leftovers, ApplicationsAreReadTwoLevelsDownAndCountedEachTimeMet) {
    app("Good.app", plist("com.example.good"));
    app("Utilities/Util.app", plist("com.example.util"));
    app("Nested.app/Contents/Inner.app", plist("com.example.inner"));
    // The plist is valid, but the padding of 4 MiB makes the file longer than that, and the app
    // ends up among the unreadable names.
    app("Big.app", plist("com.example.big") + std::string(4'194'304, ' '));
    app("Vars.app", plist("$(PRODUCT_BUNDLE_IDENTIFIER)"));
    // Utilities is met once below apps_ and again as a folder of its own. That gives four bundles
    // directly in apps_ and Util.app twice, six in total, while the set of ids holds its id once.
    // The folder that does not exist is left out of application_dirs.
    InstalledApps apps = read_installed_apps(std::vector<std::string>{apps_, apps_ + "/Utilities", apps_ + "/none"},
                                             home(), system_);
    EXPECT_EQ(apps.application_dirs, (std::vector<std::string>{apps_, apps_ + "/Utilities"}));
    EXPECT_EQ(apps.bundles_seen, 6u);  // Util.app twice; the bundle inside a bundle never
    EXPECT_EQ(apps.bundle_ids, (std::set<std::string>{"com.example.good", "com.example.util"}));
    // Names are kept in lower case without .app. Nested.app is here because it has no Info.plist
    // of its own, and Vars.app because an unexpanded build variable is not an id.
    EXPECT_EQ(apps.unreadable_names, (std::set<std::string>{"big", "nested", "vars"}));
}

TEST_F(Leftovers, AnotherUsersHomeIsNeverSearched) {
    app("Good.app", plist("com.example.good"));
    // The folder really exists and holds a likely candidate, so the refusal comes from where it is
    // and not from a missing path.
    fs::create_directories(os::path_from_utf8(fx_.root() + "/other-user/Library/Caches/com.removed.tool"));
    json answer = leftovers(json{{"home", fx_.root() + "/other-user"}});
    EXPECT_EQ(answer["error"]["code"], "bad_request");
    EXPECT_EQ(answer["error"]["message"], "home must be your home folder or a folder inside it");
}

TEST(LeftoverRules, InstalledIdsMatchThemselvesAndTheirDottedCompanions) {
    const std::set<std::string> ids = {"com.example.app"};
    for (auto [id, match] : {std::pair{"com.example.app", true}, {"com.example.app.helper", true},
                             {"com.example.apps", false}, {"com.example", false}, {"com.example.ap", false}})
        EXPECT_EQ(matches_installed_id(ids, id), match) << id;
}

// A row without bytes sorts after one that has them, even though its path /a comes before /b. At
// equal size, a row without a path comes first.
TEST(LeftoverRules, RowsSortByBytesThenPath) {
    json big{{"bytes", 10}, {"path", "/z"}}, small_a{{"bytes", 5}, {"path", "/a"}}, small_b{{"bytes", 5}, {"path", "/b"}},
        no_bytes{{"path", "/a"}}, no_path{{"bytes", 5}};
    EXPECT_TRUE(bytes_then_path_before(big, small_a));
    EXPECT_TRUE(bytes_then_path_before(small_a, small_b));
    EXPECT_FALSE(bytes_then_path_before(small_b, small_a));
    EXPECT_TRUE(bytes_then_path_before(small_b, no_bytes));
    EXPECT_FALSE(bytes_then_path_before(no_bytes, small_b));
    EXPECT_TRUE(bytes_then_path_before(no_path, small_a));
}

}  // namespace
}  // namespace vorn::archaeology::test
