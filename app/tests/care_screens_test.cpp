// The care overview with its cleanup result sheet, the clean-up and game boost pages in the home, over a
// scripted control client: what each state of their controllers shows and that the controls reach the
// controller. With VORN_CARE_SHOTS set to a folder, each state is also written there as a PNG in both
// themes, for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>
#include <QTextOption>

#include "control/cleanup_controller.h"
#include "control/cleanup_models.h"
#include "design/theme.h"
#include "fake_diagnostics.h"
#include "fake_firewall.h"
#include "history_fakes.h"
#include "metrics/beta_metrics.h"
#include "home_view.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "startup/await.h"
#include "startup/screenshot_mode.h"
#include "warning_log.h"

using namespace vorn;
using namespace vorn::test;

namespace {

const char* kPlan = R"({"planId":"p1","items":[
  {"id":"a","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"risk":"safe","reason":"Temporary file not touched for 2+ days","mtime":1765000000},
  {"id":"b","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"risk":"safe","reason":"Temporary file not touched for 2+ days"},
  {"id":"r","category":"old_installers","path":"C:\\Users\\ana\\Downloads\\tool-setup.exe","bytes":52000000,"risk":"review","reason":"Installer not opened for 90+ days"}],
  "totals":{"user_temp":85200000,"old_installers":52000000},"skipped":[{"path":"x","reason":"recently_modified"}]})";

struct CareView : ScriptedHome {
    std::shared_ptr<FakeFirewall> firewall;  // the safety check the home's provider gives, when set

    explicit CareView(bool onboardingSeen = true, bool withFirewall = false) {
        prefs.setOnboardingSeen(onboardingSeen);
        if (withFirewall) firewall = std::make_shared<FakeFirewall>();
        HomeInputs in = inputs();
        fixDay(in);
        if (firewall) in.firewall = [f = firewall] { return std::static_pointer_cast<RegretFirewall>(f); };
        show(std::move(in));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findItem(from, name); }
    bool enabled(const QString& name) const {
        QQuickItem* i = item(name);
        return i && i->isEnabled();
    }
    void click(const QString& name) {
        QQuickItem* i = item(name);
        ASSERT_TRUE(i) << name.toStdString();
        QMetaObject::invokeMethod(i, "clicked");
        settle();
    }
    // Writes the view in both themes when a shots folder is given.
    void shoot(const QString& name) {
        const QString dir = qEnvironmentVariable("VORN_CARE_SHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        view.resize(1360, 1700);  // tall enough for the lower sections of the long pages
        for (const char* mode : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(mode));
            settle();
            view.grabWindow().save(dir + "/" + name + "_" + mode + ".png");
        }
        view.resize(1360, 900);
        settle();
    }
};

// Shown texts that call the holding folder "Trash"; its path on disk (…\Vorn\Trash\…) is not a name.
void collectTrashWords(QQuickItem* from, QStringList& out) {
    if (!from || !from->isVisible()) return;
    static const QRegularExpression word(QStringLiteral("(?<!Vorn\\\\)\\bTrash\\b"));
    for (const char* p : {"text", "title", "subtitle", "message", "label", "sentence"}) {
        const QVariant v = from->property(p);
        // Paths carry break opportunities after their separators; the name is read without them.
        const QString text = v.toString().remove(QChar(0x200B));
        if (v.typeId() == QMetaType::QString && word.match(text).hasMatch()) out << text;
    }
    for (QQuickItem* child : from->childItems()) collectTrashWords(child, out);
}

QStringList trashWords(const CareView& v) {
    QStringList out;
    collectTrashWords(v.view.contentItem(), out);
    return out;
}

}  // namespace

TEST(CareScreens, CleanupFlowFromScanToHistory) {
    CareView v;
    v.control->answer("cleanup.categories", R"({"categories":[
      {"id":"user_temp","title":"Temporary files","risk":"safe","description":"Files programs left in your Temp folder and not touched for 2 days.","exists":true},
      {"id":"old_installers","title":"Old installers","risk":"review","description":"Setup programs in Downloads not opened for 90 days.","exists":false}]})");
    v.state->go("cleanup");
    v.settle();
    ASSERT_EQ(v.view.status(), QQuickView::Ready) << v.view.errors().value(0).toString().toStdString();
    EXPECT_TRUE(v.shown("windows-holding-note"));
    EXPECT_TRUE(v.shown("cleanup-empty"));
    EXPECT_EQ(v.control->count("cleanup.categories"), 1);
    v.shoot("clean_start");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_start";

    v.control->answer("cleanup.scan", kPlan);
    v.click("cleanup-scan");
    EXPECT_TRUE(v.shown("selection-bar"));
    EXPECT_EQ(v.text("selection-summary"), "2 items selected · 81.3 MB");
    EXPECT_EQ(v.text("tab-check"), "Check first 1");
    EXPECT_TRUE(v.shown("select-all-safe"));
    EXPECT_TRUE(v.shown("cleanup-skipped"));
    EXPECT_TRUE(v.shown("cat-user_temp"));
    v.shoot("clean_results");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_results";

    v.control->answer("cleanup.preview", R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
      {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],
      "blocked":[{"id":"r","path":"C:\\Users\\ana\\Downloads\\tool-setup.exe","reason":"in use by another program"}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})");
    v.click("cleanup-preview-button");
    EXPECT_TRUE(v.shown("cleanup-preview"));
    EXPECT_FALSE(v.shown("firewall-card"));  // no safety pass ran
    EXPECT_TRUE(v.shown("blocked-r"));
    EXPECT_FALSE(v.enabled("approve-move"));
    v.click("approve-check");
    EXPECT_TRUE(v.state->cleanup()->approved());
    EXPECT_TRUE(v.enabled("approve-move"));
    v.shoot("clean_preview");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_preview";

    v.control->hold("cleanup.execute");
    v.control->answer("cleanup.execute", R"({"runId":"run-1","moved":[{"id":"a"}],"failed":[{"id":"b","reason":"a program has it open"}],"bytesMoved":1200000,"freeBefore":120000000000,"freeAfter":120000000000,"reclaimedNow":0,"note":"Files wait in the holding folder."})");
    awaitFuture(v.state->cleanup()->requestPreview());  // guarded: still in preview, nothing sent
    v.state->cleanup()->execute();
    v.settle();
    EXPECT_TRUE(v.shown("cleanup-executing"));
    v.shoot("clean_moving");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_moving";
    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":1,"failed":1,"bytesMoved":1200000,"state":"partial"},
      {"runId":"run-0","at":1764000000,"moved":3,"failed":0,"bytesMoved":5000000,"state":"purged"}]})");
    v.control->release();
    v.settle();
    EXPECT_TRUE(v.shown("cleanup-result"));
    EXPECT_TRUE(v.shown("result-failed-b"));
    EXPECT_TRUE(v.shown("result-note"));
    v.shoot("clean_result");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_result";

    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":1,"failed":1,"bytesMoved":1200000,"state":"partial"},
      {"runId":"run-0","at":1764000000,"moved":3,"failed":0,"bytesMoved":5000000,"state":"purged"}]})");
    v.click("result-history");
    EXPECT_TRUE(v.shown("run-run-1"));
    EXPECT_TRUE(v.shown("undo-run-1"));
    EXPECT_FALSE(v.shown("undo-run-0"));
    v.control->answer("cleanup.purge_preview", R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-1\\setup-4411.log","bytes":1200000}],"totalBytes":1200000,"approvalToken":"pt","expiresAt":4102444800})");
    v.click("purge-run-1");
    EXPECT_TRUE(v.shown("purge-confirm-card"));
    EXPECT_FALSE(v.enabled("purge-confirm"));
    v.shoot("clean_history_purge");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_history_purge";
    v.click("purge-confirm-check");
    EXPECT_TRUE(v.enabled("purge-confirm"));
    v.control->answer("cleanup.purge", R"({"purged":["a"],"failed":[],"freeBefore":120000000000,"freeAfter":120001200000,"reclaimed":1200000})");
    v.click("purge-confirm");
    EXPECT_TRUE(v.shown("purge-result"));
    EXPECT_FALSE(v.shown("purge-confirm-card"));
    v.shoot("clean_history_emptied");
    EXPECT_EQ(trashWords(v), QStringList{}) << "clean_history_emptied";
}

namespace {

// The label and value of every fact row under an item, as "label: value".
QStringList factsUnder(QQuickItem* from) {
    QStringList out;
    if (!from) return out;
    const QVariant label = from->property("label"), value = from->property("value");
    if (label.typeId() == QMetaType::QString && value.typeId() == QMetaType::QString)
        out << label.toString() + ": " + value.toString();
    for (QQuickItem* child : from->childItems()) out << factsUnder(child);
    return out;
}

// Presses a control from the keyboard, as a user tabbing to it would.
void press(CareView& v, const QString& name, Qt::Key key = Qt::Key_Space) {
    QQuickItem* i = v.item(name);
    ASSERT_TRUE(i) << name.toStdString();
    EXPECT_TRUE(i->activeFocusOnTab() || i->property("focusPolicy").toInt() & Qt::TabFocus) << name.toStdString();
    i->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(i->hasActiveFocus()) << name.toStdString();
    QTest::keyClick(&v.view, key);
    v.settle();
}

const QString kZw(QChar(0x200B));

}  // namespace

// An open category stays open when the list is sorted or an item is ticked; after the move the page shows the
// result and what is left, then the rest of the scan with the move above it; History opens the run to list its
// files and states, and after an undo both say the items were put back.
TEST(CareScreens, CleanupAfterTheMoveAndTheRunInHistory) {
    CareView v;
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->go("cleanup");
    v.settle();
    v.control->answer("cleanup.scan", kPlan);
    v.click("cleanup-scan");
    ASSERT_TRUE(v.shown("cat-user_temp"));
    EXPECT_FALSE(v.shown("item-a"));
    press(v, "cat-open-user_temp", Qt::Key_Return);
    ASSERT_TRUE(v.shown("item-a"));
    v.click("sort-name");
    EXPECT_TRUE(v.shown("item-a")) << "sorting closed the category";
    EXPECT_FALSE(v.shown("item-r"));
    v.click("item-a");  // untick, then tick again: the card stays open
    v.click("item-a");
    EXPECT_TRUE(v.shown("item-a")) << "a tick closed the category";
    v.click("sort-size");
    EXPECT_TRUE(v.shown("item-b"));
    v.shoot("clean_results_open");

    v.control->answer("cleanup.preview", R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
      {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})");
    v.click("cleanup-preview-button");
    v.click("approve-check");
    v.control->answer("cleanup.execute", R"({"runId":"run-1","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":85200000,"freeBefore":73700000000,"freeAfter":73700000000})");
    const char* inTrash = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash"}]})";
    v.control->answer("cleanup.history", inTrash);
    awaitFuture(v.state->cleanup()->execute());
    v.settle();
    ASSERT_TRUE(v.shown("cleanup-result"));
    EXPECT_EQ(factsUnder(v.item("cleanup-result")),
              (QStringList{"Moved to the holding folder: 81.3 MB", "Free space before: 68.6 GB", "Free space after: 68.6 GB",
                           "Space freed right now: None until the holding folder is emptied"}));
    EXPECT_EQ(v.text("result-left"), "Still to clean from this scan: 1 item (49.6 MB).");
    EXPECT_TRUE(v.shown("result-remaining"));
    EXPECT_FALSE(v.shown("result-rescan"));
    EXPECT_FALSE(v.shown("cleanup-last-run"));  // the result shows the move whole
    v.shoot("clean_result_left");
    press(v, "result-remaining");
    ASSERT_TRUE(v.shown("selection-bar"));
    EXPECT_FALSE(v.shown("cleanup-empty"));
    EXPECT_TRUE(v.shown("cat-old_installers"));
    EXPECT_FALSE(v.item("cat-user_temp"));
    EXPECT_EQ(v.text("cleanup-last-run-line"), "Last clean-up: 2 items moved · 81.3 MB.");
    v.shoot("clean_after_move");

    v.control->answer("cleanup.history", inTrash);
    press(v, "cleanup-last-history");
    ASSERT_TRUE(v.shown("run-run-1"));
    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash","items":[
      {"id":"a","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","to":"C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-1\\setup-4411.log","bytes":1200000,"state":"in_trash"},
      {"id":"b","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","to":"C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-1\\dxcache","bytes":84000000,"state":"in_trash"}]}]})");
    EXPECT_EQ(v.text("run-files-run-1"), "Show files");
    press(v, "run-files-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("run-item-run-1-a"); }, 2000));
    EXPECT_EQ(v.text("run-files-run-1"), "Hide files");
    EXPECT_EQ(v.text("run-item-place-run-1-a").remove(kZw), "C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log");
    EXPECT_EQ(v.text("run-item-state-run-1-a"), "In the holding folder");
    EXPECT_EQ(v.item("run-item-place-run-1-a")->property("wrapMode").toInt(), int(QTextOption::WrapAtWordBoundaryOrAnywhere));
    v.shoot("clean_history_run_open");

    v.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"},{"id":"b","to":"y"}],"failed":[]})");
    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"restored"}]})");
    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","state":"restored","items":[
      {"id":"a","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"state":"restored"},
      {"id":"b","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"state":"restored"}]}]})");
    press(v, "undo-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.text("run-item-state-run-1-b") == "Put back"; }, 2000));
    QQuickItem* run = v.item("run-run-1");
    QStringList texts;
    for (QQuickItem* t : run->findChildren<QQuickItem*>()) {
        const QVariant text = t->property("text");
        if (text.typeId() == QMetaType::QString && t->isVisible()) texts << text.toString();
    }
    EXPECT_TRUE(texts.contains("2 items put back")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("2 items moved"));
    EXPECT_EQ(v.text("restore-run-1"), "Restored 2.");
    EXPECT_FALSE(v.shown("undo-run-1"));
    v.shoot("clean_history_put_back");

    v.click("tab-cleanup");
    EXPECT_EQ(v.text("cleanup-last-run-line"), "Last clean-up: 2 items put back · 81.3 MB.");
    EXPECT_TRUE(v.shown("cat-old_installers"));
}

// The emptying card names the files by their own places, wrapping between folders, with the holding folder's
// places behind Details; what it freed reads so that before, after and freed agree.
TEST(CareScreens, CleanupEmptyingNamesFilesByTheirOwnPlaces) {
    CareView v;
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->go("cleanup");
    v.settle();
    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-77e5","at":1765000000,"moved":2,"failed":0,"bytesMoved":25270000,"state":"in_trash"}]})");
    v.click("tab-history");
    ASSERT_TRUE(v.shown("purge-run-77e5"));
    const QString longName = "C:\\Users\\ana\\AppData\\Local\\Packages\\Microsoft.WindowsTerminal_8wekyb3d8bbwe\\LocalState\\DiagnosticOutputTraceFile-2026-12-19.etl";
    v.control->answer("cleanup.purge_preview", R"({"accepted":[
      {"id":"f1","path":"C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-77e5\\file1.tmp","bytes":20000},
      {"id":"f2","path":"C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-77e5\\DiagnosticOutputTraceFile-2026-12-19.etl","bytes":25250000}],
      "totalBytes":25270000,"approvalToken":"pt","expiresAt":4102444800})");
    v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-77e5","items":[
      {"id":"f1","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\file1.tmp","state":"in_trash"},
      {"id":"f2","from":"C:\\Users\\ana\\AppData\\Local\\Packages\\Microsoft.WindowsTerminal_8wekyb3d8bbwe\\LocalState\\DiagnosticOutputTraceFile-2026-12-19.etl","state":"in_trash"}]}]})");
    press(v, "purge-run-77e5");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("purge-place-f2"); }, 2000));
    EXPECT_EQ(v.text("purge-place-f1"), "C:\\" + kZw + "Users\\" + kZw + "ana\\" + kZw + "AppData\\" + kZw + "Local\\" + kZw + "Temp\\" + kZw + "file1.tmp");
    EXPECT_EQ(v.text("purge-place-f2").remove(kZw), longName);
    QQuickItem* place = v.item("purge-place-f2");
    EXPECT_EQ(place->property("wrapMode").toInt(), int(QTextOption::WrapAtWordBoundaryOrAnywhere));
    EXPECT_EQ(place->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_FALSE(v.shown("purge-held-f1"));
    press(v, "purge-details");
    EXPECT_TRUE(v.shown("purge-held-f1"));
    EXPECT_EQ(v.text("purge-held-f1").remove(kZw), "Held at C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-77e5\\file1.tmp");
    v.shoot("clean_history_purge_places");
    // Narrow enough to need two lines: the break falls after a separator, never inside the file's name, and
    // the row grows to hold them above its detail.
    v.view.resize(760, 900);
    v.settle();
    EXPECT_GE(place->property("lineCount").toInt(), 2);
    QQuickItem* held = v.item("purge-held-f2");
    EXPECT_GE(held->mapToScene(QPointF(0, 0)).y(), place->mapToScene(QPointF(0, place->height())).y());
    v.view.resize(1360, 900);
    v.settle();
    EXPECT_GE(held->mapToScene(QPointF(0, 0)).y(), place->mapToScene(QPointF(0, place->height())).y());
    EXPECT_EQ(place->property("lineCount").toInt(), 1);

    press(v, "purge-confirm-check");
    v.control->answer("cleanup.purge", R"({"purged":[],"failed":[],"freeBefore":73700000000,"freeAfter":73725270000,"reclaimed":25270000})");
    press(v, "purge-confirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("purge-result"); }, 2000));
    EXPECT_EQ(factsUnder(v.item("purge-result")),
              (QStringList{"Free space before: 68.638 GB", "Free space after: 68.662 GB", "Space freed: 24.1 MB"}));
    v.shoot("clean_history_emptied_figures");
}

// Without a usable home, the page says why it cannot list its places, where it would list them, and shows no
// failed scan before Scan is pressed; the order the user chose survives a new scan.
TEST(CareScreens, CleanupPlacesWithoutAHomeAndTheOrderAcrossScans) {
    CareView v;
    v.control->refuse("cleanup.categories", "blocked", "home_too_broad");
    v.state->go("cleanup");
    v.settle();
    ASSERT_EQ(v.view.status(), QQuickView::Ready) << v.view.errors().value(0).toString().toStdString();
    EXPECT_TRUE(v.shown("cleanup-empty"));
    EXPECT_FALSE(v.shown("control-error"));
    EXPECT_TRUE(v.shown("cleanup-places"));
    EXPECT_TRUE(v.shown("cleanup-places-error"));
    EXPECT_TRUE(v.text("cleanup-places-error").startsWith("Vorn cannot list these places"));
    v.shoot("clean_no_home");

    CareView w;
    w.state->go("cleanup");
    w.settle();
    w.control->answer("cleanup.scan", kPlan);
    w.click("cleanup-scan");
    ASSERT_TRUE(w.shown("sort-name"));
    w.click("sort-name");
    EXPECT_TRUE(w.item("sort-name")->property("selected").toBool());
    w.control->answer("cleanup.scan", kPlan);
    w.click("cleanup-rescan");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.shown("sort-name"); }, 2000));
    EXPECT_TRUE(w.item("sort-name")->property("selected").toBool());
    EXPECT_FALSE(w.item("sort-size")->property("selected").toBool());
}

TEST(CareScreens, CleanupPreviewWithTheSafetyCard) {
    CareView v(true, true);
    v.state->go("cleanup");
    v.settle();
    v.control->answer("cleanup.scan", kPlan);
    v.click("cleanup-scan");
    v.state->cleanup()->toggle("r");
    auto check = [](const char* status, const char* title, const char* plain, const char* detail) {
        return FirewallCheck{status, title, plain, detail};
    };
    const QList<FirewallCheck> passed = {check("pass", "Not your own file", "It lies in a cache folder.", "category=user_temp")};
    v.firewall->answerVerdicts({
        FirewallVerdict{{}, "Passed", 0, FirewallDecision::allow, passed},
        FirewallVerdict{{}, "Changed in the last hour", 0, FirewallDecision::escalate,
                        {check("pass", "Not your own file", "It lies in a cache folder.", "category=user_temp"),
                         check("warn", "Recent use", "A program wrote to it 40 minutes ago.", "mtime=2025-12-06T09:20:00Z age=2400s")}},
        FirewallVerdict{{}, "Only copy of an installer", 0, FirewallDecision::block,
                        {check("block", "Only copy", "No other copy of this installer was found.", "copies=0 roots=[]")}},
    });
    v.control->answer("cleanup.preview", R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
      {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})");
    v.click("cleanup-preview-button");
    ASSERT_TRUE(v.shown("firewall-card"));
    EXPECT_EQ(v.item("firewall-card")->property("subtitle").toString(), "1 passed all five checks · 1 need your OK · 1 blocked");
    // The blocked installer was never asked for, and the allowed item has no tile.
    EXPECT_EQ(v.control->last("cleanup.preview").value("itemIds").toArray(), (QJsonArray{"a", "b"}));
    const QString escalated = "verdict-C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache";
    ASSERT_TRUE(v.shown(escalated));
    EXPECT_TRUE(v.shown("verdict-C:\\Users\\ana\\Downloads\\tool-setup.exe"));
    EXPECT_FALSE(v.item("verdict-C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log"));
    QQuickItem* tile = v.item(escalated);
    EXPECT_EQ(CareView::find(tile, "verdict-subtitle")->property("text").toString(), "Needs your OK · 80.1 MB · Changed in the last hour");
    EXPECT_FALSE(CareView::find(tile, "verdict-check-1")->isVisible());
    QMetaObject::invokeMethod(CareView::find(tile, "verdict-toggle"), "clicked");
    v.settle();
    EXPECT_TRUE(CareView::find(tile, "verdict-check-1")->isVisible());

    EXPECT_TRUE(v.shown("escalation-check"));
    EXPECT_EQ(v.item("escalation-check")->property("title").toString(),
              "I understand 1 item may be my only copy or in recent use, and I want them moved to the holding folder anyway.");
    v.click("approve-check");
    EXPECT_FALSE(v.enabled("approve-move"));  // the escalated item is not confirmed yet
    v.click("escalation-check");
    EXPECT_TRUE(v.state->cleanup()->escalationConfirmed());
    EXPECT_TRUE(v.enabled("approve-move"));
    v.shoot("clean_preview_firewall");

    // Everything blocked: back on the results with the reason above them.
    v.click("cleanup-back");
    v.firewall->answer({"block", "block", "block"});
    v.click("cleanup-preview-button");
    EXPECT_TRUE(v.shown("selection-bar"));
    EXPECT_TRUE(v.shown("control-error"));
    EXPECT_EQ(v.text("control-error"),
              "The Regret Firewall blocked every item you picked, so nothing can be moved. Open one to see why.");
    EXPECT_EQ(v.control->count("cleanup.preview"), 1);
}

TEST(CareScreens, CleanupWithoutControlShowsOnlyTheUnavailableState) {
    CareView v;
    v.state->go("large-files");
    v.settle();
    // The scripted client stands for a library with control, so the large files page scans by itself once.
    EXPECT_EQ(v.control->count("cleanup.scan"), 1);
    EXPECT_EQ(v.control->last("cleanup.scan").value("categories").toArray(), QJsonArray{"large_old_files"});
    v.state->go("cleanup");
    v.state->go("large-files");
    v.settle();
    EXPECT_EQ(v.control->count("cleanup.scan"), 1);
}

namespace {

// A name that takes more than the two lines a row gives its path, in every window.
const QString kLongName = QStringLiteral("a-rather-long-name-of-a-file-that-someone-downloaded-once-").repeated(8);

// A scan that fills more than a window: Temp's files and one of its folders, six installers and one large
// file of the user's; or, for the Large files page, five large files. The second installer and the second
// large file have names too long for their rows.
QJsonObject longPlan(bool largeOnly = false) {
    QJsonArray items;
    QJsonObject totals;
    auto add = [&](const QString& id, const QString& category, const char* risk, const QString& path, qint64 bytes,
                   const char* reason, bool dir = false) {
        items.append(QJsonObject{{"id", id}, {"category", category}, {"path", path}, {"bytes", bytes}, {"risk", risk},
                                 {"reason", reason}, {"mtime", 1760000000}, {"isDir", dir}});
        totals[category] = totals[category].toInteger() + bytes;
    };
    if (largeOnly) {
        for (int i = 0; i < 5; ++i)
            add(QStringLiteral("big%1").arg(i), "large_old_files", "personal",
                QStringLiteral("C:\\Users\\ana\\Downloads\\%1disk_%2.iso").arg(i == 1 ? kLongName : QString()).arg(i), (9 - i) * 100'000'000LL,
                "Large file not touched for 180+ days");
    } else {
        for (int i = 0; i < 8; ++i)
            add(QStringLiteral("t%1").arg(i), "user_temp", "safe", QStringLiteral("C:\\Users\\ana\\AppData\\Local\\Temp\\log-%1.tmp").arg(i),
                (90 - i) * 1'000'000LL, "Temporary file not touched for 2+ days");
        add("tdir", "user_temp", "safe", "C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache", 1'000'000,
            "Temporary file not touched for 2+ days", true);
        for (int i = 0; i < 6; ++i)
            add(QStringLiteral("i%1").arg(i), "old_installers", "review",
                QStringLiteral("C:\\Users\\ana\\Downloads\\%1setup-%2.exe").arg(i == 1 ? kLongName : QString()).arg(i),
                (60 - i) * 1'000'000LL, "Installer not touched for 30+ days");
        add("big", "large_old_files", "personal", "C:\\Users\\ana\\Downloads\\disk_old.iso", 700'000'000,
            "Large file not touched for 180+ days");
    }
    return QJsonObject{{"planId", "p-long"}, {"items", items}, {"totals", totals}, {"skipped", QJsonArray{}}};
}

QRectF sceneRect(QQuickItem* i) { return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF(); }

void activate(CareView& v) {
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
}

// Scans on the page (the Large files page scans by itself) and opens the category by a click on its header.
void scanAndOpen(CareView& v, const QString& page, const QString& category) {
    v.control->answer("cleanup.scan", longPlan(page == "large-files"));
    v.state->go(page);
    v.settle();
    if (page == "cleanup") v.click("cleanup-scan");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("cat-open-" + category); }, 2000));
    QTest::mouseClick(&v.view, Qt::LeftButton, Qt::NoModifier, sceneRect(v.item("cat-open-" + category)).center().toPoint());
    v.settle();
    ASSERT_TRUE(v.shown("select-none-" + category) || v.shown("cat-" + category));
}

}  // namespace

// Ticking a row, by pointer or by Space, changes that row only: no row moves on screen, each click lands on
// the row under it, and the keyboard focus stays on the row, so Tab goes on to the next one. Both pages that
// show the list, and no layout loop on the way.
TEST(CareScreens, CleanupTicksLeaveTheListInPlaceAndTheFocusOnTheRow) {
    struct Case {
        const char* page;
        const char* screen;
        const char* category;
        QStringList rows;  // in the list's order, largest first
    };
    const Case cases[] = {
        {"cleanup", "cleanup-screen", "old_installers", {"i0", "i1", "i2", "i3", "i4"}},
        {"large-files", "large-files-screen", "large_old_files", {"big0", "big1", "big2", "big3", "big4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        WarningLog log;
        CareView v;
        activate(v);
        scanAndOpen(v, c.page, c.category);
        CleanupController* controller = QString(c.page) == "cleanup" ? v.state->cleanup() : v.state->largeFiles();
        ASSERT_TRUE(controller);
        QQuickItem* page = v.item(c.screen);
        ASSERT_TRUE(page);
        // The rows stand in the middle of the window, with room to move either way.
        const qreal bottom = std::max<qreal>(0, page->property("contentHeight").toReal() - page->height());
        page->setProperty("contentY", std::clamp<qreal>(sceneRect(v.item("item-" + c.rows[0])).top() - 300, 0, bottom));
        v.settle();
        const qreal contentY = page->property("contentY").toReal();

        for (int k = 0; k < 3; ++k) {
            const QString key = "item-" + c.rows[k];
            const QRectF before = sceneRect(v.item(key));
            ASSERT_TRUE(v.shown(key));
            const QStringList ticked = controller->selected();
            QTest::mouseClick(&v.view, Qt::LeftButton, Qt::NoModifier, before.center().toPoint());
            v.settle();
            EXPECT_EQ(controller->selected(), QStringList(ticked) << c.rows[k]) << "click " << k;
            EXPECT_EQ(sceneRect(v.item(key)).top(), before.top()) << "click " << k;
            EXPECT_EQ(page->property("contentY").toReal(), contentY) << "click " << k;
            ASSERT_TRUE(v.view.activeFocusItem());
            EXPECT_EQ(v.view.activeFocusItem()->objectName(), key) << "click " << k;
        }

        const QString key = "item-" + c.rows[3];
        const QRectF before = sceneRect(v.item(key));
        v.item(key)->forceActiveFocus(Qt::TabFocusReason);
        for (int k = 0; k < 3; ++k) {
            QTest::keyClick(&v.view, Qt::Key_Space);
            v.settle();
            EXPECT_EQ(controller->selected().contains(c.rows[3]), k % 2 == 0) << "Space " << k;
            ASSERT_TRUE(v.view.activeFocusItem()) << "Space " << k;
            EXPECT_EQ(v.view.activeFocusItem()->objectName(), key) << "Space " << k;
            EXPECT_TRUE(v.view.activeFocusItem()->property("visualFocus").toBool()) << "Space " << k;
            EXPECT_EQ(sceneRect(v.item(key)).top(), before.top()) << "Space " << k;
        }
        QTest::keyClick(&v.view, Qt::Key_Tab);
        ASSERT_TRUE(v.view.activeFocusItem());
        EXPECT_EQ(v.view.activeFocusItem()->objectName(), "item-" + c.rows[4]);

        // A new order, another tab and a narrower window lay the rows out again, without a loop.
        v.click("sort-name");
        v.click("tab-check");
        v.click("tab-all");
        v.view.resize(1000, 720);
        v.settle();
        EXPECT_TRUE(v.shown(key));
        EXPECT_FALSE(log.mentions("Polish loop")) << log.lines.join('\n').toStdString();
    }
}

// History's runs change in place: Show files pressed by Space keeps the focus on it and the page where it was,
// with the run's files under it; when a put-back ends, the run says so where it stood and the focus moves
// from its hidden Undo to the run's files button.
TEST(CareScreens, CleanupHistoryKeepsTheFocusAndThePlaceWhenARunChanges) {
    CareView v;
    activate(v);
    auto runsWith = [](const char* fifthState) {
        QJsonArray runs;
        for (int i = 0; i < 8; ++i)
            runs.append(QJsonObject{{"runId", QStringLiteral("run-%1").arg(i)}, {"at", 1765000000 - i * 86400}, {"moved", 2}, {"failed", 0},
                                    {"bytesMoved", 85200000}, {"state", i == 5 ? fifthState : "in_trash"}});
        return QJsonObject{{"runs", runs}};
    };
    auto filesOfFifth = [](const char* state) {
        QJsonArray items;
        for (const char* id : {"a", "b"})
            items.append(QJsonObject{{"id", id}, {"from", QStringLiteral("C:\\Users\\ana\\AppData\\Local\\Temp\\%1.log").arg(id)},
                                     {"bytes", 42600000}, {"state", state}});
        return QJsonObject{{"runs", QJsonArray{QJsonObject{{"runId", "run-5"}, {"state", state}, {"items", items}}}}};
    };
    v.state->go("cleanup");
    v.settle();
    v.control->answer("cleanup.history", runsWith("in_trash"));
    v.click("tab-history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("run-run-5"); }, 2000));
    QQuickItem* page = v.item("cleanup-screen");
    ASSERT_TRUE(page);
    const qreal bottom = std::max<qreal>(0, page->property("contentHeight").toReal() - page->height());
    ASSERT_GT(bottom, 0) << "the runs do not scroll";
    page->setProperty("contentY", std::clamp<qreal>(sceneRect(v.item("run-run-5")).top() - 200, 0, bottom));
    v.settle();
    const qreal contentY = page->property("contentY").toReal();
    const qreal top = sceneRect(v.item("run-run-5")).top();

    v.control->answer("cleanup.history", filesOfFifth("in_trash"));
    v.item("run-files-run-5")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("run-item-run-5-b"); }, 2000));
    v.settle();
    EXPECT_EQ(v.text("run-files-run-5"), "Hide files");
    ASSERT_TRUE(v.view.activeFocusItem());
    EXPECT_EQ(v.view.activeFocusItem()->objectName(), "run-files-run-5");
    EXPECT_EQ(page->property("contentY").toReal(), contentY);
    EXPECT_EQ(sceneRect(v.item("run-run-5")).top(), top);

    v.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"},{"id":"b","to":"y"}],"failed":[]})");
    v.control->answer("cleanup.history", runsWith("restored"));
    v.control->answer("cleanup.history", filesOfFifth("restored"));
    v.item("undo-run-5")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.text("run-item-state-run-5-b") == "Put back"; }, 2000));
    v.settle();
    EXPECT_FALSE(v.shown("undo-run-5"));
    EXPECT_TRUE(v.shown("undo-run-4"));
    ASSERT_TRUE(v.view.activeFocusItem());
    EXPECT_EQ(v.view.activeFocusItem()->objectName(), "run-files-run-5");
    EXPECT_TRUE(v.view.activeFocusItem()->property("visualFocus").toBool());
    EXPECT_EQ(page->property("contentY").toReal(), contentY);
    EXPECT_EQ(sceneRect(v.item("run-run-5")).top(), top);
}

namespace {

// One keyboard step of a flow: the control pressed (by `key`, with its focus drawn), what the scripted engine
// answers first, and the control that must hold the focus, drawn, once the controller has answered.
struct FocusStep {
    const char* press;
    Qt::Key key;
    const char* focus;
    std::function<void()> script;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

void walkFocus(CareView& v, const std::vector<FocusStep>& steps) {
    for (const FocusStep& step : steps) {
        SCOPED_TRACE(std::string(step.press) + " -> " + step.focus);
        if (step.script) step.script();
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown(step.press) && v.enabled(step.press); }, 2000));
        QQuickItem* pressed = v.item(step.press);
        if (QString::fromLatin1(step.press).startsWith(QLatin1String("confirm-")) || step.modifiers != Qt::NoModifier) {
            // The sheet's own button, which holds the focus as the sheet opens on Cancel; or a key with a modifier.
            pressed->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&v.view, step.key, step.modifiers);
            v.settle();
        } else {
            press(v, step.press, step.key);
        }
        // Until the controller has answered: the focus is judged where the step ends, not on the way.
        CleanupController* c = v.state->cleanup();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const CleanupPhase ph = c->phase();
            return ph != CleanupPhase::scanning && ph != CleanupPhase::previewing && ph != CleanupPhase::executing &&
                   !c->historyBusy();
        }, 2000));
        v.settle();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* f = v.view.activeFocusItem();
            return f && f->objectName() == QLatin1String(step.focus);
        }, 2000)) << "focus on " << (v.view.activeFocusItem() ? v.view.activeFocusItem()->objectName().toStdString() : "nothing");
        QQuickItem* focused = v.view.activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->property("visualFocus").toBool());
        v.shoot(QStringLiteral("focus_after_") + QLatin1String(step.press));
    }
}

}  // namespace

// By keyboard, every step of a clean-up hands the focus to the next one when it takes away the control that
// held it: Scan to the first category, Preview to the approval box, Back (or Escape, or Alt+Left) and "Review
// what is left" to the list, the move to its result's first offer, a refused preview back to its button; on
// History, "Empty these…" to the emptying card's approval and the card's Cancel and Empty back to the run.
// Each lands with its focus drawn, so the next Tab starts there and not in the sidebar.
TEST(CareScreens, CleanupFocusGoesToTheNextStep) {
    CareView v;
    activate(v);
    v.state->go("cleanup");
    v.settle();
    const char* preview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
      {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})";
    const char* inTrash = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash"}]})";
    const char* purgePreview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Vorn\\Trash\\run-1\\setup-4411.log","bytes":1200000}],
      "totalBytes":1200000,"approvalToken":"pt","expiresAt":4102444800})";
    const std::vector<FocusStep> steps = {
        {"cleanup-scan", Qt::Key_Return, "cat-open-user_temp", [&] { v.control->answer("cleanup.scan", kPlan); }},
        {"cleanup-preview-button", Qt::Key_Return, "approve-check", [&] { v.control->answer("cleanup.preview", preview); }},
        // Escape and Alt+Left follow the preview's Back.
        {"approve-check", Qt::Key_Escape, "cat-open-user_temp", {}},
        {"cleanup-preview-button", Qt::Key_Return, "approve-check", [&] { v.control->answer("cleanup.preview", preview); }},
        {"approve-check", Qt::Key_Left, "cat-open-user_temp", {}, Qt::AltModifier},
        {"cleanup-preview-button", Qt::Key_Return, "approve-check", [&] { v.control->answer("cleanup.preview", preview); }},
        {"cleanup-back", Qt::Key_Space, "cat-open-user_temp", {}},
        {"cleanup-preview-button", Qt::Key_Space, "cleanup-preview-button",
         [&] { v.control->refuse("cleanup.preview", "io", "cannot read"); }},
        {"cleanup-preview-button", Qt::Key_Return, "approve-check", [&] { v.control->answer("cleanup.preview", preview); }},
        {"approve-check", Qt::Key_Space, "approve-check", {}},
        {"approve-move", Qt::Key_Return, "confirm-cancel", {}},
        {"confirm-ok", Qt::Key_Return, "result-remaining", [&] {
             v.control->answer("cleanup.execute", R"({"runId":"run-1","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":85200000,"freeBefore":73700000000,"freeAfter":73700000000})");
             v.control->answer("cleanup.history", inTrash);
         }},
        {"result-remaining", Qt::Key_Return, "cat-open-old_installers", {}},
        {"tab-history", Qt::Key_Space, "tab-history", [&] { v.control->answer("cleanup.history", inTrash); }},
        {"purge-run-1", Qt::Key_Return, "purge-confirm-check", [&] { v.control->answer("cleanup.purge_preview", purgePreview); }},
        {"purge-cancel", Qt::Key_Return, "run-files-run-1", {}},
        {"purge-run-1", Qt::Key_Space, "purge-confirm-check", [&] { v.control->answer("cleanup.purge_preview", purgePreview); }},
        {"purge-confirm-check", Qt::Key_Space, "purge-confirm-check", {}},
        {"purge-confirm", Qt::Key_Return, "run-files-run-1", [&] {
             v.control->answer("cleanup.purge", R"({"purged":[{"id":"a"}],"failed":[],"freeBefore":73700000000,"freeAfter":73701200000,"reclaimed":1200000})");
             v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"purged"}]})");
         }},
    };
    walkFocus(v, steps);
    EXPECT_TRUE(v.shown("purge-result"));
}

// "Undo: put them back" on the result hides itself and opens History: the focus goes to its tab.
TEST(CareScreens, CleanupUndoFromTheResultHandsTheFocusOn) {
    CareView v;
    activate(v);
    v.state->go("cleanup");
    v.settle();
    walkFocus(v, {
        {"cleanup-scan", Qt::Key_Return, "cat-open-user_temp", [&] { v.control->answer("cleanup.scan", kPlan); }},
        {"cleanup-preview-button", Qt::Key_Return, "approve-check", [&] {
             v.control->answer("cleanup.preview", R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000}],"totalBytes":1200000,"approvalToken":"t","expiresAt":4102444800})");
         }},
        {"approve-check", Qt::Key_Space, "approve-check", {}},
        {"approve-move", Qt::Key_Return, "confirm-cancel", {}},
        {"confirm-ok", Qt::Key_Return, "result-remaining", [&] {
             v.control->answer("cleanup.execute", R"({"runId":"run-1","moved":[{"id":"a"}],"failed":[],"bytesMoved":1200000,"freeBefore":73700000000,"freeAfter":73700000000})");
             v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":1,"failed":0,"bytesMoved":1200000,"state":"in_trash"}]})");
         }},
        {"result-undo", Qt::Key_Return, "tab-history", [&] {
             v.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"}],"failed":[]})");
             v.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":1,"failed":0,"bytesMoved":1200000,"state":"restored"}]})");
         }},
    });
    EXPECT_FALSE(v.shown("result-undo"));
}

// A category header and a check row draw the keyboard focus, in both themes.
TEST(CareScreens, CleanupFocusIsDrawnOnHeadersAndRows) {
    CareView v;
    activate(v);
    scanAndOpen(v, "cleanup", "old_installers");
    for (const char* mode : {"light", "dark"}) {
        VornTheme::instance()->setMode(QString::fromLatin1(mode));
        v.settle();
        for (const char* name : {"cat-open-old_installers", "item-i0"}) {
            SCOPED_TRACE(std::string(mode) + " " + name);
            QQuickItem* i = v.item(name);
            ASSERT_TRUE(i);
            const QRect r = sceneRect(i).toAlignedRect();
            v.item("cleanup-rescan")->forceActiveFocus(Qt::TabFocusReason);
            v.settle();
            const QImage plain = v.view.grabWindow().copy(r);
            i->forceActiveFocus(Qt::TabFocusReason);
            v.settle();
            EXPECT_TRUE(i->property("visualFocus").toBool());
            EXPECT_NE(v.view.grabWindow().copy(r), plain);
        }
    }
    v.item("cat-open-old_installers")->forceActiveFocus(Qt::TabFocusReason);
    v.shoot("clean_list_focus");
    VornTheme::instance()->setMode(QStringLiteral("light"));
}

// "Where Vorn will look" is read again at an opening while a place was missing: one made meanwhile is no
// longer "Not present".
TEST(CareScreens, ThePlacesAreReadAgainAtEachOpening) {
    CareView v;
    std::function<bool(QQuickItem*)> notPresent = [&](QQuickItem* from) {
        if (!from || !from->isVisible()) return false;
        if (from->property("text").toString() == QLatin1String("Not present on this computer.")) return true;
        for (QQuickItem* child : from->childItems())
            if (notPresent(child)) return true;
        return false;
    };
    v.control->answer("cleanup.categories", R"({"categories":[
      {"id":"old_installers","title":"Old installers","risk":"review","description":"Setup programs.","exists":false}]})");
    v.state->go("cleanup");
    v.settle();
    EXPECT_TRUE(notPresent(v.item("cleanup-places")));
    v.control->answer("cleanup.categories", R"({"categories":[
      {"id":"old_installers","title":"Old installers","risk":"review","description":"Setup programs.","exists":true}]})");
    v.state->go("overview");
    v.settle();
    v.state->go("cleanup");
    v.settle();
    EXPECT_EQ(v.control->count("cleanup.categories"), 2);
    EXPECT_FALSE(notPresent(v.item("cleanup-places")));
}

// The filter chips count what their tabs list, and a folder's row says it is a folder.
TEST(CareScreens, CleanupChipCountsAndFolderRows) {
    CareView v;
    scanAndOpen(v, "cleanup", "user_temp");
    EXPECT_EQ(v.text("tab-all"), "All 16");
    EXPECT_EQ(v.text("tab-safe"), "Safe 9");
    // The installers and a personal file: the chip names both badges it gathers.
    EXPECT_EQ(v.text("tab-check"), "Check first or Personal 7");
    ASSERT_TRUE(v.shown("item-tdir"));
    EXPECT_EQ(v.item("item-tdir")->property("subtitle").toString(),
              "Temporary folder not touched for 2+ days · modified " + formatWhen(1760000000));
    EXPECT_EQ(v.item("item-t0")->property("subtitle").toString(),
              "Temporary file not touched for 2+ days · modified " + formatWhen(1760000000));

    // Under Check first: the installers and the personal file, seven rows once both are open.
    v.click("tab-check");
    EXPECT_FALSE(v.shown("cat-user_temp"));
    v.click("cat-open-old_installers");
    v.click("cat-open-large_old_files");
    int rows = 0;
    for (const char* id : {"i0", "i1", "i2", "i3", "i4", "i5", "big", "t0", "tdir"})
        rows += v.shown(QStringLiteral("item-") + id) ? 1 : 0;
    EXPECT_EQ(rows, 7);
    v.shoot("clean_list_check_first");
}

// Without the Windows power tool, Game boost says why and offers no retry that could not succeed; a tool
// that failed once keeps its retry.
TEST(CareScreens, GameBoostWithoutThePowerToolSaysWhyWithoutARetry) {
    CareView v;
    v.control->refuse("gamer.status", "io",
                      "cannot start C:\\Windows\\System32\\powercfg.exe: the tool is not available on this system");
    v.state->go("gamer");
    v.settle();
    EXPECT_EQ(v.text("gamer-error"),
              "Game boost needs the Windows power tool (powercfg.exe), and this PC does not have it, so Vorn cannot "
              "read or change power settings here. Nothing was changed.");
    EXPECT_FALSE(v.shown("gamer-retry"));
    v.control->refuse("gamer.status", "io", "powercfg.exe did not finish in time");
    v.state->go("overview");
    v.state->go("gamer");
    v.settle();
    EXPECT_EQ(v.text("gamer-error"), "Vorn could not read your power settings.");
    EXPECT_TRUE(v.shown("gamer-retry"));
}

TEST(CareScreens, GameBoostStates) {
    CareView v;
    const char* status = R"({"powerPlans":[{"guid":"381b4222","name":"Balanced","active":true},{"guid":"8c5e7fda","name":"High performance"}],
      "activePlanGuid":"381b4222","gameMode":{"state":"default"},"ultimateAvailable":false,
      "notSupported":[{"id":"fan_speed","reason":"Windows offers no fan speed control to apps."},{"id":"gpu_tuning","reason":"Graphics settings belong to the graphics driver."}],
      "processor":{"cooling":{"supported":true,"policy":"active"},"cpuBoost":{"supported":true,"mode":"on"},"cpuMax":{"supported":false}}})";
    for (int i = 0; i < 3; ++i) v.control->answer("gamer.status", status);  // the load, and the reads after apply and undo
    v.state->go("gamer");
    v.settle();
    EXPECT_EQ(v.text("gamer-active-plan"), "Power plan: Balanced");
    EXPECT_EQ(v.text("gamer-game-mode"), "Game Mode: Windows default");
    EXPECT_TRUE(v.shown("gamer-cap-unsupported"));
    EXPECT_FALSE(v.enabled("gamer-preview"));
    v.shoot("gamer_loaded");

    v.click("gamer-plan-high");
    v.click("gamer-mode-on");
    EXPECT_TRUE(v.enabled("gamer-preview"));
    v.control->answer("gamer.preview", R"({"changes":[{"what":"power_plan","from":"Balanced","to":"High performance"},{"what":"game_mode","from":"default","to":"on"}],"approvalToken":"tok","expiresAt":4102444800,"note":"Vorn saves your current settings first."})");
    v.click("gamer-preview");
    EXPECT_EQ(v.text("gamer-change-game_mode"), "Game Mode: Windows default → On");
    EXPECT_FALSE(v.enabled("gamer-apply"));
    v.click("gamer-approve");
    EXPECT_TRUE(v.enabled("gamer-apply"));
    v.shoot("gamer_preview");

    v.control->refuse("gamer.apply", "verify_failed", "not confirmed");
    v.click("gamer-apply");
    EXPECT_EQ(v.text("gamer-error"), "Windows did not confirm the change, so Vorn put your previous settings back.");
    EXPECT_FALSE(v.shown("gamer-revert"));
    v.shoot("gamer_not_confirmed");

    v.control->answer("gamer.preview", R"({"changes":[{"what":"power_plan","from":"Balanced","to":"High performance"}],"approvalToken":"tok2"})");
    v.click("gamer-preview");
    v.click("gamer-approve");
    v.control->answer("gamer.apply", R"({"before":{"activePlanName":"Balanced","gameMode":{"state":"default"}},"after":{"activePlanName":"High performance","gameMode":{"state":"on"}},"verified":true})");
    v.click("gamer-apply");
    EXPECT_EQ(v.text("gamer-result-after"), "After: Power plan: High performance. Game Mode: On.");
    EXPECT_TRUE(v.shown("gamer-revert"));
    v.control->answer("gamer.thermal", R"({"available":true,"zones":[{"name":"CPU","celsius":61.5},{"name":"","celsius":44}],"cpu":{"percentOfMaxFrequency":92}})");
    v.click("gamer-thermal-refresh");
    EXPECT_EQ(v.text("gamer-thermal-zone-1"), "Thermal zone 2: 44.0 C");
    v.shoot("gamer_done");

    v.control->answer("gamer.revert", R"({"note":"The plan you used before is gone, so Vorn switched to Balanced."})");
    v.click("gamer-revert");
    EXPECT_TRUE(v.shown("gamer-reverted"));
    EXPECT_EQ(v.text("gamer-revert-note"), "The plan you used before is gone, so Vorn switched to Balanced.");
    EXPECT_FALSE(v.shown("gamer-revert"));
    v.shoot("gamer_reverted");
}


namespace {

class MemoryHistoryPrefs : public HistoryPrefs {
public:
    bool readRecording() override { return false; }
    void writeRecording(bool) override {}
};

// A local history with samples: a processor day that pauses for two hours (the line after it is drawn)
// and a memory day whose run after the pause holds one bucket (no line).
QJsonObject historyAnswer(const OrderedJson& r) {
    const QString op = r.value("op").toString();
    if (op == "status") return QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", 120}};
    if (op != "series") return QJsonObject{};
    const qint64 quarter = 15 * 60'000, start = 1'764'913'600'000;
    const bool cpu = r.value("metric").toString() == "cpu";
    QJsonArray buckets;
    auto add = [&](int index, double mean) {
        buckets.append(QJsonObject{{"start", start + index * quarter}, {"end", start + (index + 1) * quarter}, {"samples", 4},
                                   {"min", mean}, {"mean", mean}, {"max", mean}});
    };
    for (int i = 0; i < 40; ++i) add(i, cpu ? 20 + (i % 7) * 3 : 55);
    const int after = cpu ? 96 : 49;
    for (int i = 48; i < after; ++i) add(i, cpu ? 15 + (i % 11) * 4 : 60 + (i % 5));
    return QJsonObject{{"unit", "percent"}, {"series", QJsonObject{{"buckets", buckets}, {"gaps", QJsonArray{}}, {"raw_samples", 480}}}};
}

Snapshot busyReading(double cpu) {
    Snapshot s = snapshotWith(cpu, 6'000'000'000, 16'000'000'000);
    s.cpu.brand = "AMD Ryzen 7 7840U";
    s.cpu.logicalCores = 16;
    s.osName = "Windows";
    s.osVersion = "11 (26100)";
    s.memory.swapTotalBytes = 8'000'000'000;
    s.memory.swapUsedBytes = 4'500'000'000;
    s.disks = {test::diskWith("C:\\", 500'000'000'000, 120'000'000'000)};
    const auto p = test::processWith;
    s.topProcessesByCpu = {p(10, "msedge.exe", 10, 100'000'000), p(11, "Teams.exe", 30, 700'000'000),
                           p(12, "msedge.exe", 25, 50'000'000), p(13, "explorer.exe", 2, 90'000'000), p(14, "svchost.exe", 1, 20'000'000)};
    return s;
}

const char* kSheetPlan = R"({"planId":"p1","items":[
  {"id":"a","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"risk":"safe"},
  {"id":"b","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"risk":"safe"}],
  "totals":{"user_temp":85200000}})";
const char* kSheetPreview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
  {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})";
const char* kSheetPurgePreview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Roaming\\Vorn\\Trash\\run-1\\setup-4411.log","bytes":1200000}],
  "totalBytes":1200000,"approvalToken":"pt","expiresAt":4102444800})";

// Moves the plan's two items with the given execution answer, so the controller stands in its result.
void runCleanup(ScriptedControl& control, CleanupController& c, const char* execution) {
    control.answer("cleanup.scan", kSheetPlan);
    awaitFuture(c.scan());
    control.answer("cleanup.preview", kSheetPreview);
    awaitFuture(c.requestPreview());
    c.setApproved(true);
    control.answer("cleanup.execute", execution);
    awaitFuture(c.execute());
}

// The result sheets the care overview has made, open or not.
QList<QObject*> sheets(const CareView& v) { return v.view.rootObject()->findChildren<QObject*>("result-sheet"); }

// The one result sheet the overview opens, once it is open.
QObject* openedSheet(CareView& v) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheets(v).size() == 1 && sheets(v)[0]->property("opened").toBool(); }, 2000));
    v.settle();
    return sheets(v).value(0);
}

}  // namespace

TEST(CareScreens, OverviewBeforeTheFirstReading) {
    CareView v(false);
    ASSERT_EQ(v.view.status(), QQuickView::Ready) << v.view.errors().value(0).toString().toStdString();
    ASSERT_EQ(v.state->selected(), "overview");
    EXPECT_TRUE(v.shown("first-run-note"));
    EXPECT_FALSE(v.item("evidence-label"));  // hidden parts are not even built
    EXPECT_EQ(v.text("health-cpu"), "Reading…");
    EXPECT_EQ(v.text("health-mem"), "Reading…");
    EXPECT_EQ(v.text("health-free"), "Not measured");
    EXPECT_EQ(v.text("storage-unknown"), "Reading your disk…");
    EXPECT_FALSE(v.shown("storage-used"));
    EXPECT_FALSE(v.item("health-live-chart"));
    EXPECT_FALSE(v.shown("health-app-0"));
    EXPECT_FALSE(v.shown("health-badge-0"));
    EXPECT_FALSE(v.shown("see-history"));  // local history is not open
    EXPECT_FALSE(v.shown("health-cpu-trend"));
    EXPECT_EQ(v.text("health-note"), "Live readings. A 24-hour line appears here once you turn on recording in Settings; Vorn never records until you do.");
    EXPECT_TRUE(v.shown("overview-readonly"));
    v.shoot("overview_waiting");

    // "Got it" counts once per press and hides the note.
    v.metrics.setEnabled(true);
    v.click("first-run-dismiss");
    EXPECT_EQ(v.metrics.counts(), (BetaMetrics::Counts{{"onboarding_completed", 1}}));
    EXPECT_TRUE(v.prefs.onboardingSeen());
    EXPECT_FALSE(v.shown("first-run-note"));

    // The screenshot session's shots say that their totals do not add up.
    v.root.insert("screenshotMode", true);
    v.settle();
    EXPECT_TRUE(v.shown("evidence-label"));

    v.click("open-storage-map");
    EXPECT_EQ(v.state->selected(), "storage");
}

// At start the engine's first reading measures the processor over the app's own start-up: Care shows memory,
// free space and the badges from it at once, and its processor tile and busiest apps say "Reading…" until a
// tick's reading spans a whole interval. A return to Care sooner than that (its immediate reading) still waits.
TEST(CareScreens, AtStartNoProcessorFigureBeforeAWholeIntervalsReading) {
    CareView v;
    ASSERT_EQ(v.diagnostics->pending.size(), 1);
    v.diagnostics->answer(0, busyReading(100));
    v.settle();
    EXPECT_EQ(v.text("health-mem"), "38% used");
    EXPECT_EQ(v.text("health-free"), "111.8 GB");
    EXPECT_EQ(v.text("storage-used"), "353.9 GB used of 465.7 GB");
    EXPECT_TRUE(v.shown("health-badge-0"));
    const auto waiting = [&](const char* when) {
        EXPECT_EQ(v.text("health-cpu"), "Reading…") << when;
        EXPECT_TRUE(v.shown("health-apps-note")) << when;
        EXPECT_EQ(v.text("health-apps-note"), "Reading…") << when;
        EXPECT_FALSE(v.item("health-app-0")) << when;
    };
    waiting("first reading");

    v.state->go("settings");
    v.state->go("overview");
    v.settle();
    ASSERT_EQ(v.diagnostics->pending.size(), 2);  // back on Care: a reading at once
    v.diagnostics->answer(1, busyReading(50));
    v.settle();
    waiting("reading on return");

    v.state->live()->sampleNow();  // the interval's tick
    ASSERT_EQ(v.diagnostics->pending.size(), 3);
    v.diagnostics->answer(2, busyReading(7));
    v.settle();
    EXPECT_EQ(v.text("health-cpu"), "7% busy");
    EXPECT_FALSE(v.shown("health-apps-note"));
    EXPECT_EQ(v.text("health-app-name-0"), "msedge.exe");
}

TEST(CareScreens, OverviewWithReadingsAndTheDaysLines) {
    CareView v;
    auto history = std::make_shared<ScriptedHistory>();
    history->handler = historyAnswer;
    // History opens after the page is shown: the lines are read then, once.
    HistoryOpenResult opened;
    opened.controller = std::make_shared<HistoryController>(history, std::make_shared<MemoryHistoryPrefs>());
    auto daySeries = [&] {
        int n = 0;
        for (int i = 0; i < history->calls.size(); ++i) n += history->text(i).contains(R"("max_buckets":96)");
        return n;
    };
    v.state->setHistory(opened);
    v.settle();
    const qsizetype sent = history->calls.size();
    EXPECT_EQ(daySeries(), 2);
    EXPECT_TRUE(history->text(int(sent) - 2).contains(R"("metric":"cpu","from":1764913600000,"to":1765000000001,"max_buckets":96)"));
    EXPECT_TRUE(v.shown("health-cpu-trend"));
    EXPECT_FALSE(v.shown("health-mem-trend"));  // one bucket after the pause
    EXPECT_EQ(v.text("health-note"), "Lines show the last 24 hours of what Vorn recorded. Where nothing was recorded, no line is drawn.");

    ASSERT_FALSE(v.diagnostics->pending.isEmpty());  // the overview samples while it is shown
    v.diagnostics->answer(0, busyReading(42.5));
    v.settle();
    EXPECT_EQ(v.text("health-cpu"), "Reading…");  // the first reading's processor spans no whole interval
    EXPECT_EQ(v.text("health-mem"), "38% used");
    EXPECT_EQ(v.text("health-free"), "111.8 GB");
    EXPECT_FALSE(v.item("health-live-chart"));  // one processor point: not built yet
    EXPECT_EQ(v.text("health-badge-0"), "AMD Ryzen 7 7840U · 16 cores");
    EXPECT_EQ(v.text("health-badge-1"), "Windows 11 (26100)");
    EXPECT_EQ(v.text("health-badge-2"), "Swap 4.2 GB used");
    EXPECT_EQ(v.item("health-badge-2")->property("tone").toString(), "caution");
    EXPECT_EQ(v.text("storage-used"), "353.9 GB used of 465.7 GB");
    EXPECT_EQ(v.text("storage-free"), "Free right now 111.8 GB");
    EXPECT_FALSE(v.shown("storage-available"));
    QQuickItem* bar = v.item("storage-bar");
    ASSERT_TRUE(bar);
    EXPECT_DOUBLE_EQ(bar->property("share").toDouble(), 0.76);
    EXPECT_EQ(bar->property("spoken").toString(), "76 percent of the disk is used");

    v.state->live()->sampleNow();
    v.diagnostics->answer(1, busyReading(20));
    v.settle();
    EXPECT_TRUE(v.shown("health-live-chart"));
    EXPECT_EQ(v.text("health-live-caption"), "The last 8 seconds of real readings, taken on this computer.");
    EXPECT_EQ(v.text("health-cpu"), "20% busy");
    EXPECT_EQ(v.text("health-app-name-0"), "msedge.exe");
    EXPECT_EQ(v.text("health-app-detail-0"), "2% processor · 143.1 MB");  // 35 % of one core, of 16
    EXPECT_EQ(v.text("health-app-name-1"), "Teams.exe");
    EXPECT_EQ(v.text("health-app-name-2"), "explorer.exe");
    EXPECT_FALSE(v.item("health-app-3"));
    EXPECT_FALSE(v.shown("health-apps-note"));
    EXPECT_EQ(history->calls.size(), sent);  // the lines are not read again at each reading
    v.shoot("overview_reading");

    // A reading that lists fewer apps keeps the list's height: "See history" stays where it was. (A grab lays
    // the page out, as a frame on screen would.)
    (void)v.view.grabWindow();
    const QPointF seeHistory = v.item("see-history")->mapToScene(QPointF(0, 0));
    Snapshot fewer = busyReading(30);
    fewer.topProcessesByCpu.resize(1);
    v.state->live()->sampleNow();
    v.diagnostics->answer(2, fewer);
    v.settle();
    EXPECT_EQ(v.text("health-cpu"), "30% busy");
    EXPECT_TRUE(v.shown("health-app-0"));
    EXPECT_FALSE(v.item("health-app-1"));
    (void)v.view.grabWindow();
    EXPECT_EQ(v.item("see-history")->mapToScene(QPointF(0, 0)), seeHistory);

    v.click("see-history");
    EXPECT_EQ(v.state->selected(), "time-machine");
    // A new showing reads the lines again.
    v.state->go("overview");
    v.settle();
    EXPECT_EQ(daySeries(), 4);
}

// The note under the health card follows whether Vorn records: with recording on and too little recorded for a
// line it says the line is on its way, never that recording must be turned on; with recording off it says how.
TEST(CareScreens, TheHealthNoteFollowsWhetherVornRecords) {
    struct Case {
        bool recording;
        int samples;
        bool offText;
    };
    for (const Case& c : {Case{true, 1, false}, Case{true, 0, false}, Case{false, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "recording " << c.recording << ", " << c.samples << " samples");
        CareView v;
        auto history = std::make_shared<ScriptedHistory>();
        history->handler = [c](const OrderedJson& r) {
            const QString op = r.value("op").toString();
            const qint64 t = 1'765'000'000'000 - 3'000;
            if (op == "status") {
                QJsonObject o{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", c.samples}};
                if (c.samples > 0) o.insert("oldest_ms", t), o.insert("newest_ms", t);
                if (c.recording)
                    o.insert("recorder", QJsonObject{{"running", true}, {"samples_written", c.samples}, {"interval_secs", 5}});
                return o;
            }
            if (op == "series")
                return QJsonObject{{"unit", "percent"},
                                   {"series", QJsonObject{{"buckets", QJsonArray{QJsonObject{{"start", t}, {"end", t + 900'000}, {"samples", 1},
                                                                                             {"min", 12}, {"mean", 12}, {"max", 12}}}},
                                                          {"gaps", QJsonArray{}}, {"raw_samples", 1}}}};
            if (op == "mounts") return QJsonObject{{"mounts", QJsonArray{}}};
            return QJsonObject{};
        };
        HistoryOpenResult opened;
        opened.controller = std::make_shared<HistoryController>(history, std::make_shared<MemoryHistoryPrefs>());
        awaitFuture(opened.controller->refresh());
        ASSERT_EQ(opened.controller->recording(), c.recording);
        v.state->setHistory(opened);
        v.settle();
        EXPECT_FALSE(v.shown("health-cpu-trend"));
        const QString note = v.text("health-note");
        EXPECT_EQ(note.contains(QLatin1String("turn on recording")), c.offText) << note.toStdString();
        EXPECT_EQ(note.contains(QLatin1String("Vorn is recording")), c.recording) << note.toStdString();
        if (c.recording) EXPECT_TRUE(note.contains(QLatin1String("within about 15 minutes"))) << note.toStdString();
        if (c.recording && c.samples == 1) v.shoot("overview_recording_started");
    }
}

TEST(CareScreens, ResultSheetStates) {
    CareView v;
    CleanupController* c = v.state->overview()->cleanup();
    ASSERT_TRUE(c);
    runCleanup(*v.control, *c,
               R"({"runId":"run-1","moved":[{"id":"a"}],"failed":[{"id":"b","reason":"a program has it open"}],"bytesMoved":1200000,
                   "freeBefore":120000000000,"freeAfter":120000000000,"reclaimedNow":0,"note":"Files wait in the holding folder until you empty it."})");
    QObject* sheet = openedSheet(v);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(v.text("result-sheet-title"), "Partly done: 1 item moved, 1 could not be");
    EXPECT_TRUE(v.shown("result-failed-b"));
    EXPECT_TRUE(v.shown("result-note"));
    EXPECT_TRUE(v.shown("result-undo"));
    EXPECT_TRUE(v.enabled("result-empty"));
    EXPECT_FALSE(v.shown("result-busy"));
    // Further changes while it is open open no second sheet.
    emit v.state->overview()->changed();
    emit v.state->overview()->readingChanged();
    v.settle();
    EXPECT_EQ(sheets(v).size(), 1);
    v.shoot("result_partly_done");

    // The confirmation, then a refusal: the sheet stays open with its buttons and the sentence.
    v.control->answer("cleanup.purge_preview", kSheetPurgePreview);
    v.click("result-empty");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("empty-confirm"); }, 2000));
    EXPECT_EQ(v.text("empty-confirm-dialog-title"), "Empty the holding folder for these items?");
    EXPECT_EQ(v.text("empty-confirm-dialog-message"), "This permanently removes 1 item (1.1 MB) that Vorn moved. It cannot be undone.");
    EXPECT_FALSE(v.enabled("result-done"));
    v.shoot("result_confirm_empty");
    v.control->refuse("cleanup.purge", "busy");
    v.click("empty-confirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("result-error"); }, 2000));
    EXPECT_EQ(v.text("result-error"), "Another Vorn window is changing files right now. Nothing was changed. Try again in a moment.");
    EXPECT_TRUE(v.enabled("result-empty"));
    EXPECT_TRUE(v.enabled("result-done"));
    v.shoot("result_error");

    v.control->answer("cleanup.purge_preview", kSheetPurgePreview);
    v.control->answer("cleanup.purge", R"({"purged":["a"],"failed":[],"freeBefore":120000000000,"freeAfter":120001200000,"reclaimed":1200000})");
    v.click("result-empty");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("empty-confirm"); }, 2000));
    v.click("empty-confirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.text("result-sheet-title") == "Holding folder emptied"; }, 2000));
    EXPECT_TRUE(v.shown("result-emptied-facts"));
    EXPECT_FALSE(v.shown("result-undo"));
    EXPECT_FALSE(v.shown("result-empty"));
    EXPECT_FALSE(v.shown("result-error"));
    v.shoot("result_emptied");
    // Done: the controller leaves its result and the run list is read again, quietly.
    const int historyReads = v.control->count("cleanup.history");
    v.click("result-done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheets(v).isEmpty(); }, 2000));
    EXPECT_NE(c->phase(), CleanupPhase::result);
    EXPECT_FALSE(c->execution());
    EXPECT_GT(v.control->count("cleanup.history"), historyReads);

    // A result reached while the page was away opens its sheet when the page is back; put back from there.
    v.state->go("cleanup");
    v.settle();
    runCleanup(*v.control, *c,
               R"({"runId":"run-2","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":85200000,"freeBefore":120000000000,"freeAfter":120000000000,"note":""})");
    v.settle();
    EXPECT_TRUE(sheets(v).isEmpty());
    v.state->go("overview");
    sheet = openedSheet(v);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(v.text("result-sheet-title"), "81.3 MB moved to the holding folder");
    EXPECT_FALSE(v.shown("result-note"));
    v.shoot("result_open");
    v.control->hold("cleanup.undo");
    v.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"},{"id":"b","to":"y"}],"failed":[]})");
    v.click("result-undo");
    EXPECT_TRUE(v.shown("result-busy"));
    EXPECT_FALSE(v.enabled("result-done"));
    v.control->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.text("result-sheet-title") == "Put back 2 items"; }, 2000));
    EXPECT_EQ(v.text("result-sheet-message"), "They are back where they were.");
    EXPECT_FALSE(v.shown("result-undo"));
    EXPECT_FALSE(v.shown("result-busy"));
    v.shoot("result_put_back");
    v.click("result-done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheets(v).isEmpty(); }, 2000));
    EXPECT_NE(c->phase(), CleanupPhase::result);
}
