// The engine's safety-check client and the gate that hands it to the cleanup flow: the request it sends,
// how it reads verdicts and refuses replies it cannot match, and, against the real engine (whose platform
// list refuses the check), that the gate keeps the preview going without the safety pass while a direct
// check reports the refusal unchanged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "control/cleanup_controller.h"
#include "control/ffi_control_engine.h"
#include "pro/engine_firewall.h"
#include "scripted_control.h"
#include "startup/await.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Members are built in declaration order, so control must stand before pro and pro before
// firewall: the initialiser of each later one uses the one above it. A test scripts replies on
// control, calls firewall, then reads on control what was sent.
struct Scripted {
    std::shared_ptr<ScriptedControl> control = std::make_shared<ScriptedControl>();
    std::shared_ptr<FfiProEngine> pro = std::make_shared<FfiProEngine>(control);
    EngineRegretFirewall firewall{pro};
};

// The replies below are held against this count of three. The first size is picked for display
// too: 1,500,000 / 1,048,576 is about 1.43, shown as 1.4 MB.
const QList<FirewallInput> kThree = {{"/t/a.tmp", "user_temp", "safe", 1'500'000},
                                     {"/t/b.log", "logs", "review", 20},
                                     {"/d/c.zip", "downloads", "personal", 7}};

}  // namespace

TEST(EngineFirewall, EmptyListAsksNothing) {
    Scripted s;
    // No reply is scripted here: an empty list has to finish by itself with an empty result.
    auto verdicts = awaitFuture(s.firewall.check({}));
    EXPECT_TRUE(verdicts.isEmpty());
    EXPECT_TRUE(s.control->sent.isEmpty());
}

TEST(EngineFirewall, SendsTheItemsInOrderAndReadsOneVerdictEach) {
    Scripted s;
    // The reply has the right number of verdicts but flawed content: a fractional size, a check
    // that is a bare number, a numeric path, a string in place of the check list and an unknown
    // decision. Such flaws inside a verdict object are tolerated, while a wrong list shape fails
    // the whole reply, as the next test shows.
    s.control->answer("pro.firewall", R"({"ok":true,"verdicts":[
        {"path":"/t/a.tmp","bytes":1500000.7,"decision":"allow","headline":"Fine","checks":[
            {"status":"pass","title":"Only copy","plain":"Another copy exists.","detail":"2 copies"}, 5, {"status":3}]},
        {"path":7,"decision":"escalate","headline":"Opened lately","checks":"none"},
        {"decision":"warn"}]})");
    const QList<FirewallVerdict> v = awaitFuture(s.firewall.check(kThree));

    const OrderedJson sent = s.control->last("pro.firewall");
    QStringList keys;
    for (const auto& m : sent.members()) keys << m.first;
    // Compared as a list, so the order of the top-level keys is checked too. The item below is
    // compared as a QJsonObject, which ignores key order.
    EXPECT_EQ(keys, (QStringList{"op", "items", "copyRoots", "dataDir"}));
    EXPECT_EQ(sent.value("copyRoots").toArray(), QJsonArray{});
    EXPECT_EQ(sent.value("dataDir").toString(), "/data/Vorn");
    const QJsonArray items = sent.value("items").toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].toObject(), (QJsonObject{{"path", "/t/b.log"}, {"category", "logs"}, {"risk", "review"}, {"bytes", 20}}));

    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v[0].decision, FirewallDecision::allow);
    // The fraction is cut off, not rounded: 1500000.7 would otherwise give 1,500,001.
    EXPECT_EQ(v[0].bytes, 1'500'000);
    ASSERT_EQ(v[0].checks.size(), 2);  // the non-object check is skipped; a field of the wrong kind is empty
    EXPECT_EQ(v[0].checks[0].detail, "2 copies");
    EXPECT_EQ(v[0].checks[1].status, QString());
    EXPECT_EQ(v[1].decision, FirewallDecision::escalate);
    EXPECT_EQ(v[1].path, QString());
    EXPECT_TRUE(v[1].checks.isEmpty());
    EXPECT_EQ(v[2].decision, FirewallDecision::block);  // "warn" is no decision: the strictest one
    // An allowed item leaves out its headline "Fine", while an escalated one appends its own. The
    // second verdict had no size, which reads as 0 B.
    EXPECT_EQ(verdictSubtitle(v[0]), "Safe to move · 1.4 MB");
    EXPECT_EQ(verdictSubtitle(v[1]), "Needs your OK · 0 B · Opened lately");
}

TEST(EngineFirewall, RepliesThatCannotBeMatchedFail) {
    struct Case {
        const char* name;
        const char* reply;
        const char* failure;
    };
    // A verdict without a usable path is accepted, so position ties verdicts to items and the
    // count has to agree. The last case has three entries and passes that count, then fails as a
    // whole on the string in the middle.
    const Case cases[] = {
        {"two verdicts for three items", R"({"verdicts":[{},{}]})", "firewall reply did not match the request"},
        {"no verdict list", R"({"verdicts":{}})", "firewall reply did not match the request"},
        {"a verdict that is no object", R"({"verdicts":[{},"allow",{}]})", "a firewall verdict is not an object"},
    };
    for (const Case& c : cases) {
        Scripted s;
        s.control->answer("pro.firewall", c.reply);
        EXPECT_EQ(failureOf(s.firewall.check(kThree)), c.failure) << c.name;
    }
    Scripted refused;
    refused.control->refuse("pro.firewall", "unsupported_platform", "pro.firewall is not available on Windows.");
    // The engine's message comes first and its code follows in brackets.
    EXPECT_EQ(failureOf(refused.firewall.check(kThree)), "pro.firewall is not available on Windows. (unsupported_platform)");
}

TEST(EngineFirewall, GateGivesTheClientOnlyOnceTheEngineRunsTheCheck) {
    struct Case {
        const char* name;
        std::optional<const char*> reply;  // none: refused
        FirewallGate::State state;
    };
    const Case cases[] = {
        {"verdict list", R"({"ok":true,"verdicts":[]})", FirewallGate::State::admitted},
        {"reply without verdicts", R"({"ok":true})", FirewallGate::State::refused},
        {"refused", std::nullopt, FirewallGate::State::refused},
    };
    for (const Case& c : cases) {
        auto control = std::make_shared<ScriptedControl>();
        if (c.reply) control->answer("pro.firewall", *c.reply);
        else control->refuse("pro.firewall", "unsupported_platform", "pro.firewall is not available on Windows.");
        // Holding the reply keeps the probe unanswered, so the unknown state can be observed
        // before the outcome arrives.
        control->hold("pro.firewall");
        FirewallGate gate(std::make_shared<FfiProEngine>(control));
        gate.probe();
        // A second probe while the first is pending must not send another request; the count of 1
        // below proves it.
        gate.probe();
        EXPECT_EQ(gate.state(), FirewallGate::State::unknown) << c.name;
        EXPECT_EQ(gate.client(), nullptr) << c.name;
        control->release();
        // Gives continuations queued by the released reply a chance to run before the state is
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(gate.state(), c.state) << c.name;
        EXPECT_EQ(gate.client() != nullptr, c.state == FirewallGate::State::admitted) << c.name;
        EXPECT_EQ(control->count("pro.firewall"), 1) << c.name;
        // The probe does send an empty item list, whereas check() with an empty list sends
        // nothing, so probing through check() would not reach the engine.
        EXPECT_EQ(control->last("pro.firewall").value("items").toArray(), QJsonArray{}) << c.name;
    }
}

TEST(EngineFirewall, RealEngineRefusesTheCheckAndThePreviewGoesOnWithout) {
    QTemporaryDir dir;
    // The temporary folder is declared before the engine and is therefore destroyed after this
    // function's own references to it.
    auto engine = std::make_shared<FfiControlEngine>(dir.filePath("data"), [] {
        return NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB));
    });
    auto pro = std::make_shared<FfiProEngine>(engine);
    EngineRegretFirewall direct(pro);
    const QString refusal = failureOf(direct.check(kThree));
    EXPECT_EQ(refusal, "pro.firewall is not available on Windows. (unsupported_platform)");

    auto gate = std::make_shared<FirewallGate>(pro);
    gate->probe();
    // Waits at most 200 rounds of 10 ms, about 2 seconds. If no answer comes, the loop ends and
    // the next expectation fails on the unknown state instead of hanging.
    for (int i = 0; i < 200 && gate->state() == FirewallGate::State::unknown; ++i) QTest::qWait(10);
    EXPECT_EQ(gate->state(), FirewallGate::State::refused);

    // The flow over a scripted cleanup: the provider gives no client, so the preview is asked for at once.
    auto cleanup = std::make_shared<ScriptedControl>();
    cleanup->answer("cleanup.scan", R"({"planId":"p1","items":[{"id":"a","category":"user_temp","path":"/t/a.tmp",
        "bytes":1200,"risk":"safe","reason":"old"}],"totals":{"user_temp":1200},"skipped":[]})");
    cleanup->answer("cleanup.preview", R"({"planId":"p1","accepted":[{"id":"a","path":"/t/a.tmp","bytes":1200}],
        "blocked":[],"approvalToken":"tok","expiresAt":4000000000,"totalBytes":1200})");
    CleanupController::Options o;
    // The lambda shares ownership of the gate and asks for the client when it is called, so it
    // reflects the gate's state at that moment. After the refusal it returns null.
    o.firewall = [gate] { return gate->client(); };
    CleanupController c(cleanup, o);
    awaitFuture(c.scan());
    awaitFuture(c.requestPreview());
    EXPECT_EQ(c.phase(), CleanupPhase::preview) << c.error().toStdString();
    // Reaching the preview with no verdicts shows that the check was skipped, not that it ran and
    // passed.
    EXPECT_TRUE(c.verdicts().isEmpty());
}
