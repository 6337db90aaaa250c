// The labs: the duration text, the Battery Life Lab's reply readers and controller over a scripted history
// (including a stale estimate answer), the page's blocks by state, the page over the real engine on a
// fixture history with battery readings, and the four placeholder labs.
#include <gtest/gtest.h>

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "engine/native_library.h"
#include "engine/reply.h"
#include "history/history_service.h"
#include "history_fakes.h"
#include "engine/models.h"
#include "labs/battery_lab.h"
#include "labs/labs_frame.h"
#include "labs/placeholder_labs.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The fixed "now" in epoch milliseconds that most controllers here get as their clock. The request
// texts below are worked out from it: 14 days are 1209600000 ms, so a two-week window starts at
// 1739956020000. Changing it means recomputing those literals.
constexpr qint64 kNow = 1741165620000;

// Backend whose history answers are scripted by the test. With a handler set on service, a request
// is answered at once; without one it stays pending until reply(i) or fail(i) is called with its
// index in service.calls, which lets a test choose the order in which answers land.
class ScriptedLabs : public LabsBackend {
public:
    explicit ScriptedLabs(bool open = true) : open_(open) {}
    ControlEngine& control() override { return control_; }
    // A closed backend fails the future before service is reached, so such a request is not
    // recorded in service.calls. The failure travels in the future rather than as a thrown
    // exception.
    QFuture<QJsonObject> history(const OrderedJson& request) override {
        if (!open_) return failedFuture<QJsonObject>(HistoryException(QStringLiteral("history is not open")));
        return service.request(request);
    }
    bool hasHistory() const override { return open_; }
    ScriptedHistory service;

private:
    bool open_;
    ScriptedControl control_;
};

// The numbers sit close to rounding edges: shares of 0.425 and 0.424 must come out as 43% and 42%.
// The second app lacks CPU and confidence, the limitations hold a null, and "Shared note." also
// occurs in kEstimate, so skipping and merging are covered too.
const char* kDrain = R"({"status":"ok","onBatteryHours":12.34,"usableSessions":4,
    "drainPctPerHour":{"mean":9.87,"ci95":[8.04,11.96]},"health":{"cycleCount":212,"capacityPct":88.6},
    "topApps":[{"name":"Browser","avgCpuPct":23.4,"observedShare":0.425,"confidence":"medium"},
               {"name":"Sync","observedShare":0.424}],
    "limitations":["Brightness is not recorded.",null,"Shared note."]})";
// The capped flag is set but maxHours is left out, which forces the wording without a number. A
// later reply in the open test carries maxHours and gets the number.
const char* kEstimate = R"({"status":"ok","profile":"balanced","hoursRemaining":{"low":2.25,"expected":4,"high":6.5},
    "percentNow":81.6,"uncertainty":"Wide range.","cappedAtMaxHours":true,"profileNote":"Everyday use.",
    "limitations":["Shared note.","Only 14 days."]})";

// Runs one open() with the given estimate reply and folds the block into "kind|headline or
// title|text". A message block has a title where a hero block has a headline, hence the fallback.
// Keys that are absent read as empty strings, so an empty block gives "||".
QString estimateText(const char* reply) {
    ScriptedLabs labs;
    BatteryLabController c(&labs, [] { return kNow; });
    labs.service.handler = [reply](const OrderedJson& r) {
        // The drain answer must be a status after which the controller still asks for an estimate.
        // With "no_battery" or "disabled" the reply under test would never be requested.
        return r.value("op").toString() == "battery.drain" ? json(R"({"status":"insufficient_data"})") : json(reply);
    };
    awaitFuture(c.open());
    const QVariantMap b = c.estimateBlock();
    return b["kind"].toString() + "|" + b.value("headline", b.value("title")).toString() + "|" + b["text"].toString();
}

}  // namespace

TEST(Labs, HoursText) {
    // Hours are rounded to whole minutes before they are split: 0.9999 h is 59.994 min, which
    // becomes 60 and so "1 h", not "60 min". A zero part is dropped, except that zero itself reads
    // "0 min", and hours go past 24 without turning into days.
    const std::pair<double, const char*> cases[] = {{0.5, "30 min"}, {1.0, "1 h"},   {2.25, "2 h 15 min"},
                                                    {0.9999, "1 h"}, {26.5, "26 h 30 min"}, {0, "0 min"}};
    for (const auto& [hours, text] : cases) EXPECT_EQ(hoursText(hours), text) << hours;
}

TEST(BatteryLab, ReadersAreLenientExceptForTexts) {
    // Wrongly typed numbers and containers are read as absent: the mean "x" leaves no mean, the
    // array given for health is ignored, and the bare 1 among the apps is skipped. Session counts
    // are cut, not rounded, so 3.9 gives 3. A one-element ci95 serves as both ends of the range.
    const BatteryDrain d = BatteryDrain::fromJson(json(R"({"usableSessions":3.9,"drainPctPerHour":{"mean":"x","ci95":[1]},
        "health":[],"topApps":[1,{"avgCpuPct":"high"}],"limitations":"none"})"));
    EXPECT_EQ(d.status, "unknown");
    EXPECT_EQ(d.usableSessions, 3);
    EXPECT_FALSE(d.mean);
    EXPECT_EQ(d.low, 1);
    EXPECT_EQ(d.high, 1);
    ASSERT_EQ(d.topApps.size(), 1);
    EXPECT_EQ(d.topApps[0].name, "Unknown");
    EXPECT_FALSE(d.topApps[0].avgCpuPct);
    EXPECT_TRUE(d.limitations.isEmpty());
    // These are the limits of the leniency: a text field holding another type, an interval with no
    // elements, or an interval that is not a list throws ReplyTypeError. A missing name is fine
    // and becomes "Unknown", but a name of false is not.
    for (const char* bad : {R"({"status":1})", R"({"drainPctPerHour":{"ci95":[]}})", R"({"drainPctPerHour":{"ci95":2}})",
                            R"({"topApps":[{"name":false}]})"})
        EXPECT_THROW(BatteryDrain::fromJson(json(bad)), ReplyTypeError) << bad;
    EXPECT_THROW(BatteryEstimate::fromJson(json(R"({"uncertainty":2})")), ReplyTypeError);
    // The message stands in for the reason when no reason is sent. The flag must be a JSON true,
    // so 1 counts as false, and a bare number for hoursRemaining leaves the range empty.
    const BatteryEstimate e = BatteryEstimate::fromJson(json(R"({"message":"m","cappedAtMaxHours":1,"hoursRemaining":3})"));
    EXPECT_EQ(e.reason, "m");
    EXPECT_FALSE(e.cappedAtMaxHours);
    EXPECT_FALSE(e.low);
    // Side a is the earlier week and side b the current one. A missing verdict falls back to
    // "inconclusive", so a partial reply cannot claim a difference.
    const BatteryCompare c = BatteryCompare::fromJson(json(R"({"message":"m","a":{"drainPctPerHour":{"mean":5}},"b":[]})"));
    EXPECT_EQ(c.verdict, "inconclusive");
    EXPECT_EQ(c.note, "m");
    EXPECT_EQ(c.meanBefore, 5);
    EXPECT_FALSE(c.meanThisWeek);
}

TEST(BatteryLab, OpenReadsTheDrainThenTheEstimate) {
    ScriptedLabs labs;
    BatteryLabController c(&labs, [] { return kNow; });
    EXPECT_EQ(c.view(), "");
    // No handler is set, so each request waits for its reply and the steps can be checked one by
    // one. The estimate is requested once the drain has landed, and the future finishes after
    // both.
    QFuture<void> opening = c.open();
    EXPECT_EQ(c.view(), "busy");
    ASSERT_EQ(labs.service.calls.size(), 1);
    EXPECT_EQ(labs.service.text(0), R"({"op":"battery.drain","fromMs":1739956020000,"toMs":1741165620000})");
    labs.service.reply(0, json(kDrain));
    ASSERT_EQ(labs.service.calls.size(), 2);
    // The estimate gives its period as a number of days, while the drain request carries explicit
    // timestamps. "balanced" is the profile in force before any choice is made.
    EXPECT_EQ(labs.service.text(1), R"({"op":"battery.estimate","profile":"balanced","lookbackDays":14})");
    labs.service.reply(1, json(kEstimate));
    ASSERT_TRUE(opening.isFinished());
    EXPECT_EQ(c.view(), "report");

    const QVariantMap estimate = c.estimateBlock();
    EXPECT_EQ(estimate["kind"], "hero");
    // The headline gives the low and high ends, 2.25 h and 6.5 h; the expected value of 4 h
    // appears in the text below it, so the range comes before the single figure.
    EXPECT_EQ(estimate["headline"], "About 2 h 15 min to 6 h 30 min left");
    EXPECT_EQ(estimate["text"], "Most likely around 4 h. Based on 82% charge. This is a range, not a guarantee. Wide range. "
                                "The top end is capped at a fixed number of hours. Everyday use.");
    const QVariantMap drain = c.drainBlock();
    EXPECT_EQ(drain["title"], "About 9.9% of the battery an hour");
    // Values here keep one decimal: 12.34 becomes 12.3, 8.04 becomes 8.0 and 11.96 becomes 12.0.
    // The trailing zero stays.
    EXPECT_EQ(drain["text"], "Measured over 12.3 hours on battery in 4 sessions (likely between 8.0% and 12.0%).");
    EXPECT_EQ(drain["health"], "212 charge cycles, about 89% of its original capacity (as reported by Windows)");
    const QVariantList apps = c.appsVariant();
    ASSERT_EQ(apps.size(), 2);
    // CPU is first given as a share of one core because no core count is known yet. The second app
    // has neither CPU nor confidence, and those phrases are left out instead of being shown as
    // zero.
    EXPECT_EQ(apps[0].toMap()["text"], "Among the busiest in 43% of samples, about 23% of one core when seen, medium confidence");
    EXPECT_EQ(apps[1].toMap()["text"], "Among the busiest in 42% of samples");
    // With 4 cores, 23.4% of one core is 5.85% of the PC, shown as 6%. The text follows the core
    // count at the time of the call, so no new reply is needed.
    rememberLogicalCores(4);  // once a live reading gave the cores: a share of the whole PC, as on Live details
    EXPECT_EQ(c.appsVariant()[0].toMap()["text"], "Among the busiest in 43% of samples, about 6% CPU when seen, medium confidence");
    // The core count is held outside the controller and would outlive this test; zero puts back
    // the "not known" state for whatever runs next in the process.
    rememberLogicalCores(0);
    EXPECT_TRUE(c.appsFootnote().startsWith("Seen among the busiest apps"));
    // Drain notes come first, then estimate notes. The null entry is skipped and the note that
    // both replies carry is listed once.
    EXPECT_EQ(c.notes(), (QStringList{"Brightness is not recorded.", "Shared note.", "Only 14 days."}));

    // The same profile sends nothing; another sends exactly one estimate.
    awaitFuture(c.setProfile("balanced"));
    EXPECT_EQ(labs.service.calls.size(), 2);
    // From here the handler answers at once, so awaitFuture can finish without a manual reply.
    labs.service.handler = [](const OrderedJson&) {
        return json(R"({"status":"ok","profile":"travel","hoursRemaining":{"low":1.5,"expected":3,"high":4},"cappedAtMaxHours":true,"maxHours":24})");
    };
    awaitFuture(c.setProfile("travel"));
    EXPECT_EQ(labs.service.calls.size(), 3);
    // For the travel profile the low end, 1.5 h, takes the place of the "most likely" sentence.
    // The reply has no percentNow, so the charge sentence is absent, and maxHours supplies the 24.
    EXPECT_EQ(c.estimateBlock()["text"], "Plan on the low end, 1 h 30 min. This is a range, not a guarantee.  The top end is capped at 24 hours.");
}

TEST(BatteryLab, DrainStatusesDecideWhatIsAskedAndShown) {
    struct Case {
        const char* drain;
        const char* view;
        int requests;
    };
    // The third number is the count of requests made by open(). Too little data still leads to an
    // estimate request, which can explain what is missing, while no battery or disabled recording
    // ends the sequence after the drain.
    const Case cases[] = {{R"({"status":"no_battery"})", "no-battery", 1},
                          {R"({"status":"insufficient_data"})", "report", 2},
                          {R"({"status":"disabled"})", "report", 1}};
    for (const Case& k : cases) {
        ScriptedLabs labs;
        labs.service.handler = [&k](const OrderedJson& r) {
            return r.value("op").toString() == "battery.drain" ? json(k.drain) : json(R"({"status":"insufficient_data"})");
        };
        BatteryLabController c(&labs, [] { return kNow; });
        awaitFuture(c.open());
        EXPECT_EQ(c.view(), k.view) << k.drain;
        EXPECT_EQ(labs.service.calls.size(), k.requests) << k.drain;
        // None of the three replies has a mean, so the drain block shows this title whatever the
        // status.
        EXPECT_EQ(c.drainBlock()["title"], "No steady drain measured yet");
    }
    ScriptedLabs none;
    // The same answer goes to any request, so the call count below is what shows whether
    // setProfile asked for an estimate.
    none.service.handler = [](const OrderedJson&) { return json(R"({"status":"no_battery"})"); };
    BatteryLabController c(&none);
    awaitFuture(c.open());
    EXPECT_EQ(c.noBatteryText(), "No battery readings have been recorded on this PC. A desktop PC has no battery, and Vorn "
                                 "shows nothing in its place.");
    awaitFuture(c.setProfile("travel"));
    EXPECT_EQ(none.service.calls.size(), 1);  // no estimate without a battery
}

TEST(BatteryLab, EstimateTexts) {
    // Absent counts read as zero, hence "over 0 sessions". 1.25 is exactly representable in
    // binary, so "1.3" pins down that a tie rounds up.
    EXPECT_EQ(estimateText(R"({"status":"insufficient_data","needed":{"minOnBatteryHours":3,"minUsableSessions":2},
                               "have":{"onBatteryHours":1.25}})"),
              "message|Not enough recorded use to estimate yet|There is not enough battery history. Vorn needs at least 3 hours "
              "across 2 sessions. So far: 1.3 hours on battery over 0 sessions. Use this PC on battery with recording on, and "
              "check back. Vorn will not show a guess.");
    // An "ok" reply without the expected value gives an empty block, not a headline built from the
    // two ends alone.
    EXPECT_EQ(estimateText(R"({"status":"ok","hoursRemaining":{"low":1,"high":2}})"), "||");
    // "presentation" gets the same low-end advice as "travel", here 0.5 h as 30 min.
    EXPECT_EQ(estimateText(R"({"status":"ok","profile":"presentation","hoursRemaining":{"low":0.5,"expected":1,"high":2}})"),
              "hero|About 30 min to 2 h left|Plan on the low end, 30 min. This is a range, not a guarantee. ");
}

TEST(BatteryLab, ANewerEstimateRequestMakesTheOlderAnswerStale) {
    ScriptedLabs labs;
    BatteryLabController c(&labs, [] { return kNow; });
    QFuture<void> opening = c.open();
    labs.service.reply(0, json(kDrain));
    labs.service.reply(1, json(kEstimate));
    ASSERT_TRUE(opening.isFinished());
    // Calls 0 and 1 came from open(), so travel is call 2 and development call 3. Both are left
    // pending so that they can be answered in reverse order.
    c.setProfile("travel");
    c.setProfile("development");
    ASSERT_EQ(labs.service.calls.size(), 4);
    // The answer for the newer choice lands first; the older one that lands after it is dropped.
    labs.service.reply(3, json(R"({"status":"ok","profile":"development","hoursRemaining":{"low":3,"expected":4,"high":5}})"));
    labs.service.reply(2, json(R"({"status":"ok","profile":"travel","hoursRemaining":{"low":1,"expected":2,"high":3}})"));
    EXPECT_EQ(c.profile(), "development");
    EXPECT_EQ(c.estimate()->profile, "development");
    // A stale failure leaves no error either.
    c.setProfile("travel");
    // These two choices are calls 4 and 5. Failing 4 concerns a choice already replaced and must
    // stay silent; failing 5 concerns the current one and must be reported.
    c.setProfile("balanced");
    labs.service.fail(4, "database is locked");
    EXPECT_TRUE(c.error().isEmpty());
    labs.service.fail(5, "database is locked");
    // The engine's message is turned into a sentence: its first letter is capitalised and a full
    // stop is added.
    EXPECT_EQ(c.error(), "Vorn could not read its recorded history: Database is locked.");
    EXPECT_EQ(c.estimate()->profile, "development");  // the earlier estimate stays
}

TEST(BatteryLab, FailuresKeepWhatIsHeldAndTheComparisonHasItsOwnError) {
    ScriptedLabs labs;
    BatteryLabController c(&labs, [] { return kNow; });
    QFuture<void> first = c.open();
    // An empty failure message drops the colon and the detail. With no drain held from before, the
    // whole view becomes "failed".
    labs.service.fail(0, "");
    EXPECT_EQ(c.view(), "failed");
    EXPECT_EQ(c.error(), "Vorn could not read its recorded history.");
    // The drain succeeds while the estimate fails, which shows that the error of the second step
    // does not undo the first. Opening again after a failure starts the sequence afresh.
    labs.service.handler = [](const OrderedJson& r) {
        if (r.value("op").toString() == "battery.estimate") throw HistoryException("no such table");
        if (r.value("op").toString() == "battery.compare") return json(R"({"status":"ok","verdict":"higher","a":{"drainPctPerHour":{"mean":8}},"b":{"drainPctPerHour":{"mean":10.25}}})");
        return json(kDrain);
    };
    awaitFuture(c.open());
    EXPECT_EQ(c.view(), "report");  // the new drain stays without an estimate
    EXPECT_FALSE(c.estimate());
    EXPECT_EQ(c.error(), "Vorn could not read its recorded history: No such table.");

    awaitFuture(c.compareWeeks());
    const OrderedJson sent = labs.service.calls.last().request;
    // The two windows are 7 days each, 604800000 ms, and share the boundary 1740560820000. Side a
    // is the older week, so "higher" means that the current week drained faster.
    EXPECT_EQ(QString::fromUtf8(sent.toJson()),
              R"({"op":"battery.compare","a":{"fromMs":1739956020000,"toMs":1740560820000},"b":{"fromMs":1740560820000,"toMs":1741165620000}})");
    EXPECT_EQ(c.comparisonVariant()["title"], "This week drained faster than the week before, by more than the uncertainty in the data.");
    // 10.25 is an exact tie and rounds up to 10.3.
    EXPECT_EQ(c.comparisonVariant()["text"], "Before: 8.0% an hour. This week: 10.3% an hour.");
    // The return type must be written out: a lambda that only throws is deduced as void and would
    // not fit a handler that returns a reply.
    labs.service.handler = [](const OrderedJson&) -> QJsonObject { throw HistoryException("gone"); };
    awaitFuture(c.compareWeeks());
    EXPECT_EQ(c.compareError(), "Vorn could not read its recorded history: Gone.");
    EXPECT_EQ(c.comparisonVariant()["text"], "Before: 8.0% an hour. This week: 10.3% an hour.");  // kept
    // Unlike a failure, this is a valid answer, so it replaces the comparison held so far. The
    // message is trimmed before it is appended to the title.
    labs.service.handler = [](const OrderedJson&) { return json(R"({"status":"insufficient_data","message":"Week one is empty. "})"); };
    awaitFuture(c.compareWeeks());
    EXPECT_EQ(c.comparisonVariant()["title"], "There is not enough battery use in one of the two weeks to compare them. Week one is empty.");

    // A backend without history gets its own view, "unavailable", distinct from the "failed" of a
    // read that went wrong.
    ScriptedLabs closed(false);
    BatteryLabController off(&closed);
    awaitFuture(off.open());
    awaitFuture(off.compareWeeks());
    EXPECT_EQ(off.view(), "unavailable");
    EXPECT_TRUE(closed.service.calls.isEmpty());
}

TEST(BatteryLab, ADisposedControllerStopsNotifying) {
    ScriptedLabs labs;
    BatteryLabController c(&labs, [] { return kNow; });
    int notified = 0;
    QObject::connect(&c, &BatteryLabController::changed, [&] { ++notified; });
    c.open();
    // Counted after open(), because starting to load may itself notify. What matters is that the
    // number does not grow once dispose() has been called.
    const int before = notified;
    c.dispose();
    labs.service.reply(0, json(R"({"status":"no_battery"})"));
    EXPECT_EQ(notified, before);
    EXPECT_EQ(c.view(), "no-battery");  // the answer still lands, silently
}

namespace {

// Builds a page from the compiled resources without a window. The controller is an initial
// property, so bindings find it from the start. A page that fails to load is reported here but
// still returned as null. The page does not own the controller: callers declare the controller
// first so that the page is destroyed before it.
std::unique_ptr<QObject> loadPage(const char* file, QObject* controller) {
    QQmlComponent component(&qml(), QUrl(QStringLiteral("qrc:/Vorn/labs/") + QLatin1String(file)));
    std::unique_ptr<QObject> page(component.createWithInitialProperties({{"controller", QVariant::fromValue(controller)}}));
    EXPECT_TRUE(page) << component.errorString().toStdString();
    if (auto* item = qobject_cast<QQuickItem*>(page.get())) {
        // No window gives the page a size, and shown() needs real heights, so one is set by hand.
        item->setWidth(900);
        item->setHeight(800);
    }
    return page;
}

// An item counts as shown when it exists, is visible together with its parents, and has some
// height. A block that is missing, hidden or collapsed to zero height therefore gives the same
// false.
bool shown(QObject* page, const QString& key) {
    QQuickItem* i = findItem(qobject_cast<QQuickItem*>(page), key);
    return i && i->isVisible() && i->height() > 0;
}

}  // namespace

TEST(BatteryLabPage, BlocksFollowTheControllerState) {
    ScriptedLabs closed(false);
    BatteryLabController off(&closed);
    auto unavailable = loadPage("BatteryLabPage.qml", &off);
    // Opening happens after the page is built, so pending events must run before the state is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(unavailable.get(), "battery-unavailable"));
    EXPECT_TRUE(closed.service.calls.isEmpty());

    ScriptedLabs labs;
    BatteryLabController c(&labs, [] { return kNow; });
    auto page = loadPage("BatteryLabPage.qml", &c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labs.service.calls.size() == 1; }, 2000));  // opened after the first build
    EXPECT_TRUE(shown(page.get(), "battery-busy"));
    labs.service.fail(0, "locked");
    EXPECT_TRUE(shown(page.get(), "battery-failed"));
    EXPECT_TRUE(shown(page.get(), "battery-retry"));
    // Emits the button's signal directly, so no window or mouse event is needed. Retry runs the
    // whole opening again: the drain is now call 1 and the estimate call 2.
    QMetaObject::invokeMethod(findItem(qobject_cast<QQuickItem*>(page.get()), "battery-retry"), "clicked");
    labs.service.reply(1, json(kDrain));
    labs.service.reply(2, json(kEstimate));
    EXPECT_FALSE(shown(page.get(), "battery-failed"));
    for (const char* key : {"battery-profiles", "battery-estimate", "battery-drain", "battery-health", "battery-app-Browser",
                            "battery-compare"})
        EXPECT_TRUE(shown(page.get(), key)) << key;
    EXPECT_FALSE(shown(page.get(), "battery-compare-result"));
    EXPECT_FALSE(shown(page.get(), "battery-error"));
    QMetaObject::invokeMethod(findItem(qobject_cast<QQuickItem*>(page.get()), "battery-profile-travel"), "clicked");
    EXPECT_EQ(labs.service.text(3), R"({"op":"battery.estimate","profile":"travel","lookbackDays":14})");
    // The selection moves while the estimate is still pending; it does not wait for the answer.
    EXPECT_TRUE(findItem(qobject_cast<QQuickItem*>(page.get()), "battery-profile-travel")->property("selected").toBool());
    // A failure while a report is held adds the error block beside it, whereas the failure of the
    // first drain above replaced the page with the failed view.
    labs.service.fail(3, "locked");
    EXPECT_TRUE(shown(page.get(), "battery-error"));
    EXPECT_TRUE(shown(page.get(), "battery-estimate"));  // the earlier estimate stays
}

TEST(BatteryLabPage, ShowsTheRealEngineAnswersOnFixtureHistory) {
    QTemporaryDir dir;
    const QString db = dir.filePath("history.sqlite");
    QProcess writer;
    // A separate program writes the database, and waiting for it to exit ensures the file is
    // complete before the engine opens it. It gets the same kNow as the controller, so both work
    // from one point in time.
    writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {db, QString::number(kNow), QStringLiteral("battery")});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    auto service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), db);
    EngineLabsBackend labs(std::make_shared<ScriptedControl>(), service);
    BatteryLabController c(&labs, [] { return kNow; });
    auto page = loadPage("BatteryLabPage.qml", &c);
    // The drain lands before the estimate, so hasDrain() alone would end the wait too early for
    // the estimate check below. The real engine answers asynchronously, hence the generous limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.hasDrain() && !c.loading(); }, 20000));
    EXPECT_TRUE(c.error().isEmpty()) << c.error().toStdString();
    EXPECT_EQ(c.drain()->status, "ok");
    EXPECT_TRUE(shown(page.get(), "battery-drain"));
    EXPECT_TRUE(c.drainBlock()["title"].toString().startsWith("About "));
    ASSERT_TRUE(c.estimate());
    QMetaObject::invokeMethod(findItem(qobject_cast<QQuickItem*>(page.get()), "battery-compare"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.comparing(); }, 20000));
    EXPECT_TRUE(c.compareError().isEmpty()) << c.compareError().toStdString();
    EXPECT_TRUE(shown(page.get(), "battery-compare-result"));
    // The page goes first so that nothing on screen still follows the controller while the history
    // closes. The service is closed explicitly while the temporary directory still exists, since
    // Windows normally refuses to delete files that are open.
    page.reset();
    service->close();
}

TEST(PlaceholderLabs, EachShowsItsNoticeWithoutAButtonAndSendsNothing) {
    // The backend has an open history, so available() being false comes from the placeholder
    // itself and not from missing data.
    ScriptedLabs labs;
    PlaceholderLabController c(&labs);
    EXPECT_FALSE(c.available());
    // Each notice names the lab as a lab, so a plural name still reads as one ("Experiments is" did not).
    const struct {
        const char* file;
        const char* key;
        const char* notice;
    } pages[] = {{"ThermalLabPage.qml", "thermal-lab", "The thermal envelope lab is not in this version of Vorn for Windows"},
                 {"DependencyXRayPage.qml", "xray-page", "The App Dependency X-Ray lab is not in this version of Vorn for Windows"},
                 {"StorageGrowthPage.qml", "growth-page", "The storage growth lab is not in this version of Vorn for Windows"},
                 {"ExperimentsPage.qml", "experiments-page", "The experiments lab is not in this version of Vorn for Windows"}};
    for (const auto& p : pages) {
        auto page = loadPage(p.file, &c);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->objectName(), p.key);
        QQuickItem* notice = findItem(qobject_cast<QQuickItem*>(page.get()), QString(p.key) + "-notice");
        ASSERT_TRUE(notice) << p.key;
        EXPECT_EQ(notice->property("title").toString(), QString::fromUtf8(p.notice));
        // Ties the two texts together: renaming a page without its notice, or the other way round,
        // fails here. Case is ignored because the title stands in mid-sentence in the notice.
        EXPECT_TRUE(notice->property("title").toString().contains(page->property("title").toString(), Qt::CaseInsensitive));
        EXPECT_FALSE(notice->property("text").toString().isEmpty());
        // The notice's action is the object behind its button; null means that there is none to
        // press.
        EXPECT_EQ(notice->property("action").value<QObject*>(), nullptr);
        // The subtitle above the notice says what the lab is for, never that it works here.
        const QString subtitle = page->property("subtitle").toString();
        EXPECT_TRUE(subtitle.contains(QStringLiteral(" would "))) << subtitle.toStdString();
        // Phrases that would read as instructions or promises of a working lab. The match is
        // case-sensitive and looks anywhere in the subtitle.
        for (const char* claim : {"Pick an app", "See which", "Test whether", "Vorn only reads", "Sizes are measured"})
            EXPECT_FALSE(subtitle.contains(QLatin1String(claim))) << p.key << ": " << subtitle.toStdString();
    }
    EXPECT_TRUE(labs.service.calls.isEmpty());
}
