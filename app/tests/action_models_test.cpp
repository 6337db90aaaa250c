// The readers of action records and recommendations: where each value is found, what a mistyped value
// reads as, and the few casts that fail the whole read; and the plain guardian model's one rule.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "control/action_models.h"
#include "engine/engine_errors.h"

using namespace vorn;

namespace {
// Checks how action records, recommendation sets and guardian findings take their values from JSON
// or from members set by hand. The reading tests write JSON as raw strings, turn it into a
// QJsonObject through obj and compare what fromJson makes of it; the two rule tests build their
// objects directly from a table of cases. The tests share no state, so their order does not
// matter. Malformed text gives an empty object here instead of an error, so a typo in a literal
// shows up only as wrong values in the expectations.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
}  // namespace

TEST(ActionModels, RecordIsReadFromItsActionMemberOrTheAnswer) {
    // Both levels carry an id, and the inner one must win because "action" is an object. The token
    // and expiry stand only on the outer level, so they must be picked up from there.
    const ActionRecord inner = ActionRecord::fromJson(obj(R"({"id":"outer","approvalToken":"tok-out","expiresAt":1700000000000,
      "action":{"id":"a1","kind":"cleanup","title":"Clear caches","state":"completed","class":"b","risk":"low","reversible":true,
        "verification":{"method":"free_space","metric":""},"result":"Moved 3 items",
        "history":[{"state":"proposed","at":1700000000000},{"state":"completed","at":100000000000},{"state":7},5],
        "stateHistory":[{"state":"ignored"}],"targets":[{"path":"/a"},"x"]}})"));
    EXPECT_EQ(inner.id, "a1");
    EXPECT_EQ(inner.actionClass, "B");
    // The metric is empty, so the method stands alone; with both present they are joined, as in
    // "m: n" further down.
    EXPECT_EQ(inner.verification, "free_space");
    // A result given as plain text is kept as an object with the text under "summary".
    EXPECT_EQ(inner.result.value("summary").toString(), "Moved 3 items");
    // Four entries go in and three come out: the bare 5 is dropped, while {"state":7} is still an
    // object and stays, with an empty state and no time.
    ASSERT_EQ(inner.steps.size(), 3);
    // A time above 100000000000 is divided by 1000, so 1700000000000 becomes 1700000000.
    EXPECT_EQ(inner.steps[0].at, 1700000000);   // milliseconds
    EXPECT_EQ(inner.steps[1].at, 100000000000);  // the limit itself is seconds
    EXPECT_EQ(inner.steps[2].state, "");
    EXPECT_FALSE(inner.steps[2].at);
    EXPECT_EQ(inner.targets.size(), 1);
    EXPECT_EQ(inner.approvalToken, QString("tok-out"));  // from beside the record
    EXPECT_EQ(inner.expiresAt, 1700000000);
    EXPECT_TRUE(inner.canRecover());

    // Here "action" is a string, so the outer object is itself the record. The mistyped values
    // must not be coerced: class 4 reads as "C", "yes" is not true, and a list is no result.
    const ActionRecord flat = ActionRecord::fromJson(obj(R"({"id":"a2","action":"not a record","class":4,"reversible":"yes",
      "verification":"read back","result":[1],"history":null,"stateHistory":[{"state":"approved","at":5}],
      "approvalToken":"own","expiresAt":null})"));
    EXPECT_EQ(flat.id, "a2");
    EXPECT_EQ(flat.actionClass, "C");
    EXPECT_FALSE(flat.reversible);
    EXPECT_EQ(flat.verification, "read back");
    EXPECT_TRUE(flat.result.isEmpty());
    ASSERT_EQ(flat.steps.size(), 1);  // "history" null falls back to "stateHistory"
    EXPECT_EQ(flat.steps[0].state, "approved");
    EXPECT_EQ(flat.approvalToken, QString("own"));
    EXPECT_FALSE(flat.expiresAt);

    // Token and expiry stand on both levels, and the record's own win: "in" over "out", 5 over 9.
    const ActionRecord own = ActionRecord::fromJson(obj(R"({"approvalToken":"out","expiresAt":9,
      "action":{"approvalToken":"in","expiresAt":5,"verification":{"method":"m","metric":"n"},"history":3,"stateHistory":[{"state":"x"}]}})"));
    EXPECT_EQ(own.approvalToken, QString("in"));
    EXPECT_EQ(own.expiresAt, 5);
    EXPECT_EQ(own.verification, "m: n");
    EXPECT_TRUE(own.steps.isEmpty());  // a present "history" that is no list gives none, without falling back
}

TEST(ActionModels, CanRecoverByState) {
    struct Case {
        const char* state;
        bool reversible;
        bool can;
    } cases[] = {{"recovery_available", false, true}, {"completed", true, true}, {"completed", false, false},
                 {"failed", true, false}, {"", true, false}};
    // An available recovery counts even when reversible is false; a completed action needs
    // reversible, and a failed or unnamed state gives no recovery despite it.
    for (const Case& k : cases) {
        ActionRecord r;
        r.state = k.state;
        r.reversible = k.reversible;
        EXPECT_EQ(r.canRecover(), k.can) << k.state << k.reversible;
    }
}

TEST(ActionModels, RecommendationsReadTolerantly) {
    const RecommendationSet set = RecommendationSet::fromJson(obj(R"({"measuredAt":1700000000123,
      "unsupported":[{"what":"fans","why":"no control"},"x"],
      "recommendations":[
        {"id":"r1","explanation":"Caches are large","evidence":[{"label":"Size","value":2.5,"source":"scan"},{"label":"On","value":true},{"value":null}],
         "permissions":["files",3],"reversible":true,"action":{"kind":"cleanup","class":"b","args":{"ids":[1]}},
         "platforms":["windows"],"mission":["space"],"confidence":0.8,"benefit":{"kind":"space","estimate":5}},
        {"id":"r2","title":"Quit it","risk":"low","action":{"kind":"","class":"A"},"missions":["speed"]},
        {"id":"r3","action":{"kind":"tune","class":"D"}},
        {"id":"r4","action":"cleanup"},
        7]})"));
    // The division drops the odd 123 milliseconds.
    EXPECT_EQ(set.measuredAt, 1700000000);
    ASSERT_EQ(set.unsupported.size(), 1);
    EXPECT_EQ(set.unsupported[0].why, "no control");
    // Of five elements only the bare 7 is dropped; r4 stays, although its "action" is a string and
    // gives no action.
    ASSERT_EQ(set.recommendations.size(), 4);
    const Recommendation& r1 = set.recommendations[0];
    EXPECT_EQ(r1.title, "r1");  // no title: the id stands in
    // r1 states no risk, and an absent risk reads as "high".
    EXPECT_EQ(r1.risk, "high");
    ASSERT_EQ(r1.evidence.size(), 3);
    EXPECT_EQ(r1.evidence[0].value, "2.5");
    EXPECT_EQ(r1.evidence[1].value, "true");
    // Evidence values become text, and a null one becomes empty text without losing its entry.
    EXPECT_EQ(r1.evidence[2].value, "");
    // A number among the permissions is turned into text, not skipped.
    EXPECT_EQ(r1.permissions, (QStringList{"files", "3"}));
    ASSERT_TRUE(r1.action);
    EXPECT_EQ(r1.action->actionClass, "B");
    EXPECT_EQ(r1.action->args.value("ids").toArray().size(), 1);
    EXPECT_TRUE(r1.reversible);
    EXPECT_EQ(set.recommendations[1].title, "Quit it");
    EXPECT_EQ(set.recommendations[1].risk, "low");
    EXPECT_FALSE(set.recommendations[1].action);  // an empty kind is no action
    // A class outside the known letters, here "D", reads as "C", like the mistyped 4 in the record
    // test.
    EXPECT_EQ(set.recommendations[2].action->actionClass, "C");
    EXPECT_FALSE(set.recommendations[3].action);
}

TEST(ActionModels, MistypedListsAndTokensFailTheRead) {
    // For these members a present value that is no list is an error, and null counts as present.
    // In the fourth case the good "missions" does not rescue the mistyped "mission" beside it.
    const char* recommendations[] = {
        R"({"permissions":"files"})",
        R"({"permissions":null})",
        R"({"platforms":"windows"})",
        R"({"mission":"space","missions":["speed"]})",
        R"({"missions":{"a":1}})",
    };
    for (const char* json : recommendations) EXPECT_THROW(Recommendation::fromJson(obj(json)), ReplyTypeError) << json;
    // A list "mission" wins, so a bad "missions" beside it is not read.
    EXPECT_NO_THROW(Recommendation::fromJson(obj(R"({"mission":["space"],"missions":5})")));
    // One bad element fails the whole set.
    EXPECT_THROW(RecommendationSet::fromJson(obj(R"({"recommendations":[{"id":"ok"},{"platforms":1}]})")), ReplyTypeError);

    // The third case shows that the outer token is checked even when the record has a valid one of
    // its own.
    const char* records[] = {
        R"({"approvalToken":5})",
        R"({"action":{"approvalToken":["t"]}})",
        R"({"approvalToken":false,"action":{"approvalToken":"t"}})",
    };
    for (const char* json : records) EXPECT_THROW(ActionRecord::fromJson(obj(json)), ReplyTypeError) << json;
    // Null is the one value other than text that a token accepts: it reads as no token.
    EXPECT_FALSE(ActionRecord::fromJson(obj(R"({"approvalToken":null})")).approvalToken);
}

TEST(ActionModels, GuardianFindingWithoutEnoughData) {
    struct Case {
        const char* status;
        const char* level;
        QJsonObject data;
        bool insufficient;
    } cases[] = {
        {"insufficient_data", "high", {}, true},
        {"ok", "insufficient_data", {}, true},
        {"ok", "low", {{"baseline", "insufficient_data"}}, true},
        {"ok", "low", {{"baseline", 3}, {"note", "insufficient"}}, false},
        {"Insufficient_Data", "", {}, false},
    };
    // The marker counts in the status, the level or a data value, and must match whole and in the
    // same case: "insufficient" and "Insufficient_Data" do not count.
    for (const Case& k : cases) {
        GuardianFinding g{"f", k.status, k.level, k.data};
        EXPECT_EQ(g.insufficientData(), k.insufficient) << k.status << " " << k.level;
    }
}
