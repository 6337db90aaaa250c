// A care pass end to end against the engine's real domains on a fixture home: the user grants cleanup moves
// through the guardian, plans, approves one review group, runs; the files, the measurement summary and the
// action journals are checked, and a second run with the same approval finds nothing left to do.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../cleanup/cleanup_fixture.h"
#include "recommend_fixture.h"

namespace vorn::recommend::test {
namespace {

using cleanup::test::kNow;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const json* find_kind(const json& list, const std::string& kind) {
    for (const auto& r : list)
        if (r["kind"] == kind) return &r;
    return nullptr;
}

// The signed-in user's home as the actions engine reads it on Windows (HomeEnv clears USERPROFILE), for one
// test.
class ProfileEnv {
public:
    explicit ProfileEnv(const std::string& home) { setenv("USERPROFILE", home.c_str(), 1); }
    ~ProfileEnv() { unsetenv("USERPROFILE"); }
    ProfileEnv(const ProfileEnv&) = delete;
    ProfileEnv& operator=(const ProfileEnv&) = delete;
};

TEST(CareRunWithTheEngines, PlanApproveRunMeasureAndReport) {
    cleanup::test::CleanupFixture fx;
    cleanup::test::HomeEnv home(fx.home());
    ProfileEnv profile(fx.home());
    const std::string temp_a = fx.file("AppData/Local/Temp/a.tmp", 3000, kNow - 900000);
    const std::string temp_b = fx.file("AppData/Local/Temp/b.tmp", 5000, kNow - 900000);
    const std::string installer = fx.file("Downloads/setup.exe", 7000, kNow - 90 * 86400);
    const std::string kept = fx.file("Documents/notes.txt", 100, kNow - 900000);
    DirectHost host(kNow);

    json granted = host.call_control_op({{"op", "guardian.set_policy"}, {"dataDir", fx.data()},
                                         {"signal", "storage_growth"}, {"enabled", true}, {"class", "B"},
                                         {"nowMs", kNow * 1000}});
    ASSERT_EQ(granted["ok"], true) << granted.dump();

    json plan = call(host, "care_plan", fx.request());
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    EXPECT_EQ(plan["policy"]["coveredKinds"], json({"cleanup.move"}));
    const json* safe = find_kind(plan["auto"], "cleanup.safe:user_temp");
    const json* review = find_kind(plan["needsApproval"], "cleanup.review:old_installers");
    ASSERT_TRUE(safe && review) << plan.dump();
    EXPECT_EQ((*safe)["action"]["class"], "B");
    EXPECT_EQ((*review)["action"]["class"], "C");
    EXPECT_TRUE(std::filesystem::exists(temp_a));  // planning moves nothing
    const double estimate = (*safe)["benefit"]["estimate"].get<double>() + (*review)["benefit"]["estimate"].get<double>();

    const json approved = {(*review)["approvalId"]};
    json run = call(host, "care_run", fx.request({{"approvedIds", approved}}));
    ASSERT_EQ(run["ok"], true) << run.dump();
    const json& report = run["report"];
    ASSERT_EQ(report["done"].size(), 2u) << report.dump();
    EXPECT_TRUE(report["failed"].empty()) << report.dump();
    for (const auto& path : {temp_a, temp_b, installer}) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(kept));
    for (const auto& done : report["done"]) {
        EXPECT_EQ(done["state"], "completed");
        for (const auto& row : done["result"]["moved"])
            EXPECT_TRUE(std::filesystem::exists(row["to"].get<std::string>())) << row.dump();
    }
    EXPECT_EQ(report["measured"]["movedToTrashBytes"].get<double>(), estimate);
    EXPECT_EQ(report["measured"]["before"].size(), 2u);
    EXPECT_TRUE(report["measured"]["honest"].get<std::string>().ends_with(
        " Files moved to the Trash free no space until the Trash is emptied."));
    EXPECT_EQ(report["summary"], "2 done, 0 waiting for your approval, 0 not run.");

    // The journals: the granted move was approved by the stored policy, the user's by the preview's token.
    std::map<std::string, std::string> via;
    for (const auto& done : report["done"]) {
        const std::string journal = read_text(std::filesystem::path(fx.data()) / "actions" /
                                              (done["actionId"].get<std::string>() + ".jsonl"));
        EXPECT_NE(journal.find("\"completed\""), std::string::npos);
        via[done["id"]] = journal.find("approved via policy") != std::string::npos ? "policy"
                          : journal.find("approved via token") != std::string::npos ? "token"
                                                                                    : "?";
        EXPECT_NE(journal.find(done["id"].get<std::string>()), std::string::npos);  // the source
    }
    EXPECT_EQ(via[(*safe)["id"]], "policy");
    EXPECT_EQ(via[(*review)["id"]], "token");

    // Nothing is left to move: the same approval is stale now and nothing runs.
    json again = call(host, "care_run", fx.request({{"approvedIds", approved}}))["report"];
    EXPECT_TRUE(again["done"].empty());
    ASSERT_EQ(again["failed"].size(), 1u) << again.dump();
    EXPECT_EQ(again["failed"][0]["why"],
              "Not recommended any more (the PC changed since the plan), so nothing was run for it.");
    EXPECT_EQ(again["measured"]["state"], "not_run");
}

// A request may name a home inside the signed-in user's: the moves are previewed against the home the scan
// ran over, not the user's own, so the items the plan showed are the items that move.
TEST(CareRunWithTheEngines, TheMovesJudgeTheirItemsAgainstTheHomeTheRequestNamed) {
    cleanup::test::CleanupFixture fx;
    cleanup::test::HomeEnv home(fx.root());
    ProfileEnv profile(fx.root());
    const std::string temp = fx.file("AppData/Local/Temp/a.tmp", 3000, kNow - 900000);
    DirectHost host(kNow);
    json plan = call(host, "care_plan", fx.request());
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    const json* safe = find_kind(plan["needsApproval"], "cleanup.safe:user_temp");
    ASSERT_TRUE(safe) << plan.dump();

    json run = call(host, "care_run", fx.request({{"approvedIds", {(*safe)["approvalId"]}}}));
    ASSERT_EQ(run["ok"], true) << run.dump();
    EXPECT_TRUE(run["report"]["failed"].empty()) << run["report"].dump();
    ASSERT_EQ(run["report"]["done"].size(), 1u) << run["report"].dump();
    EXPECT_FALSE(std::filesystem::exists(temp));
}

// Without a grant nothing runs by itself, even a safe move, and an approval made for other items runs nothing.
TEST(CareRunWithTheEngines, WithoutAGrantOrWithAnOutdatedApprovalNothingMoves) {
    cleanup::test::CleanupFixture fx;
    cleanup::test::HomeEnv home(fx.home());
    const std::string temp_a = fx.file("AppData/Local/Temp/a.tmp", 3000, kNow - 900000);
    DirectHost host(kNow);
    json plan = call(host, "care_plan", fx.request());
    const json* safe = find_kind(plan["needsApproval"], "cleanup.safe:user_temp");
    ASSERT_TRUE(safe) << plan.dump();
    const json approved = {(*safe)["approvalId"]};
    // A new file lands in the group after the user looked.
    const std::string temp_b = fx.file("AppData/Local/Temp/b.tmp", 5000, kNow - 900000);
    json report = call(host, "care_run", fx.request())["report"];
    EXPECT_TRUE(report["done"].empty());
    EXPECT_EQ(report["needsApproval"].size(), 1u);
    json changed = call(host, "care_run", fx.request({{"approvedIds", approved}}))["report"];
    EXPECT_TRUE(changed["done"].empty());
    ASSERT_EQ(changed["failed"].size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(temp_a));
    EXPECT_TRUE(std::filesystem::exists(temp_b));
    // No action was even proposed.
    std::size_t journals = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(fx.data()) / "actions", ec))
        if (entry.path().extension() == ".jsonl") ++journals;
    EXPECT_EQ(journals, 0u);
}

}  // namespace
}  // namespace vorn::recommend::test
