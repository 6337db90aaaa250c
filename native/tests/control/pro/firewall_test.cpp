// "pro.firewall" on a fixture home: how items are collected and completed from their entries, the limits and
// argument failures, and that a caller can neither choose the home that path safety protects nor have two
// items of one call vouch for each other.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/pro/firewall.h"
#include "control/pro/pro_home.h"
#include "pro_fixture.h"

namespace vorn::pro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::check_row;
using test::kNow;

class Firewall : public test::ProFixture {
protected:
    json call(json members) {
        if (!members.contains("dataDir")) members["dataDir"] = fx_.data();
        return parse(firewall_check(members, kNow, system_));
    }
    static json failure(const std::string& code, const std::string& message) {
        return json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
    }
};

// A check only reads: a data folder not made yet stays unmade, and the items are still judged.
TEST_F(Firewall, ACheckNeverMakesTheDataFolder) {
    auto a = fx_.file("Downloads/a.bin", 40, kNow - 900000);
    const std::string missing = outside("not-made/data");
    auto reply = call({{"paths", {a}}, {"dataDir", missing}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["verdicts"].size(), 1u) << reply.dump();
    EXPECT_FALSE(fs::exists(os::path_from_utf8(outside("not-made"))));
}

TEST_F(Firewall, ItemsPathsAndTheirDefaults) {
    auto a = fx_.file("Downloads/a.bin", 40, kNow - 900000);
    EXPECT_EQ(call({{"items", json::array()}}), (json{{"ok", true}, {"verdicts", json::array()}}));

    auto reply = call({{"items", {{{"path", a}, {"category", "npm_cache"}, {"risk", "safe"}, {"bytes", 7}},
                                  {{"path", a}, {"bytes", -1}},
                                  {{"path", a}, {"bytes", 2.5}, {"category", 3}}}}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_EQ(reply["verdicts"].size(), 3u);
    EXPECT_EQ(reply["verdicts"][0]["bytes"], 7);
    EXPECT_EQ(reply["verdicts"][0]["decision"], "allow");
    // A negative or fractional size counts as unset: the entry's size is used; the risk defaults to personal.
    EXPECT_EQ(reply["verdicts"][1]["bytes"], 40);
    EXPECT_EQ(reply["verdicts"][2]["bytes"], 40);
    EXPECT_EQ(reply["verdicts"][2]["category"], "unknown");
    EXPECT_EQ(check_row(reply["verdicts"][1], "recent")["status"], "pass");

    // "items" that is no array falls back to "paths"; elements that are not texts are skipped.
    reply = call({{"items", json::object()}, {"paths", {a, 5, fx_.path("Downloads/missing")}}, {"category", "npm_cache"}});
    ASSERT_EQ(reply["verdicts"].size(), 2u);
    EXPECT_EQ(reply["verdicts"][0]["category"], "npm_cache");
    // The risk of a path is personal, so the category does not make it regenerable.
    EXPECT_EQ(check_row(reply["verdicts"][0], "only_copy")["title"], "No backup location was given");
    EXPECT_EQ(reply["verdicts"][1]["bytes"], 0);
    EXPECT_EQ(reply["verdicts"][1]["headline"], "It is already gone or cannot be read.");
}

TEST_F(Firewall, RunningApplicationsAreLookedAt) {
    auto a = fx_.file("Downloads/steamapps.bin", 40, kNow - 900000);
    system_.process_list = {"Steam"};
    auto reply = call({{"paths", {a}}});
    EXPECT_EQ(check_row(reply["verdicts"][0], "protected")["title"], "An app that uses this is running");
}

TEST_F(Firewall, LimitsAndMalformedRequests) {
    auto a = fx_.file("Downloads/a.bin", 40, kNow - 900000);
    json many = json::array();
    for (int i = 0; i < 500; ++i) many.push_back({{"path", a}});
    EXPECT_EQ(call({{"items", many}})["verdicts"].size(), 500u);
    many.push_back({{"path", a}});
    EXPECT_EQ(call({{"items", many}}), failure("bad_request", "at most 500 items per call"));
    many.push_back({{"bytes", 1}});
    EXPECT_EQ(call({{"items", many}}), failure("bad_request", "item without path"));
    EXPECT_EQ(call({{"items", {{{"path", a}}, {{"path", 5}}}}}), failure("bad_request", "item without path"));
    EXPECT_EQ(call(json::object()), failure("bad_request", R"(missing "items" or "paths")"));
    EXPECT_EQ(call({{"paths", {a}}, {"dataDir", 5}}), failure("bad_request", R"(missing "dataDir")"));
    EXPECT_EQ(call({{"paths", {a}}, {"dataDir", "relative/data"}}), failure("bad_request", "dataDir must be absolute"));
    EXPECT_EQ(call({{"paths", {a}}, {"home", "relative"}, {"dataDir", 5}}),
              failure("bad_request", "home must be absolute"));
    auto missing = call({{"paths", {a}}, {"home", fx_.path("nowhere")}});
    EXPECT_EQ(missing["error"]["message"].get<std::string>().rfind("home: ", 0), 0u) << missing.dump();
}

TEST_F(Firewall, NoHomeAnywhere) {
    test::HomeEnv none(std::nullopt);
    EXPECT_EQ(call({{"paths", {fx_.path("Downloads/a")}}}), failure("bad_request", "no home directory"));
}

TEST_F(Firewall, TheHomeIsTheSignedInUsersOrInsideIt) {
    auto doc = fx_.file("Documents/tax.pdf", 40, kNow - 900000);
    fs::create_directories(os::path_from_utf8(outside("elsewhere")));
    // Another home would leave the real Documents unprotected.
    EXPECT_EQ(call({{"paths", {doc}}, {"home", outside("elsewhere")}}), failure("bad_request", kHomeOutsideOwn));
    EXPECT_EQ(call({{"paths", {doc}}, {"home", fx_.root()}}), failure("bad_request", kHomeOutsideOwn));
    // A folder inside it narrows the work, while the signed-in user's places stay protected.
    fs::create_directories(os::path_from_utf8(fx_.path("Downloads")));
    auto reply = call({{"paths", {doc}}, {"home", fx_.path("Downloads")}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(check_row(reply["verdicts"][0], "protected")["detail"], "protected_location");
    EXPECT_EQ(call({{"paths", {doc}}, {"home", fx_.home()}})["ok"], true);
}

TEST_F(Firewall, CopyRootsAndItemsOfOneCall) {
    auto a = fx_.file("Downloads/a.iso", 64, kNow - 900000, 'd');
    auto b = fx_.file("Downloads/b.iso", 64, kNow - 900000, 'd');
    fx_.file("Downloads/not-a-folder", 1, kNow);
    // Roots that are files, relative, missing or no text are dropped silently.
    auto reply = call({{"paths", {a}},
                       {"copyRoots", {fx_.path("Downloads/not-a-folder"), "relative", fx_.path("missing"), 7}}});
    EXPECT_EQ(check_row(reply["verdicts"][0], "only_copy")["title"], "No backup location was given");

    reply = call({{"paths", {a}}, {"copyRoots", {fx_.path("Downloads")}}});
    EXPECT_EQ(check_row(reply["verdicts"][0], "only_copy")["plain"], "An identical file was found at " + b + ".");
    // Both duplicates in one call: clearing both would lose the data, so neither vouches for the other.
    reply = call({{"paths", {a, b}}, {"copyRoots", {fx_.path("Downloads")}}});
    for (const auto& verdict : reply["verdicts"]) {
        EXPECT_EQ(check_row(verdict, "only_copy")["title"], "This may be your only copy");
        EXPECT_EQ(verdict["decision"], "escalate");
    }
    // Nor does what already sits in the holding folder.
    auto held = fx_.file("AppData/Local/Vorn/Trash/run-1/a.iso", 64, kNow - 900000, 'd');
    reply = call({{"paths", {a, b}}, {"copyRoots", {fx_.home()}}});
    EXPECT_EQ(check_row(reply["verdicts"][0], "only_copy")["title"], "This may be your only copy");
    (void)held;
}

}  // namespace
}  // namespace vorn::pro
