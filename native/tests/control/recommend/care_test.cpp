// The care plan and the care run on scripted answers: grouping under the standing grant, summaries and the
// explanation, and a run through a scripted actions engine: what is approved by whom, the class gate, stale
// and changed approvals, and the measurement summary.
#include <gtest/gtest.h>

#include <fstream>

#include "control/recommend/care.h"
#include "recommend_fixture.h"
#include "temp_dir.h"

namespace vorn::recommend::test {
namespace {

using C = RecommendationCategory;

// The actions engine as the care run meets it; each step answers as scripted and is recorded by the host.
struct FakeActions {
    // The class the fake reports for each kind. The handlers read these fields at call time, so a
    // test may change them after the fixture is built. A kind missing from the map counts as "",
    // because operator[] inserts an empty entry.
    std::map<std::string, std::string> klass = {{"cleanup.move", "B"}, {"optimize.quit", "C"}};  // "" = no class
    std::string exec_state = "completed";
    // Each executed action gets this same result, so totals grow with the number of runs: two
    // completed actions report 2 × 550 = 1100 bytes moved. The inner "measured" has no "before",
    // "after" or "honest" member, so the run has no sentence of its own to quote.
    json exec_result = {{"bytesMoved", 550},
                        {"measured", {{"freeBefore", 100}, {"freeAfter", 100}, {"reclaimedNow", 0}}}};
    // Set to false, the preview still succeeds but hands out no approvalToken.
    bool preview_token = true;
    std::map<std::string, std::string> kinds;  // action id -> kind

    // The handlers capture this, so the FakeActions object must stay at the same address for as
    // long as the host may call them. A CareFixture that was copied would leave its host talking
    // to the first fixture's actions.
    void install(ScriptedHost& host) {
        host.script["actions.propose"] = [this](const json& r) {
            // Ids count the proposals made through this object: the first is act-1, the second
            // act-2. Storing the kind right away is what moves the counter, so tests can tell from
            // an id which item was proposed first.
            const std::string id = "act-" + std::to_string(kinds.size() + 1);
            kinds[id] = r["kind"];
            json action = {{"id", id}};
            if (!klass[r["kind"]].empty()) action["class"] = klass[r["kind"]];
            return json{{"ok", true}, {"action", action}};
        };
        host.script["actions.preview"] = [this](const json& r) {
            json reply = {{"ok", true}, {"action", {{"id", r["id"]}}}};
            // The token is built from the action id (act-2 gives tok-act-2), so a test can see
            // that an approval carries the token of its own preview and not that of another
            // action.
            if (preview_token) reply["approvalToken"] = "tok-" + r["id"].get<std::string>();
            return reply;
        };
        host.script["actions.approve"] = [](const json&) { return json{{"ok", true}}; };
        host.script["actions.cancel"] = [](const json&) { return json{{"ok", true}}; };
        host.script["actions.execute"] = [this](const json&) {
            return json{{"ok", true}, {"action", {{"state", exec_state}}}, {"result", exec_result}};
        };
    }
};

// A small PC in scripted answers, with a temp directory as its data directory. By default it
// yields four recommendations: the editor finding, a safe cleanup group, a review cleanup group
// and one information-only note. With no policy file, the three that have an action wait for
// approval.
struct CareFixture {
    vorn::test::TempDir dir;
    ScriptedHost host;
    FakeActions actions;

    CareFixture() {
        // 10 of 1000 bytes free is a nearly full volume, yet it leads to no action: this is the
        // item that ends up under "skipped".
        host.replies["report.storage"] = {{"ok", true},
                                          {"volumes", {{{"totalBytes", 1000}, {"freeBytes", 10}}}}};
        // The title ends in dots on purpose, since the explanation must show it without them. The
        // action becomes an "optimize.quit" proposal, which the fake classes "C" unless a test
        // changes it.
        host.replies["optimize.analyze"] = {
            {"ok", true},
            {"findings",
             {{{"id", "high_cpu_editor"},
               {"severity", "warning"},
               {"title", "Editor is busy..."},
               {"action", {{"op", "optimize.quit"}, {"args", {{"pid", 42}, {"name", "Editor"}}}}}}}}};
        host.replies["cleanup.categories"] = {{"ok", true}, {"categories", {{{"id", "user_temp"}}, {{"id", "old_installers"}}}}};
        scan({{"t1", "user_temp", "safe", 1500}, {"i1", "old_installers", "review", 4000}});
        actions.install(host);
    }
    // One row of the cleanup scan. Risk and category together make the recommendation kind: "safe"
    // with "user_temp" gives "cleanup.safe:user_temp", so rows sharing both fall into one group.
    struct Item {
        const char* id;
        const char* category;
        const char* risk;
        std::uint64_t bytes;
    };
    // Replaces the whole scan reply, so a second call plays a PC that changed between plan and
    // run. Pass another plan id to imitate a fresh scan of the same items.
    void scan(const std::vector<Item>& items, const std::string& plan = "plan-1") {
        // Starting from an explicit array keeps an empty scan as [] where a default json would be
        // null.
        json rows = json::array();
        for (const auto& i : items)
            rows.push_back({{"id", i.id}, {"category", i.category}, {"risk", i.risk}, {"bytes", i.bytes}});
        host.replies["cleanup.scan"] = {{"ok", true}, {"planId", plan}, {"items", rows}};
    }
    // Writes the standing grant where the run looks for it, under the data directory. Call it
    // before plan() or run(); a fixture that never calls it has no policy at all.
    void grant(const json& policy) {
        std::filesystem::create_directories(dir.path() / "guardian");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any request can read it.
        std::ofstream(dir.path() / "guardian" / "policy.json") << policy.dump();
    }
    // Enabling "storage_growth" at class "B" is what covers the kind "cleanup.move"; it does not
    // cover "optimize.quit", so the editor finding still waits for the user.
    void grant_cleanup_moves() { grant({{"policies", {{"storage_growth", {{"enabled", true}, {"class", "B"}}}}}}); }
    json request(json more = json::object()) const {
        // Set last, so a dataDir in the extra members cannot lead a test outside its temp
        // directory.
        more["dataDir"] = dir.path().string();
        return more;
    }
    json plan() { return call(host, "care_plan", request()); }
    // Without an argument approvedIds is sent as null, meaning the user approved nothing. A braced
    // call such as run({id}) builds a JSON array holding that one id.
    json run(json approved = nullptr) { return call(host, "care_run", request({{"approvedIds", approved}})); }
    // Looks in both groups, because the same item sits in "auto" or "needsApproval" depending on
    // the grant. A missing kind marks the test as failed but does not stop it; the empty string
    // then goes on as the approval.
    std::string approval_of(const json& plan, const std::string& kind) {
        for (const char* group : {"auto", "needsApproval"})
            for (const auto& r : plan[group])
                if (r["kind"] == kind) return r["approvalId"];
        ADD_FAILURE() << "no " << kind << " in " << plan.dump();
        return "";
    }
};

// Keeps the order of the list, so comparing the result checks the ranking as well as the
// membership.
std::vector<std::string> kinds_of(const json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["kind"]);
    return out;
}

TEST(CarePlan, GroupsUnderTheStandingGrant) {
    CareFixture fx;
    fx.grant_cleanup_moves();
    json plan = fx.plan();
    ASSERT_EQ(plan["ok"], true) << plan.dump();
    EXPECT_EQ(kinds_of(plan["auto"]), std::vector<std::string>{"cleanup.safe:user_temp"});
    EXPECT_EQ(kinds_of(plan["needsApproval"]),
              (std::vector<std::string>{"optimize.finding:high_cpu_editor", "cleanup.review:old_installers"}));
    ASSERT_EQ(plan["skipped"].size(), 1u);
    EXPECT_EQ(plan["skipped"][0]["why"], "Information only: there is nothing Vorn can change safely for this.");
    EXPECT_EQ(plan["policy"], json({{"found", true}, {"coveredKinds", {"cleanup.move"}}, {"note", "Granted for: cleanup.move."}}));
    // Only the item that may run on its own counts here: its 1500 bytes read as 2 KB, and the 4000
    // bytes of the review group are left out.
    EXPECT_EQ(plan["summary"],
              "1 action Vorn may do on its own, 2 that need your approval, 1 information-only. Cleanup would move an "
              "estimated 2 KB to the Trash; space comes back only when the Trash is emptied.");
    EXPECT_EQ(plan["explanation"],
              json({{"state", "found"},
                    {"area", "cpu"},
                    {"line", "Editor is busy"},
                    {"cause", "Likely cause: an app that is busy or holding a lot of memory right now. Vorn measured it; "
                              "it has not proved this is what you feel as slowness."},
                    {"basis", json::array()}}));
    EXPECT_EQ(plan["measuredAt"], 1'800'000'000);
    // Proposing is the first step of each action, so no proposal means the plan never reached the
    // actions engine's later steps.
    EXPECT_TRUE(fx.host.sent("actions.propose").empty());  // a plan changes nothing

    CareFixture ungranted;
    json plain = ungranted.plan();
    EXPECT_TRUE(plain["auto"].empty());
    EXPECT_EQ(plain["policy"]["found"], false);
    EXPECT_EQ(plain["policy"]["note"], "No granted policy: nothing runs without your approval.");
    EXPECT_EQ(plain["summary"],
              "0 actions Vorn may do on its own, 3 that need your approval, 1 information-only. No policy is granted, "
              "so nothing runs by itself.");
}

// Builds a recommendation by hand for the tests that call the plan's text functions directly. Kind
// and title vary, while action and class stay the same, so differences in the text come from
// category, title and estimate.
Recommendation of(C category, std::string title, std::optional<double> estimate = std::nullopt) {
    Recommendation r;
    r.kind = "k" + std::to_string(static_cast<int>(category));
    r.title = std::move(title);
    r.category = category;
    r.estimate = estimate;
    r.action = RecommendationAction{"cleanup.move", json::object(), "B"};
    // Three entries name two distinct sources and the fourth names none. The expected basis is
    // therefore ["cleanup.scan", "report.storage"]: sorted, without the repeat, and with the entry
    // lacking a source passed over.
    r.evidence = {evidence_entry("a", 1, "report.storage"), evidence_entry("b", 2, "cleanup.scan"),
                  evidence_entry("c", 3, "report.storage"), {{"label", "d"}}};
    return r;
}

TEST(CarePlan, SummarySentences) {
    CareItems items;
    // When no check answered, the summary must say so and not claim that nothing needs doing,
    // which would pass off a failed measurement as a healthy PC.
    items.answered = 0;
    EXPECT_EQ(care_plan_summary(items), "Vorn could not measure this PC (no check answered), so it plans nothing.");
    items.answered = 2;
    items.grant.covered_kinds = {"cleanup.move"};
    items.grant.found = true;
    items.skipped = {json::object()};
    EXPECT_EQ(care_plan_summary(items), "Nothing needs doing: Vorn measured this PC and found no action it could take "
                                        "(1 information-only note).");
    items.skipped.push_back(json::object());
    EXPECT_TRUE(care_plan_summary(items).ends_with("(2 information-only notes)."));
    items.skipped.clear();
    // The sizes pin units of 1000, not 1024: 1500 / 1000 = 1.5 reads as 2 KB, where 1500 / 1024
    // would round to 1 KB. Below 1000 the plain byte count is shown.
    const std::pair<double, const char*> estimates[] = {{999, "999 bytes"}, {1500, "2 KB"}, {1e9, "1.0 GB"}};
    for (const auto& [bytes, text] : estimates) {
        items.auto_run = {of(C::SafeCleanup, "t", bytes)};
        // The large review estimate must not leak into the sentence: the size covers only what
        // runs without asking.
        items.needs_approval = {of(C::ReviewCleanup, "r", 5e9)};
        EXPECT_EQ(care_plan_summary(items), "1 action Vorn may do on its own, 1 that needs your approval, 0 "
                                            "information-only. Cleanup would move an estimated " +
                                                std::string(text) +
                                                " to the Trash; space comes back only when the Trash is emptied.");
    }
    // A zero estimate and a missing one both add nothing, so the cleanup sentence is dropped.
    // needs_approval still holds the 5 GB review item from the loop, which shows that it cannot
    // bring the sentence back.
    items.auto_run = {of(C::SafeCleanup, "t", 0.0), of(C::Startup, "s")};
    EXPECT_EQ(care_plan_summary(items), "2 actions Vorn may do on its own, 1 that needs your approval, 0 information-only.");
}

TEST(CarePlan, TheMostPressingAreaIsExplained) {
    struct Case {
        std::vector<C> order;
        const char* area;
        const char* line;
    };
    // Together the cases fix the ranking memory, cpu, storage, startup, cleanup, with information
    // items ignored. The winner is never first in its list, so picking the first item would fail.
    const Case cases[] = {
        {{C::Cpu, C::ReviewCleanup, C::Memory}, "memory", "Memory."},
        {{C::FreeSpace, C::Startup, C::Cpu}, "cpu", "Cpu."},
        {{C::Startup, C::SafeCleanup, C::FreeSpace}, "storage", "FreeSpace."},
        {{C::ReviewCleanup, C::Startup}, "startup", "Some apps start by themselves when you log in"},
        {{C::Information, C::ReviewCleanup}, "cleanup", "Vorn found files it can move to the Trash"},
    };
    const std::map<C, std::string> titles = {{C::Memory, "Memory..."}, {C::Cpu, "Cpu."}, {C::FreeSpace, "FreeSpace."}};
    for (const auto& c : cases) {
        CareItems items;
        items.answered = 1;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            // Even positions go to auto_run and odd ones to needs_approval, so the ranking has to
            // hold across both groups. Startup and cleanup items get the title "x", which must not
            // appear, as those areas use a fixed line.
            auto title = titles.count(c.order[i]) ? titles.at(c.order[i]) : std::string("x");
            (i % 2 ? items.needs_approval : items.auto_run).push_back(of(c.order[i], title));
        }
        json e = care_area_lines(items);
        EXPECT_EQ(e["state"], "found");
        EXPECT_EQ(e["area"], c.area);
        std::string want = c.line;
        while (want.back() == '.') want.pop_back();
        EXPECT_EQ(e["line"], want);
        EXPECT_EQ(e["basis"], json({"cleanup.scan", "report.storage"}));
    }
    CareItems healthy;
    healthy.answered = 3;
    // An information-only item is no problem to explain, so the PC still counts as healthy and no
    // area is named.
    healthy.needs_approval = {of(C::Information, "i")};
    EXPECT_EQ(care_area_lines(healthy)["state"], "healthy");
    EXPECT_TRUE(care_area_lines(healthy)["area"].is_null());
    // No answered check outranks everything else: the same items now give "unmeasured" in place of
    // "healthy".
    healthy.answered = 0;
    EXPECT_EQ(care_area_lines(healthy),
              json({{"state", "unmeasured"}, {"line", "Vorn could not check this PC, so it has nothing to report."},
                    {"cause", nullptr}, {"basis", json::array()}, {"area", nullptr}}));
}

// A granted item is approved by the actions engine's check of the stored policy; only what the user
// approved carries the preview's token.
TEST(CareRun, GrantedItemsAreApprovedByThePolicyAndApprovedItemsByTheirToken) {
    CareFixture fx;
    fx.grant_cleanup_moves();
    const std::string review = fx.approval_of(fx.plan(), "cleanup.review:old_installers");
    fx.actions.klass["cleanup.move"] = "B";
    json run = fx.run({review});
    ASSERT_EQ(run["ok"], true) << run.dump();
    const json& report = run["report"];
    ASSERT_EQ(report["done"].size(), 2u) << report.dump();
    EXPECT_EQ(report["done"][0]["kind"], "cleanup.move");
    EXPECT_EQ(report["done"][0]["actionId"], "act-1");
    auto approvals = fx.host.sent("actions.approve");
    ASSERT_EQ(approvals.size(), 2u);
    // The granted item ran first, as act-1, and its approval has no token member at all, which
    // leaves the decision to the stored policy. The item the user approved followed as act-2.
    EXPECT_FALSE(approvals[0].contains("approvalToken"));
    EXPECT_EQ(approvals[1]["approvalToken"], "tok-act-2");
    // The recommendation's id travels as the proposal's source, which ties an action back to the
    // item that caused it.
    EXPECT_EQ(fx.host.sent("actions.propose")[0]["source"], report["done"][0]["id"]);
    EXPECT_EQ(fx.host.sent("actions.propose")[0]["args"]["planId"], "plan-1");
    EXPECT_EQ(kinds_of(report["needsApproval"]), std::vector<std::string>{"optimize.finding:high_cpu_editor"});
    EXPECT_EQ(report["summary"], "2 done, 1 waiting for your approval, 0 not run.");
    // Bytes were moved but none reclaimed, so the state says the gain still depends on emptying
    // the Trash.
    EXPECT_EQ(report["measured"]["state"], "pending_trash");
    EXPECT_EQ(report["measured"]["movedToTrashBytes"], 1100);
    EXPECT_EQ(report["measured"]["reclaimedNowBytes"], 0);
    EXPECT_EQ(report["measured"]["before"].size(), 2u);
    EXPECT_EQ(report["measured"]["honest"],
              "Vorn could not measure a before and after for this, so it claims no gain. Files moved to the Trash free "
              "no space until the Trash is emptied.");
    EXPECT_EQ(report["actionsEngineAvailable"], true);
}

// An item that would run on its own goes on only when the actions engine classes it "B" too.
TEST(CareRun, TheClassGateHoldsEveryUnapprovedItemThatIsNotGrantedClassB) {
    // The gate is an exact match on "B", not a threshold: "A" is held just like "C", and a missing
    // class gets its own wording.
    const std::pair<const char*, const char*> cases[] = {
        {"", "the actions engine gave this no class, so it needs your explicit approval"},
        {"C", "the actions engine classed this as needing your explicit approval"},
        {"A", "the actions engine classed this as needing your explicit approval"},
    };
    for (const auto& [klass, why] : cases) {
        CareFixture fx;
        fx.grant_cleanup_moves();
        fx.actions.klass["cleanup.move"] = klass;
        json report = fx.run()["report"];
        EXPECT_TRUE(report["done"].empty()) << klass;
        ASSERT_EQ(report["failed"].size(), 1u) << klass;
        EXPECT_EQ(report["failed"][0]["why"], why);
        // The class is known only from the reply to the proposal, so the gate sits after propose
        // and before preview. The held action is then cancelled, so that no open proposal stays
        // behind.
        EXPECT_TRUE(fx.host.sent("actions.preview").empty()) << klass;
        EXPECT_TRUE(fx.host.sent("actions.approve").empty()) << klass;
        ASSERT_EQ(fx.host.sent("actions.cancel").size(), 1u);
        EXPECT_EQ(fx.host.sent("actions.cancel")[0]["id"], "act-1");
        EXPECT_EQ(kinds_of(report["needsApproval"]).back(), "cleanup.safe:user_temp");
        // The held item counts twice: once as not run, and once at the end of the waiting list,
        // after the editor finding and the review group. That gives 3 waiting and 1 not run.
        EXPECT_EQ(report["summary"], "0 done, 3 waiting for your approval, 1 not run.");

        // The user's approval of exactly that item lets it run.
        CareFixture approved;
        approved.grant_cleanup_moves();
        approved.actions.klass["cleanup.move"] = klass;
        const std::string id = approved.approval_of(approved.plan(), "cleanup.safe:user_temp");
        json done = approved.run({id})["report"];
        ASSERT_EQ(done["done"].size(), 1u) << klass;
        // Although the policy covers this item, the user's explicit approval takes the token path,
        // and that path accepts any of the three classes.
        EXPECT_EQ(approved.host.sent("actions.approve").at(0)["approvalToken"], "tok-act-1");
    }
}

TEST(CareRun, AnApprovalMustNameTheContentThePlanShowed) {
    CareFixture fx;
    const json plan = fx.plan();
    const std::string review = fx.approval_of(plan, "cleanup.review:old_installers");
    const std::string safe = fx.approval_of(plan, "cleanup.safe:user_temp");
    // An approvalId is the recommendation id, a colon, and a part that stands for the content.
    // Cutting at the colon leaves the bare id, which names an item without saying what would be
    // changed.
    const std::string bare_safe = safe.substr(0, safe.find(':'));
    // The next scan finds the review group grown: same recommendation id, other content.
    fx.scan({{"t1", "user_temp", "safe", 1500}, {"i1", "old_installers", "review", 4000},
             {"i2", "old_installers", "review", 9000}},
            "plan-2");
    // Four bad approvals in one run: a group that has changed, a bare id, an unknown id and a
    // number. The number is dropped without a report entry, so three failures remain.
    json report = fx.run({review, bare_safe, "rec_0000000000000000", 7})["report"];
    EXPECT_TRUE(report["done"].empty()) << report.dump();
    EXPECT_TRUE(fx.host.sent("actions.propose").empty());
    std::map<std::string, std::string> why;
    // A failure is listed under the approval exactly as it was sent, so the caller can match each
    // reason to its own request.
    for (const auto& f : report["failed"]) why[f["id"]] = f["why"];
    ASSERT_EQ(why.size(), 3u) << report.dump();
    EXPECT_EQ(why[review], "Changed since the plan (it would act on other items or sizes now), so nothing was run for it.");
    EXPECT_EQ(why[bare_safe], "Approved by its id alone, which does not say what would be changed, so nothing was run "
                              "for it; approve the approvalId the plan showed.");
    EXPECT_EQ(why["rec_0000000000000000"],
              "Not recommended any more (the PC changed since the plan), so nothing was run for it.");

    // A new plan of the same scan shows an approval id that works, though the scan's plan id differs.
    const std::string fresh = fx.approval_of(fx.plan(), "cleanup.review:old_installers");
    fx.scan({{"t1", "user_temp", "safe", 1500}, {"i1", "old_installers", "review", 4000},
             {"i2", "old_installers", "review", 9000}},
            "plan-3");
    json again = fx.run({fresh})["report"];
    ASSERT_EQ(again["done"].size(), 1u) << again.dump();
    // The approval came from plan-2, but the proposal must name the plan of the scan made for this
    // run. This works because the content part of an approvalId does not depend on the scan's plan
    // id.
    EXPECT_EQ(fx.host.sent("actions.propose").at(0)["args"]["planId"], "plan-3");
    EXPECT_EQ(fx.host.sent("actions.propose").at(0)["args"]["itemIds"], json({"i1", "i2"}));
}

TEST(CareRun, EachRefusedStepIsReportedAndTheRunGoesOn) {
    struct Case {
        const char* op;
        json reply;
        const char* why;
        // Whether the run must withdraw the action itself. That is so only when the preview
        // succeeds without a token; in the other cases the run sends no cancel.
        bool cancels;
    };
    const Case cases[] = {
        {"actions.propose", refusal("bad_request", "args.pid must be a process id"),
         "propose refused: args.pid must be a process id (bad_request)", false},
        {"actions.propose", {{"ok", true}, {"action", {{"class", "B"}}}}, "the actions engine returned no action id", false},
        {"actions.preview", {{"ok", false}}, "preview refused: no details (io)", false},
        {"actions.preview", {{"ok", true}, {"action", {{"id", "act-1"}}}},
         "preview produced nothing to approve (every target was blocked or stale)", true},
        {"actions.approve", refusal("not_approved", "missing approvalToken (and no policy grant covers this kind)"),
         "approval refused: missing approvalToken (and no policy grant covers this kind) (not_approved)", false},
        {"actions.execute", refusal("stale", "targets changed since the preview; preview again"),
         "execute failed: targets changed since the preview; preview again (stale)", false},
        {"actions.execute", {{"ok", true}, {"action", {{"state", "failed"}}}},
         "finished in state \"failed\" instead of completed", false},
        {"actions.execute", {{"ok", true}}, "finished in state \"unknown\" instead of completed", false},
    };
    for (const auto& c : cases) {
        CareFixture fx;
        fx.grant_cleanup_moves();
        // The handler has to go first so that the fixed reply answers this step; the other steps
        // keep their handlers and succeed.
        fx.host.script.erase(c.op);
        fx.host.replies[c.op] = c.reply;
        const json plan = fx.plan();
        json report = fx.run({fx.approval_of(plan, "cleanup.review:old_installers")})["report"];
        // Two items are tried, the granted one and the approved one, and both meet the same
        // refusal. Two entries show that the first failure did not end the run.
        ASSERT_EQ(report["failed"].size(), 2u) << c.why << report.dump();
        EXPECT_EQ(report["failed"][0]["why"], c.why);
        EXPECT_EQ(report["failed"][1]["why"], c.why);
        EXPECT_EQ(fx.host.sent("actions.cancel").size(), c.cancels ? 2u : 0u) << c.why;
        EXPECT_EQ(report["measured"]["state"], "not_run");
        // Unlike an item held by the class gate, a refused item does not return to the waiting
        // list: only the editor finding waits.
        EXPECT_EQ(report["summary"], "0 done, 1 waiting for your approval, 2 not run.");
    }
}

TEST(CareRun, TheMeasurementSummaryClaimsOnlyWhatWasMeasured) {
    struct Case {
        json result;
        const char* state;
        const char* honest;
        json reclaimed;
    };
    const Case cases[] = {
        {{{"measured", {{"before", {{"cpu", 5}}}, {"after", {{"cpu", 3}}}, {"honest", "CPU fell."}}}}, "measured",
         "CPU fell.", nullptr},
        {{{"measured", {{"before", 1}, {"inconclusive", true}, {"honest", "Within noise."}}}}, "nothing_measurable",
         "Within noise. Some results were inconclusive; no gain is claimed for them.", nullptr},
        {{{"note", "quit"}}, "nothing_measurable", "Vorn could not measure a before and after for this, so it claims no gain.",
         nullptr},
        {nullptr, "nothing_measurable", "Vorn could not measure a before and after for this, so it claims no gain.", nullptr},
    };
    for (const auto& c : cases) {
        CareFixture fx;
        fx.scan({});
        fx.grant({{"policies", {{"bg_cpu_anomaly", {{"enabled", true}, {"class", "B"}}}}}});
        // The grant alone is not enough: with the fake's default class "C" the gate would hold the
        // action and nothing would be measured.
        fx.actions.klass["optimize.quit"] = "B";
        fx.actions.exec_result = c.result;
        json report = fx.run()["report"];
        ASSERT_EQ(report["done"].size(), 1u) << report.dump();
        EXPECT_EQ(report["done"][0]["kind"], "optimize.quit");
        EXPECT_EQ(report["measured"]["state"], c.state) << c.result.dump();
        EXPECT_EQ(report["measured"]["honest"], c.honest) << c.result.dump();
        // Null means that no action reported a reclaimed figure, which is different from a
        // reported 0.
        EXPECT_EQ(report["measured"]["reclaimedNowBytes"], c.reclaimed);
        EXPECT_EQ(report["measured"]["movedToTrashBytes"], 0);
    }

    CareFixture nothing;
    nothing.scan({});
    // With the scan empty and this reply removed, only the storage note is left, and it has no
    // action to run.
    nothing.host.replies.erase("optimize.analyze");
    json report = nothing.run()["report"];
    EXPECT_EQ(report["summary"], "Nothing needs doing: no action was run because none was found.");
    EXPECT_EQ(report["measured"],
              json({{"before", json::object()}, {"after", json::object()},
                    {"honest", "Nothing was changed, so nothing was measured and no gain is claimed."},
                    {"inconclusive", false}, {"state", "not_run"}, {"movedToTrashBytes", 0},
                    {"reclaimedNowBytes", nullptr}}));
}

// A sub-request's extra members never redirect it, change whose data it touches, or carry an approval.
TEST(CareRun, ExtraMembersOfAStepCannotReplaceWhereItGoesOrApproveIt) {
    ScriptedHost host;
    // The home starts out unset, so the first request shows that a home in the extra members is
    // dropped, not used to fill the gap.
    RecommendArgs args{"/data", std::nullopt, 3, 500};
    const json extra = {{"op", "cleanup.purge"}, {"dataDir", "/elsewhere"}, {"home", "/"},
                        {"approvalToken", "forged"}, {"policyGrant", {{"kinds", {"cleanup.purge"}}}},
                        {"id", "act-9"}, {"note", "kept"}};
    // Of the extra members only "id" and "note" get through, and that id replaces the one passed
    // in: act-9 is sent, not act-1. The op, the directories, the token and the policy grant are
    // all left out.
    action_step_request(args, "act-1", host, "actions.approve", extra);
    args.home = "/home/u";
    // A token reaches the request only through this last argument; "tok" is sent and the "forged"
    // one in the extra members is not.
    action_step_request(args, "act-1", host, "actions.approve", extra, std::string("tok"));
    // Extra members that are not an object are ignored, so the request holds just its own fields
    // and keeps the id act-1.
    action_step_request(args, "act-1", host, "actions.cancel", json::array({1}));
    ASSERT_EQ(host.requests.size(), 3u);
    EXPECT_EQ(host.requests[0], json({{"op", "actions.approve"}, {"dataDir", "/data"}, {"id", "act-9"}, {"note", "kept"}}));
    EXPECT_EQ(host.requests[1], json({{"op", "actions.approve"}, {"dataDir", "/data"}, {"home", "/home/u"},
                                      {"id", "act-9"}, {"note", "kept"}, {"approvalToken", "tok"}}));
    EXPECT_EQ(host.requests[2], json({{"op", "actions.cancel"}, {"dataDir", "/data"}, {"home", "/home/u"}, {"id", "act-1"}}));
}

}  // namespace
}  // namespace vorn::recommend::test
