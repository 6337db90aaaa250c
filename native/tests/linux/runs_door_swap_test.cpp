// The cleanup requests against the data folder, its cleanup folder or its runs folder exchanged in a loop with
// a link to a copy of that folder outside (the same plans, key and journals, so a request led there would
// succeed): execute, undo, purge, the history and one run asked through the front door while a thread
// swaps. No journal is ever written in the copy; every execute that answered ok is listed by the history and
// put back whole by undo; every item is at home or in the holding folder (or emptied, as its journal says).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "control/cleanup/change_fixture.h"
#include "control/cleanup/cleanup.h"
#include "store_swap.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;
using vorn::test::expect_ok_or_clear_error;
using vorn::test::FolderExchanger;

constexpr int kRounds = 40;

struct Row {
    const char* label;
    // The folder exchanged, below the fixture's root ("data", "data/cleanup", …).
    const char* folder;
};

class RunsDoorSwap : public ChangeFixture, public ::testing::WithParamInterface<Row> {
protected:
    json ask(std::string_view action, json members) {
        const std::string reply = cleanup_request(action, fx.request(std::move(members)), kNow);
        expect_ok_or_clear_error(reply);
        return json::parse(reply, nullptr, false);
    }
};

TEST_P(RunsDoorSwap, EveryRunStaysBesideItsPlanAndNothingIsWrittenOutside) {
    const Row& row = GetParam();
    std::vector<std::string> items;
    for (int round = 0; round < kRounds; ++round)
        for (const char* n : {"a", "b", "p"}) items.push_back(aged("r" + std::to_string(round) + n));
    Plan plan = make_plan(items);
    auto ids_of_round = [&](int round, std::initializer_list<int> which) {
        std::vector<std::string> ids;
        for (int i : which) ids.push_back(plan.items[3 * round + i].id);
        return ids;
    };
    // A held run for each round for the purges to empty, made before anything is swapped.
    std::vector<std::string> to_purge;
    for (int round = 0; round < kRounds; ++round) {
        auto ids = ids_of_round(round, {2});
        json ran = execute(plan, ids, execute_token(plan, ids));
        ASSERT_TRUE(ran.value("ok", false)) << ran.dump();
        to_purge.push_back(ran["runId"]);
    }
    std::vector<std::string> tokens;
    for (int round = 0; round < kRounds; ++round) tokens.push_back(execute_token(plan, ids_of_round(round, {0, 1})));

    const fs::path folder = fs::path(fx.root()) / row.folder;
    const fs::path outside = fs::path(fx.root()) / "outside";
    fs::copy(folder, outside, fs::copy_options::recursive);
    const auto before = vorn::test::snapshot(outside);

    std::vector<json> ok_runs;
    {
        FolderExchanger exchanger(folder, outside);
        exchanger.start();
        for (int round = 0; round < kRounds; ++round) {
            json ran = ask("execute", {{"planId", plan.plan_id},
                                       {"itemIds", ids_of_round(round, {0, 1})},
                                       {"approvalToken", tokens[round]}});
            ask("history", json::object());
            if (ran.value("ok", false)) {
                ok_runs.push_back(ran);
                ask("history", {{"runId", ran["runId"]}});
                ask("undo", {{"runId", ran["runId"]}});
            }
            json preview = ask("purge_preview", {{"runId", to_purge[round]}});
            if (preview.value("ok", false) && !preview["accepted"].empty()) {
                std::vector<std::string> accepted;
                for (const auto& r : preview["accepted"]) accepted.push_back(r["id"]);
                ask("purge", {{"runId", to_purge[round]}, {"itemIds", accepted}, {"approvalToken", preview["approvalToken"]}});
            }
        }
        exchanger.stop();
        EXPECT_GT(exchanger.exchanges(), 0u);
    }
    std::cout << row.label << ": " << ok_runs.size() << " of " << kRounds << " executes ok\n";

    EXPECT_EQ(vorn::test::snapshot(outside), before) << "something was written in the copy outside";
    json history = ask("history", {{"limit", 500}});
    std::set<std::string> listed;
    for (const auto& r : history["runs"]) listed.insert(r["runId"]);
    for (const auto& ran : ok_runs) {
        const std::string run_id = ran["runId"];
        EXPECT_TRUE(listed.count(run_id)) << run_id << " answered ok but is not in the history";
        ask("undo", {{"runId", run_id}});
        RunRecord run = load(run_id);
        for (const auto& moved : ran["moved"]) {
            const std::string from = moved["from"], to = moved["to"];
            EXPECT_TRUE(present(from)) << from << " of " << run_id << " was not put back";
            EXPECT_FALSE(present(to)) << from;
        }
        for (const auto& e : run.entries)
            if (e.status != "failed") EXPECT_EQ(e.status, "restored") << run_id << " " << e.from;
    }
    for (int round = 0; round < kRounds; ++round) {
        for (int i : {0, 1}) EXPECT_TRUE(present(plan.items[3 * round + i].path)) << plan.items[3 * round + i].path;
        // Emptied as its journal says, or still held.
        for (const auto& e : load(to_purge[round]).entries) {
            EXPECT_FALSE(present(e.from)) << e.from;
            EXPECT_EQ(present(e.to), e.status == "moved" || e.status == "purging") << e.to << " journalled " << e.status;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, RunsDoorSwap,
                         ::testing::Values(Row{"the data folder", "data"}, Row{"the cleanup folder", "data/cleanup"},
                                           Row{"the runs folder", "data/cleanup/runs"}),
                         [](const auto& info) {
                             std::string name = info.param.folder;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vorn::cleanup::test
