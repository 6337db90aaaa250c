// Each store folder below the data folder (and the data folder itself, for the stores that keep their files
// in it) is exchanged with a link to a folder outside, over and over, while that store's requests run. The
// folder outside starts as a copy of the store, so a write led through the link would find every name it
// expects and succeed: only where the engine acts keeps the outside unchanged. Whatever the timing, every
// answer is ok or an error that says what happened, and nothing outside changes: no name, size or time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "control/actions/actions.h"
#include "control/actions/actions_fixture.h"
#include "control/archaeology/dispatch.h"
#include "control/archaeology/env.h"
#include "control/cleanup/cleanup_fixture.h"
#include "control/experiments/experiments_fixture.h"
#include "control/gamer/power_sim.h"
#include "control/guardian/guardian.h"
#include "control/pro/pro_fixture.h"
#include "control/pro/timeline_ops.h"
#include "store_swap.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRounds = 30;

// What an answer must be: ok, or a refusal with a code and a sentence, never a contained crash.
void expect_clear(const json& answer, const std::string& what) {
    SCOPED_TRACE(what);
    test::expect_ok_or_clear_error(answer.dump());
    if (answer.value("ok", false) != true)
        EXPECT_EQ(answer["error"].value("message", std::string()).find("internal error"), std::string::npos) << answer;
}

// One store under test: its requests, run once before the swapping starts and then each round.
class Store {
public:
    virtual ~Store() = default;
    // The data folder the requests name.
    virtual fs::path data() const = 0;
    // The requests of one round, in order, each answer labelled.
    virtual std::vector<std::pair<std::string, json>> round(int n) = 0;
    // Makes the copy outside tell itself apart where the store only reads: an answer that shows the mark
    // was read through the link.
    virtual void mark_outside(const fs::path&) {}
};

// A cleanup plan as the scan saves it, with one safe item of `bytes`; the copy outside offers every item
// of every round as safe and of 999 bytes.
void put_plan(const fs::path& folder, bool marked = false) {
    json items = {{{"id", "i1"}, {"risk", "safe"}, {"category", "user_temp"}, {"bytes", marked ? 999 : 10}}};
    if (marked)
        for (int n = 2; n < kRounds + 2; ++n)
            items.push_back({{"id", "i" + std::to_string(n)}, {"risk", "safe"}, {"category", "user_temp"}, {"bytes", 999}});
    std::ofstream(folder / "plan-1.json", std::ios::binary) << json{{"planId", "plan-1"}, {"kind", "scan"}, {"items", items}}.dump();
}
void put_plan_in(const fs::path& data) {
    fs::create_directories(data / "cleanup" / "plans");
    put_plan(data / "cleanup" / "plans");
}

// Propose, preview, approve and execute a move, against a scripted engine.
class ActionsStore : public Store {
public:
    fs::path data() const override { return h_.data(); }
    std::vector<std::pair<std::string, json>> round(int n) override {
        if (n < 0) put_plan_in(h_.data());
        const std::string item = "i" + std::to_string(n + 2);
        h_.engine.add_item(item);
        std::vector<std::pair<std::string, json>> out;
        json proposed = h_.call("propose", {{"kind", "cleanup.move"}, {"args", {{"planId", "plan-1"}, {"itemIds", {item}}}}});
        out.emplace_back("propose", proposed);
        // Only the plan outside offers this round's item as safe.
        if (n >= 0 && proposed.value("ok", false) == true)
            EXPECT_EQ(proposed["action"]["class"], "C") << "the plan was read through the link";
        const std::string id = proposed.value("action", json::object()).value("id", std::string());
        if (id.empty()) return out;
        json preview = h_.call("preview", {{"id", id}});
        out.emplace_back("preview", preview);
        if (preview.value("ok", false) != true) return out;
        json approved = h_.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}});
        out.emplace_back("approve", approved);
        if (approved.value("ok", false) != true) return out;
        out.emplace_back("execute", h_.call("execute", {{"id", id}}));
        out.emplace_back("list", h_.call("list", json::object()));
        return out;
    }

    void mark_outside(const fs::path& outside) override {
        if (fs::exists(outside / "plan-1.json")) put_plan(outside, true);
        // A key others may read is damage to the store that reads it: read through the link, it would be set
        // aside and replaced outside.
        if (fs::exists(outside / "key")) fs::permissions(outside / "key", fs::perms::others_read, fs::perm_options::add);
    }

private:
    actions::test::Harness h_;
};

// A snapshot of a small home.
class ArchaeologyStore : public Store {
public:
    ArchaeologyStore() : home_env_(fx_.home()) {
        env_.system = &system_;
        env_.fixed_time = 1000;
        env_.volume = archaeology::VolumeSource::Fixed;
        env_.fixed_total_bytes = 1'000'000'000;
        env_.fixed_available_bytes = 500'000'000;
        fx_.file("Documents/a.txt", 100, cleanup::test::kNow);
        fx_.file("Library/b.bin", 2000, cleanup::test::kNow);
    }
    fs::path data() const override { return fx_.data(); }
    std::vector<std::pair<std::string, json>> round(int) override {
        json request = {{"dataDir", fx_.data()}};
        return {{"snapshot", json::parse(archaeology::archaeology_dispatch("snapshot", request, env_))},
                {"list", json::parse(archaeology::archaeology_dispatch("list", request, env_))}};
    }

private:
    cleanup::test::CleanupFixture fx_;
    cleanup::test::HomeEnv home_env_;
    pro::test::FakeSystem system_;
    archaeology::ArchaeologyEnv env_;
};

// An experiment planned on a saved cleanup plan and run.
class ExperimentsStore : public Store {
public:
    fs::path data() const override { return h_.data(); }
    std::vector<std::pair<std::string, json>> round(int n) override {
        if (n < 0) put_plan_in(h_.data());
        std::vector<std::pair<std::string, json>> out;
        json plan = h_.plan_move();
        out.emplace_back("plan", plan);
        if (plan.value("ok", false) == true)
            EXPECT_TRUE(plan["estimate"]["bytesToMoveAtScan"] == 10 || plan["estimate"]["bytesToMoveAtScan"].is_null())
                << "the plan was read through the link: " << plan["estimate"].dump();
        const std::string id = plan.value("id", std::string());
        if (!id.empty()) {
            h_.host.free_readings = {1'000'000'000, 1'000'000'000, 1'000'000'000};
            out.emplace_back("run", h_.call("run", {{"id", id}}));
        }
        out.emplace_back("list", h_.call("list"));
        return out;
    }

    void mark_outside(const fs::path& outside) override {
        if (fs::exists(outside / "plan-1.json")) put_plan(outside, true);
    }

private:
    experiments::test::ExperimentsHarness h_;
};

// A policy set and an evaluation, which writes the state, the policy copy and the log.
class GuardianStore : public Store {
public:
    fs::path data() const override { return fx_.data(); }
    std::vector<std::pair<std::string, json>> round(int n) override {
        auto call = [&](const std::string& action, json args) {
            args["dataDir"] = fx_.data();
            args["nowMs"] = 1'700'000'000'000LL + n * 1000LL;
            return json::parse(handle_guardian_request(action, args));
        };
        return {{"set_policy", call("set_policy", {{"signal", "storage_growth"}, {"enabled", n % 2 == 0}, {"class", "B"}})},
                {"evaluate", call("evaluate", json::object())},
                {"status", call("status", json::object())}};
    }

private:
    cleanup::test::CleanupFixture fx_;
};

// A storage timeline snapshot of a small home, the list, and now and then a forget.
class TimelineStore : public Store {
public:
    TimelineStore() : home_env_(fx_.home()) { fx_.file("Documents/a.txt", 100, cleanup::test::kNow); }
    fs::path data() const override { return fx_.data(); }
    std::vector<std::pair<std::string, json>> round(int n) override {
        const json request = {{"dataDir", fx_.data()}, {"home", fx_.home()}};
        std::vector<std::pair<std::string, json>> out;
        out.emplace_back("take", json::parse(pro::take_timeline_snapshot(request, cleanup::test::kNow + n * 3600, system_)));
        out.emplace_back("list", json::parse(pro::list_timeline_snapshots(request, system_)));
        if (n % 5 == 4) out.emplace_back("forget", json::parse(pro::forget_timeline_snapshots(request, system_)));
        return out;
    }

private:
    cleanup::test::CleanupFixture fx_;
    cleanup::test::HomeEnv home_env_;
    pro::test::FakeSystem system_;
};

// Game mode's saved state: a plan applied and put back.
class GamerStore : public Store {
public:
    fs::path data() const override { return sim_.data_dir(); }
    std::vector<std::pair<std::string, json>> round(int) override {
        std::vector<std::pair<std::string, json>> out;
        json preview = sim_.op("preview", {{"plan", "high"}});
        out.emplace_back("preview", preview);
        if (preview.value("ok", false) == true)
            out.emplace_back("apply", sim_.op("apply", {{"plan", "high"}, {"approvalToken", preview["approvalToken"]}}));
        out.emplace_back("status", sim_.op("status", {{"dataDir", sim_.data_text()}}));
        out.emplace_back("revert", sim_.op("revert"));
        return out;
    }

private:
    test::PowerSim sim_;
};

struct SwapCase {
    const char* name;
    const char* folder;  // below the data folder; empty: the data folder itself
    std::function<std::unique_ptr<Store>()> make;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class StoreFoldersSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(StoreFoldersSwap, AStoreFolderSwappedForALinkWhileItsRequestsRunChangesNothingOutside) {
    const SwapCase& c = GetParam();
    auto store = c.make();
    for (const auto& [what, answer] : store->round(-1))
        ASSERT_EQ(answer.value("ok", false), true) << what << " before any swap: " << answer.dump();
    const fs::path folder = *c.folder ? store->data() / c.folder : store->data();
    ASSERT_TRUE(fs::is_directory(folder));
    const fs::path outside = store->data().parent_path() / "swap-outside";
    fs::copy(folder, outside, fs::copy_options::recursive);
    store->mark_outside(outside);
    const test::SwapSnapshot before = test::snapshot(outside);
    {
        test::FolderExchanger exchanger(folder, outside);
        exchanger.start();
        int ok = 0, refused = 0;
        for (int n = 0; n < kRounds && !HasFailure(); ++n)
            for (const auto& [what, answer] : store->round(n)) {
                expect_clear(answer, what + " in round " + std::to_string(n));
                ++(answer.value("ok", false) == true ? ok : refused);
            }
        exchanger.stop();
        RecordProperty("answeredOk", ok);
        RecordProperty("refused", refused);
        EXPECT_GT(exchanger.exchanges(), 0u);
    }
    EXPECT_EQ(test::snapshot(outside), before) << "something outside changed";
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << "the store folder is not back at its place";
}

INSTANTIATE_TEST_SUITE_P(
    EveryStore, StoreFoldersSwap,
    ::testing::Values(SwapCase{"Actions", "actions", [] { return std::make_unique<ActionsStore>(); }},
                      SwapCase{"PlansReadByActions", "cleanup/plans", [] { return std::make_unique<ActionsStore>(); }},
                      SwapCase{"Archaeology", "archaeology", [] { return std::make_unique<ArchaeologyStore>(); }},
                      SwapCase{"ArchaeologySnapshots", "archaeology/snapshots",
                               [] { return std::make_unique<ArchaeologyStore>(); }},
                      SwapCase{"Experiments", "experiments", [] { return std::make_unique<ExperimentsStore>(); }},
                      SwapCase{"PlansReadByExperiments", "cleanup/plans",
                               [] { return std::make_unique<ExperimentsStore>(); }},
                      SwapCase{"Guardian", "guardian", [] { return std::make_unique<GuardianStore>(); }},
                      SwapCase{"StorageTimeline", "", [] { return std::make_unique<TimelineStore>(); }},
                      SwapCase{"GameMode", "", [] { return std::make_unique<GamerStore>(); }}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
