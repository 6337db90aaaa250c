// The five recommendation rules on small answers: their fixed texts, weights, actions and evidence.
#include <gtest/gtest.h>

#include "control/recommend/rules.h"

namespace vorn::recommend {
namespace {

using nlohmann::json;
using C = RecommendationCategory;

// The four findings each leave out or vary a different field, so the expectations also fix the
// fallbacks for a missing id, title, severity spelling or args. Results are read by index, so the
// rule must keep the order of the findings.
TEST(FindingRule, SeverityTitleActionAndCategoryOfEachFinding) {
    // A brace list becomes a JSON object only when every element is a pair starting with a string;
    // otherwise it becomes an array. That is why each finding has its own extra pair of braces.
    json analyze = {{"findings",
                     {{{"id", "high_cpu_editor"},
                       {"severity", "warning"},
                       {"title", "Editor is busy..."},
                       {"evidence", {{"pid", 42}, {"cpuPct", 90}}},
                       {"action", {{"op", "optimize.quit"}, {"args", {{"pid", 42}, {"name", "Editor"}}}}}},
                      {{"id", "large_memory_x"},
                       {"severity", "critical"},
                       {"action", {{"op", "optimize.quit"}, {"args", {{"pid", 7}, {"force", true}}}}}},
                      {{"severity", "warn"}, {"action", {{"op", "optimize.startup.disable"}}}},
                      {{"id", "heavy_swap"}, {"severity", "info"}, {"action", {{"op", "cleanup.move"}}}}}}};
    auto list = process_finding_rule(analyze, false, false);
    ASSERT_EQ(list.size(), 4u);

    // The complete finding. Its kind is a fixed prefix followed by the id, and its category
    // follows from the id as well.
    const Recommendation& quit = list[0];
    EXPECT_EQ(quit.kind, "optimize.finding:high_cpu_editor");
    EXPECT_EQ(quit.category, C::Cpu);
    EXPECT_EQ(quit.benefit_weight, 0.6);  // a warning ranks as a warning
    EXPECT_EQ(quit.benefit_kind, "cpu_relief");
    // The title ends in three dots but the sentence has a single full stop, so the rule must tidy
    // the end of the title before it builds the text.
    EXPECT_EQ(quit.explanation,
              "Vorn measured this on your PC: Editor is busy. Closing the app normally may relieve it; Vorn asks the "
              "app to quit and checks afterwards. Unsaved work is the app's to prompt for.");
    // ASSERT rather than EXPECT, because the next line reads through the action.
    ASSERT_TRUE(quit.action);
    EXPECT_EQ(quit.action->klass, "B");
    EXPECT_EQ(quit.risk, "medium");
    EXPECT_EQ(quit.permissions, std::vector<std::string>{"process:quit"});
    ASSERT_EQ(quit.evidence.size(), 2u);
    EXPECT_EQ(quit.evidence[0]["label"], "cpuPct");  // members in byte order
    EXPECT_EQ(quit.evidence[0]["source"], "optimize.analyze");

    // The same op as the first finding, but its args carry force and no name. No action is
    // offered, and with it the permission goes, the risk drops to low and the text turns to
    // information only.
    const Recommendation& forced = list[1];
    EXPECT_EQ(forced.category, C::Memory);
    // The severity scale seen in this test: critical gives 1.0, warning and warn both give 0.6,
    // and info gives 0.2.
    EXPECT_EQ(forced.benefit_weight, 1.0);
    EXPECT_FALSE(forced.action);
    EXPECT_EQ(forced.risk, "low");
    EXPECT_TRUE(forced.permissions.empty());
    // Without a title the recommendation is called Finding, while the explanation says that a rule
    // matched.
    EXPECT_EQ(forced.title, "Finding");
    EXPECT_EQ(forced.explanation, "Vorn measured this on your PC: a rule matched. Vorn has no safe automatic change "
                                  "for this, so it is information only.");

    const Recommendation& startup = list[2];
    // No id: the kind ends in the word finding and the category falls back to Information. The
    // severity still counts.
    EXPECT_EQ(startup.kind, "optimize.finding:finding");
    EXPECT_EQ(startup.category, C::Information);
    EXPECT_EQ(startup.benefit_weight, 0.6);
    ASSERT_TRUE(startup.action);
    // Args missing from the finding become an empty object, not null, so a reader of the action
    // can treat them as an object.
    EXPECT_EQ(startup.action->args, json::object());
    EXPECT_EQ(startup.risk, "low");
    EXPECT_TRUE(startup.explanation.ends_with("information only."));

    EXPECT_EQ(list[3].category, C::Memory);
    EXPECT_EQ(list[3].benefit_weight, 0.2);
    // A cleanup.move op is not passed on as an action, unlike the startup op above.
    EXPECT_FALSE(list[3].action);
}

// Each flag silences one finding id. With both off, the two findings pass; the first flag drops
// low_disk, and adding the second drops many_startup_items too.
TEST(FindingRule, LowDiskAndManyStartupItemsGiveWayToTheirOwnChecks) {
    json analyze = {{"findings", {{{"id", "low_disk"}}, {{"id", "many_startup_items"}}}}};
    EXPECT_EQ(process_finding_rule(analyze, false, false).size(), 2u);
    auto without_disk = process_finding_rule(analyze, true, false);
    ASSERT_EQ(without_disk.size(), 1u);
    // The key is the bare id, whereas the kind puts a prefix before it.
    EXPECT_EQ(without_disk[0].key, "many_startup_items");
    EXPECT_TRUE(process_finding_rule(analyze, true, true).empty());
}

// Only a and b survive. Item c has the text "true" instead of a boolean, d has no enabled member,
// e is marked as apple, and the last has no id that an action could name.
TEST(StartupRule, OnlyEnabledItemsThatAreNotTheSystemsOwn) {
    json list = {{"items",
                  {{{"id", "a"}, {"label", "Chat"}, {"enabled", true}, {"path", "/x"}, {"kind", "agent"}},
                   {{"id", "b"}, {"enabled", true}},
                   {{"id", "c"}, {"enabled", "true"}},
                   {{"id", "d"}},
                   {{"id", "e"}, {"enabled", true}, {"apple", true}},
                   {{"enabled", true}}}}};
    auto out = startup_item_rule(list);
    ASSERT_EQ(out.size(), 2u);
    // The title quotes the label; item b has none, so its id takes that place in the title and in
    // the first evidence entry.
    EXPECT_EQ(out[0].title, "Stop \"Chat\" from starting automatically");
    EXPECT_EQ(out[0].action->args, json({{"id", "a"}}));
    EXPECT_EQ(out[0].evidence[1]["value"], "/x");
    EXPECT_EQ(out[1].title, "Stop \"b\" from starting automatically");
    EXPECT_EQ(out[1].evidence[0]["value"], "b");
    // A missing path still gets its evidence entry, with a null value, so the positions stay the
    // same for each item.
    EXPECT_TRUE(out[1].evidence[1]["value"].is_null());
    EXPECT_EQ(out[1].category, C::Startup);
}

TEST(FreeSpaceRule, SpeaksBelowATenthOrBelowFifteenGigabytes) {
    struct Case {
        std::uint64_t free, total;
        // An empty weight means that the rule must return nothing.
        std::optional<double> weight;
    };
    // In order: 12% free and well above 15 GB is silent; 9% gives 0.6; 4% gives 1.0; 14 GB of 100
    // GB is 14%, above a tenth, but speaks because it is below 15 GB.
    const Case cases[] = {
        {120'000'000'000, 1'000'000'000'000, std::nullopt},
        {90'000'000'000, 1'000'000'000'000, 0.6},
        {40'000'000'000, 1'000'000'000'000, 1.0},
        {14'000'000'000, 100'000'000'000, 0.6},
    };
    for (const auto& c : cases) {
        json storage = {{"volumes", {{{"mount", "C:\\"}, {"totalBytes", c.total}, {"freeBytes", c.free}}}}};
        // A null scan means there is no cleanup answer to quote; the free space verdict does not
        // need one.
        auto r = free_space_rule(storage, nullptr);
        ASSERT_EQ(r.has_value(), c.weight.has_value()) << c.free;
        if (r) EXPECT_EQ(r->benefit_weight, *c.weight) << c.free;
    }
    json storage = {{"volumes",
                     {{{"mount", "D:\\"}, {"totalBytes", 1}, {"freeBytes", 1}},
                      {{"mount", "/"}, {"totalBytes", 1'000'000'000'000ULL}, {"freeBytes", 90'000'000'000ULL}}}}};
    // Only the exact lower-case risk counts, fractions are cut and negative sizes add nothing: 300
    // + 1 + 0 = 301, with the 5 bytes marked "Safe" left out.
    json scan = {{"items", {{{"risk", "safe"}, {"bytes", 300}}, {{"risk", "Safe"}, {"bytes", 5}},
                            {{"risk", "safe"}, {"bytes", 1.9}}, {{"risk", "safe"}, {"bytes", -4}}}}};
    auto r = free_space_rule(storage, &scan);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "/");
    // Sizes are decimal here, so 90'000'000'000 bytes read as 90.0 GB. The share appears as 9% in
    // the text but as the fraction 0.09 in the evidence.
    EXPECT_EQ(r->explanation,
              "90.0 GB is free out of 1000.0 GB (9%). Windows did not report purgeable space for this volume, so none "
              "is assumed. Where Vorn can move things safely, see the cleanup recommendations.");
    ASSERT_EQ(r->evidence.size(), 6u);
    EXPECT_EQ(r->evidence[2]["value"], 0.09);
    // The volume has no purgeable figure. The evidence says null instead of zero, which would
    // claim a measurement.
    EXPECT_TRUE(r->evidence[3]["value"].is_null());
    EXPECT_EQ(r->evidence[5]["value"], 301);
    EXPECT_EQ(r->evidence[5]["source"], "cleanup.scan");

    EXPECT_FALSE(free_space_rule({{"volumes", json::array()}}, nullptr));
    // A total of zero has no share to compute, so the rule stays silent, as it does for an empty
    // volume list.
    EXPECT_FALSE(free_space_rule({{"volumes", {{{"totalBytes", 0}, {"freeBytes", 0}}}}}, nullptr));
    // This volume has no mount and still gets an answer. Its 2500 purgeable bytes are shown as 2
    // KB, without a decimal.
    json purgeable = {{"volumes", {{{"totalBytes", 100}, {"freeBytes", 1}, {"purgeableBytes", 2500}}}}};
    EXPECT_NE(free_space_rule(purgeable, nullptr)->explanation.find("Windows also lists 2 KB as purgeable"),
              std::string::npos);
}

// A missing pressure is treated like unknown and normal: no recommendation.
TEST(MemoryRule, OnlyWarnOrCritical) {
    EXPECT_FALSE(memory_pressure_rule({{"pressure", "unknown"}}));
    EXPECT_FALSE(memory_pressure_rule(json::object()));
    EXPECT_FALSE(memory_pressure_rule({{"pressure", "normal"}}));
    auto warn = memory_pressure_rule({{"pressure", "warn"}, {"totalBytes", 8}});
    ASSERT_TRUE(warn);
    EXPECT_EQ(warn->benefit_weight, 0.6);
    // The evidence has seven entries even though the answer held two members; what was not
    // reported stays in its place as null.
    EXPECT_EQ(warn->evidence.size(), 7u);
    EXPECT_EQ(warn->evidence[1]["value"], 8);
    EXPECT_TRUE(warn->evidence[2]["value"].is_null());
    EXPECT_EQ(memory_pressure_rule({{"pressure", "critical"}})->benefit_weight, 1.0);
}

TEST(CleanupRule, OneGroupPerCategoryAndRiskInByteOrder) {
    // Three items drop out: z has zero bytes, n has its size as text, and the last has no id. An
    // unknown risk (p1) or none at all (i1) counts as personal, the most careful group.
    json scan = {{"planId", "plan-7"},
                 {"items",
                  {{{"id", "s1"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", 100}, {"path", "/h/b"}},
                   {{"id", "s2"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", 300}, {"path", "/h/a"}},
                   {{"id", "s3"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", 100}, {"path", "/h/a2"}},
                   {{"id", "s4"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", 50}, {"path", "/h/c"}},
                   {{"id", "z"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", 0}},
                   {{"id", "n"}, {"category", "user_temp"}, {"risk", "safe"}, {"bytes", "9"}},
                   {{"id", "r1"}, {"category", "user_temp"}, {"risk", "review"}, {"bytes", 10'000'000'000ULL}},
                   {{"id", "p1"}, {"category", "user_temp"}, {"risk", "odd"}, {"bytes", 7}},
                   {{"id", "i1"}, {"category", "installers"}, {"bytes", 1}},
                   {{"category", "user_temp"}, {"risk", "safe"}, {"bytes", 5}}}}};
    auto groups = cleanup_group_rule(scan);
    // The order is that of the kind strings: personal before review before safe, and within
    // personal, installers before user_temp.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].kind, "cleanup.personal:installers");
    EXPECT_EQ(groups[1].kind, "cleanup.personal:user_temp");
    EXPECT_EQ(groups[2].kind, "cleanup.review:user_temp");
    EXPECT_EQ(groups[3].kind, "cleanup.safe:user_temp");

    const Recommendation& safe = groups[3];
    EXPECT_EQ(safe.title, "Move 550 bytes of regenerable files (user_temp) to the Trash");
    EXPECT_EQ(safe.action->klass, "B");
    // The action names every item of the group in scan order, not just the largest ones shown as
    // evidence, and carries the plan id of the scan that listed them.
    EXPECT_EQ(safe.action->args,
              json({{"planId", "plan-7"}, {"category", "user_temp"}, {"itemIds", {"s1", "s2", "s3", "s4"}}}));
    // 100 + 300 + 100 + 50 = 550.
    EXPECT_EQ(safe.estimate, 550.0);
    // The weight follows the size: 550 bytes earn 0.05, while the 10 GB review group below reaches
    // 1.0.
    EXPECT_EQ(safe.benefit_weight, 0.05);
    EXPECT_EQ(safe.category, C::SafeCleanup);
    ASSERT_EQ(safe.evidence.size(), 6u);  // three totals and the three largest items
    // Largest first, equal sizes by path: the two items of 100 bytes come out as /h/a2, then /h/b,
    // although the scan had them the other way round. The item of 50 bytes is cut.
    EXPECT_EQ(safe.evidence[3]["value"], json({{"path", "/h/a"}, {"bytes", 300}}));
    EXPECT_EQ(safe.evidence[4]["value"], json({{"path", "/h/a2"}, {"bytes", 100}}));
    EXPECT_EQ(safe.evidence[5]["value"], json({{"path", "/h/b"}, {"bytes", 100}}));

    const Recommendation& review = groups[2];
    EXPECT_EQ(review.title, "Review 1 items (10.0 GB) that may be worth moving (user_temp)");
    // Review items get class C and medium risk, where the regenerable ones get class B.
    EXPECT_EQ(review.action->klass, "C");
    EXPECT_EQ(review.risk, "medium");
    EXPECT_EQ(review.benefit_weight, 1.0);
    EXPECT_EQ(review.category, C::ReviewCleanup);
    // This is p1 alone, whose risk the rule does not know.
    EXPECT_EQ(groups[1].title, "Review 1 of your own files (7 bytes, user_temp)");
    EXPECT_EQ(groups[1].risk, "high");
    EXPECT_EQ(groups[1].explanation,
              "About 7 bytes (1 items) that look like your own files. Vorn only points them out and never selects "
              "them; moving anything needs your explicit approval.");
}

}  // namespace
}  // namespace vorn::recommend
