// The whole life of a move through the real cleanup engine on a fixture home: propose, preview, approve,
// execute, verify and recover, with the files on disk checked at each step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../cleanup/cleanup_fixture.h"
#include "control/actions/actions.h"
#include "control/actions/engine_bridge.h"
#include "home_variable.h"

namespace vorn::actions::test {
namespace {

using nlohmann::json;
using cleanup::test::kNow;

using vorn::test::HomeVariable;

// Takes two temporary files through a complete move with the real engine bridge and the real
// journal. The scan supplies the plan id and item ids that the proposal names, the preview
// supplies the token that the approval needs, and the execution is allowed only after that. Files
// must stay in place up to the execution, then be gone from their folder, and be back after the
// recovery. State passes between the requests through the shared data folder and the action's id.
TEST(ActionsWithTheCleanupEngine, ProposePreviewApproveExecuteVerifyAndRecover) {
    cleanup::test::CleanupFixture fx;
    // Set before the first request, because a proposal's args.home is accepted only if it is the
    // user's home folder or lies inside it.
    HomeVariable home(fx.home());
    const std::string a = fx.file("AppData/Local/Temp/a.tmp", 1000, kNow - 900000);
    const std::string b = fx.file("AppData/Local/Temp/b.tmp", 2000, kNow - 900000);
    EngineBridge engine;
    json scan = engine.run_engine_op("cleanup.scan", fx.request({{"categories", {"user_temp"}}}), kNow);
    ASSERT_EQ(scan["ok"], true) << scan.dump();
    json ids = json::array();
    // Summed from the scan's own items, so the preview is later held to what the scan reported and
    // not to a fixed number.
    std::uint64_t bytes = 0;
    for (const auto& item : scan["items"]) {
        ids.push_back(item["id"]);
        bytes += item["bytes"].get<std::uint64_t>();
    }
    // Without both items the later checks on a and b would mean nothing, so the test stops here.
    ASSERT_EQ(ids.size(), 2u);

    // The request is taken by value, so adding the data folder leaves the caller's object alone.
    // Every step has to use the same folder to find the action again.
    auto call = [&](const std::string& word, json request) {
        request["dataDir"] = fx.data();
        return json::parse(dispatch_action_op(word, request, kNow, engine, default_journal_io()));
    };
    json proposed = call("propose", {{"kind", "cleanup.move"},
                                      {"args", {{"planId", scan["planId"]}, {"itemIds", ids}, {"home", fx.home()}}}});
    ASSERT_EQ(proposed["ok"], true) << proposed.dump();
    EXPECT_EQ(proposed["action"]["class"], "B");  // every chosen item is a safe item of the saved plan
    const std::string id = proposed["action"]["id"];

    json preview = call("preview", {{"id", id}});
    ASSERT_EQ(preview["ok"], true) << preview.dump();
    EXPECT_EQ(preview["action"]["preview"]["totalBytes"], bytes);
    EXPECT_TRUE(std::filesystem::exists(a));  // a preview changes nothing

    // The token comes from this very preview; approving records consent and still moves nothing.
    ASSERT_EQ(call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}})["ok"], true);
    EXPECT_TRUE(std::filesystem::exists(a));

    json executed = call("execute", {{"id", id}});
    ASSERT_EQ(executed["ok"], true) << executed.dump();
    EXPECT_EQ(executed["action"]["state"], "completed") << executed.dump();
    EXPECT_EQ(executed["verified"], true);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    // The moved files still exist at the places the result names, and those are what the recovery
    // brings back.
    for (const auto& row : executed["result"]["moved"]) EXPECT_TRUE(std::filesystem::exists(row["to"].get<std::string>()));

    json recovered = call("recover", {{"id", id}});
    ASSERT_EQ(recovered["ok"], true) << recovered.dump();
    EXPECT_EQ(recovered["action"]["state"], "recovered");
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
    // Recovered is a final state, so a second recovery is refused instead of moving files again.
    EXPECT_EQ(call("recover", {{"id", id}})["error"]["message"], "cannot recover an action in state recovered");
}

}  // namespace
}  // namespace vorn::actions::test
