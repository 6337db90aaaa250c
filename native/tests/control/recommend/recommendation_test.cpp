// The recommendation record: identifiers, scores and their rounding, missions, the order of a list, the
// removal of repeats, sizes in words and the approval id that binds what an approval would change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_compact.h"
#include "control/recommend/recommendation.h"

namespace vorn::recommend {
namespace {

using nlohmann::json;
using C = RecommendationCategory;

// The defaults give a score of 0.3: weight 0.5 times 0.6 for medium confidence times 1 for low
// risk. The ordering tests below build on that number.
Recommendation record(std::string kind, std::string key, double weight = 0.5, std::string confidence = "medium",
                      std::string risk = "low", C category = C::Information) {
    Recommendation r;
    r.kind = std::move(kind);
    r.key = std::move(key);
    r.benefit_weight = weight;
    r.confidence = std::move(confidence);
    r.risk = std::move(risk);
    r.category = category;
    return r;
}

TEST(RecommendationRecord, TheIdHashesKindAndKeyOnly) {
    // BLAKE3 of "cleanup.scan" 0x1F "x", as b3sum gives it.
    EXPECT_EQ(recommendation_id(record("cleanup.scan", "x")), "rec_244edec098a2a113");
    // Weight, confidence, risk, category and title all differ, yet the id stays the same. A
    // recommendation therefore keeps its id when its measurements or wording change.
    Recommendation other = record("cleanup.scan", "x", 0.9, "high", "high", C::Cpu);
    other.title = "another title";
    EXPECT_EQ(recommendation_id(other), "rec_244edec098a2a113");
    EXPECT_NE(recommendation_id(record("cleanup.scan", "y")), "rec_244edec098a2a113");
    // Both pairs join to the same text, "cleanup.scanx". Only the separator byte between kind and
    // key keeps their ids apart.
    EXPECT_NE(recommendation_id(record("cleanup.sca", "nx")), recommendation_id(record("cleanup.scan", "x")));
}

TEST(RecommendationRecord, ScoresAndTheirFourDecimals) {
    struct Case {
        const char* confidence;
        const char* risk;
        double weight;
        double written;
    };
    // The score is weight times confidence (high 1, medium 0.6, low 0.3) times risk (low 1, medium
    // 0.5, high 0.25). Medium with medium at 0.5 gives 0.5 * 0.6 * 0.5 = 0.15. A word in the wrong
    // case takes the most cautious factor: "High" counts as 0.3 and "Low" as 0.25.
    const Case cases[] = {
        {"medium", "medium", 0.5, 0.15},  {"low", "high", 1.0, 0.075}, {"high", "low", 1.0 / 3, 0.3333},
        {"High", "low", 1.0, 0.3},        {"high", "Low", 1.0, 0.25},  {"medium", "low", 0.15, 0.09},
        {"high", "low", 2.0 / 3, 0.6667},
    };
    for (const auto& c : cases) {
        Recommendation r = record("k", "x", c.weight, c.confidence, c.risk);
        EXPECT_DOUBLE_EQ(recommendation_json(r)["score"].get<double>(), c.written) << c.confidence << "/" << c.risk;
    }
    // JSON has no infinity, so a score that is not finite is written as null.
    Recommendation broken = record("k", "x", std::numeric_limits<double>::infinity());
    EXPECT_TRUE(recommendation_json(broken)["score"].is_null());
}

TEST(RecommendationRecord, JsonFormWithoutActionOrEstimate) {
    Recommendation r = record("storage.low_free", "/", 0.6, "high", "low", C::FreeSpace);
    json j = recommendation_json(r);
    EXPECT_TRUE(j["action"].is_null());
    EXPECT_TRUE(j["approvalId"].is_null());
    EXPECT_TRUE(j["benefit"]["estimate"].is_null());
    EXPECT_TRUE(j["benefit"]["label"].is_null());
    EXPECT_EQ(j["benefit"]["measuredOnly"], true);
    // The list comes from the category alone. "care" is missing because the record has no action
    // yet.
    EXPECT_EQ(j["missions"], json({"storage", "slowdown", "healthy", "advanced"}));
    EXPECT_EQ(j["mission"], j["missions"]);
    EXPECT_FALSE(j.contains("key"));
    EXPECT_FALSE(j.contains("category"));

    r.estimate = 2000.0;
    r.action = RecommendationAction{"cleanup.move", {{"planId", "p"}}, "B"};
    j = recommendation_json(r);
    EXPECT_EQ(j["benefit"]["label"], "estimate, not a measured gain");
    EXPECT_EQ(j["action"], json({{"kind", "cleanup.move"}, {"args", {{"planId", "p"}}}, {"class", "B"}}));
    EXPECT_EQ(j["missions"].back(), "care");
    // "care" needs an action of a suitable class: the class B action above earned it, and changing
    // only the class to C takes it away again.
    r.action->klass = "C";
    EXPECT_NE(recommendation_json(r)["missions"].back(), "care");
}

TEST(RecommendationRecord, MissionListsAndWeights) {
    EXPECT_EQ(mission_categories(C::Memory, false), (std::vector<std::string>{"responsiveness", "slowdown", "advanced"}));
    EXPECT_EQ(mission_categories(C::Startup, true),
              (std::vector<std::string>{"responsiveness", "battery", "slowdown", "advanced", "care"}));
    EXPECT_EQ(mission_categories(C::ReviewCleanup, false), (std::vector<std::string>{"storage", "advanced"}));
    // A mission doubles the categories it focuses on and leaves the others at 1.0. An unknown
    // name, such as "Storage" with a capital, doubles nothing and raises no error.
    EXPECT_EQ(mission_weight("battery", C::Startup), 2.0);
    EXPECT_EQ(mission_weight("battery", C::Memory), 1.0);
    EXPECT_EQ(mission_weight("slowdown", C::FreeSpace), 2.0);
    EXPECT_EQ(mission_weight("care", C::SafeCleanup), 1.0);
    EXPECT_EQ(mission_weight("Storage", C::SafeCleanup), 1.0);
}

TEST(RecommendationRecord, OrderByWeightedScoreThenId) {
    Recommendation a = record("a", "1", 0.5), b = record("b", "1", 0.5), c = record("c", "1", 0.9);
    Recommendation storage = record("s", "1", 0.3, "medium", "low", C::SafeCleanup);
    // Without a mission the scores are a and b 0.3, storage 0.18 and c 0.54. The list starts out
    // of order, so c has to move from last to first.
    std::vector<Recommendation> list = {a, b, storage, c};
    order_recommendations(list, std::nullopt);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].kind, "c");
    // a and b score alike: the smaller id first, whatever order they came in.
    const bool a_first = recommendation_id(a) < recommendation_id(b);
    // The ids are hashes, so the expected order of a and b is computed here rather than written
    // down.
    EXPECT_EQ(list[1].kind, a_first ? "a" : "b");
    EXPECT_EQ(list[3].kind, "s");
    // With the storage mission its category counts double: 0.36 beats 0.3 but not 0.54.
    order_recommendations(list, "storage");
    EXPECT_EQ(list[0].kind, "c");
    EXPECT_EQ(list[1].kind, "s");

    // The total order of reals: not-a-number above everything, -0 below +0.
    Recommendation nan = record("n", "1", std::numeric_limits<double>::quiet_NaN());
    // Multiplying by the positive factors keeps the sign of zero, so these two scores really are
    // -0 and +0.
    Recommendation neg_zero = record("z", "1", -0.0), pos_zero = record("p", "1", 0.0);
    // Sorting needs a consistent order for all values. With a plain "<", not-a-number would
    // compare false both ways against every score and break what std::sort requires.
    EXPECT_TRUE(recommendation_precedes(nan, c, std::nullopt));
    EXPECT_TRUE(recommendation_precedes(pos_zero, neg_zero, std::nullopt));
    EXPECT_FALSE(recommendation_precedes(neg_zero, pos_zero, std::nullopt));
}

TEST(RecommendationRecord, RepeatsAreDroppedFirstOneKept) {
    Recommendation first = record("k", "x"), again = record("k", "x"), other = record("k", "y");
    first.title = "first";
    again.title = "again";
    std::set<std::string> seen;
    // The second record counts as a repeat although its title differs, because the comparison uses
    // the id, which covers only kind and key.
    auto kept = drop_seen_recommendations({first, again, other}, seen);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].title, "first");
    EXPECT_EQ(seen.size(), 2u);
    // The caller owns the set and passes it on from call to call, so repeats are also found across
    // separate lists.
    EXPECT_TRUE(drop_seen_recommendations({again, other}, seen).empty());
}

TEST(RecommendationRecord, EstimatedCleanupGainCountsMovesOnly) {
    // The empty sum is -0.0, the value that changes nothing when added to any other. It compares
    // equal to 0.0, so only the sign bit can show it.
    EXPECT_TRUE(std::signbit(estimated_cleanup_gain({})));
    Recommendation move = record("m", "1"), purge = record("p", "1"), bare = record("b", "1");
    move.action = RecommendationAction{"cleanup.move", json::object(), "B"};
    move.estimate = 1500;
    purge.action = RecommendationAction{"cleanup.purge", json::object(), "C"};
    purge.estimate = 7000;
    bare.estimate = 9000;
    // The move is in the list twice and counts twice, 1500 + 1500, since this sum does not remove
    // repeats. The purge's 7000 and the 9000 without an action are left out.
    EXPECT_EQ(estimated_cleanup_gain({move, purge, bare, move}), 3000.0);
}

TEST(RecommendationRecord, SizesInWordsChooseTheirUnitAfterRounding) {
    // Halves round to the even digit: 1500 and 2500 both give "2 KB". The unit is chosen after
    // rounding, so 999'500 becomes "1 MB" and never "1000 KB". GB is the largest unit, whatever
    // the size.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},          {999, "999 bytes"},         {1000, "1 KB"},           {1500, "2 KB"},
        {2500, "2 KB"},          {999'499, "999 KB"},        {999'500, "1 MB"},        {1'000'000, "1 MB"},
        {999'499'999, "999 MB"}, {999'500'000, "1.0 GB"},    {999'999'999, "1.0 GB"},  {1'250'000'000, "1.2 GB"},
        {1'260'000'000, "1.3 GB"}, {1'350'000'000, "1.4 GB"}, {UINT64_MAX, "18446744073.7 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decimal_size_text(bytes), text) << bytes;
}

TEST(RecommendationRecord, UnsignedReadingOfNumbers) {
    EXPECT_EQ(json_unsigned(json(12)), 12u);
    EXPECT_EQ(json_unsigned(json(12.9)), 12u);
    EXPECT_EQ(json_unsigned(json(-5)), 0u);
    EXPECT_EQ(json_unsigned(json(-0.0)), 0u);
    // The value has to be limited before it is converted, because casting a double that does not
    // fit into an unsigned integer is undefined behaviour in C++. Too large gives the maximum and
    // negative gives 0, while nullopt is kept for values that are not numbers.
    EXPECT_EQ(json_unsigned(json(1e30)), UINT64_MAX);
    EXPECT_EQ(json_unsigned(json("12")), std::nullopt);
    EXPECT_EQ(json_unsigned(json(nullptr)), std::nullopt);
}

TEST(RecommendationRecord, TheApprovalIdBindsItemsAndSizesButNotThePlanOfTheScan) {
    Recommendation r = record("cleanup.review:old_installers", "old_installers");
    r.action = RecommendationAction{"cleanup.move",
                                    {{"planId", "plan-1"}, {"category", "old_installers"}, {"itemIds", {"a", "b"}}}, "C"};
    // Pairs of item id and size. They are kept outside the action's arguments but still enter the
    // approval id.
    r.content = json::array({json::array({"a", 10}), json::array({"b", 20})});
    const std::string shown = *recommendation_approval_id(r);
    EXPECT_TRUE(shown.starts_with(recommendation_id(r) + ":"));
    // 20 characters of recommendation id ("rec_" and 16 hex digits), a colon, and 32 more
    // characters for the bound content.
    EXPECT_EQ(shown.size(), 20u + 1 + 32);

    Recommendation rescanned = r;
    // A repeated scan that finds the same items under a new plan id must not make an approval
    // invalid.
    rescanned.action->args["planId"] = "plan-2";
    EXPECT_EQ(*recommendation_approval_id(rescanned), shown);

    Recommendation more_items = r;
    more_items.action->args["itemIds"] = {"a", "b", "c"};
    Recommendation grown = r;
    // Only the size of "b" changes here; the action's arguments stay the same. The approval id
    // must still differ, or a yes given for 20 bytes would also cover 20 GB.
    grown.content[1][1] = 20'000'000'000ULL;
    Recommendation other_class = r;
    other_class.action->klass = "B";
    for (const auto* changed : {&more_items, &grown, &other_class}) {
        // The plain id stays equal in all three cases, so it cannot reveal that the content has
        // changed; only the approval id can.
        EXPECT_EQ(recommendation_id(*changed), recommendation_id(r));
        EXPECT_NE(*recommendation_approval_id(*changed), shown);
    }
}

}  // namespace
}  // namespace vorn::recommend
