// "recommend.generate" and the domain's entry: arguments, missions, the six checks with what they could not
// see, capabilities that withdraw actions, summaries, and the real router's allow-list on nested requests.
#include <gtest/gtest.h>

#include "../cleanup/cleanup_fixture.h"
#include "control/recommend/generate.h"
#include "recommend_fixture.h"

namespace vorn::recommend::test {
namespace {

// An absolute data folder on every platform; nothing is written there by these tests.
#ifdef _WIN32
const std::string kData = "C:\\data";
#else
// The absolute-path check follows the platform, so one spelling cannot serve both: outside Windows
// "C:\\data" is itself one of the refused values in the table below.
const std::string kData = "/data";
#endif
// The smallest request that passes the argument checks. "dataDir" is the one argument that must be
// present; the tests add to this or replace it through with().
const json kBase = {{"dataDir", kData}};

// The base is taken by value, so kBase keeps its contents between cases. A key that is already
// there is overwritten, which is how a case swaps the valid "dataDir" for a bad one.
json with(json base, const json& more) {
    for (const auto& [k, v] : more.items()) base[k] = v;
    return base;
}

// The cases also pin the order of the checks. A request with mission "bogus" and no "dataDir" is
// answered with the "dataDir" message, so the folder is checked before the mission.
TEST(RecommendEntry, ActionsArgumentsAndMissionsAreCheckedBeforeAnythingRuns) {
    struct Case {
        const char* action;
        json request;
        const char* code;
        const char* message;
    };
    // Held in a named string because the cases keep only its c_str() pointer; a temporary would be
    // gone before the loop compares the messages.
    const std::string mission_message =
        "\"mission\" must be one of responsiveness, battery, storage, slowdown, healthy, advanced, care";
    // Names match by exact case: "Generate" and "Storage" are refused although their lowercase
    // forms are valid. An empty mission is refused too, unlike a null one, which counts as no
    // mission.
    const Case cases[] = {
        {"Generate", kBase, "unknown_op", "unknown operation: recommend.Generate"},
        {"care_plans", kBase, "unknown_op", "unknown operation: recommend.care_plans"},
        {"generate", json::object(), "bad_request", "\"dataDir\" (absolute directory) is required"},
        {"generate", {{"dataDir", ""}}, "bad_request", "\"dataDir\" (absolute directory) is required"},
        {"care_plan", {{"dataDir", 5}}, "bad_request", "\"dataDir\" (absolute directory) is required"},
        {"care_run", {{"dataDir", "data"}}, "bad_request", "\"dataDir\" must be an absolute path"},
#ifndef _WIN32
        {"care_run", {{"dataDir", "C:\\data"}}, "bad_request", "\"dataDir\" must be an absolute path"},
#endif
        {"generate", with(kBase, {{"dataDir", kData + "/../x"}}), "bad_request",
         "\"dataDir\" must be an absolute path without \".\" or \"..\" names"},
        {"care_plan", with(kBase, {{"home", kData + "/./h"}}), "bad_request",
         "\"home\" must be an absolute path without \".\" or \"..\" names"},
        {"generate", {{"mission", "bogus"}}, "bad_request", "\"dataDir\" (absolute directory) is required"},
        {"generate", with(kBase, {{"mission", "Storage"}}), "bad_request", mission_message.c_str()},
        {"generate", with(kBase, {{"mission", ""}}), "bad_request", mission_message.c_str()},
        {"generate", with(kBase, {{"mission", 3}}), "bad_request", mission_message.c_str()},
        {"care_run", with(kBase, {{"approvedIds", "rec_1"}}), "bad_request",
         "\"approvedIds\" must be an array of recommendation ids"},
        {"care_run", with(kBase, {{"approvedIds", 4}}), "bad_request",
         "\"approvedIds\" must be an array of recommendation ids"},
    };
    for (const auto& c : cases) {
        // A new host for each case, so that its request log holds nothing from the case before.
        ScriptedHost host;
        json reply = call(host, c.action, c.request);
        EXPECT_EQ(reply["ok"], false) << c.action << " " << c.request.dump();
        EXPECT_EQ(reply["error"]["code"], c.code) << c.request.dump();
        EXPECT_EQ(reply["error"]["message"], c.message) << c.request.dump();
        // A refused call must not have sent a single nested request; checking the error reply
        // alone would not show that.
        EXPECT_TRUE(host.requests.empty()) << c.request.dump();
    }
}

// Whole numbers from zero up are clamped, samples to 1..20 and the interval to 200..3000 ms. Other
// values are not clamped but replaced by the defaults, 3 samples and 500 ms: -2 gives 3, not 1,
// and the text "300" gives 500, not 300.
TEST(RecommendEntry, ArgumentsAreClampedAndAnEmptyHomeIsLeftOut) {
    struct Case {
        json samples, interval;
        std::uint64_t want_samples, want_interval;
    };
    const Case cases[] = {{0, 10, 1, 200},         {50, 5000, 20, 3000}, {-2, "300", 3, 500},
                          {2.5, nullptr, 3, 500},  {7, 800, 7, 800},     {json(), json(), 3, 500}};
    for (const auto& c : cases) {
        json request = with(kBase, {{"home", ""}});
        // A null in the table means the argument is left out of the request, so those cases test
        // the defaults for a missing argument.
        if (!c.samples.is_null()) request["samples"] = c.samples;
        if (!c.interval.is_null()) request["intervalMs"] = c.interval;
        ScriptedHost host;
        // This host has no replies and refuses each nested op, yet the call succeeds: a failed
        // check is reported inside the reply and does not fail the operation. The analyze request
        // is still sent after the refusals.
        ASSERT_EQ(call(host, "generate", request)["ok"], true);
        auto analyze = host.sent("optimize.analyze");
        ASSERT_EQ(analyze.size(), 1u);
        EXPECT_EQ(analyze[0]["samples"], c.want_samples) << c.samples.dump();
        EXPECT_EQ(analyze[0]["intervalMs"], c.want_interval) << c.interval.dump();
        // Both rules hold for each nested request, not just for analyze: the data folder is passed
        // on, and an empty home is dropped rather than sent as "".
        for (const auto& r : host.requests) {
            EXPECT_FALSE(r.contains("home"));
            EXPECT_EQ(r["dataDir"], kData);
        }
    }
    ScriptedHost host;
    call(host, "generate", with(kBase, {{"home", "/home/u"}}));
    for (const auto& r : host.requests) EXPECT_EQ(r["home"], "/home/u");
}

// A machine whose every check answers: one finding, two startup items, low space, memory pressure, a scan.
ScriptedHost answering_host() {
    ScriptedHost host;
    host.replies["capabilities.list"] = {{"ok", true}, {"capabilities", json::array()}};
    // The same item twice on purpose. Both entries lead to the same recommendation id, so the
    // second must be dropped from the result.
    host.replies["optimize.startup.list"] = {
        {"ok", true}, {"items", {{{"id", "chat"}, {"enabled", true}}, {{"id", "chat"}, {"enabled", true}}}}};
    host.replies["report.storage"] = {
        {"ok", true}, {"volumes", {{{"mount", "C:\\"}, {"totalBytes", 100'000'000'000ULL}, {"freeBytes", 4'000'000'000ULL}}}}};
    host.replies["report.memory"] = {{"ok", true}, {"pressure", "warn"}};
    host.replies["optimize.analyze"] = {{"ok", true}, {"findings", {{{"id", "high_cpu_x"}, {"severity", "warning"}}}}};
    // The second category has no "id". It must be skipped when the scan request is built, without
    // failing the check.
    host.replies["cleanup.categories"] = {{"ok", true}, {"categories", {{{"id", "user_temp"}}, {{"title", "no id"}}}}};
    host.replies["cleanup.scan"] = {
        {"ok", true},
        {"planId", "plan-1"},
        {"items", {{{"id", "a"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", 6'000'000'000ULL}}}}};
    return host;
}

TEST(Generate, EveryCheckAnsweringGivesRankedDeduplicatedRecommendations) {
    ScriptedHost host = answering_host();
    json reply = call(host, "generate", kBase);
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The host scripts seven ops but six checks are counted: cleanup.categories and cleanup.scan
    // together make one check.
    EXPECT_EQ(reply["checks"], json({{"asked", 6}, {"answered", 6}}));
    EXPECT_TRUE(reply["mission"].is_null());
    // The time comes from the host's now_secs(), not from the system clock, so the value is fixed.
    EXPECT_EQ(reply["measuredAt"], 1'800'000'000);
    EXPECT_EQ(reply["unsupported"], json::array());
    // Only the category with an id reaches the scan. Using at(0) turns a missing scan request into
    // an exception instead of a read past the end of an empty vector.
    EXPECT_EQ(host.sent("cleanup.scan").at(0)["categories"], json({"user_temp"}));
    std::vector<std::string> kinds;
    for (const auto& r : reply["recommendations"]) kinds.push_back(r["kind"]);
    // Scores: free space 1.0, cleanup 0.6, memory 0.6, finding 0.36, startup 0.045 (the repeat dropped).
    ASSERT_EQ(kinds.size(), 5u) << reply.dump();
    // Places 1 and 2 are left unchecked because cleanup and memory tie at 0.6, and a tie is
    // settled by the hashed ids, which say nothing about meaning.
    EXPECT_EQ(kinds[0], "storage.low_free");
    EXPECT_EQ(kinds[3], "optimize.finding:high_cpu_x");
    EXPECT_EQ(kinds[4], "optimize.startup.disable");
    EXPECT_EQ(reply["summary"], "5 recommendations based on what Vorn measured.");

    // A mission filters as well as reorders: memory, the finding and the startup item do not
    // belong to storage and fall away. The summary then counts the 2 that are left, not the 5 that
    // were found.
    json storage = call(host, "generate", with(kBase, {{"mission", "storage"}}));
    ASSERT_EQ(storage["recommendations"].size(), 2u);
    EXPECT_EQ(storage["recommendations"][1]["kind"], "cleanup.safe:user_temp");
    EXPECT_EQ(storage["mission"], "storage");
    EXPECT_EQ(storage["summary"], "2 recommendations based on what Vorn measured.");
}

// A capability is listed when its status is not "supported" or when its "supported" flag is false.
// So thermal is absent, while battery is listed with the odd-looking reason "status: supported".
TEST(Generate, UnsupportedCapabilitiesAreListedAndWithdrawTheirActions) {
    ScriptedHost host = answering_host();
    host.replies["capabilities.list"] = {
        {"ok", true},
        {"capabilities",
         {{{"id", "startup_items"}, {"title", "Startup items"}, {"status", "unsupported"}, {"limitation", "no launchd"}},
          {{"id", "cleanup_trash"}, {"title", ""}, {"status", "unsupported"}, {"limitation", ""}},
          {{"id", "process_list"}, {"status", "needs_permission"}},
          {{"id", "thermal"}, {"status", "supported"}},
          {{"id", "battery"}, {"status", "supported"}, {"supported", false}}}}};
    json reply = call(host, "generate", kBase);
    ASSERT_EQ(reply["ok"], true);
    // Shows the fallbacks: an empty or missing title becomes the id, and an empty or missing
    // limitation becomes "status: " plus the status. The rows keep the order of the capability
    // list. All checks answered, so no rows for failed checks follow.
    EXPECT_EQ(reply["unsupported"],
              json({{{"what", "Startup items"}, {"why", "no launchd"}, {"status", "unsupported"}, {"id", "startup_items"}},
                    {{"what", "cleanup_trash"}, {"why", "status: unsupported"}, {"status", "unsupported"}, {"id", "cleanup_trash"}},
                    {{"what", "process_list"}, {"why", "status: needs_permission"}, {"status", "needs_permission"}, {"id", "process_list"}},
                    {{"what", "battery"}, {"why", "status: supported"}, {"status", "supported"}, {"id", "battery"}}}));
    // An unsupported capability does not remove the recommendation. The startup and cleanup
    // entries stay as information, with a null action and a last evidence row that says why. They
    // also leave the "care" mission, which depends on having an action.
    for (const auto& r : reply["recommendations"]) {
        if (r["kind"] == "optimize.startup.disable" || r["kind"] == "cleanup.safe:user_temp") {
            EXPECT_TRUE(r["action"].is_null()) << r["kind"];
            EXPECT_EQ(r["evidence"].back()["label"], "action unavailable");
            EXPECT_EQ(r["evidence"].back()["source"], "capabilities.list");
            EXPECT_EQ(std::find(r["missions"].begin(), r["missions"].end(), "care"), r["missions"].end());
        }
    }
}

TEST(Generate, ChecksThatFailAreListedAndTheSummarySaysSo) {
    ScriptedHost host;
    // Only a boolean true counts as success, so the text "true" is a failed check. Neither this
    // reply nor the next carries an error object, which leads to the "no details (io)" fallback
    // below.
    host.replies["report.storage"] = {{"ok", "true"}};
    host.replies["report.memory"] = {{"ok", false}};
    json reply = call(host, "generate", kBase);
    EXPECT_EQ(reply["checks"], json({{"asked", 6}, {"answered", 0}}));
    EXPECT_EQ(reply["summary"], "Vorn could not measure this PC (no check answered), so it has nothing to recommend yet.");
    // The rows follow the order of the checks: capabilities, startup items, storage, memory,
    // analyze, cleanup. The indexes below rely on that order.
    ASSERT_EQ(reply["unsupported"].size(), 6u);
    // The capability row differs from the others: its status is "unknown", it has no "id", and its
    // reason starts with the name of the op before the refusal's message and code.
    EXPECT_EQ(reply["unsupported"][0],
              json({{"what", "capability detection"},
                    {"why", "capabilities.list unavailable: capabilities.list is not available on Windows. (unsupported_platform)"},
                    {"status", "unknown"}}));
    EXPECT_EQ(reply["unsupported"][2]["why"], "no details (io)");
    EXPECT_EQ(reply["unsupported"][3]["why"], "no details (io)");
    EXPECT_EQ(reply["unsupported"][5]["what"], "cleanup categories");  // and no scan was asked
    EXPECT_TRUE(host.sent("cleanup.scan").empty());

    // Here the categories answer but the scan is refused. The cleanup check then counts as
    // unanswered, and its row names the scan instead of the categories.
    ScriptedHost categories_only;
    categories_only.replies["cleanup.categories"] = {{"ok", true}, {"categories", json::array()}};
    json none = call(categories_only, "generate", with(kBase, {{"mission", "storage"}}));
    EXPECT_EQ(none["checks"]["answered"], 0);
    EXPECT_EQ(none["unsupported"].back()["what"], "cleanup scan");
}

TEST(Generate, ANullMissionIsNoMissionAndAnUnreadableReplyIsAFailedCheck) {
    // Requests that mention "cleanup." get JSON that is cut off in the middle; the rest go to the
    // real router. The broken text must end as a failed check with code "io", not as an exception
    // out of the handler.
    RouterHost garbled([](std::string_view request) {
        return request.find("cleanup.") != std::string_view::npos ? std::string("{\"ok\":tru")
                                                                 : route_control_request(request);
    });
    json reply = json::parse(recommend::handle_recommend_request("generate", with(kBase, {{"mission", nullptr}}), garbled));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_TRUE(reply["mission"].is_null());
    // The cleanup check runs last, so its row is the last one.
    EXPECT_EQ(reply["unsupported"].back(),
              json({{"what", "cleanup categories"}, {"why", "engine returned unparseable output (io)"},
                    {"status", "unavailable"}}));
}

// The arguments are checks answered, checks asked, number of recommendations and mission. The
// second sentence appears only when some checks failed and gives the difference: 4 answered of 6
// asked reads "2 of 6".
TEST(Generate, SummarySentences) {
    EXPECT_EQ(recommendation_summary(6, 6, 1, std::nullopt), "1 recommendation based on what Vorn measured.");
    EXPECT_EQ(recommendation_summary(4, 6, 2, std::nullopt),
              "2 recommendations based on what Vorn measured. 2 of 6 checks could not run (see the unsupported list).");
    EXPECT_EQ(recommendation_summary(1, 6, 0, "storage"),
              "Nothing needs doing right now for storage: Vorn measured this PC and no rule calls for a change. 5 of 6 "
              "checks could not run (see the unsupported list).");
    EXPECT_EQ(recommendation_summary(6, 6, 0, std::nullopt),
              "Nothing needs doing right now: Vorn measured this PC and no rule calls for a change.");
}

// Through the engine's own router, nested requests meet the Windows allow-list: only the cleanup checks answer.
TEST(Generate, ThroughTheRealRouterOnlyTheCleanupChecksAnswer) {
    cleanup::test::CleanupFixture fx;
    cleanup::test::HomeEnv home(fx.home());
    // The router reads the real clock: a file from 2001 is old for every clock this runs under.
    fx.file("AppData/Local/Temp/old.tmp", 4000, 1'000'000'000);
    RouterHost host;
    // The domain handler is called directly because the router would refuse "recommend.generate"
    // itself, as the end of this test shows. Only the nested requests pass through the allow-list.
    json reply = json::parse(recommend::handle_recommend_request("generate", fx.request(), host));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["checks"], json({{"asked", 6}, {"answered", 1}}));
    // Only the end of the sentence is compared. With 1 check answered of 6, the count of failed
    // ones is 5.
    EXPECT_TRUE(reply["summary"].get<std::string>().ends_with(" 5 of 6 checks could not run (see the unsupported list)."));
    // Listed in the order in which the checks run, because entry i is compared with row i + 1; row
    // 0 belongs to the capability check and has a longer reason.
    const std::vector<std::string> refused = {"optimize.startup.list", "report.storage", "report.memory",
                                              "optimize.analyze"};
    ASSERT_EQ(reply["unsupported"].size(), 5u);
    EXPECT_EQ(reply["unsupported"][0]["why"],
              "capabilities.list unavailable: capabilities.list is not available on Windows. (unsupported_platform)");
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(reply["unsupported"][i + 1]["why"], refused[i] + " is not available on Windows. (unsupported_platform)");
    // The single old temp file is all that the one working check can report, so exactly one
    // recommendation is expected.
    ASSERT_EQ(reply["recommendations"].size(), 1u);
    EXPECT_EQ(reply["recommendations"][0]["kind"], "cleanup.safe:user_temp");
    // The operation itself is refused by the allow-list, before the domain runs.
    json refused_op = json::parse(route_control_request(R"({"op":"recommend.generate","dataDir":"/tmp"})"));
    EXPECT_EQ(refused_op["error"]["code"], "unsupported_platform");
}

}  // namespace
}  // namespace vorn::recommend::test
