// The changing cleanup operations through the control router: admitted by the Windows allow-list, answered
// by the cleanup domain; the apps operations refused before their domain runs.
#include <gtest/gtest.h>

#include "change_fixture.h"
#include "control/mod.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

class ChangeRouter : public ChangeFixture {
protected:
    json route(const std::string& op, json members = json::object()) {
        json request = fx.request(std::move(members));
        request["op"] = op;
        return json::parse(route_control_request(request.dump()));
    }
};

TEST_F(ChangeRouter, ExecuteUndoPurgeAndHistoryReachTheDomain) {
    Plan plan = make_plan({aged("a")});
    // The router reads the system clock: a token that expired in 1970 is refused by execute itself.
    std::string old_token = *mint_token(paths, kExecutePurpose, plan.plan_id, ids_of(plan), plan.items[0].bytes, 1000);
    json expired = route("cleanup.execute", {{"planId", plan.plan_id}, {"itemIds", ids_of(plan)}, {"approvalToken", old_token}});
    EXPECT_EQ(expired["error"]["message"], "token_expired");
    EXPECT_TRUE(present(temp("a")));
    EXPECT_EQ(route("cleanup.history"), json::parse(R"({"ok":true,"runs":[]})"));
    EXPECT_EQ(route("cleanup.undo", {{"runId", "run-00000000000000000000"}})["error"]["message"], "unknown_run");
    EXPECT_EQ(route("cleanup.purge_preview")["error"]["message"], R"(missing "runId")");
    EXPECT_EQ(route("cleanup.purge", {{"runId", "../x"}})["error"]["message"], "bad_run_id");
    for (const char* op : {"apps.list", "apps.preview", "apps.uninstall"}) {
        json refused = route(op);
        EXPECT_EQ(refused["error"]["code"], "unsupported_platform") << op;
        EXPECT_EQ(refused["error"]["message"], std::string(op) + " is not available on Windows.");
    }
}

}  // namespace
}  // namespace vorn::cleanup::test
