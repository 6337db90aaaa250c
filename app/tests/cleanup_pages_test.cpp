// The clean-up pages of the home as one whole over a scripted control client: the Clean up and History tabs
// show one state of a run, a move on one page reaches every page that lists the same files, a run's file
// list lays out after a tab switch, and no shown text holds an engine word.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>

#include "control/cleanup_models.h"
#include "control/control_errors.h"
#include "design/theme.h"
#include "fake_diagnostics.h"
#include "history_fakes.h"
#include "home_view.h"
#include "metrics/beta_metrics.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "startup/await.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// One category for each risk level. The plans below name these ids in their category fields, and
// the page builds item names such as cat-size-large_old_files from them, so a changed id has to be
// changed in all three places.
const char* kCategories = R"({"categories":[
  {"id":"user_temp","title":"Temporary files","risk":"safe","description":"Files programs left in your Temp folder.","exists":true},
  {"id":"old_installers","title":"Old installers","risk":"review","description":"Setup programs in Downloads not opened for 90 days.","exists":true},
  {"id":"large_old_files","title":"Large old files","risk":"personal","description":"Files over 500 MB in Downloads untouched for 180+ days.","exists":true}]})";

// A home on screen whose control client hands out prepared answers. A test queues the answers for
// a step before it takes that step; several answers queued for one method are used in turn, one
// for each request, so their number and order must match the reads that follow.
struct Pages : ScriptedHome {
    // The preference and the fixed day have to be in place before the home is shown. show takes
    // the inputs by move, so `in` is not to be used after it.
    Pages() {
        prefs.setOnboardingSeen(true);
        HomeInputs in = inputs();
        fixDay(in);
        show(std::move(in));
        settle();
    }
    // Handling one event can post others, such as a binding update that asks for a new layout, so
    // the queue is run five times. No time passes in it on purpose: a change that comes from a
    // future or a later read needs awaitFuture or qWaitFor instead.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Emits the item's clicked signal by name and sends no mouse event, so it works wherever the
    // item lies and even if it is hidden. Tests that care check shown() first. The ASSERT leaves
    // only this helper; the calling test runs on unless it asks HasFatalFailure.
    void click(const QString& name) {
        QQuickItem* i = item(name);
        ASSERT_TRUE(i) << name.toStdString();
        QMetaObject::invokeMethod(i, "clicked");
        settle();
    }
    // Writes the view in both themes when VORN_CARE_SHOTS names a folder, for a person to look at.
    void shoot(const QString& name) {
        // Without the variable nothing is drawn or written, so an ordinary run does not depend on
        // pictures or on a folder to put them in.
        const QString dir = qEnvironmentVariable("VORN_CARE_SHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        for (const char* mode : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(mode));
            settle();
            view.grabWindow().save(dir + "/pages_" + name + "_" + mode + ".png");
        }
        // The theme is one shared instance, so light is set back here; otherwise dark, the last
        // mode of the loop, would carry over into the steps and tests that follow.
        VornTheme::instance()->setMode(QStringLiteral("light"));
        settle();
    }
    // Opens the page (which lists the categories, and on Large files scans by itself) with `plan` as the scan.
    void scanOn(const QString& page, CleanupController* c, const char* plan) {
        // The categories are queued only for a controller that has none yet. A controller that
        // already holds them might not ask again, and the answer would then be left over in the
        // queue. Both answers must be queued before go(), because opening the page sends the
        // requests.
        if (c->categoryList().isEmpty()) control->answer("cleanup.categories", kCategories);
        control->answer("cleanup.scan", plan);
        state->go(page);
        settle();
        // Large files starts its own scan, so the test waits for that one; a second scan would
        // find no answer prepared for it. Elsewhere a scan is started unless the results on the
        // page already belong to this plan, which the planId tells. The outcome of the wait is
        // dropped because the phase is asserted below.
        if (page == QLatin1String("large-files") && c->phase() != CleanupPhase::results)
            (void)QTest::qWaitFor([&] { return c->phase() == CleanupPhase::results; }, 2000);
        else if (c->phase() != CleanupPhase::results || c->plan()->planId != QJsonDocument::fromJson(plan).object().value("planId").toString())
            awaitFuture(c->scan());
        settle();
        ASSERT_EQ(c->phase(), CleanupPhase::results) << c->error().toStdString();
    }
    // From the result of a move to History, which reads `runs` and shows `shown` once it is idle.
    void historyFromResult(CleanupController* c, const char* runs, const QString& shown) {
        // The answer is queued before the click, since going to History from the result sends the
        // read at once.
        control->answer("cleanup.history", runs);
        click("result-history");
        // this-> is needed because the parameter `shown` hides the method of that name. Both
        // conditions count: the item could already stand there from an earlier list while the new
        // read is still on its way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return this->shown(shown) && !c->historyBusy(); }, 2000)) << shown.toStdString();
    }
    // Previews, approves and moves what is ticked, with the given answers.
    void move(CleanupController* c, const char* preview, const char* execution, const char* history) {
        // The order is fixed: the preview brings the approval token, the approval belongs to that
        // preview, and only then can the move run. A call without a fitting answer ends in the
        // wrong phase, and the assertion shows the controller's error text.
        control->answer("cleanup.preview", preview);
        awaitFuture(c->requestPreview());
        ASSERT_EQ(c->phase(), CleanupPhase::preview) << c->error().toStdString();
        c->setApproved(true);
        // The run list is queued together with the move, because the controller reads the history
        // again as part of execute.
        control->answer("cleanup.execute", execution);
        control->answer("cleanup.history", history);
        awaitFuture(c->execute());
        settle();
        ASSERT_EQ(c->phase(), CleanupPhase::result) << c->error().toStdString();
    }
};

// Every visible text under `from` (texts, titles, messages, labels and values).
void collectTexts(QQuickItem* from, QStringList& out) {
    // isVisible of a Quick item also covers its parents, so a hidden item ends the walk for
    // everything below it. Text on a page or card that is not shown is thus left out.
    if (!from || !from->isVisible()) return;
    // An icon's text is the name of its glyph in the icon font, not a word anyone reads.
    const bool icon = QString::fromLatin1(from->metaObject()->className()).startsWith(QLatin1String("VornIcon"));
    // property() gives an invalid value for a name the item does not have, so one list of names
    // serves every type of item. A value that is a number is skipped by the type check.
    for (const char* p : {"text", "title", "subtitle", "message", "label", "sentence", "value"}) {
        if (icon) break;
        const QVariant v = from->property(p);
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
    }
    for (QQuickItem* child : from->childItems()) collectTexts(child, out);
}

// The shown texts that hold an engine word: a snake_case word or an "io:" kind.
QStringList engineWords(const Pages& p) {
    // The pattern finds original_path_exists or io:PermissionDenied, but it cannot tell a file
    // name from an engine word: disk_old.iso matches as well. File names on the page at the moment
    // of a check must therefore have no underscore between small letters, which is why names with
    // hyphens are used where the file stays listed.
    static const QRegularExpression word(QStringLiteral("\\b[a-z]+_[a-z_]+\\b|\\bio:[A-Za-z]+"));
    QStringList texts, out;
    // The walk starts at the window's content item, so it covers whatever page, tab or card is on
    // screen at the time of the call. Each screen needs a call of its own.
    collectTexts(p.view.contentItem(), texts);
    for (const QString& t : texts)
        if (word.match(t).hasMatch()) out << t;
    return out;
}

// Turns the found texts into a std::string, which a gtest message can print, with a bar between
// them so that two texts do not run together.
std::string joined(const QStringList& l) { return l.join(" | ").toStdString();
}

// Both items are safe, so the scan ticks them by itself and tests can go straight to move()
// without a toggle. The total is 1200000 + 84000000 = 85200000, the figure repeated in the
// preview, the move and the run.
const char* kTempPlan = R"({"planId":"p1","items":[
  {"id":"a","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"risk":"safe","reason":"Temporary file not touched for 2+ days"},
  {"id":"b","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"risk":"safe","reason":"Temporary file not touched for 2+ days"}],
  "totals":{"user_temp":85200000},"skipped":[]})";
// The expiry lies far ahead, so the approval cannot lapse while the tests run. The ids are those
// of the plan. There is no mention of folders here, which the preview test further down relies on.
const char* kTempPreview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
  {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})";
// Free space is the same before and after, since a move to the holding folder empties nothing yet.
const char* kTempMoved = R"({"runId":"run-1","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":85200000,"freeBefore":73700000000,"freeAfter":73700000000})";
// The run list as it reads after that move. It gives only a state and no held, restored or emptied
// counts, so a test that uses it also checks what the pages can say without them. The run id has
// to equal the one in the move's answer.
const char* kTempInTrash = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash"}]})";

}  // namespace

// After a move, an undo on History shows on the Clean up tab at once: the result says what became of the
// run and offers no second undo.
TEST(CleanupPages, AnUndoOnHistoryLeavesNoUndoOnTheCleanUpTab) {
    // The move and the undo go through one controller but two tabs: the result card on Clean up is
    // left open while History changes the run below it.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    ASSERT_TRUE(p.shown("result-undo"));

    // Opening the tab reads the run list again although the move has just read it, so it needs an
    // answer of its own.
    p.control->answer("cleanup.history", kTempInTrash);
    p.click("tab-history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("undo-run-1"); }, 2000));
    // A partial undo: "a" comes back and "b" is refused because its old place is taken. The run
    // list that follows says partial and gives no counts, so which item is still held has to come
    // from this answer.
    p.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"}],"failed":[{"id":"b","reason":"original_path_exists"}]})");
    p.control->answer("cleanup.history", R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"partial"}]})");
    p.click("undo-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->historyBusy(); }, 2000));
    p.settle();
    EXPECT_EQ(p.text("restore-run-1"),
              "Restored 1, 1 could not be restored. Something else is now at its old place, and Vorn never overwrites a file.");
    // What the run still holds: the item that did not come back.
    EXPECT_EQ(c->runRows().toList().value(0).toMap().value("size").toString(), "80.1 MB held of 81.3 MB");

    p.click("tab-cleanup");
    // Going to History did not finish the result, so it is still there on return, now without its
    // undo.
    ASSERT_TRUE(p.shown("cleanup-result"));
    EXPECT_FALSE(p.shown("result-undo"));
    EXPECT_TRUE(p.shown("result-since"));
    // The expected text is built from the controller's own line for the run, so the two tabs
    // cannot word the same undo differently.
    EXPECT_EQ(p.text("result-since"), "Since then: " + c->restoreLine("run-1"));
    p.shoot("result_after_undo_on_history");
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p));
    // Nor can the result run the undo a second time.
    const int undos = p.control->count("cleanup.undo");
    // The call still returns a future that ends, but no request goes out: the count taken before
    // it stays the same.
    awaitFuture(c->undoFromResult());
    EXPECT_EQ(p.control->count("cleanup.undo"), undos);
}

// An emptying on another page (Large files' History) shows on Clean up's result too.
TEST(CleanupPages, AnEmptyingOnAnotherPageShowsOnTheResult) {
    // Clean up only made the move here and takes no part in the emptying, so its result can change
    // only by hearing of what another controller did.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    ASSERT_TRUE(p.shown("result-undo"));

    CleanupController* large = p.state->largeFiles();
    p.control->answer("cleanup.history", kTempInTrash);
    // Large files has a controller of its own with a run list of its own. It reads the list first
    // so that it knows run-1 before it is asked to empty it.
    awaitFuture(large->loadHistory(false));
    p.control->answer("cleanup.purge_preview", R"({"items":[{"id":"a","path":"C:\\T\\a","bytes":1200000},{"id":"b","path":"C:\\T\\b","bytes":84000000}],
      "totalBytes":85200000,"approvalToken":"pt","expiresAt":4102444800})");
    // An emptying has the same three steps as a move: preview, approval, confirmation. The
    // approval is set after the preview is there, and without it confirmPurge would do nothing.
    awaitFuture(large->startPurge("run-1"));
    large->setPurgeApproved(true);
    p.control->answer("cleanup.purge", R"({"purged":[{"id":"a"},{"id":"b"}],"failed":[],"bytesPurged":85200000,"freeBefore":100,"freeAfter":85200100,"reclaimed":85200000})");
    const char* purged = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"purged"}]})";
    p.control->answer("cleanup.history", purged);  // Large files' own read
    p.control->answer("cleanup.history", purged);  // Clean up's read after it heard of the change
    awaitFuture(large->confirmPurge());
    // The future of confirmPurge ends with Large files' own work. Clean up's read of the runs
    // comes on top of that, so its result is waited for and not checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("result-since"); }, 2000));
    EXPECT_FALSE(p.shown("result-undo"));
    EXPECT_EQ(p.text("result-since"), "Since then, these items were emptied from the holding folder.");
}

// A file moved from Clean up is gone from Large files: not listed, not counted, not tickable, and the page
// says why it went.
TEST(CleanupPages, AFileMovedOnCleanUpIsGoneFromLargeFiles) {
    // The same file stands in two plans under different ids, l1 on Large files and c1 on Clean up.
    // The pages can therefore match it only by its path.
    Pages p;
    CleanupController* large = p.state->largeFiles();
    p.scanOn("large-files", large, R"({"planId":"pl","items":[
      {"id":"l1","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\disk_old.iso","bytes":734003200,"risk":"personal","reason":"Large file not touched for 180+ days"},
      {"id":"l2","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\backup.zip","bytes":629145600,"risk":"personal","reason":"Large file not touched for 180+ days"}],
      "totals":{"large_old_files":1363148800},"skipped":[]})");
    ASSERT_TRUE(p.shown("cat-large_old_files"));
    // 734003200 + 629145600 = 1363148800 bytes, which is 1.27 GB and shows as 1.3.
    EXPECT_EQ(p.text("cat-size-large_old_files"), "1.3 GB");
    // Large files are personal and not ticked by the scan, so one toggle makes the count 1. The
    // tick is set to show below that it goes away together with the file.
    large->toggle("l1");
    ASSERT_EQ(large->selectedCount(), 1);

    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, R"({"planId":"pc","items":[
      {"id":"c1","category":"old_installers","path":"C:\\Users\\ana\\Downloads\\disk_old.iso","bytes":734003200,"risk":"review","reason":"Installer not opened for 90+ days"}],
      "totals":{"old_installers":734003200},"skipped":[]})");
    c->toggle("c1");
    p.move(c, R"({"accepted":[{"id":"c1","path":"C:\\Users\\ana\\Downloads\\disk_old.iso","bytes":734003200}],"blocked":[],"totalBytes":734003200,"approvalToken":"t","expiresAt":4102444800})",
           R"({"runId":"run-9","moved":[{"id":"c1"}],"failed":[],"bytesMoved":734003200,"freeBefore":1,"freeAfter":1})",
           R"({"runs":[{"runId":"run-9","at":1765000000,"moved":1,"failed":0,"bytesMoved":734003200,"state":"in_trash"}]})");

    p.state->go("large-files");
    p.settle();
    ASSERT_TRUE(p.shown("cat-large_old_files"));
    // Only backup.zip is left: 629145600 / 1048576 is exactly 600 MB. The plan's own totals still
    // said 1363148800, so the size shown must follow the items that remain.
    EXPECT_EQ(p.text("cat-size-large_old_files"), "600.0 MB");
    ASSERT_TRUE(large->plan());
    ASSERT_EQ(large->plan()->items.size(), 1);
    EXPECT_EQ(large->plan()->items[0].id, "l2");
    // A tick left behind for l1 would count a file that is no longer listed, and its bytes with
    // it.
    EXPECT_EQ(large->selectedCount(), 0);
    EXPECT_EQ(large->selectedBytes(), 0);
    EXPECT_EQ(p.text("cleanup-moved-note"),
              "1 item from this scan was moved to the holding folder from another page, so it is no longer listed here.");
    p.shoot("large_files_after_a_move_elsewhere");
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p));
}

// A file moved from Clean up and put back from its History is listed again on Large files and on Clean up,
// without a new scan, and each page says it was put back.
TEST(CleanupPages, APutBackFileIsListedAgainOnEveryPage) {
    // Large files is scanned first and then left alone. What it lists at the end comes from its
    // old plan and from what it heard of the move and the put-back.
    Pages p;
    CleanupController* large = p.state->largeFiles();
    p.scanOn("large-files", large, R"({"planId":"pl","items":[
      {"id":"l1","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\old-disk.iso","bytes":2147483648,"risk":"personal","reason":"Large file not touched for 180+ days"},
      {"id":"l2","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\backup.zip","bytes":629145600,"risk":"personal","reason":"Large file not touched for 180+ days"}],
      "totals":{"large_old_files":2776629248},"skipped":[]})");
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, R"({"planId":"pc","items":[
      {"id":"c1","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\old-disk.iso","bytes":2147483648,"risk":"personal"},
      {"id":"c2","category":"old_installers","path":"C:\\Users\\ana\\Downloads\\setup.msi","bytes":4096,"risk":"review"}],
      "totals":{"large_old_files":2147483648,"old_installers":4096},"skipped":[]})");
    c->toggle("c1");
    p.move(c, R"({"accepted":[{"id":"c1","path":"C:\\Users\\ana\\Downloads\\old-disk.iso","bytes":2147483648}],"blocked":[],"totalBytes":2147483648,"approvalToken":"t","expiresAt":4102444800})",
           R"({"runId":"run-9","moved":[{"id":"c1"}],"failed":[],"bytesMoved":2147483648,"freeBefore":1,"freeAfter":1})",
           R"({"runs":[{"runId":"run-9","at":1765000000,"moved":1,"failed":0,"bytesMoved":2147483648,"state":"in_trash"}]})");
    // Large files has dropped the file as soon as the move is done, before its page is opened
    // again.
    ASSERT_EQ(large->plan()->items.size(), 1);
    // Taken after both pages have scanned, so a count that is still the same at the end proves
    // that no page scanned again to get the file back.
    const int scans = p.control->count("cleanup.scan");

    p.control->answer("cleanup.history", R"({"runs":[{"runId":"run-9","at":1765000000,"moved":1,"failed":0,"bytesMoved":2147483648,"state":"in_trash"}]})");
    p.click("result-history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("undo-run-9"); }, 2000));
    // The answer names c1, an id of Clean up's plan. Large files knows the file as l1, so the id
    // cannot tell it which file came back; the place can.
    p.control->answer("cleanup.undo", R"({"restored":[{"id":"c1","to":"C:\\Users\\ana\\Downloads\\old-disk.iso"}],"failed":[]})");
    p.control->answer("cleanup.history", R"({"runs":[{"runId":"run-9","at":1765000000,"moved":1,"failed":0,"bytesMoved":2147483648,"state":"restored"}]})");
    p.click("undo-run-9");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->historyBusy(); }, 2000));
    const QString note = "1 item from this scan was put back from the holding folder, so it is listed here again.";

    p.click("tab-cleanup");
    ASSERT_TRUE(p.shown("tab-all"));
    // Both items of the plan count again: c2, which was never moved, and c1, which came back.
    EXPECT_EQ(p.text("tab-all"), "All 2");
    EXPECT_EQ(p.text("cat-size-large_old_files"), "2.0 GB");
    EXPECT_EQ(p.text("cleanup-moved-note"), note);
    EXPECT_EQ(c->selectedCount(), 0);  // put back on purpose: not ticked again

    p.state->go("large-files");
    p.settle();
    ASSERT_TRUE(p.shown("cat-large_old_files"));
    EXPECT_FALSE(p.shown("cleanup-none-found"));
    // 2147483648 + 629145600 = 2776629248 bytes, or 2.59 GB, shown as 2.6.
    EXPECT_EQ(p.text("cat-size-large_old_files"), "2.6 GB");
    ASSERT_EQ(large->plan()->items.size(), 2);
    p.click("cat-open-large_old_files");
    EXPECT_TRUE(p.shown("item-l1"));
    EXPECT_EQ(p.text("cleanup-moved-note"), note);
    EXPECT_EQ(p.control->count("cleanup.scan"), scans);
    p.shoot("large_files_after_a_put_back_elsewhere");
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p));

    // The file listed again can be moved again from the same scan.
    large->toggle("l1");
    // 2147483648 is one more than a signed 32-bit integer can hold, so this also fails if a sum of
    // bytes is kept in an int anywhere on the way.
    EXPECT_EQ(large->selectedBytes(), 2147483648);
    EXPECT_TRUE(large->canPreview());
}

// A run put back but for one item whose place a new file took, then that one emptied, holds nothing: History
// offers no undo and no emptying, says "None held" with its files hidden or shown, and keeps the put-back's line.
TEST(CleanupPages, ARunThatHoldsNothingOffersNothingOnHistory) {
    // Two steps lead to the empty run: an undo that brings back "a" but not "b", then an emptying
    // of "b". The run list says partial after both, so only the counts can tell the pages that
    // nothing is left to act on.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    // Builds a run list from a state and a piece of JSON with the counts. Both places are filled
    // by one arg call, so a percent sign inside the first text could not be mistaken for the
    // second place.
    auto runs = [](const char* state, const char* counts) {
        return QString(R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"%1",%2}]})")
            .arg(QLatin1String(state), QLatin1String(counts))
            .toUtf8();
    };
    // In both lists the three byte counts add up to the 85200000 moved. The arrays are named
    // because constData() points into them and is used further down; a temporary would be gone by
    // then.
    const QByteArray oneKept = runs("partial", R"("held":1,"bytesHeld":84000000,"restored":1,"bytesRestored":1200000,"emptied":0,"bytesEmptied":0)");
    const QByteArray emptied = runs("partial", R"("held":0,"bytesHeld":0,"restored":1,"bytesRestored":1200000,"emptied":1,"bytesEmptied":84000000)");
    // The run's files with their own states and first places. This answer is used twice, for the
    // emptying's card and for the opened file list, and is the only one that says "b" is a folder.
    const char* files = R"({"runs":[{"runId":"run-1","state":"partial","items":[
      {"id":"a","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"state":"restored"},
      {"id":"b","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"isDir":true,"state":"purged"}]}]})";

    p.control->answer("cleanup.history", kTempInTrash);
    p.click("result-history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("undo-run-1"); }, 2000));
    p.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log"}],"failed":[{"id":"b","reason":"original_path_exists"}]})");
    p.control->answer("cleanup.history", oneKept.constData());
    p.click("undo-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->historyBusy(); }, 2000));
    p.settle();
    // The line is kept in a variable so that the loop at the end can check that the emptying has
    // not changed or removed it.
    const QString kept = p.text("restore-run-1");
    EXPECT_EQ(kept, "Restored 1, 1 could not be restored. Something else is now at its old place, and Vorn never overwrites a file.");
    EXPECT_TRUE(p.shown("undo-run-1"));
    EXPECT_TRUE(p.shown("purge-run-1"));
    EXPECT_EQ(p.text("run-size-run-1"), "80.1 MB held of 81.3 MB");

    p.control->answer("cleanup.purge_preview", R"({"items":[{"id":"b","path":"C:\\T\\run-1\\dxcache","bytes":84000000}],"totalBytes":84000000,"approvalToken":"pt","expiresAt":4102444800})");
    // The card needs more than the emptying's preview: that one names the place in the holding
    // folder and not that "b" is a folder. The rest comes from the run's items, read through the
    // history.
    p.control->answer("cleanup.history", files);
    p.click("purge-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("purge-confirm-card") && !c->historyBusy(); }, 2000));
    p.settle();
    EXPECT_EQ(p.text("purge-kind-b"), "Folder and everything in it");
    c->setPurgeApproved(true);
    p.control->answer("cleanup.purge", R"({"purged":[{"id":"b","path":"C:\\T\\run-1\\dxcache","bytes":84000000}],"failed":[],"bytesPurged":84000000,"freeBefore":1,"freeAfter":84000001,"reclaimed":84000000})");
    p.control->answer("cleanup.history", emptied.constData());
    p.click("purge-confirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("purge-result") && !c->historyBusy(); }, 2000));
    p.settle();

    // The closed state is checked first, because the second pass opens the file list and leaves it
    // open. Opening reads the items again, so an answer is queued for it.
    for (const bool open : {false, true}) {
        if (open) {
            p.control->answer("cleanup.history", files);
            p.click("run-files-run-1");
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("run-item-run-1-b"); }, 2000));
            EXPECT_EQ(p.text("run-item-state-run-1-b"), "Folder · Emptied");
        }
        EXPECT_FALSE(p.shown("undo-run-1")) << open;
        EXPECT_FALSE(p.shown("purge-run-1")) << open;
        // With nothing held the line names no zero size. The 81.3 MB is still what the run once
        // moved, 85200000 bytes.
        EXPECT_EQ(p.text("run-size-run-1"), "None held of 81.3 MB") << open;
        EXPECT_EQ(p.text("restore-run-1"), kept) << open;
    }
    p.shoot("history_run_that_holds_nothing");
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p));
}

// A page whose preview holds a file moved elsewhere leaves the preview, so it cannot approve a move of it.
TEST(CleanupPages, APreviewOfAFileMovedElsewhereIsDropped) {
    // The preview is brought up by hand here, without the move() helper, because the test must
    // stop between the preview and the approval.
    Pages p;
    CleanupController* large = p.state->largeFiles();
    p.scanOn("large-files", large, R"({"planId":"pl","items":[
      {"id":"l1","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\disk_old.iso","bytes":734003200,"risk":"personal"}],
      "totals":{"large_old_files":734003200},"skipped":[]})");
    large->toggle("l1");
    p.control->answer("cleanup.preview", R"({"accepted":[{"id":"l1","path":"C:\\Users\\ana\\Downloads\\disk_old.iso","bytes":734003200}],"blocked":[],"totalBytes":734003200,"approvalToken":"t","expiresAt":4102444800})");
    awaitFuture(large->requestPreview());
    ASSERT_EQ(large->phase(), CleanupPhase::preview);

    // The place given is the folder above the file, so a moved folder has to take every listed
    // file below it along.
    large->placesMovedElsewhere({"C:\\Users\\ana\\Downloads"});
    // Back to the results with the preview gone, and with it the approval token for a file that is
    // no longer there. The error text tells the user why the preview closed.
    EXPECT_EQ(large->phase(), CleanupPhase::results);
    EXPECT_FALSE(large->preview());
    EXPECT_FALSE(large->canExecute());
    EXPECT_TRUE(large->plan()->items.isEmpty());
    EXPECT_FALSE(large->error().isEmpty());
    p.settle();
    EXPECT_TRUE(p.shown("cleanup-none-found"));
    // A place that only shares the start of a name is another place.
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, R"({"planId":"pc","items":[
      {"id":"c1","category":"old_installers","path":"C:\\Users\\ana\\Downloads2\\setup.exe","bytes":4096,"risk":"review"}],
      "totals":{"old_installers":4096},"skipped":[]})");
    // Compared as bare text, Downloads2 begins with Downloads and c1 would vanish. The match has
    // to end at a separator or at the end of the path.
    c->placesMovedElsewhere({"C:\\Users\\ana\\Downloads"});
    EXPECT_EQ(c->plan()->items.size(), 1);
}

// A run's file list, shown again after a switch to the Clean up tab and back, lays every line below the one
// before it.
TEST(CleanupPages, ARunsListLaysOutAfterATabSwitch) {
    // The fault this guards against would be one of layout and not of content, so the test
    // measures the positions of the texts instead of reading them.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    p.control->answer("cleanup.history", kTempInTrash);
    p.click("result-history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("run-files-run-1"); }, 2000));
    // The answer is put together as text: the run's opening here, the items from the loop, then
    // the closing brackets. A comma goes before each item but the first, or the JSON would not
    // parse.
    QString runWithItems = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash","items":[)";
    QStringList ids;
    for (int k = 0; k < 4; ++k) {
        const QString id = QStringLiteral("f%1").arg(k);
        ids << id;
        // The long folder names make the place wrap over several lines, so the height of a row
        // depends on its width. Each item carries a reason, but only f3 has the state failed, and
        // only there is the reason to be shown.
        runWithItems += QStringLiteral(R"(%1{"id":"%2","from":"C:\\Users\\ana\\AppData\\Local\\Temp\\a-rather-long-folder-name-%3\\another-level-of-folders\\and-one-more-folder-below\\file-%3.log","to":"C:\\T\\%2","bytes":4096,"state":"%4","reason":"io:PermissionDenied"})")
                            .arg(k ? "," : "", id, QString::number(k), k == 3 ? "failed" : "in_trash");
    }
    runWithItems += "]}]}";
    const QByteArray runJson = runWithItems.toUtf8();
    p.control->answer("cleanup.history", runJson.constData());
    p.click("run-files-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("run-item-run-1-f3"); }, 2000));
    EXPECT_EQ(p.text("run-item-state-run-1-f3"), "Not moved. Windows denied Vorn access to it.");

    // Two rounds, because the first return builds the list from a state the page was opened in,
    // and a second return must not add up any error from the first.
    for (int round = 0; round < 2; ++round) {
        p.click("tab-cleanup");
        // Coming back to History takes two reads in this order: the run list without items, then
        // the items of the run that was left open. Swapped answers would open the run with no
        // files.
        p.control->answer("cleanup.history", kTempInTrash);
        p.control->answer("cleanup.history", runJson.constData());
        p.click("tab-history");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c->historyBusy() && p.shown("run-item-run-1-f3"); }, 2000));
        // Wrapped texts get their height over several layout passes, so up to a tenth of a second
        // and more goes by with events handled before anything is measured.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
        QQuickItem* box = p.item("run-run-1");
        ASSERT_TRUE(box);
        if (round == 1) p.shoot("history_files_after_tab_switch");
        // Starting below zero lets the first line sit at the very top of the box.
        double below = -1;
        for (const QString& id : ids) {
            for (const QString& part : {QStringLiteral("place"), QStringLiteral("state")}) {
                QQuickItem* t = p.item("run-item-" + part + "-run-1-" + id);
                ASSERT_TRUE(t) << id.toStdString();
                // Each text has a parent of its own, so its y alone says nothing about the others.
                // All rectangles are mapped to the run's box and compared there.
                const QRectF r = t->mapRectToItem(box, QRectF(0, 0, t->width(), t->height()));
                // Half a pixel is allowed for rounding. The texts are taken in reading order, the
                // place and then the state of each item, and each must start where the one before
                // it ended.
                EXPECT_GE(r.top() + 0.5, below) << part.toStdString() << " of " << id.toStdString() << " overlaps the line above";
                // A box lower than its text would pass the check above while the wrapped lines
                // still run out of it and over the next row, so the height is compared with what
                // the text needs.
                EXPECT_GE(t->height() + 0.5, t->property("implicitHeight").toDouble()) << part.toStdString() << " of " << id.toStdString();
                below = r.bottom();
            }
        }
    }
}

// The move's preview says which items are folders, as the list does; a file's row says nothing more.
TEST(CleanupPages, ThePreviewSaysWhichItemsAreFolders) {
    // Only the plan marks "b" with isDir; the preview's answer does not. The row in the preview
    // thus has to look the item up in the plan by its id.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, R"({"planId":"p1","items":[
      {"id":"a","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"risk":"safe","reason":"Temporary file not touched for 2+ days"},
      {"id":"b","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"risk":"safe","isDir":true,"reason":"Temporary file not touched for 2+ days"}],
      "totals":{"user_temp":85200000},"skipped":[]})");
    p.control->answer("cleanup.preview", kTempPreview);
    awaitFuture(c->requestPreview());
    p.settle();
    ASSERT_TRUE(p.shown("preview-path-b"));
    EXPECT_TRUE(p.shown("preview-kind-b"));
    EXPECT_EQ(p.text("preview-kind-b"), "Folder and everything in it");
    EXPECT_FALSE(p.shown("preview-kind-a"));
    p.shoot("preview_with_a_folder");
}

// Undo, emptying and preview refusals, each with a word of the engine: every word reads as a sentence.
TEST(CleanupPages, NoShownTextHoldsAnEngineWord) {
    // Walks one controller through its screens in order: preview, result, undo, emptying. The page
    // is checked at each stop, and the word at the end of the message tells which stop failed.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.control->answer("cleanup.preview", R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000}],
      "blocked":[{"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","reason":"changed_since_plan","code":"stale"}],
      "totalBytes":1200000,"approvalToken":"t","expiresAt":4102444800})");
    awaitFuture(c->requestPreview());
    p.settle();
    ASSERT_TRUE(p.shown("blocked-b"));
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p)) << "preview";
    c->setApproved(true);
    // Nothing was moved, yet the flow still ends on the result, where the failed item is listed
    // with its reason.
    p.control->answer("cleanup.execute", R"({"runId":"run-1","moved":[],"failed":[{"id":"a","reason":"io:CrossesDevices"}],"bytesMoved":0,"freeBefore":1,"freeAfter":1})");
    p.control->answer("cleanup.history", kTempInTrash);
    awaitFuture(c->execute());
    p.settle();
    ASSERT_TRUE(p.shown("result-failed-a"));
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p)) << "result";

    p.control->answer("cleanup.history", kTempInTrash);
    p.click("result-history");
    // Six refusals at once, among them some_new_word, which no table can know. It must come out as
    // the general sentence and not as itself.
    p.control->answer("cleanup.undo", R"({"restored":[],"failed":[{"id":"a","reason":"original_path_exists"},{"id":"b","reason":"changed_in_trash"},
      {"id":"c","reason":"not_in_trash"},{"id":"d","reason":"io:PermissionDenied"},{"id":"e","reason":"restore_parent_outside_root"},{"id":"f","reason":"some_new_word"}]})");
    p.control->answer("cleanup.history", kTempInTrash);
    awaitFuture(c->undo("run-1"));
    p.settle();
    ASSERT_TRUE(p.shown("restore-run-1"));
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p)) << "undo";

    p.control->answer("cleanup.purge_preview", R"({"items":[{"id":"a","path":"C:\\T\\a","bytes":4096}],"totalBytes":4096,"approvalToken":"pt","expiresAt":4102444800})");
    awaitFuture(c->startPurge("run-1"));
    c->setPurgeApproved(true);
    p.control->answer("cleanup.purge", R"({"purged":[],"failed":[{"id":"a","reason":"trash_unavailable"}],"bytesPurged":0,"freeBefore":1,"freeAfter":1,"reclaimed":0})");
    p.control->answer("cleanup.history", kTempInTrash);
    awaitFuture(c->confirmPurge());
    p.settle();
    ASSERT_TRUE(p.shown("purge-result"));
    EXPECT_TRUE(engineWords(p).isEmpty()) << joined(engineWords(p)) << "emptying";
}

// Every word the engine's cleanup answers can carry in a row has its own sentence.
TEST(CleanupPages, EveryItemReasonHasASentence) {
    // The sentence for a word nobody knows. A listed word that gives this same text has no
    // sentence of its own, which is what the loop looks for.
    const QString unknown = itemReasonSentence("some_new_word");
    // The list is kept by hand. A word added to the engine is covered by this test only once it is
    // added here too.
    const char* words[] = {
        "missing", "changed_since_plan", "unreadable", "symlink", "path_not_canonical", "outside_allowed_roots",
        "cross_volume", "not_absolute", "path_traversal", "embedded_nul", "non_utf8_path", "unresolvable", "root_dir",
        "system_path", "home_dir", "vorn_data_dir", "vorn_itself", "library_path", "protected_location", "media_library",
        "app_bundle", "unknown_item", "unknown_category", "would_remove_every_copy", "no_surviving_copy",
        "recently_modified", "entry_budget", "depth_budget", "permission_denied", "unverifiable_size",
        "interrupted_before_move", "missing_root", "symlink_root", "root_not_canonical", "root_outside_home",
        "not_a_directory", "no_roots", "app_running", "app_not_moved", "app_not_movable", "apple_app", "not_an_app",
        "unreadable_bundle", "already_restored", "not_in_trash", "trash_unavailable", "changed_in_trash",
        "original_path_exists", "restore_parent_outside_root", "damaged_journal", "io:NotFound", "io:PermissionDenied",
        "io:AlreadyExists", "io:CrossesDevices", "io:Uncategorized", "io:StorageFull",
    };
    // Stricter than the pattern used on the pages: "io:" alone is enough to match, whatever
    // follows it.
    static const QRegularExpression machine(QStringLiteral("\\b[a-z]+_[a-z_]+\\b|io:"));
    for (const char* w : words) {
        const QString s = itemReasonSentence(QString::fromLatin1(w));
        EXPECT_NE(s, unknown) << w;
        EXPECT_FALSE(machine.match(s).hasMatch()) << w;
        EXPECT_TRUE(s.at(0).isUpper() && s.endsWith(u'.')) << w << ": " << s.toStdString();
    }
    // The fallbacks themselves must be readable too, both for an unknown word and for an unknown
    // io kind, so neither may repeat the word it was given.
    EXPECT_FALSE(machine.match(unknown).hasMatch());
    EXPECT_FALSE(machine.match(itemReasonSentence("io:SomethingNew")).hasMatch());
    // Free text of the engine is already a sentence and stays.
    EXPECT_EQ(itemReasonSentence("a program has it open"), "a program has it open");
}

// Every kind of file failure the engine can name ("io:<Kind>") has a sentence of its own, never the one kept for
// a kind this build does not know.
TEST(CleanupPages, EveryIoKindHasASentenceOfItsOwn) {
    // The fallback for io kinds is taken as the yardstick here, so a kind that only falls through
    // to it fails the test.
    const QString unknown = itemReasonSentence("io:SomethingNew");
    const char* kinds[] = {
        "NotFound", "PermissionDenied", "ConnectionRefused", "ConnectionReset", "HostUnreachable",
        "NetworkUnreachable", "ConnectionAborted", "NotConnected", "AddrInUse", "AddrNotAvailable", "NetworkDown",
        "BrokenPipe", "AlreadyExists", "WouldBlock", "NotADirectory", "IsADirectory", "DirectoryNotEmpty",
        "ReadOnlyFilesystem", "FilesystemLoop", "StaleNetworkFileHandle", "InvalidInput", "InvalidData", "TimedOut",
        "WriteZero", "StorageFull", "NotSeekable", "QuotaExceeded", "FileTooLarge", "ResourceBusy",
        "ExecutableFileBusy", "Deadlock", "CrossesDevices", "TooManyLinks", "InvalidFilename", "ArgumentListTooLong",
        "Interrupted", "Unsupported", "UnexpectedEof", "OutOfMemory", "InProgress", "TooManyOpenFiles",
        "InputOutputError", "Other", "Uncategorized",
    };
    for (const char* kind : kinds) {
        const QString s = itemReasonSentence(QStringLiteral("io:") + QString::fromLatin1(kind));
        EXPECT_NE(s, unknown) << kind;
        // The comparison minds the case: a sentence may say "interrupted" in running text, but not
        // carry the name "Interrupted" as the engine writes it.
        EXPECT_FALSE(s.contains(QString::fromLatin1(kind))) << kind;
        EXPECT_TRUE(s.at(0).isUpper() && s.endsWith(u'.')) << kind << ": " << s.toStdString();
    }
    EXPECT_EQ(itemReasonSentence("io:TooManyLinks"), "It has a second name (a hard link), so Vorn does not change it in place.");
}

// An emptying whose disk change differs from what it removed says so, and why; one that agrees says nothing.
TEST(CleanupPages, FreedSpaceBesideWhatWasEmptied) {
    const qint64 mb = 1024 * 1024;
    // A row gives the free space before and after, the bytes emptied and a part of the note
    // expected. 10.8 * mb is no whole number and is cut by the cast, which is too little to change
    // the 10.8 MB shown.
    struct Case {
        std::optional<qint64> before, after;
        qint64 emptied;
        const char* holds;  // empty: no note
    } cases[] = {
        {1000 * mb, 1000 * mb + qint64(10.8 * mb), qint64(10.8 * mb), ""},
        {1000 * mb, 1000 * mb + qint64(6.8 * mb), qint64(10.8 * mb), "rose by 6.8 MB, less than the 10.8 MB"},
        {1000 * mb, 1000 * mb + 20 * mb, qint64(10.8 * mb), "rose by 20.0 MB, more than the 10.8 MB"},
        {1000 * mb, 999 * mb, qint64(10.8 * mb), "held 10.8 MB, yet the disk's free space did not rise"},
        {std::nullopt, 1000 * mb, qint64(10.8 * mb), ""},
        {1000 * mb, 1000 * mb, 0, ""},
    };
    for (const Case& k : cases) {
        // A rise of 6.8 MB after emptying 10.8 MB gives the "less" note, a rise of 20 MB the
        // "more" note and a fall the "did not rise" note. With a figure missing or nothing emptied
        // there is nothing to compare, so the note is empty.
        const QString note = freedBesideEmptied(k.before, k.after, k.emptied);
        if (!*k.holds) EXPECT_EQ(note, QString()) << k.emptied;
        else EXPECT_TRUE(note.contains(QString::fromUtf8(k.holds))) << note.toStdString();
        // Every note has to give the reason as well: free space is measured for the whole disk, so
        // other programs change it too.
        if (*k.holds) EXPECT_TRUE(note.contains("whole disk")) << note.toStdString();
    }
}

// The storage map of a folder that a clean-up then changed says its sizes are out of date, until it is made
// again; a map of another folder says nothing.
TEST(CleanupPages, TheStorageMapSaysWhenACleanUpChangedItsFolder) {
    Pages p;
    XRayController* x = p.state->xray();
    // Makes a map of `root` through the fake diagnostics. The job's promise is filled and finished
    // by hand before the wait, since the future would otherwise have nothing to end it. The ASSERT
    // leaves only the lambda.
    auto mapOf = [&](const QString& root) {
        QFuture<void> done = x->runOn(root);
        XRayReport r;
        r.root = root;
        r.tree.path = root;
        r.tree.name = "ana";
        p.diagnostics->job->promise.reportResult(r);
        p.diagnostics->job->promise.reportFinished();
        awaitFuture(done);
        ASSERT_TRUE(x->hasReport());
    };
    // The move below takes files from AppData\Local\Temp, which is not under Documents, so this
    // map stays valid.
    mapOf("C:\\Users\\ana\\Documents");
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    EXPECT_EQ(x->changedNote(), QString());

    // This folder does hold the Temp files, but the map is made after the move and already counts
    // them as gone. It takes a further change, the undo below, to put it out of date.
    mapOf("C:\\Users\\ana");
    EXPECT_EQ(x->changedNote(), QString());
    p.control->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log"}],"failed":[]})");
    p.control->answer("cleanup.history", kTempInTrash);
    awaitFuture(c->undo("run-1"));
    EXPECT_FALSE(x->changedNote().isEmpty());
    p.state->go("storage");
    p.settle();
    EXPECT_TRUE(p.shown("xray-changed-note"));
    // A new map of the same folder clears the note, because the note is about changes made since
    // the map.
    mapOf("C:\\Users\\ana");
    EXPECT_EQ(x->changedNote(), QString());
}

// Care's result sheet empties through its own emptier: its controller hears of it and so do the other pages.
TEST(CleanupPages, AnEmptyingFromTheCareSheetShowsOnCleanUp) {
    // No cleanup.purge is sent in this test. The sheet has emptied the run by other means, and its
    // controller is only told which run it was.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    ASSERT_TRUE(p.shown("result-undo"));
    const char* purged = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"purged"}]})";
    // Two reads follow the news, one by each controller, so the same list is queued twice.
    p.control->answer("cleanup.history", purged);  // the sheet's controller
    p.control->answer("cleanup.history", purged);  // Clean up's
    // The awaited future belongs to the sheet's controller. Clean up reads afterwards on its own,
    // hence the wait on the next line.
    awaitFuture(p.state->overview()->cleanup()->runsEmptiedOutside({"run-1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("result-since"); }, 2000));
    EXPECT_FALSE(p.shown("result-undo"));
    EXPECT_EQ(p.text("result-since"), "Since then, these items were emptied from the holding folder.");
}

// The switch at the top of each clean-up page names what it switches between: that page's list and History.
TEST(CleanupPages, TheSwitchNamesThePagesListAndHistory) {
    const struct {
        const char* page;
        const char* list;
    } cases[] = {{"cleanup", "Clean up"}, {"large-files", "Large files"}};
    Pages p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Each page has its own controller, which asks for the categories when its page is opened,
        // so both passes need the answer.
        p.control->answer("cleanup.categories", kCategories);
        p.state->go(QLatin1String(c.page));
        p.settle();
        ASSERT_TRUE(p.shown("tab-cleanup"));
        // Both pages use the name tab-cleanup for the first half of the switch, also on Large
        // files; only the text differs.
        EXPECT_EQ(p.text("tab-cleanup"), QLatin1String(c.list));
        EXPECT_EQ(p.text("tab-history"), QStringLiteral("History"));
    }
}

// Moved and put back twice from the same scan: the line counts the items listed again now, once each.
TEST(CleanupPages, ThePutBackLineCountsWhatIsListedAgainNow) {
    // Each round is a full move and undo with a new run id, while the plan stays the same. A
    // counter that only adds up would say 4 after the second round.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    const char* putBack = R"({"restored":[{"id":"a","to":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log"},
      {"id":"b","to":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache"}],"failed":[]})";
    for (const char* run : {"run-1", "run-2"}) {
        SCOPED_TRACE(run);
        // In the first round the scan has ticked both items already. In the second they are back
        // but unticked, so without this line there would be nothing to preview.
        c->setCategory("user_temp", true);
        // The answers are copies with the run id changed, so the shared texts stay as they are.
        // For run-1 the replacement changes nothing.
        const QByteArray moved = QByteArray(kTempMoved).replace("run-1", run);
        const QByteArray held = QByteArray(kTempInTrash).replace("run-1", run);
        const QByteArray restored = QByteArray(held).replace("in_trash", "restored");
        p.move(c, kTempPreview, moved.constData(), held.constData());
        p.historyFromResult(c, held.constData(), QStringLiteral("undo-") + run);
        // An ASSERT that fails in move or historyFromResult ends only that helper. Without this
        // line the test would go on clicking items that are not there.
        if (HasFatalFailure()) return;
        p.control->answer("cleanup.undo", putBack);
        p.control->answer("cleanup.history", restored.constData());
        p.click(QStringLiteral("undo-") + run);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c->historyBusy(); }, 2000));
        p.click("tab-cleanup");
        ASSERT_TRUE(p.shown("cleanup-moved-note"));
        EXPECT_EQ(p.text("cleanup-moved-note"), "2 items from this scan were put back from the holding folder, so they are listed here again.");
    }
    // One of them moved a third time: one is listed again.
    c->toggle("a");
    // Both items came back unticked, so the toggle just above leaves "a" as the only one ticked,
    // and the preview accepts that one alone.
    p.move(c, R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000}],"totalBytes":1200000,"approvalToken":"t","expiresAt":4102444800})",
           R"({"runId":"run-3","moved":[{"id":"a"}],"failed":[],"bytesMoved":1200000,"freeBefore":1,"freeAfter":1})",
           R"({"runs":[{"runId":"run-3","at":1765000100,"moved":1,"failed":0,"bytesMoved":1200000,"state":"in_trash"}]})");
    // The result has to be closed first: the list and its note are shown again only when the
    // result is finished. Only "b" is then left of the two that were put back.
    c->finish();
    p.settle();
    EXPECT_EQ(p.text("cleanup-moved-note"), "1 item from this scan was put back from the holding folder, so it is listed here again.");
}

// The emptying's card speaks of "this run": once a later run is made it goes, so it never stands above the
// newest run as if it were that one's.
TEST(CleanupPages, TheEmptyingsCardGoesWhenALaterRunIsMade) {
    // First a complete move and emptying of run-1, which leaves the emptying's card on History,
    // then a second move that has to take the card away.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    p.historyFromResult(c, kTempInTrash, "purge-run-1");
    if (HasFatalFailure()) return;
    p.control->answer("cleanup.purge_preview", R"({"items":[{"id":"a","path":"C:\\T\\a","bytes":1200000},{"id":"b","path":"C:\\T\\b","bytes":84000000}],
      "totalBytes":85200000,"approvalToken":"pt","expiresAt":4102444800})");
    p.click("purge-run-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("purge-confirm-card") && !c->historyBusy(); }, 2000));
    c->setPurgeApproved(true);
    // Kept as a single run without the list around it, so that the same text can stand alone now
    // and after run-2 in the later list.
    const char* purged = R"({"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"purged"})";
    p.control->answer("cleanup.purge", R"({"purged":[{"id":"a"},{"id":"b"}],"failed":[],"bytesPurged":85200000,"freeBefore":100,"freeAfter":85200100,"reclaimed":85200000})");
    p.control->answer("cleanup.history", QString(R"({"runs":[%1]})").arg(purged).toUtf8().constData());
    p.click("purge-confirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("purge-result") && !c->historyBusy(); }, 2000));

    // A later run of two items, from a new scan.
    p.click("tab-cleanup");
    // The new planId makes this a scan of its own. The items and their ids stay the same, so the
    // shared preview fits it too.
    p.control->answer("cleanup.scan", QByteArray(kTempPlan).replace("\"p1\"", "\"p2\"").constData());
    awaitFuture(c->scan());
    p.settle();
    const QByteArray later = QString(R"({"runs":[{"runId":"run-2","at":1765000600,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash"},%1]})")
                                 .arg(purged).toUtf8();
    p.move(c, kTempPreview, QByteArray(kTempMoved).replace("run-1", "run-2").constData(), later.constData());
    // Waits for the row of run-2, which shows that the new list is there before the absence of the
    // card is checked.
    p.historyFromResult(c, later.constData(), "run-run-2");
    if (HasFatalFailure()) return;
    // Only the card goes. The emptied run itself stays in the history.
    EXPECT_TRUE(p.shown("run-run-1"));
    EXPECT_FALSE(p.shown("purge-result"));
    p.shoot("history_after_a_later_run");
}

// Clean up left on its History, a move made on Large files: back on Clean up, History lists the new run.
TEST(CleanupPages, CleanUpsHistoryListsARunMadeOnLargeFiles) {
    // Clean up is left on its History tab while the other page works, so its list is out of date
    // in the meantime and must be read again.
    Pages p;
    CleanupController* c = p.state->cleanup();
    p.scanOn("cleanup", c, kTempPlan);
    p.move(c, kTempPreview, kTempMoved, kTempInTrash);
    p.historyFromResult(c, kTempInTrash, "run-run-1");
    if (HasFatalFailure()) return;

    CleanupController* large = p.state->largeFiles();
    p.scanOn("large-files", large, R"({"planId":"pl","items":[
      {"id":"l1","category":"large_old_files","path":"C:\\Users\\ana\\Downloads\\old-disk.iso","bytes":2147483648,"risk":"personal","reason":"Large file not touched for 180+ days"}],
      "totals":{"large_old_files":2147483648},"skipped":[]})");
    large->toggle("l1");
    // The newer run stands first. Its "at" is 600 seconds after that of run-1.
    const char* both = R"({"runs":[{"runId":"run-2","at":1765000600,"moved":1,"failed":0,"bytesMoved":2147483648,"state":"in_trash"},
      {"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash"}]})";
    // Every read of the run list from here on sees both runs, whichever page asks.
    for (int i = 0; i < 4; ++i) p.control->answer("cleanup.history", both);
    p.move(large, R"({"accepted":[{"id":"l1","path":"C:\\Users\\ana\\Downloads\\old-disk.iso","bytes":2147483648}],"blocked":[],"totalBytes":2147483648,"approvalToken":"t","expiresAt":4102444800})",
           R"({"runId":"run-2","moved":[{"id":"l1"}],"failed":[],"bytesMoved":2147483648,"freeBefore":1,"freeAfter":1})", both);

    p.state->go("cleanup");
    p.settle();
    // The page remembers that History was open, so no click on the tab is needed to bring the new
    // run into view.
    ASSERT_TRUE(c->showHistory());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shown("run-run-2"); }, 2000));
    EXPECT_TRUE(p.shown("run-run-1"));
    p.shoot("history_after_a_move_on_large_files");
}
