// The guardian's operations on a data folder: arguments, policies and their class rules, the four files and
// their layouts, and what happens when a file is damaged.
#include <gtest/gtest.h>

#include "guardian_fixture.h"

namespace vorn::guardian::test {
namespace {

namespace fs = std::filesystem;

json error_of(const json& reply) { return reply.value("error", json::object()); }

TEST(GuardianOps, UnknownActionsAreRefusedBeforeTheDataFolder) {
    for (const char* word : {"Status", "stat", "statuss", "", "set-policy"}) {
        json reply = json::parse(handle_guardian_request(word, json::object()));
        EXPECT_EQ(reply["error"], (json{{"code", "unknown_op"}, {"message", std::string("unknown operation: guardian.") + word}}));
    }
    json missing = json::parse(handle_guardian_request("status", json::object()));
    EXPECT_EQ(missing["error"], (json{{"code", "bad_request"}, {"message", "missing \"dataDir\""}}));
    json relative = json::parse(handle_guardian_request("status", {{"dataDir", "rel/dir"}}));
    EXPECT_EQ(relative["error"]["message"], "\"dataDir\" must be an absolute path");
}

TEST(GuardianOps, AFreshDataFolderReadsAsEverythingOff) {
    GuardianFolder g;
    json status = g.ok("status");
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["paused"], false);
    EXPECT_EQ(status["lastRun"], nullptr);
    ASSERT_EQ(status["policies"].size(), 8u);
    EXPECT_EQ(status["policies"][0], (json{{"action", "cleanup.move"}, {"auto", false}, {"class", "A"}, {"enabled", false},
                                           {"maxClass", "B"}, {"signal", "storage_growth"},
                                           {"thresholds", {{"daysToFullMax", 30.0}, {"minDays", 3.0},
                                                           {"minDeclineBytes", 1e9}, {"minFractionDeclining", 0.75},
                                                           {"minSamples", 12.0}, {"windowDays", 14.0}}}}));
    EXPECT_EQ(g.ok("log")["entries"], json::array());
    EXPECT_FALSE(fs::exists(g.data() / "guardian")) << "reading made the folder";
}

TEST(GuardianOps, SetPolicyKeepsEachSignalWithinItsClass) {
    struct Case {
        json args;
        const char* code;  // nullptr: success
        std::string message;
    } cases[] = {
        {{{"signal", "crash_repeat"}, {"enabled", true}, {"class", "B"}}, "blocked",
         "crash_repeat is observe-only (class A); it has no action that could be pre-authorised"},
        {{{"signal", "crash_repeat"}, {"enabled", true}, {"class", "C"}}, "blocked",
         "crash_repeat is observe-only (class A); it has no action to approve"},
        {{{"signal", "bg_cpu_anomaly"}, {"enabled", true}, {"class", "B"}}, "blocked",
         "bg_cpu_anomaly could only ever propose a class C action; it can never be set to B (auto)"},
        {{{"signal", "bg_cpu_anomaly"}, {"enabled", true}, {"class", "C"}, {"auto", true}}, "blocked",
         "class C can never be auto-executed: every C action needs a fresh explicit approval"},
        {{{"signal", "storage_growth"}, {"enabled", "true"}}, "bad_request", "missing boolean \"enabled\""},
        {{{"enabled", true}}, "bad_request", "missing \"signal\""},
        {{{"signal", "Storage_growth"}, {"enabled", true}}, "bad_request", "unknown signal: Storage_growth"},
        {{{"signal", "storage_growth"}, {"enabled", true}, {"class", "b"}}, "bad_request",
         "\"class\" must be \"A\", \"B\" or \"C\""},
        {{{"signal", "storage_growth"}, {"enabled", true}, {"thresholds", {{"minDays", 0}, {"windowDays", 500}}}},
         "bad_request", "threshold minDays must be between 1 and 30"},
        {{{"signal", "storage_growth"}, {"enabled", true}, {"thresholds", {{"minDeclineBytes", -1}}}}, "bad_request",
         "threshold minDeclineBytes must be between 0 and 10000000000000"},
        {{{"signal", "memory_pressure_recurring"}, {"enabled", true}, {"thresholds", {{"minFractionAbove", 0}}}},
         "bad_request", "threshold minFractionAbove must be between 0.01 and 1"},
        {{{"signal", "storage_growth"}, {"enabled", true}, {"thresholds", {{"minReports", 5}}}}, "bad_request",
         "unknown threshold for storage_growth: minReports"},
        {{{"signal", "storage_growth"}, {"enabled", true}, {"thresholds", {{"windowDays", "5"}}}}, "bad_request",
         "threshold windowDays must be a finite number"},
        {{{"signal", "storage_growth"}, {"enabled", true}, {"thresholds", json::array()}}, "bad_request",
         "\"thresholds\" must be an object"},
    };
    for (const auto& c : cases) {
        GuardianFolder g;
        json reply = g.call("set_policy", c.args);
        EXPECT_EQ(error_of(reply), (json{{"code", c.code}, {"message", c.message}})) << c.args;
        EXPECT_FALSE(fs::exists(g.file("state.json"))) << "a refused change wrote " << c.args;
    }

    GuardianFolder g;
    json crash = g.ok("set_policy", {{"signal", "crash_repeat"}, {"enabled", true}, {"class", "A"},
                                     {"thresholds", {{"minReports", 5}}}});
    EXPECT_EQ(crash["enabled"], true);
    EXPECT_EQ(crash["policy"], (json{{"action", nullptr}, {"auto", false}, {"class", "A"}, {"enabled", true},
                                     {"maxClass", "A"}, {"signal", "crash_repeat"},
                                     {"thresholds", {{"minReports", 5.0}, {"windowDays", 7.0}}}}));
    EXPECT_NE(g.call("set_policy", {{"signal", "crash_repeat"}, {"enabled", true}}).dump().find("\"minReports\":5.0"),
              std::string::npos);
    EXPECT_EQ(g.ok("set_policy", {{"signal", "bg_cpu_anomaly"}, {"enabled", true}, {"class", "C"}, {"auto", false}})
                  ["policy"]["auto"], false);
    EXPECT_EQ(g.ok("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}})["policy"]["auto"], true);
    EXPECT_EQ(g.ok("set_policy", {{"signal", "storage_growth"}, {"enabled", false}})["policy"]["auto"], false);
    // A refused threshold leaves every stored override as it was.
    g.call("set_policy", {{"signal", "crash_repeat"}, {"enabled", true}, {"thresholds", {{"minReports", 2}, {"windowDays", 0}}}});
    EXPECT_EQ(g.file_json("state.json")["policies"]["crash_repeat"]["thresholds"], (json{{"minReports", 5.0}}));
    json entry = g.ok("log", {{"limit", 1}})["entries"][0];
    EXPECT_EQ(entry["kind"], "set_policy");
    EXPECT_EQ(entry["signal"], "storage_growth");
    EXPECT_EQ(entry["atMs"], 1'700'000'000'000LL);
}

TEST(GuardianOps, FilesHaveTheirLayouts) {
    GuardianFolder g;
    g.ok("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}, {"thresholds", {{"windowDays", 14}}}});
    EXPECT_EQ(slurp(g.file("state.json")),
              "{\n  \"lastRun\": null,\n  \"paused\": false,\n  \"policies\": {\n    \"storage_growth\": {\n"
              "      \"class\": \"B\",\n      \"enabled\": true,\n      \"thresholds\": {\n        \"windowDays\": 14.0\n"
              "      }\n    }\n  },\n  \"version\": 1\n}");
    json policy = g.file_json("policy.json");
    EXPECT_EQ(policy["enabled"], true);
    EXPECT_EQ(policy["revoked"], false);
    EXPECT_EQ(policy["version"], 1);
    EXPECT_EQ(policy["policies"].size(), 8u);
    EXPECT_EQ(policy["policies"]["storage_growth"],
              (json{{"class", "B"}, {"enabled", true}, {"kinds", {"cleanup.move"}}, {"paused", false}}));
    EXPECT_EQ(policy["policies"]["crash_repeat"],
              (json{{"class", "A"}, {"enabled", false}, {"kinds", json::array()}, {"paused", false}}));

    // A hand-edited state: an unknown id is dropped, a class outside A, B and C reads as A, only numbers count.
    put(g.file("state.json"), R"({"paused":"yes","policies":{"nope":{"class":"B"},
        "crash_repeat":{"class":"B","enabled":true,"thresholds":{"minReports":5,"other":"x"}},
        "storage_growth":{"class":"D","enabled":1},"bg_cpu_anomaly":7},"lastRun":{"atMs":1}})");
    json status = g.ok("status");
    EXPECT_EQ(status["paused"], false);
    EXPECT_EQ(status["lastRun"], (json{{"atMs", 1}}));
    EXPECT_EQ(status["policies"][7]["enabled"], true);
    EXPECT_EQ(status["policies"][7]["class"], "A");
    EXPECT_EQ(status["policies"][7]["thresholds"]["minReports"], 5.0);
    EXPECT_EQ(status["policies"][0]["enabled"], false);
    g.ok("pause");
    json saved = g.file_json("state.json")["policies"];
    EXPECT_EQ(saved, (json{{"bg_cpu_anomaly", {{"class", "A"}, {"enabled", false}, {"thresholds", json::object()}}},
                           {"crash_repeat", {{"class", "B"}, {"enabled", true}, {"thresholds", {{"minReports", 5.0}}}}},
                           {"storage_growth", {{"class", "A"}, {"enabled", false}, {"thresholds", json::object()}}}}));
    // A list at the top reads as the default state; a cut-off object is corrupt.
    put(g.file("state.json"), "[]");
    EXPECT_EQ(g.ok("status")["paused"], false);
    put(g.file("state.json"), "{\"paused\":");
    json corrupt = g.call("status");
    EXPECT_EQ(error_of(corrupt)["code"], "io");
    EXPECT_EQ(error_of(corrupt)["message"].get<std::string>().rfind(g.file("state.json").string() + " is corrupt: ", 0), 0u);
}

TEST(GuardianOps, PauseResumeRevokeAndTheLog) {
    GuardianFolder g;
    g.ok("pause");
    EXPECT_EQ(g.ok("pause")["paused"], true);
    json entries = g.ok("log")["entries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (json{{"atMs", 1'700'000'000'000LL}, {"kind", "pause"}}));
    EXPECT_EQ(g.ok("resume")["paused"], false);

    GuardianFolder fresh;
    fresh.ok("revoke_all");
    EXPECT_EQ(fresh.ok("log")["entries"][0]["revoked"], json::array());
    EXPECT_EQ(fresh.file_json("state.json")["policies"].size(), 8u);

    g.ok("set_policy", {{"signal", "crash_repeat"}, {"enabled", true}, {"thresholds", {{"minReports", 4}}}});
    g.grant_storage();
    json revoked = g.ok("revoke_all");
    EXPECT_EQ(g.ok("log", {{"limit", 1}})["entries"][0]["revoked"], (json{"storage_growth", "crash_repeat"}));
    EXPECT_EQ(revoked["enabled"], false);
    EXPECT_EQ(revoked["policies"][7]["thresholds"]["minReports"], 4.0);  // overrides stay

    // 501 entries keep the newest 500; the limit is clamped.
    json many = json::array();
    for (int i = 0; i < 600; ++i) many.push_back({{"atMs", i}, {"kind", "pause"}});
    put(g.file("log.json"), json{{"entries", many}, {"version", 1}}.dump());
    g.ok("resume", {{"nowMs", 7}});
    json log = g.file_json("log.json")["entries"];
    EXPECT_EQ(log.size(), 500u);
    EXPECT_EQ(log[0]["atMs"], 101);
    EXPECT_EQ(log[499], (json{{"atMs", 7}, {"kind", "resume"}}));
    struct Limit {
        json limit;
        std::size_t entries;
    } limits[] = {{0, 1}, {10000, 500}, {-5, 50}, {2.5, 50}, {"3", 50}, {3, 3}};
    for (const auto& l : limits) EXPECT_EQ(g.ok("log", {{"limit", l.limit}})["entries"].size(), l.entries) << l.limit;
    EXPECT_EQ(g.ok("log", {{"limit", 1}})["entries"][0]["kind"], "resume");
}

TEST(GuardianOps, AcceptBaseline) {
    GuardianFolder g;
    json missing = g.call("accept_baseline");
    // A request without the count is a bad argument, not a failure of the disk.
    EXPECT_EQ(error_of(missing), (json{{"code", "bad_request"}, {"message", "enabled startup items could not be read"}}));
    for (json bad : {json(-1), json(2.5), json("3")})
        EXPECT_EQ(error_of(g.call("accept_baseline", {{"enabledAgentCount", bad}}))["code"], "bad_request") << bad;
    EXPECT_FALSE(fs::exists(g.data() / "guardian" / "baseline.json"));
    EXPECT_FALSE(fs::exists(g.data() / "guardian" / "log.json"));

    json accepted = g.ok("accept_baseline", {{"enabledAgentCount", 0}, {"enabledAgentLabels", {1, "a"}}});
    EXPECT_EQ(accepted["baseline"],
              (json{{"enabledAgentCount", 0}, {"labels", {"a"}}, {"recordedAtMs", 1'700'000'000'000LL}, {"version", 1}}));
    EXPECT_EQ(g.file_json("baseline.json"), accepted["baseline"]);
    EXPECT_EQ(g.ok("log")["entries"][0],
              (json{{"accepted", true}, {"atMs", 1'700'000'000'000LL}, {"enabledAgentCount", 0}, {"kind", "baseline"}}));
    EXPECT_FALSE(fs::exists(g.file("state.json")));
}

// Withdrawing permissions must work whatever file is damaged, and the care grant must stop granting.
TEST(GuardianRevocation, WorksUnderEveryDamagedFile) {
    for (const char* damaged : {"state.json", "log.json", "policy.json", "baseline.json"}) {
        for (const char* action : {"revoke_all", "pause"}) {
            GuardianFolder g;
            g.grant_storage();
            ASSERT_FALSE(g.grant().covered_kinds.empty());
            put(g.file(damaged), "{\"cut off");
            json reply = g.call(action);
            EXPECT_EQ(reply.value("ok", false), true) << damaged << " " << action << ": " << reply.dump();
            EXPECT_TRUE(g.grant().covered_kinds.empty()) << damaged << " " << action;
            EXPECT_EQ(g.grant().note, "The policy is paused or revoked, so it grants nothing.") << damaged << " " << action;
            const bool set_aside = damaged == std::string("state.json") || damaged == std::string("log.json");
            EXPECT_EQ(reply.contains("warning"), set_aside) << damaged << " " << action << ": " << reply.dump();
            if (set_aside) {
                EXPECT_EQ(slurp(g.file((std::string(damaged) + ".damaged-1700000000000").c_str())), "{\"cut off");
                EXPECT_TRUE(g.ok("status").is_object());
            }
        }
    }
}

// Whatever already has the first set-aside name (a dangling link is not a free name) is passed over: the
// damaged state is still kept, never written over by the defaults.
TEST(GuardianRevocation, PauseKeepsTheDamagedStateWhateverHasTheFirstAsideName) {
    enum class Taken { folder, dangling_link };
    const std::pair<const char*, Taken> cases[] = {
        {"a folder", Taken::folder},
#if !defined(_WIN32)
        {"a dangling link", Taken::dangling_link},
#endif
    };
    for (const auto& [what, taken] : cases) {
        SCOPED_TRACE(what);
        GuardianFolder g;
        g.grant_storage();
        put(g.file("state.json"), "{\"cut off");
        const auto first = g.file("state.json.damaged-1700000000000");
        if (taken == Taken::folder) fs::create_directories(first / "inner");
        else fs::create_symlink(g.file("nowhere"), first);
        json reply = g.call("pause");
        ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
        EXPECT_NE(reply.value("warning", "").find("it was kept as state.json.damaged-1700000000000-2"), std::string::npos)
            << reply.dump();
        EXPECT_EQ(slurp(g.file("state.json.damaged-1700000000000-2")), "{\"cut off");
        EXPECT_EQ(taken == Taken::folder ? fs::is_directory(first / "inner") : fs::is_symlink(first), true);
        EXPECT_FALSE(fs::exists(g.file("nowhere")));
    }
}

TEST(GuardianRevocation, OtherChangesRefuseADamagedState) {
    GuardianFolder g;
    put(g.file("state.json"), "{\"cut off");
    for (const char* action : {"status", "resume", "set_policy", "accept_baseline", "evaluate"}) {
        json reply = g.call(action, {{"signal", "storage_growth"}, {"enabled", true}, {"enabledAgentCount", 1}});
        EXPECT_EQ(error_of(reply)["code"], "io") << action;
    }
    EXPECT_EQ(slurp(g.file("state.json")), "{\"cut off");
}

TEST(GuardianLog, ADamagedLogIsSetAsideAndTheChangeStillSucceeds) {
    GuardianFolder g;
    g.ok("pause");
    put(g.file("log.json"), "[[[");
    EXPECT_EQ(error_of(g.call("log"))["code"], "io");
    json reply = g.call("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}, {"nowMs", 42}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["policy"]["auto"], true);
    const std::string warning = reply.value("warning", "");
    EXPECT_NE(warning.find("log.json.damaged-42"), std::string::npos) << warning;
    EXPECT_EQ(slurp(g.file("log.json.damaged-42")), "[[[");
    json entries = g.ok("log")["entries"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["kind"], "set_policy");
    EXPECT_EQ(g.file_json("state.json")["policies"]["storage_growth"]["class"], "B");
    // The next change finds a good log and carries no warning.
    EXPECT_FALSE(g.ok("resume").contains("warning"));
}

}  // namespace
}  // namespace vorn::guardian::test
