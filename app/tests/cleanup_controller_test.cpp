// The cleanup controller's flow and history side over a scripted control client: every transition and
// guard, the selection rules, expiry by an injected clock, and the sentences of failures.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>

#include "control/cleanup_controller.h"
#include "fake_firewall.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using vorn::test::FakeFirewall;
using vorn::test::ScriptedControl;

namespace {

// Five items across three categories. The ids and sizes recur in the expectations further down: a
// (300) and b (200) are the safe ones, z is empty, r (50) needs review and p (900) is personal.
// The totals agree with the items, 300 + 200 = 500 for user_caches, so changing a size here means
// changing the totals, the default preview reply and the byte counts asserted in the tests.
const char* kPlan = R"({"planId":"p1","createdAt":100,"items":[
  {"id":"a","category":"user_caches","path":"/h/.cache/a","bytes":300,"risk":"safe","reason":"cache"},
  {"id":"b","category":"user_caches","path":"/h/.cache/b","bytes":200,"risk":"safe"},
  {"id":"z","category":"user_caches","path":"/h/.cache/z","bytes":0,"risk":"safe"},
  {"id":"r","category":"old_installers","path":"/h/Downloads/x.msi","bytes":50,"risk":"review"},
  {"id":"p","category":"large_old_files","path":"/h/big.iso","bytes":900,"risk":"personal"}],
  "totals":{"user_caches":500,"old_installers":50,"large_old_files":900},
  "skipped":[{"path":"/h/.cache/new","reason":"recently_modified"},{"path":"/x","reason":"denied"},{"path":"/y","reason":"denied"}]})";

// The clock callback and the signal handler both capture this, so a fixture has to stay where it
// was built; a copy or a move would leave them pointing at the old object. The controller is
// declared after the engine and the clock, so it is destroyed before them.
struct Fixture {
    std::shared_ptr<ScriptedControl> engine = std::make_shared<ScriptedControl>();
    // Tests move time by writing this field. With the start value of 1000, an approval that
    // expires at 1600 has 600 seconds left.
    qint64 clock = 1000;
    std::unique_ptr<CleanupController> c;
    int notes = 0;
    // The options come in by value, so setting the clock here leaves the caller's object as it
    // was. A clock passed in by a test would be replaced.
    explicit Fixture(CleanupController::Options o = {}) {
        // Has to be set before the controller is made, as the options are handed over at
        // construction. The lambda reads the field at the time of the call, so a later change of
        // clock counts at once.
        o.clock = [this] { return clock; };
        c = std::make_unique<CleanupController>(engine, o);
        // Connected after construction, so whatever the constructor might emit is not part of the
        // count.
        QObject::connect(c.get(), &CleanupController::changed, [this] { ++notes; });
    }
    // Scripts the reply before making the request, then waits for the future, so the caller finds
    // the results in place. It may be called again on the same fixture, which some tests do to get
    // a fresh plan after a move.
    void scanned() {
        engine->answer("cleanup.scan", kPlan);
        awaitFuture(c->scan());
    }
    // Scans first, because a preview is asked for the ticked items of a plan. The default reply
    // accepts a and b, the two items a scan of kPlan ticks by itself, and adds up to 300 + 200 =
    // 500 bytes.
    void previewed(const char* json = R"({"accepted":[{"id":"a","path":"/h/.cache/a","bytes":300},{"id":"b","path":"/h/.cache/b","bytes":200}],
                                          "blocked":[],"totalBytes":500,"approvalToken":"t1","expiresAt":1600})") {
        scanned();
        engine->answer("cleanup.preview", json);
        awaitFuture(c->requestPreview());
    }
};

}  // namespace

// Five items go in and four come out, since z has 0 bytes. Of those four, a and b are safe and so
// ticked, which gives the 500 selected bytes.
TEST(CleanupController, ScanDropsEmptyItemsAndTicksOnlySafeOnes) {
    Fixture f;
    f.scanned();
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    ASSERT_TRUE(f.c->plan());
    EXPECT_EQ(f.c->plan()->items.size(), 4);  // the 0-byte item is gone
    EXPECT_EQ(f.c->selected(), (QStringList{"a", "b"}));
    EXPECT_EQ(f.c->selectedBytes(), 500);
    // Without onlyCategories in the options the request leaves the key out altogether instead of
    // sending an empty list.
    EXPECT_FALSE(f.engine->last("cleanup.scan").contains("categories"));
    const QVariantMap view = f.c->categoryView("all", true);
    // The three skipped entries fall into two sentences by their reason: one recently_modified,
    // two denied. No categories were loaded here, so the recent one gets the 10 minute wording.
    EXPECT_EQ(view["skippedNote"].toString(),
              "1 item changed in the last 10 minutes, so Vorn left it alone. Scan again later. "
              "2 locations could not be read and are not counted.");
    // The two counts split the four kept items by risk: a and b are safe, while r (review) and p
    // (personal) both fall under what to check.
    EXPECT_EQ(view["safeCount"].toInt(), 2);
    EXPECT_EQ(view["checkCount"].toInt(), 2);
}

// The scripted engine answers with the whole of kPlan although one category was asked for. The
// controller therefore has to filter the reply itself, and a plan with just p in it proves that it
// does.
TEST(CleanupController, LargeFilesInstanceAsksForItsCategoryAndDropsOthers) {
    CleanupController::Options o;
    o.onlyCategories = QSet<QString>{"large_old_files"};
    Fixture f(o);
    f.scanned();
    EXPECT_EQ(f.engine->last("cleanup.scan").value("categories").toArray(), QJsonArray{"large_old_files"});
    ASSERT_EQ(f.c->plan()->items.size(), 1);
    // The totals are cut down together with the items. Otherwise the 500 bytes of user_caches
    // would still be reported in a plan that holds none of its items.
    EXPECT_EQ(f.c->plan()->totals.keys(), QStringList{"large_old_files"});
    EXPECT_TRUE(f.c->selected().isEmpty());  // personal items are never ticked for the user
}

// The filter runs before the default ticks are set: it takes out a, which is safe and would have
// been ticked, and b alone ends up selected. The hook runs once after the scan, and its exception
// must not turn a good scan into a failed one.
TEST(CleanupController, RulesFilterAndAfterScanHook) {
    int hooks = 0;
    CleanupController::Options o;
    // The filter receives a const plan and hands back a changed copy, so the scan's own plan stays
    // untouched while it runs.
    o.rulesFilter = [](const CleanupPlan& p) {
        CleanupPlan q = p;
        q.items.removeIf([](const CleanupItem& i) { return i.id == "a"; });
        return q;
    };
    o.onScanSucceeded = [&hooks] {
        ++hooks;
        // The return below this throw is not reached, but it gives the lambda its QFuture<void>
        // return type. Without it the deduced type would be void.
        throw std::runtime_error("ignored");
        return QFuture<void>();
    };
    Fixture f(o);
    f.scanned();
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(f.c->selected(), QStringList{"b"});
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
}

// Two starting points for a failed scan. With an earlier plan the controller goes back to results
// and keeps plan and ticks; with none it falls back to idle.
TEST(CleanupController, FailedScanKeepsEarlierPlanAndSelection) {
    Fixture f;
    f.scanned();
    // Ticking r makes the selection differ from what a scan sets by itself. If the failed scan had
    // reset the ticks, the list would be a and b without r.
    f.c->toggle("r");
    f.engine->refuse("cleanup.scan", "io", "disk gone");
    awaitFuture(f.c->scan());
    // The sentence is chosen by the error code "io"; the engine's own text, "disk gone", does not
    // show up in it.
    EXPECT_EQ(f.c->error(), "Vorn could not read or write what it needed. Nothing was changed unless a result above says so.");
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    EXPECT_EQ(f.c->selected(), (QStringList{"a", "b", "r"}));
    // A second fixture, because the first one already holds a plan and could not show the fall
    // back to idle.
    Fixture g;
    g.engine->refuse("cleanup.scan", "busy");
    awaitFuture(g.c->scan());
    EXPECT_EQ(g.c->phase(), CleanupPhase::idle);
    EXPECT_EQ(g.c->error(), "Another Vorn window is changing files right now. Nothing was changed. Try again in a moment.");
    // The message matters for this code: "blocked" with home_too_broad explains the home folder,
    // while "blocked" with an empty message gives the protected item sentence in the failed moves
    // test.
    g.engine->refuse("cleanup.scan", "blocked", "home_too_broad");
    awaitFuture(g.c->scan());
    EXPECT_EQ(g.c->error(), "Vorn did not scan, because your home folder is a drive root or too close to one, so a scan "
                            "could reach other people's files. Nothing was changed.");
}

// The ticks go from a, b to a, b, p by hand, then to p when user_caches is cleared, then to p, r
// when old_installers is set, and to r alone once p is toggled again.
TEST(CleanupController, SelectionRules) {
    Fixture f;
    f.scanned();
    f.c->toggle("p");  // a personal item can be ticked by hand
    f.c->setCategory("large_old_files", false);
    EXPECT_TRUE(f.c->selected().contains("p"));  // and is not unticked by the category buttons
    f.c->setCategory("user_caches", false);
    EXPECT_EQ(f.c->selected(), (QStringList{"p"}));
    f.c->setCategory("old_installers", true);
    // The ids come back in the order they were ticked, not in plan order: r stands before p in
    // kPlan, but p was ticked first.
    EXPECT_EQ(f.c->selected(), (QStringList{"p", "r"}));
    f.c->toggle("p");
    EXPECT_EQ(f.c->selected(), (QStringList{"r"}));
}

// One more item than a card lists. The sizes run from 1000 for i0 down to 700 for i300, so both
// orders have a definite last item that falls off the list. The risk is review, so the scan ticks
// nothing and the counts below come from selectShown alone.
TEST(CleanupController, SelectShownTicksOnlyTheListedItems) {
    Fixture f;
    QJsonArray items;
    for (int i = 0; i < 301; ++i)
        items.append(QJsonObject{{"id", QString("i%1").arg(i)}, {"category", "user_logs"}, {"path", QString("/l/%1").arg(i)},
                                 {"bytes", 1000 - i}, {"risk", "review"}});
    // The reply has neither totals nor skipped entries; a plan is still made from the items.
    f.engine->answer("cleanup.scan", QJsonObject{{"planId", "p"}, {"items", items}});
    awaitFuture(f.c->scan());
    const QVariantMap card = f.c->categoryView("all", true)["cards"].toList().first().toMap();
    EXPECT_EQ(card["items"].toList().size(), 300);
    EXPECT_EQ(card["limitNote"].toString(), "Showing the largest 300 of 301. The rest are not selectable here.");
    // The second argument is the order of the list, true for size and false for path. It is not an
    // on or off switch as it is in setCategory, and it has to match the order on screen or other
    // items than the listed ones would be ticked.
    f.c->selectShown("user_logs", true);
    EXPECT_EQ(f.c->selectedCount(), 300);
    EXPECT_FALSE(f.c->selected().contains("i300"));  // the smallest is not listed under size order
    // Clears the 300 ticks first, so that what is selected afterwards comes from the second call.
    f.c->setCategory("user_logs", false);
    f.c->selectShown("user_logs", false);  // by path, numbers by value: "/l/99" before "/l/300", the last
    // These two ids tell natural order from plain text order. As text, "/l/99" would sort last of
    // the 301 paths, so i99 would be cut off and i300 kept; with numbers compared by value it is
    // the other way round.
    EXPECT_TRUE(f.c->selected().contains("i99"));
    EXPECT_FALSE(f.c->selected().contains("i300"));
}

// Just one of the three categories has its details loaded, so the view also has to build cards for
// categories it knows from the plan alone.
TEST(CleanupController, CategoryViewTabsAndOrders) {
    Fixture f;
    f.engine->answer("cleanup.categories", R"({"categories":[{"id":"old_installers","title":"Old installers","risk":"review","description":"Setup files"}]})");
    awaitFuture(f.c->loadCategories());
    f.scanned();
    // Reads the card ids in view order for a given tab and order; the view is asked for anew on
    // every call.
    auto ids = [&](const QString& tab, bool size) {
        QStringList out;
        for (const QVariant& c : f.c->categoryView(tab, size)["cards"].toList()) out.append(c.toMap()["id"].toString());
        return out;
    };
    // Size order goes by what a category holds: 900 for large_old_files, 500 for user_caches, 50
    // for old_installers. The other order puts old_installers ahead of user_caches.
    EXPECT_EQ(ids("all", true), (QStringList{"large_old_files", "user_caches", "old_installers"}));
    EXPECT_EQ(ids("all", false), (QStringList{"large_old_files", "old_installers", "user_caches"}));
    EXPECT_EQ(ids("safe", true), (QStringList{"user_caches"}));
    // Personal and review items share this tab, while a category holding just safe items stays out
    // of it.
    EXPECT_EQ(ids("check", true), (QStringList{"large_old_files", "old_installers"}));
    // Index 1, because by size the 50 bytes of old_installers come after the 900 of
    // large_old_files.
    const QVariantMap installers = f.c->categoryView("check", true)["cards"].toList()[1].toMap();
    EXPECT_EQ(installers["title"].toString(), "Old installers");
    // The line joins the item count, the ticked count and the loaded description. It says 0
    // selected because a scan leaves review items unticked.
    EXPECT_EQ(installers["subtitle"].toString(), "1 item · 0 selected · Setup files");
}

// Largest first keeps equal sizes in the natural order of their names, the order of their preview; the
// filter chip of what is not safe says the words of the badges it gathers.
TEST(CleanupController, EqualSizesInNaturalOrderAndTheCheckChipNamesItsBadges) {
    // Three temporary files share 7 bytes and a fourth has 9, and the reply lists them out of
    // order. A sort that kept the reply's order for equal sizes would give tmp10, tmp2, tmp1 after
    // tmp20.
    Fixture f;
    f.engine->answer("cleanup.categories", R"({"categories":[
      {"id":"user_temp","title":"Temporary files","risk":"safe","description":""},
      {"id":"old_installers","title":"Old installers","risk":"review","description":""},
      {"id":"large_old_files","title":"Large old files","risk":"personal","description":""}]})");
    awaitFuture(f.c->loadCategories());
    f.engine->answer("cleanup.scan", R"({"planId":"p1","items":[
      {"id":"a","category":"user_temp","path":"/t/tmp10","bytes":7,"risk":"safe"},
      {"id":"b","category":"user_temp","path":"/t/tmp2","bytes":7,"risk":"safe"},
      {"id":"c","category":"user_temp","path":"/t/tmp20","bytes":9,"risk":"safe"},
      {"id":"d","category":"user_temp","path":"/t/tmp1","bytes":7,"risk":"safe"},
      {"id":"e","category":"large_old_files","path":"/h/movie.mkv","bytes":70,"risk":"personal"}],
      "totals":{},"skipped":[]})");
    awaitFuture(f.c->scan());
    // Lists the paths on the user_temp card and skips the other cards, whose place in the view may
    // change with the order.
    auto listed = [&](bool size) {
        QStringList out;
        for (const QVariant& c : f.c->categoryView("all", size)["cards"].toList())
            if (c.toMap()["id"] == "user_temp")
                for (const QVariant& i : c.toMap()["items"].toList()) out.append(i.toMap()["path"].toString());
        return out;
    };
    // The 9 byte file leads by size, then the 7 byte ones follow as 1, 2, 10. Compared as text,
    // tmp10 would come before tmp2.
    EXPECT_EQ(listed(true), (QStringList{"/t/tmp20", "/t/tmp1", "/t/tmp2", "/t/tmp10"}));
    EXPECT_EQ(listed(false), (QStringList{"/t/tmp1", "/t/tmp2", "/t/tmp10", "/t/tmp20"}));
    // Only personal items outside Safe, then personal and review ones together.
    EXPECT_EQ(f.c->categoryView("all", true)["checkLabel"].toString(), "Personal 1");
    // This plan adds a review item to the personal one, so the chip names both badges and counts
    // 2. In the plan before, old_installers was a known category but had no items, and its badge
    // was left out of the label.
    f.engine->answer("cleanup.scan", R"({"planId":"p2","items":[
      {"id":"e","category":"large_old_files","path":"/h/movie.mkv","bytes":70,"risk":"personal"},
      {"id":"f","category":"old_installers","path":"/h/Downloads/setup.exe","bytes":30,"risk":"review"}],
      "totals":{},"skipped":[]})");
    awaitFuture(f.c->scan());
    EXPECT_EQ(f.c->categoryView("all", true)["checkLabel"].toString(), "Check first or Personal 2");
}

// A folder says it is one in the move's preview, as in the list; a file says nothing more.
TEST(CleanupController, APreviewSaysWhichItemsAreFolders) {
    // The preview reply below carries no isDir, so the kind of a row has to be looked up in the
    // plan by the item's id.
    Fixture f;
    f.engine->answer("cleanup.scan", R"({"planId":"p1","items":[
      {"id":"d","category":"user_temp","path":"/h/t/dxcache","bytes":800,"risk":"safe","isDir":true,"reason":"Temporary file not touched for 2+ days"},
      {"id":"l","category":"user_temp","path":"/h/t/setup.log","bytes":300,"risk":"safe","reason":"Temporary file not touched for 2+ days"}],
      "totals":{"user_temp":1100},"skipped":[]})");
    awaitFuture(f.c->scan());
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"d","path":"/h/t/dxcache","bytes":800},{"id":"l","path":"/h/t/setup.log","bytes":300}],
      "blocked":[],"totalBytes":1100,"approvalToken":"t1","expiresAt":1600})");
    awaitFuture(f.c->requestPreview());
    // Keyed by id, so the check does not depend on the order of the preview rows.
    QMap<QString, QString> kinds;
    for (const QVariant& row : f.c->previewView()["accepted"].toList()) kinds.insert(row.toMap()["id"].toString(), row.toMap()["kind"].toString());
    EXPECT_EQ(kinds.value("d"), "Folder and everything in it");
    EXPECT_EQ(kinds.value("l"), "");
    // In path order dxcache comes before setup.log, so the folder is row 0. value(0) gives an
    // empty value for a missing row, so a broken view fails the comparison instead of reading past
    // the end of a list.
    const QVariantList rows = f.c->categoryView("all", false)["cards"].toList().value(0).toMap()["items"].toList();
    // The reason sent by the engine says "Temporary file" for the folder too; the controller
    // changes the wording for a directory.
    EXPECT_TRUE(rows.value(0).toMap()["detail"].toString().startsWith("Temporary folder ")) << rows.value(0).toMap()["detail"].toString().toStdString();
}

// Follows one clean-up from preview to finish with a mixed outcome: a is moved, b fails, and r and
// p were not part of it. The requests are compared as complete JSON, so an extra or missing field
// fails the test.
TEST(CleanupController, PreviewThenExecuteUsesTheAcceptedIdsAndToken) {
    Fixture f;
    f.previewed();
    EXPECT_EQ(f.c->phase(), CleanupPhase::preview);
    EXPECT_EQ(f.engine->last("cleanup.preview").toJson(),
              QByteArray(R"({"op":"cleanup.preview","planId":"p1","itemIds":["a","b"],"dataDir":"/data/Vorn"})"));
    // A preview alone does not permit the move; the approval has to be given as well.
    EXPECT_FALSE(f.c->canExecute());
    awaitFuture(f.c->execute());  // not approved: nothing is sent
    EXPECT_EQ(f.engine->count("cleanup.execute"), 0);
    f.c->setApproved(true);
    EXPECT_TRUE(f.c->canExecute());
    f.engine->answer("cleanup.execute", R"({"runId":"r1","moved":[{"id":"a"}],"failed":[{"id":"b","reason":"in use"}],"bytesMoved":300,"note":"Reclaimed 0 B"})");
    // Scripted before execute because the controller reads the history by itself after a move; the
    // test does not call loadHistory, yet runs() is filled below.
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","at":1000,"moved":1,"failed":1,"bytesMoved":300,"state":"partial"}]})");
    awaitFuture(f.c->execute());
    // The ids are those the preview accepted, sent with the token of that same preview.
    EXPECT_EQ(f.engine->last("cleanup.execute").toJson(),
              QByteArray(R"({"op":"cleanup.execute","planId":"p1","itemIds":["a","b"],"approvalToken":"t1","dataDir":"/data/Vorn"})"));
    EXPECT_EQ(f.c->phase(), CleanupPhase::result);
    // The moved item has left the plan; what the move did not take is still there to clean.
    ASSERT_TRUE(f.c->plan());
    // Of a, b, r and p just the moved a is gone. The failed b stays, so it can be tried again.
    QStringList left;
    for (const CleanupItem& i : f.c->plan()->items) left << i.id;
    EXPECT_EQ(left, (QStringList{"b", "r", "p"}));
    // The category total follows the items: 500 less the 300 of a.
    EXPECT_EQ(f.c->plan()->totals.value("user_caches"), 200);
    // Adds up what remains: 200 for b, 50 for r and 900 for p make 1150 bytes, shown as 1.1 KB.
    EXPECT_EQ(f.c->executionView()["left"].toString(), "Still to clean from this scan: 3 items (1.1 KB).");
    EXPECT_EQ(f.c->selected(), QStringList{"b"});  // the failed item stays ticked until finish
    EXPECT_EQ(f.c->executionView()["title"].toString(), "Partly done: 1 item moved, 1 could not be");
    EXPECT_EQ(f.c->executionView()["note"].toString(), "");  // a note about reclaimed space is not shown
    // The engine's failure entry has an id and a reason but no path. The name shown is the item's
    // path, found by that id.
    EXPECT_EQ(f.c->executionView()["failed"].toList()[0].toMap()["name"].toString(), "/h/.cache/b");
    ASSERT_TRUE(f.c->runs());
    EXPECT_EQ(f.c->runs()->size(), 1);
    // Finish goes back to results because the plan still has items, and drops the tick on b that
    // the result screen had kept.
    f.c->finish();
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    EXPECT_TRUE(f.c->selected().isEmpty());
}

// After a move the page goes on with what is left, and keeps the move in sight as its run now stands: moved,
// then put back. A move that took everything leaves nothing to list, and the start view says so.
TEST(CleanupController, AMoveKeepsWhatIsLeftAndTheRunsOutcome) {
    // Uses one fixture throughout, as the line about the last run has to survive finish, undo and
    // a new scan in turn.
    Fixture f;
    f.previewed();
    f.c->setApproved(true);
    EXPECT_TRUE(f.c->lastRunView().isEmpty());
    f.engine->answer("cleanup.execute", R"({"runId":"r1","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":500,"freeBefore":9000,"freeAfter":9000})");
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","at":1000,"moved":2,"failed":0,"bytesMoved":500,"state":"in_trash"}]})");
    awaitFuture(f.c->execute());
    // With a and b moved, r and p are left: 50 + 900 = 950 bytes.
    EXPECT_EQ(f.c->executionView()["left"].toString(), "Still to clean from this scan: 2 items (950 B).");
    EXPECT_EQ(f.c->executionView()["leftCount"].toInt(), 2);
    EXPECT_FALSE(f.c->plan()->totals.contains("user_caches"));  // the move emptied that category
    const QVariantList facts = f.c->executionView()["facts"].toList();
    // Facts 1 and 2 come from freeBefore and freeAfter, both 9000 in the reply, so their texts
    // have to be equal.
    EXPECT_EQ(facts[1].toList()[1].toString(), facts[2].toList()[1].toString());  // a move frees nothing yet
    f.c->finish();
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    EXPECT_EQ(f.c->lastRunView()["line"].toString(), "Last clean-up: 2 items moved · 500 B.");
    // The title for the start view depends on the run's state: nothing is left after a move, but
    // after an undo the files are back and a new scan makes sense.
    EXPECT_EQ(f.c->lastRunView()["startTitle"].toString(), "Nothing left from the last scan");

    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"/h/.cache/a"},{"id":"b","to":"/h/.cache/b"}],"failed":[]})");
    // An undo reads the history again. The state "restored" in this reply is what turns "moved"
    // into "put back" in the line below.
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","at":1000,"moved":2,"failed":0,"bytesMoved":500,"state":"restored"}]})");
    awaitFuture(f.c->undo("r1"));
    EXPECT_EQ(f.c->lastRunView()["line"].toString(), "Last clean-up: 2 items put back · 500 B.");
    EXPECT_EQ(f.c->lastRunView()["startTitle"].toString(), "Scan again to see what is there now");
    // A new scan keeps it in sight.
    f.scanned();
    EXPECT_EQ(f.c->lastRunView()["line"].toString(), "Last clean-up: 2 items put back · 500 B.");

    // Everything moved: no plan is left, and the result says there is nothing else.
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","bytes":300},{"id":"b","bytes":200},{"id":"r","bytes":50},{"id":"p","bytes":900}],"totalBytes":1450,"approvalToken":"t2","expiresAt":1600})");
    // The new scan ticks a and b, but the scripted reply accepts four items. The move follows the
    // accepted list, so this empties the plan without ticking the rest by hand.
    awaitFuture(f.c->requestPreview());
    f.c->setApproved(true);
    f.engine->answer("cleanup.execute", R"({"runId":"r2","moved":[{"id":"a"},{"id":"b"},{"id":"r"},{"id":"p"}],"failed":[],"bytesMoved":1450})");
    awaitFuture(f.c->execute());
    // Once its last item has moved the plan is dropped, not kept as an empty one. That is why
    // finish leads to idle here and led to results before.
    EXPECT_FALSE(f.c->plan());
    EXPECT_EQ(f.c->executionView()["left"].toString(), "Nothing else from this scan is left to clean.");
    EXPECT_EQ(f.c->executionView()["leftCount"].toInt(), 0);
    f.c->finish();
    EXPECT_EQ(f.c->phase(), CleanupPhase::idle);
    // No scripted history lists r2, so the line has to come from the move's own reply: four items
    // and 1450 bytes, shown as 1.4 KB.
    EXPECT_EQ(f.c->lastRunView()["line"].toString(), "Last clean-up: 4 items moved · 1.4 KB.");
}

// A run opens to list its files by their own places and what became of each; it is read again after an undo,
// and the answer for a run closed or replaced meanwhile is dropped.
TEST(CleanupController, OpeningARunListsItsFilesAndTheirStates) {
    // Replies for one operation are used up in the order they were scripted: first the list of
    // runs, then the entries of the run that is opened.
    Fixture f;
    const char* runs = R"({"runs":[{"runId":"r1","at":5,"moved":2,"failed":1,"bytesMoved":9,"state":"in_trash"},
                                   {"runId":"r2","at":4,"moved":1,"failed":0,"bytesMoved":3,"state":"purged"}]})";
    f.engine->answer("cleanup.history", runs);
    awaitFuture(f.c->loadHistory(true));
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","state":"in_trash","items":[
      {"id":"a","from":"/h/.cache/a","to":"/t/r1/a","bytes":4,"state":"in_trash"},
      {"id":"b","from":"/h/.cache/b","to":"/t/r1/b","bytes":5,"state":"in_trash"},
      {"id":"c","from":"/h/.cache/c","to":"","bytes":0,"state":"failed","reason":"in use"}]}]})");
    awaitFuture(f.c->openRun("r1"));
    // The runId in the request is what asks for one run's entries.
    EXPECT_EQ(f.engine->last("cleanup.history").toJson(),
              QByteArray(R"({"op":"cleanup.history","runId":"r1","dataDir":"/data/Vorn"})"));
    // Gives the file rows of the run at that position. The view is built anew on each call, so the
    // same helper works before and after an undo.
    auto files = [&](int row) { return f.c->runRows().toList()[row].toMap()["files"].toList(); };
    auto column = [&](int row, const char* key) {
        QStringList out;
        for (const QVariant& v : files(row)) out << v.toMap()[key].toString();
        return out;
    };
    // A zero width space follows each separator in a shown path, which gives the text a place to
    // wrap. A comparison with the bare path would fail.
    const QString z(QChar(0x200B));
    EXPECT_EQ(column(0, "place"), (QStringList{"/" + z + "h/" + z + ".cache/" + z + "a", "/" + z + "h/" + z + ".cache/" + z + "b",
                                             "/" + z + "h/" + z + ".cache/" + z + "c"}));
    // A failed entry carries its reason in the state text, while the two held ones read alike.
    EXPECT_EQ(column(0, "state"), (QStringList{"In the holding folder", "In the holding folder", "Not moved: in use"}));
    EXPECT_TRUE(f.c->runRows().toList()[0].toMap()["open"].toBool());
    // The second run is not open, so it has no files to list.
    EXPECT_TRUE(files(1).isEmpty());

    // After an undo the list and the open run are read again.
    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"/h/.cache/a"}],"failed":[{"id":"b","reason":"original_path_exists"}]})");
    // Two history replies, in this order: the list with the run's new state, then the entries of
    // the open run. Swapped, the entries would be taken for the list.
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","at":5,"moved":2,"failed":1,"bytesMoved":9,"state":"partial"}]})");
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","state":"partial","items":[
      {"id":"a","from":"/h/.cache/a","bytes":4,"state":"restored"},{"id":"b","from":"/h/.cache/b","bytes":5,"state":"in_trash"}]}]})");
    awaitFuture(f.c->undo("r1"));
    // The entries may arrive after the undo's own future is done, so this runs the event loop for
    // up to two seconds. The earlier reply had three entries and the new one has two, so a size of
    // 2 shows that the new one is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(0, "state").size() == 2; }, 2000));
    EXPECT_EQ(column(0, "state"), (QStringList{"Put back", "In the holding folder"}));

    // Opening it again closes it; a run that cannot be read says so in its place.
    awaitFuture(f.c->openRun("r1"));
    EXPECT_FALSE(f.c->runRows().toList()[0].toMap()["open"].toBool());
    EXPECT_TRUE(files(0).isEmpty());
    f.engine->refuse("cleanup.history", "bad_request", "unknown_run");
    awaitFuture(f.c->openRun("r1"));
    // A failed read leaves the run open and puts the sentence where its files would be listed.
    EXPECT_TRUE(f.c->runRows().toList()[0].toMap()["filesNote"].toString().startsWith("Vorn could not read the files of this run. "));

    // A slow answer for a run that was replaced meanwhile is dropped.
    f.engine->hold("cleanup.history");
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","items":[{"id":"x","from":"/late","state":"in_trash"}]}]})");
    // The request for r2 is held back while r1 is opened in its place and then closed by a second
    // call. When the answer comes, no run is open to receive it.
    auto late = f.c->openRun("r2");
    f.c->openRun("r1");
    f.c->openRun("r1");  // closed again
    f.engine->release();
    awaitFuture(late);
    EXPECT_TRUE(f.c->openRunId().isEmpty());
    // Checks the entries as well as the id: late entries kept without an open run could show up
    // under the next one opened.
    EXPECT_FALSE(f.c->openRunItems());
}

// The emptying card names each item by its own place, with where it is held as the detail; without the run's
// entries it names the held place.
TEST(CleanupController, TheEmptyingCardNamesItemsByTheirOwnPlaces) {
    // Starting an emptying makes two requests: the preview with the held paths, then the run's
    // entries with the original ones. The two are matched by item id.
    Fixture f;
    f.engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"1","path":"/d/Vorn/Trash/run-77e5/file1.tmp","bytes":7},
      {"id":"2","path":"/d/Vorn/Trash/run-77e5/a.log","bytes":3}],"totalBytes":10,"approvalToken":"pt","expiresAt":1100})");
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","items":[{"id":"1","from":"/h/tmp/file1.tmp","state":"in_trash"},
      {"id":"2","from":"/h/logs/a.log","state":"in_trash"}]}]})");
    awaitFuture(f.c->startPurge("r1"));
    // The busy state covers both requests and has ended by the time the future is done.
    EXPECT_FALSE(f.c->historyBusy());
    const QString z(QChar(0x200B));
    // Pairs the item's own place with where it is held, with the wrapping marks taken out so the
    // expected text stays readable.
    auto rows = [&] {
        QStringList out;
        for (const QVariant& v : f.c->purgePreviewView()["items"].toList())
            out << v.toMap()["place"].toString().remove(z) + " | " + v.toMap()["held"].toString().remove(z);
        return out;
    };
    // Sorted by the item's own place: /h/logs comes before /h/tmp, so item 2 leads although the
    // reply lists it second.
    EXPECT_EQ(rows(), (QStringList{"/h/logs/a.log | /d/Vorn/Trash/run-77e5/a.log", "/h/tmp/file1.tmp | /d/Vorn/Trash/run-77e5/file1.tmp"}));
    EXPECT_EQ(f.engine->last("cleanup.history").value("runId").toString(), "r1");

    f.engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"1","path":"/d/Vorn/Trash/run-77e5/file1.tmp","bytes":7}],"approvalToken":"pt"})");
    // The second read is refused this time. The held path then stands in both columns, and the
    // refusal is not reported as an error.
    f.engine->refuse("cleanup.history", "io", "disk");
    awaitFuture(f.c->startPurge("r1"));
    EXPECT_EQ(rows(), QStringList{"/d/Vorn/Trash/run-77e5/file1.tmp | /d/Vorn/Trash/run-77e5/file1.tmp"});
    EXPECT_FALSE(f.c->hasHistoryError());  // the card still works
}

// The clock stands at 1000 and the approval ends at 1600, which makes 600 seconds.
TEST(CleanupController, ExpiryTurnsExecuteIntoItsSentence) {
    Fixture f;
    f.previewed();
    f.c->setApproved(true);
    EXPECT_EQ(*f.c->secondsToExpiry(), 600);
    f.clock = 1600;
    // The limit itself counts as expired: at exactly 1600 the move is refused, and the time left
    // is 0.
    EXPECT_FALSE(f.c->canExecute());
    EXPECT_EQ(*f.c->secondsToExpiry(), 0);
    // An approved but expired move sets a sentence, unlike one that was not approved, which does
    // nothing. The phase stays at preview, where a new one can be asked for.
    awaitFuture(f.c->execute());
    EXPECT_EQ(f.c->error(), "The approval expired. Preview again to continue.");
    EXPECT_EQ(f.c->phase(), CleanupPhase::preview);
    EXPECT_EQ(f.engine->count("cleanup.execute"), 0);
    f.c->backToResults();
    EXPECT_FALSE(f.c->secondsToExpiry());  // results phase, no emptying pending
}

TEST(CleanupController, FailedMovesReturnToResultsWithTheirSentences) {
    struct Case {
        const char* code;
        const char* message;
        const char* sentence;
    } cases[] = {
        {"stale", "the plan no longer matches the disk; scan again", "The files changed since the scan, so nothing was moved. Scan again."},
        {"not_approved", "expired", "That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again."},
        {"blocked", "", "Vorn refused this because it is a protected item. Nothing was changed."},
        {"bad_request", "x", "Vorn could not use that request. Nothing was changed."},
        {"unsupported_platform", "cleanup.execute is not available on Windows.",
         "This version of Vorn for Windows cannot do that yet. Nothing was changed."},
    };
    for (const Case& k : cases) {
        // A fresh fixture per row, so an error or approval from the row before cannot influence
        // the next.
        Fixture f;
        f.previewed();
        f.c->setApproved(true);
        f.engine->refuse("cleanup.execute", k.code, k.message);
        awaitFuture(f.c->execute());
        // The row's code is added to the failure text, as the line number is the same for the
        // whole table.
        EXPECT_EQ(f.c->error(), QString::fromUtf8(k.sentence)) << k.code;
        EXPECT_EQ(f.c->phase(), CleanupPhase::results) << k.code;
        // The plan survives a refused move, so the user can preview again. The preview and the
        // approval do not, since the approval belonged to that one token.
        EXPECT_TRUE(f.c->plan()) << k.code;
        EXPECT_FALSE(f.c->preview()) << k.code;
        EXPECT_FALSE(f.c->approved()) << k.code;
    }
}

// Holding a reply keeps the controller in the middle of a request, so the calls made meanwhile
// meet its guard and not a finished state.
TEST(CleanupController, GuardsWhileARequestRuns) {
    Fixture f;
    f.engine->hold("cleanup.scan");
    f.engine->answer("cleanup.scan", kPlan);
    auto first = f.c->scan();
    EXPECT_EQ(f.c->phase(), CleanupPhase::scanning);
    // Neither a second scan nor a mode change gets through while the first scan runs. A switch of
    // mode here would let the arriving plan land under the wrong mode.
    f.c->scan();
    f.c->setMode("duplicates");
    EXPECT_EQ(f.engine->count("cleanup.scan"), 1);
    EXPECT_EQ(f.c->mode(), CleanupMode::categories);
    f.engine->release();
    awaitFuture(first);
    f.engine->hold("cleanup.preview");
    auto preview = f.c->requestPreview();
    EXPECT_EQ(f.c->phase(), CleanupPhase::previewing);
    EXPECT_FALSE(f.c->canPreview());
    // The guard works across operations: a running preview blocks a new scan too, which would
    // replace the plan that the preview is about.
    f.c->scan();
    f.c->requestPreview();
    EXPECT_EQ(f.engine->count("cleanup.scan"), 1);
    EXPECT_EQ(f.engine->count("cleanup.preview"), 1);
    f.engine->release();
    awaitFuture(preview);
    EXPECT_EQ(f.c->phase(), CleanupPhase::preview);
}

// Two ways to end up without a preview: the engine refuses it, or nothing is ticked and no request
// is sent at all.
TEST(CleanupController, FailedPreviewReturnsToResults) {
    Fixture f;
    f.scanned();
    f.engine->refuse("cleanup.preview", "stale");
    awaitFuture(f.c->requestPreview());
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    EXPECT_EQ(f.c->error(), "The files changed since the scan, so nothing was moved. Scan again.");
    Fixture g;
    g.engine->answer("cleanup.scan", R"({"planId":"p","items":[]})");
    awaitFuture(g.c->scan());
    awaitFuture(g.c->requestPreview());  // nothing ticked: nothing sent
    EXPECT_EQ(g.engine->count("cleanup.preview"), 0);
}

// A group of three equal files of 10 bytes. One has to be named as the keeper before others can be
// ticked, so a group cannot be ticked away as a whole.
TEST(CleanupController, DuplicatesModeNeedsAKeeperAndKeepsEachModesTicks) {
    Fixture f;
    f.scanned();
    // The plan is handed over before the mode is switched, which is why the new mode opens in
    // results.
    f.c->setDuplicatesPlan(DuplicatesPlan{"d1", {DuplicateGroup{"g", 10, {"c1", "c2", "c3"}}}});
    f.c->setMode("duplicates");
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    EXPECT_TRUE(f.c->selected().isEmpty());
    f.c->toggle("c2");  // no keeper yet
    EXPECT_TRUE(f.c->selected().isEmpty());
    // With c1 as the keeper, ticking c1 has no effect, and c2 and c3 together make 2 × 10 = 20
    // bytes.
    f.c->setKeeper("g", "c1");
    f.c->toggle("c1");  // the keeper cannot be ticked
    f.c->toggle("c2");
    f.c->toggle("c3");
    EXPECT_EQ(f.c->selected(), (QStringList{"c2", "c3"}));
    EXPECT_EQ(f.c->selectedBytes(), 20);
    EXPECT_TRUE(f.c->selectionValid());
    // The ticks of the two modes are kept apart: a and b are as the scan left them, and c2 and c3
    // are there again after switching back.
    f.c->setMode("categories");
    EXPECT_EQ(f.c->selected(), (QStringList{"a", "b"}));
    f.c->setMode("duplicates");
    EXPECT_EQ(f.c->selected(), (QStringList{"c2", "c3"}));
}

// In both rounds a, b and the review item r are ticked; the reply makes the difference. With r
// blocked nothing doubtful will move and the line is calm, with r accepted it warns.
TEST(CleanupController, RiskLineFollowsWhatThePreviewAccepted) {
    Fixture f;
    f.scanned();
    f.c->toggle("r");
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","bytes":300}],"blocked":[{"id":"r","path":"/h/Downloads/x.msi","reason":"protected"}],"totalBytes":300,"approvalToken":"t"})");
    awaitFuture(f.c->requestPreview());
    EXPECT_EQ(f.c->riskLine(), "Nothing personal. An app may rebuild what it needs once.");
    // Going back keeps the ticks, so the second preview needs no new toggles.
    f.c->backToResults();
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","bytes":300},{"id":"r","bytes":50}],"totalBytes":350,"approvalToken":"t"})");
    awaitFuture(f.c->requestPreview());
    EXPECT_EQ(f.c->riskLine(), "You included items not marked Safe: check the list once more, they may be files you still need.");
}

// Undo and emptying share one guard, as both change the files of a run. While the undo is held, a
// second undo and the start of an emptying are dropped without a request.
TEST(CleanupController, HistoryUndoAndItsGuard) {
    Fixture f;
    // The moved field is an array here and a count in the other tests; the list loads with it too.
    f.engine->answer("cleanup.history", R"({"runs":[{"runId":"r1","at":5,"moved":[1,2],"failed":0,"bytesMoved":9,"state":"in_trash"}]})");
    f.c->setShowHistory(true);
    awaitFuture(f.c->loadHistory(true));
    ASSERT_TRUE(f.c->runs());
    f.engine->hold("cleanup.undo");
    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"1","to":"/a"}],"failed":[{"id":"2","reason":"a file is already there"}]})");
    auto running = f.c->undo("r1");
    // The busy state is set as soon as undo is called, before an answer arrives, so a quick second
    // click is covered.
    EXPECT_TRUE(f.c->historyBusy());
    f.c->undo("r1");
    f.c->startPurge("r1");
    EXPECT_EQ(f.engine->count("cleanup.undo"), 1);
    EXPECT_EQ(f.engine->count("cleanup.purge_preview"), 0);
    f.engine->release();
    awaitFuture(running);
    EXPECT_FALSE(f.c->historyBusy());
    EXPECT_EQ(f.c->restoreLine("r1"), "Restored 1, 1 could not be restored (a file is already there).");
    // A stale undo keeps the general sentence: no scan is involved.
    f.engine->refuse("cleanup.undo", "stale", "");
    awaitFuture(f.c->undo("r1"));
    // The same code after a scan says "Scan again". That advice would not help here, so the
    // sentence depends on the operation and not on the code alone.
    EXPECT_EQ(f.c->historyError(), "The files or apps changed since Vorn looked, so nothing was changed. Look again to continue.");
}

// A run put back but for one item whose place a new file took, then that one emptied: from the engine's counts
// it holds nothing, so it offers neither undo nor emptying and says "None held" whether or not its files are
// shown; the earlier put-back's line stays, also when a later undo finds nothing to do. While it held the one
// item it offered both and said what it held.
TEST(CleanupController, ARunThatHoldsNothingOffersNothingAndKeepsItsResult) {
    Fixture f;
    // Builds the list reply for one run from its state and its counts. The run's total stays at 3
    // items and 900 bytes, and the counts say where those are now.
    auto runs = [](const char* state, const char* counts) {
        return QString(R"({"runs":[{"runId":"r1","at":5,"moved":3,"failed":0,"bytesMoved":900,"state":"%1",%2}]})")
            .arg(QLatin1String(state), QLatin1String(counts))
            .toUtf8();
    };
    const QByteArray moved = runs("in_trash", R"("held":3,"bytesHeld":900,"restored":0,"bytesRestored":0,"emptied":0,"bytesEmptied":0)");
    // This reply and the next both have the state "partial", though one still holds 400 bytes and
    // the other none. The state cannot tell whether there is anything to undo or empty; the held
    // count can.
    const QByteArray oneKept = runs("partial", R"("held":1,"bytesHeld":400,"restored":2,"bytesRestored":500,"emptied":0,"bytesEmptied":0)");
    const QByteArray emptied = runs("partial", R"("held":0,"bytesHeld":0,"restored":2,"bytesRestored":500,"emptied":1,"bytesEmptied":400)");
    const char* files = R"({"runs":[{"runId":"r1","state":"partial","items":[
      {"id":"a","from":"/h/t/a","bytes":200,"state":"restored"},{"id":"b","from":"/h/t/b","bytes":300,"state":"restored"},
      {"id":"c","from":"/h/t/c","bytes":400,"state":"purged"}]}]})";
    // value(0) gives an empty map while no list is loaded, so reading a row too early fails an
    // expectation and does not crash.
    auto row = [&] { return f.c->runRows().toList().value(0).toMap(); };
    const QString kept = "Restored 2, 1 could not be restored. Something else is now at its old place, and Vorn never overwrites a file.";

    f.engine->answer("cleanup.history", moved.constData());
    awaitFuture(f.c->loadHistory(true));
    EXPECT_TRUE(row()["actionable"].toBool());
    // While the whole run is held the size stands alone. The "held of" form appears once a part
    // has left.
    EXPECT_EQ(row()["size"].toString(), "900 B");

    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"/h/t/a"},{"id":"b","to":"/h/t/b"}],"failed":[{"id":"c","reason":"original_path_exists"}]})");
    // One history reply is enough for this undo, as no run is open whose entries would be read
    // again.
    f.engine->answer("cleanup.history", oneKept.constData());
    awaitFuture(f.c->undo("r1"));
    EXPECT_EQ(row()["restore"].toString(), kept);
    EXPECT_TRUE(row()["actionable"].toBool());
    // Two items with 500 bytes went back, which leaves one with 400 of the 900.
    EXPECT_EQ(row()["size"].toString(), "400 B held of 900 B");
    EXPECT_EQ(row()["line"].toString(), "3 items moved: 2 put back, 1 still held");

    f.engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"c","path":"/t/r1/c","bytes":400}],"totalBytes":400,"approvalToken":"pt","expiresAt":1600})");
    // The entries of the run, read while the emptying is prepared. They do not open the run: the
    // first look below still finds it closed.
    f.engine->answer("cleanup.history", files);
    awaitFuture(f.c->startPurge("r1"));
    f.c->setPurgeApproved(true);
    f.engine->answer("cleanup.purge", R"({"purged":[{"id":"c","path":"/t/r1/c","bytes":400}],"failed":[],"bytesPurged":400})");
    // The list read after the emptying. It moves the 400 bytes from held to emptied, and the
    // offers go away with them.
    f.engine->answer("cleanup.history", emptied.constData());
    awaitFuture(f.c->confirmPurge());
    ASSERT_FALSE(f.c->hasHistoryError()) << f.c->historyError().toStdString();

    // Files hidden, then shown, then a later undo with nothing to do: the same offer, size and result each time.
    struct Look {
        const char* what;
        std::function<void()> step;
        bool open;
    } looks[] = {
        {"files hidden", [] {}, false},
        {"files shown", [&] {
             f.engine->answer("cleanup.history", files);
             awaitFuture(f.c->openRun("r1"));
         }, true},
        {"after an undo with nothing to do", [&] {
             // The undo uses three replies in turn: its own, the list of runs and, because the run
             // is open by now, its entries.
             f.engine->answer("cleanup.undo", R"({"restored":[],"failed":[]})");
             f.engine->answer("cleanup.history", emptied.constData());
             f.engine->answer("cleanup.history", files);
             awaitFuture(f.c->undo("r1"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return row()["files"].toList().size() == 3; }, 2000));
         }, true},
    };
    // The steps share one fixture and build on each other: the last relies on the run opened in
    // the second, so their order matters.
    for (const Look& look : looks) {
        look.step();
        EXPECT_EQ(row()["open"].toBool(), look.open) << look.what;
        EXPECT_FALSE(row()["actionable"].toBool()) << look.what;
        EXPECT_EQ(row()["size"].toString(), "None held of 900 B") << look.what;
        EXPECT_EQ(row()["line"].toString(), "3 items moved: 2 put back, 1 emptied") << look.what;
        // An undo that restored nothing and failed at nothing must not replace the earlier line,
        // or the reason why c was left behind would be lost.
        EXPECT_EQ(row()["restore"].toString(), kept) << look.what;
    }
}

// A second undo, once the file in the way was moved off, adds to the first one's line: what came back now
// leaves those that could not come back; one that could not again keeps its newer reason.
TEST(CleanupController, ALaterUndoAddsToTheEarlierResult) {
    // Results add up by item over three calls: a comes back and b and c fail, then b comes back,
    // then c. The counts go from 1 and 2 to 2 and 1 and end at 3 with no failures.
    Fixture f;
    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"/h/a"}],"failed":[{"id":"b","reason":"x in the way"},{"id":"c","reason":"y in the way"}]})");
    awaitFuture(f.c->undo("r1"));
    EXPECT_EQ(f.c->restoreLine("r1"), "Restored 1, 2 could not be restored (x in the way; y in the way).");
    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"b","to":"/h/b"}],"failed":[{"id":"c","reason":"z in the way"}]})");
    awaitFuture(f.c->undo("r1"));
    // The failure of b is gone because b is now restored, and c shows the reason from the second
    // call in place of the first.
    EXPECT_EQ(f.c->restoreLine("r1"), "Restored 2, 1 could not be restored (z in the way).");
    f.engine->answer("cleanup.undo", R"({"restored":[{"id":"c","to":"/h/c"}],"failed":[]})");
    awaitFuture(f.c->undo("r1"));
    EXPECT_EQ(f.c->restoreLine("r1"), "Restored 3.");
}

TEST(CleanupController, PurgePreviewApprovalExpiryAndResult) {
    Fixture f;
    // The reply leaves out totalBytes, and the 7 checked below is the size of its one accepted
    // item.
    f.engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"1","path":"/t/1","bytes":7}],"approvalToken":"pt","expiresAt":1100})");
    awaitFuture(f.c->startPurge("r1"));
    EXPECT_EQ(f.c->purgeRunId(), QString("r1"));
    EXPECT_EQ(f.c->purgePreviewModel()->totalBytes, 7);
    EXPECT_EQ(*f.c->secondsToExpiry(), 100);  // counts in the idle phase too
    awaitFuture(f.c->confirmPurge());  // not ticked
    EXPECT_EQ(f.engine->count("cleanup.purge"), 0);
    f.c->setPurgeApproved(true);
    // At exactly the expiry time the emptying is refused on this side, so no request goes out. The
    // preview card stays, but its approval is cleared and has to be given again.
    f.clock = 1100;
    awaitFuture(f.c->confirmPurge());
    EXPECT_EQ(f.c->historyError(), "The approval expired. Preview the emptying again to continue.");
    EXPECT_FALSE(f.c->purgeApproved());
    EXPECT_TRUE(f.c->purgePreviewModel());
    EXPECT_EQ(f.engine->count("cleanup.purge"), 0);
    // Turning the clock back makes the same token usable again, so the success path can be checked
    // without a second preview.
    f.clock = 1000;
    f.c->setPurgeApproved(true);
    // The purged entries are bare ids here and objects in another test; both are accepted. The
    // reply has freeBefore but no freeAfter, so the second fact reads "not measured" and not a
    // made-up 0.
    f.engine->answer("cleanup.purge", R"({"purged":["1"],"failed":[],"bytesPurged":7,"freeBefore":100,"reclaimed":7})");
    awaitFuture(f.c->confirmPurge());
    EXPECT_EQ(f.engine->last("cleanup.purge").toJson(),
              QByteArray(R"({"op":"cleanup.purge","runId":"r1","itemIds":["1"],"approvalToken":"pt","dataDir":"/data/Vorn"})"));
    EXPECT_EQ(f.c->purgedRunId(), QString("r1"));
    EXPECT_FALSE(f.c->purgePreviewModel());
    const QVariantList facts = f.c->purgeResultView()["facts"].toList();
    EXPECT_EQ(facts[0].toList()[1].toString(), "100 B");
    EXPECT_EQ(facts[1].toList()[1].toString(), "not measured");
    // The last request is a history read: the run has changed, and the list would otherwise still
    // offer what was just emptied.
    EXPECT_EQ(f.engine->ops().last(), "cleanup.history");
}

// A refusal by the engine is treated differently from an expiry noticed beforehand: the preview
// and the run id are dropped, because the engine did not accept the token and the user has to
// start again.
TEST(CleanupController, FailedPurgeDropsThePendingEmptying) {
    Fixture f;
    // No expiresAt in this reply, and the confirmation is still sent to the engine, which then
    // decides.
    f.engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"1","bytes":7}],"approvalToken":"pt"})");
    awaitFuture(f.c->startPurge("r1"));
    f.c->setPurgeApproved(true);
    f.engine->refuse("cleanup.purge", "not_approved");
    awaitFuture(f.c->confirmPurge());
    EXPECT_FALSE(f.c->purgePreviewModel());
    EXPECT_FALSE(f.c->purgeRunId());
    EXPECT_TRUE(f.c->hasHistoryError());
    // Emptying is no scan either: a stale refusal keeps the general sentence.
    f.engine->refuse("cleanup.purge_preview", "stale", "");
    awaitFuture(f.c->startPurge("r1"));
    EXPECT_EQ(f.c->historyError(), "The files or apps changed since Vorn looked, so nothing was changed. Look again to continue.");
}

// The scan is left hanging when dispose is called, then released, so its answer reaches a
// controller that has been disposed of already.
TEST(CleanupController, NoNotificationsAfterDispose) {
    Fixture f;
    f.engine->hold("cleanup.scan");
    f.engine->answer("cleanup.scan", kPlan);
    auto running = f.c->scan();
    // Taken after the scan was started, as the change to the scanning phase may notify by itself.
    const int before = f.notes;
    f.c->dispose();
    f.engine->release();
    awaitFuture(running);
    EXPECT_EQ(f.notes, before);
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);  // the fields still change
}

namespace {

// A controller whose provider gives the fake safety check and counts how often it is asked.
struct Guarded : Fixture {
    // Shared with the controller through the provider, so a test can script answers here and read
    // afterwards what was asked.
    std::shared_ptr<FakeFirewall> firewall = std::make_shared<FakeFirewall>();
    int asked = 0;
    // Read when the provider is called and not when it is made, so a test can set it after
    // construction.
    bool providerFails = false;
    // Runs before the members of Guarded exist, as the base class is constructed first. It may
    // store the pointer but must not read through it; the lambda does that later, when a preview
    // is asked for.
    static CleanupController::Options withProvider(Guarded* self) {
        CleanupController::Options o;
        o.firewall = [self] {
            // Counted before the throw, so a failing provider is counted as asked too.
            ++self->asked;
            if (self->providerFails) throw std::runtime_error("no client");
            return self->firewall;
        };
        return o;
    }
    Guarded() : Fixture(withProvider(this)) {}
    // The ids on the safety card in the order shown, for comparing which items got a tile.
    QStringList tiles() const {
        QStringList out;
        for (const QVariant& t : c->firewallView()["tiles"].toList()) out.append(t.toMap()["id"].toString());
        return out;
    }
};

}  // namespace

// Five ids are ticked: a, b, p, r and ghost. The four verdicts go to the plan items in that order:
// a is allowed, b escalated, p blocked, r escalated.
TEST(CleanupSafetyPass, ChecksTickedItemsInOrderAndPreviewsWhatIsNotBlocked) {
    Guarded f;
    f.scanned();
    f.c->toggle("p");
    f.c->toggle("r");
    f.c->toggle("ghost");  // ticked but not an item of the plan: not checked, still previewed
    f.firewall->answer({"allow", "escalate", "block", "escalate"});
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","bytes":300},{"id":"b","bytes":200}],
      "blocked":[{"id":"r","path":"/h/Downloads/x.msi","reason":"protected"},{"id":"ghost","reason":"not in plan"}],
      "totalBytes":500,"approvalToken":"t1","expiresAt":1600})");
    awaitFuture(f.c->requestPreview());
    EXPECT_EQ(f.asked, 1);
    ASSERT_EQ(f.firewall->calls.size(), 1);
    const QList<FirewallInput>& in = f.firewall->calls[0];
    // The inputs carry path, category, risk and size from the plan. p is at index 2 because it was
    // ticked before r, although the plan lists r first.
    ASSERT_EQ(in.size(), 4);
    EXPECT_EQ(in[2].path, "/h/big.iso");
    EXPECT_EQ(in[2].category, "large_old_files");
    EXPECT_EQ(in[2].risk, "personal");
    EXPECT_EQ(in[2].bytes, 900);
    EXPECT_EQ(in[3].risk, "review");
    // Just the blocked p is held back from the preview. The escalated items go along, and so does
    // ghost, which the engine then refuses itself.
    EXPECT_EQ(f.engine->last("cleanup.preview").value("itemIds").toArray(), (QJsonArray{"a", "b", "r", "ghost"}));
    EXPECT_EQ(f.c->phase(), CleanupPhase::preview);
    EXPECT_EQ(f.c->verdicts().size(), 4);
    EXPECT_EQ(f.c->verdictFor("p")->decision, FirewallDecision::block);
    EXPECT_FALSE(f.c->verdictFor("ghost"));
    // r is escalated too, but the engine refused it, so only b needs the user's OK.
    EXPECT_EQ(f.c->escalatedAccepted(), QStringList{"b"});
    // a passed and gets no tile; the two escalated items and the blocked one do.
    EXPECT_EQ(f.tiles(), (QStringList{"b", "p", "r"}));
    const QVariantMap card = f.c->firewallView();
    // This counts verdicts, so both b and r need an OK. The sentence to confirm below counts 1,
    // because r is not going to be moved anyway.
    EXPECT_EQ(card["subtitle"].toString(), "1 passed all five checks · 2 need your OK · 1 blocked");
    EXPECT_EQ(card["escalation"].toString(),
              "I understand 1 item may be my only copy or in recent use, and I want them moved to the holding folder anyway.");
    EXPECT_EQ(f.c->selected(), (QStringList{"a", "b", "p", "r", "ghost"}));  // the selection is not changed
}

// Two consents are needed when an accepted item is escalated: the general approval and the
// confirmation for those items. Each is checked together with the expiry.
TEST(CleanupSafetyPass, EscalatedItemsNeedTheirOwnConfirmationBeforeTheMove) {
    Guarded f;
    f.scanned();
    f.firewall->answer({"escalate", "allow"});
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","bytes":300},{"id":"b","bytes":200}],"totalBytes":500,"approvalToken":"t1","expiresAt":1600})");
    awaitFuture(f.c->requestPreview());
    f.c->setApproved(true);
    EXPECT_FALSE(f.c->canExecute());
    awaitFuture(f.c->execute());
    EXPECT_EQ(f.engine->count("cleanup.execute"), 0);
    EXPECT_EQ(f.c->phase(), CleanupPhase::preview);
    EXPECT_FALSE(f.c->hasError());  // not expired: no sentence, the screen's button was never enabled
    f.c->setEscalationConfirmed(true);
    EXPECT_TRUE(f.c->canExecute());
    // The confirmation can be taken back, and the move is then locked again at once.
    f.c->setEscalationConfirmed(false);
    EXPECT_FALSE(f.c->canExecute());
    f.c->setEscalationConfirmed(true);
    f.clock = 1600;  // the confirmation does not outlive the approval
    EXPECT_FALSE(f.c->canExecute());
    f.clock = 1000;
    f.engine->answer("cleanup.execute", R"({"runId":"r1","moved":[{"id":"a"},{"id":"b"}],"bytesMoved":500})");
    awaitFuture(f.c->execute());
    EXPECT_EQ(f.c->phase(), CleanupPhase::result);
    EXPECT_EQ(f.engine->last("cleanup.execute").value("itemIds").toArray(), (QJsonArray{"a", "b"}));

    // A new preview starts with no verdicts and the confirmation cleared.
    f.scanned();
    f.firewall->answer({"escalate", "allow"});
    // Holds the check itself and not the engine, to look at the controller between the start of
    // the preview and the verdicts.
    f.firewall->hold();
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","bytes":300}],"totalBytes":300,"approvalToken":"t2"})");
    // Set on purpose before the new preview, so that the false below shows it was cleared.
    // Otherwise a consent given for earlier items would carry over to new ones.
    f.c->setEscalationConfirmed(true);
    auto running = f.c->requestPreview();
    EXPECT_EQ(f.c->phase(), CleanupPhase::previewing);
    EXPECT_FALSE(f.c->escalationConfirmed());
    EXPECT_TRUE(f.c->verdicts().isEmpty());
    EXPECT_TRUE(f.c->firewallView().isEmpty());
    f.c->requestPreview();  // guarded while the check runs
    f.c->scan();
    // Asked twice for the two previews that did start; the dropped call in between did not reach
    // the provider.
    EXPECT_EQ(f.asked, 2);
    EXPECT_EQ(f.engine->count("cleanup.scan"), 2);
    // Still the one request from the first round: the engine is not asked for a preview until the
    // check has answered.
    EXPECT_EQ(f.engine->count("cleanup.preview"), 1);
    f.firewall->release();
    awaitFuture(running);
    EXPECT_EQ(f.engine->count("cleanup.preview"), 2);
    EXPECT_EQ(f.c->escalatedAccepted(), QStringList{"a"});
    f.c->setApproved(true);
    EXPECT_FALSE(f.c->canExecute());
}

// With a and b both blocked there is nothing to send, so the controller returns to results with a
// sentence and sends no empty request.
TEST(CleanupSafetyPass, EverythingBlockedStopsBeforeThePreview) {
    Guarded f;
    f.scanned();
    f.firewall->answer({"block", "quarantine"});  // an unknown decision blocks
    awaitFuture(f.c->requestPreview());
    EXPECT_EQ(f.engine->count("cleanup.preview"), 0);
    EXPECT_EQ(f.c->phase(), CleanupPhase::results);
    EXPECT_EQ(f.c->error(),
              "The Regret Firewall blocked every item you picked, so nothing can be moved. Open one to see why.");
    EXPECT_EQ(f.c->selected(), (QStringList{"a", "b"}));
    // The verdicts are kept although the preview did not happen, as the sentence tells the user to
    // open an item and see why.
    EXPECT_EQ(f.c->verdicts().size(), 2);
    EXPECT_TRUE(f.c->canPreview());  // the user may untick and try again
}

// Five ways for the check to fail, all with the same end. A and b are ticked, so exactly two
// verdicts are expected; one or three cannot be matched to the items and count as a failure, not
// as a partial result.
TEST(CleanupSafetyPass, AFailedCheckFailsThePreviewWithNoVerdicts) {
    const char* general = "Something unexpected went wrong. Nothing was changed unless a result above says so.";
    struct Case {
        const char* name;
        std::function<void(Guarded&)> arrange;
        const char* sentence;
    } cases[] = {
        {"check fails", [](Guarded& g) { g.firewall->fail("safety-check operation failed"); }, general},
        {"fewer verdicts than items", [](Guarded& g) { g.firewall->answer({"allow"}); }, general},
        {"more verdicts than items", [](Guarded& g) { g.firewall->answer({"allow", "allow", "block"}); }, general},
        {"provider fails", [](Guarded& g) { g.providerFails = true; }, general},
        {"check refused", [](Guarded& g) { g.firewall->refuse("unsupported_platform", "pro.firewall is not available on Windows."); },
         "This version of Vorn for Windows cannot do that yet. Nothing was changed."},
    };
    for (const Case& k : cases) {
        Guarded f;
        f.scanned();
        // Arranged after the scan, so the failure hits the preview and the plan is in place.
        k.arrange(f);
        awaitFuture(f.c->requestPreview());
        EXPECT_EQ(f.c->phase(), CleanupPhase::results) << k.name;
        EXPECT_EQ(f.c->error(), QString::fromUtf8(k.sentence)) << k.name;
        // Nothing of a failed check may remain, and the engine is not asked either: a check that
        // did not finish must not let items through.
        EXPECT_TRUE(f.c->verdicts().isEmpty()) << k.name;
        EXPECT_TRUE(f.c->firewallView().isEmpty()) << k.name;
        EXPECT_EQ(f.engine->count("cleanup.preview"), 0) << k.name;
        EXPECT_EQ(f.c->selected(), (QStringList{"a", "b"})) << k.name;
    }
}

TEST(CleanupSafetyPass, RunsOnlyWhenAClientIsGivenAndOnlyForTheCategoriesPlan) {
    // A provider that gives none previews as if there were no pass.
    int asked = 0;
    CleanupController::Options o;
    // The return type is spelled out so that the nullptr becomes an empty shared_ptr of the client
    // type.
    o.firewall = [&asked]() -> std::shared_ptr<RegretFirewall> {
        ++asked;
        return nullptr;
    };
    Fixture f(o);
    f.previewed();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.c->phase(), CleanupPhase::preview);
    EXPECT_TRUE(f.c->verdicts().isEmpty());
    f.c->setApproved(true);
    // Without verdicts no item is escalated, so the general approval is enough.
    EXPECT_TRUE(f.c->canExecute());

    // The duplicates mode never asks for a client.
    Guarded g;
    // A provider is set here as well, so the count of 0 below comes from the mode and not from
    // missing options.
    g.c->setDuplicatesPlan(DuplicatesPlan{"d1", {DuplicateGroup{"grp", 10, {"c1", "c2"}}}});
    g.c->setMode("duplicates");
    g.c->setKeeper("grp", "c1");
    g.c->toggle("c2");
    g.engine->answer("cleanup.preview", R"({"accepted":[{"id":"c2","bytes":10}],"totalBytes":10,"approvalToken":"t"})");
    awaitFuture(g.c->requestPreview());
    EXPECT_EQ(g.asked, 0);
    EXPECT_TRUE(g.firewall->calls.isEmpty());
    EXPECT_EQ(g.engine->last("cleanup.preview").value("planId").toString(), "d1");
    EXPECT_EQ(g.c->phase(), CleanupPhase::preview);

    // Ticked ids that are none of the plan's items need no check at all.
    Guarded h;
    h.scanned();
    // Clears a and b, which leaves ghost as the one ticked id. The list of plan items to check is
    // then empty, and no check is made.
    h.c->setCategory("user_caches", false);
    h.c->toggle("ghost");
    h.engine->answer("cleanup.preview", R"({"blocked":[{"id":"ghost","reason":"unknown"}],"totalBytes":0})");
    awaitFuture(h.c->requestPreview());
    EXPECT_TRUE(h.firewall->calls.isEmpty());
    // The preview is still shown with nothing accepted, since its blocked list tells what became
    // of the ticked id.
    EXPECT_EQ(h.c->phase(), CleanupPhase::preview);
}

// What the flow says of what it found: each category's own rule for recent items, what the rules hid, lists
// in the order of their names (tmp2 before tmp19), a move that frees nothing yet, and places that cannot be
// listed, told apart from a scan that failed.
TEST(CleanupController, TextsTellWhatTheScanFound) {
    Fixture f;
    // The roots matter here: a skipped entry has a path but no category, and the root it lies
    // under decides which time limit its sentence names.
    f.engine->answer("cleanup.categories", R"({"categories":[
      {"id":"user_temp","title":"Temporary files","risk":"safe","description":"","roots":["/h/AppData/Local/Temp"]},
      {"id":"npm_cache","title":"npm cache","risk":"safe","description":"","roots":["/h/AppData/Local/npm-cache/_cacache"]},
      {"id":"old_installers","title":"Old installers","risk":"review","description":"","roots":["/h/Downloads"]}]})");
    awaitFuture(f.c->loadCategories());
    EXPECT_EQ(f.c->categoriesError(), "");
    f.engine->answer("cleanup.scan", R"({"planId":"p1","items":[
      {"id":"a","category":"user_temp","path":"/h/AppData/Local/Temp/tmp19","bytes":5,"risk":"safe"}],"totals":{},
      "skipped":[{"path":"/h/AppData/Local/npm-cache/_cacache/x","reason":"recently_modified"},
                 {"path":"/h/AppData/Local/npm-cache/_cacache/y","reason":"recently_modified"},
                 {"path":"/h/AppData/Local/Temp/new","reason":"recently_modified"},
                 {"path":"/h/Downloads/setup.exe","reason":"recently_modified"}]})");
    awaitFuture(f.c->scan());
    // Four skipped entries give three sentences, sorted from the shortest time to the longest. The
    // two under the npm cache root share the one about the last hour, and "Scan again later" is
    // added once at the end.
    EXPECT_EQ(f.c->categoryView("all", true)["skippedNote"].toString(),
              "1 item changed in the last 10 minutes, so Vorn left it alone. 2 items changed in the last hour, so Vorn "
              "left them alone. 1 item changed in the last 2 days, so Vorn left it alone. Scan again later.");
    EXPECT_EQ(f.c->categoryView("all", true)["hiddenNote"].toString(), "");

    // Both lists arrive in the wrong order: tmp19 before tmp2 and tmp10 before tmp9, which is also
    // how plain text comparison would sort them.
    f.engine->answer("cleanup.preview", R"({"accepted":[{"id":"a","path":"/t/tmp19","bytes":1},{"id":"b","path":"/t/tmp2","bytes":1}],
      "blocked":[{"id":"c","path":"/t/tmp10","reason":"x"},{"id":"d","path":"/t/tmp9","reason":"x"}],"totalBytes":2,"approvalToken":"t","expiresAt":1600})");
    awaitFuture(f.c->requestPreview());
    // Rows of the preview have a path and rows of the emptying card a place; the second argument
    // of value supplies the one when the other is missing.
    auto paths = [](const QVariantList& rows) {
        QStringList out;
        // The emptying card names its rows by place, with break opportunities after the separators.
        for (const QVariant& r : rows)
            out.append(r.toMap().value("path", r.toMap()["place"]).toString().remove(QChar(0x200B)));
        return out;
    };
    EXPECT_EQ(paths(f.c->previewView()["accepted"].toList()), (QStringList{"/t/tmp2", "/t/tmp19"}));
    EXPECT_EQ(paths(f.c->previewView()["blocked"].toList()), (QStringList{"/t/tmp9", "/t/tmp10"}));
    f.c->setApproved(true);
    // Free space rose by 250 during the move, and the reply even reports it as reclaimed. The fact
    // below still says none, because files in the holding folder take up their space until it is
    // emptied.
    f.engine->answer("cleanup.execute", R"({"runId":"r1","moved":[{"id":"a"}],"failed":[],"bytesMoved":300,"freeBefore":1000,"freeAfter":1250,"reclaimedNow":250,"note":""})");
    awaitFuture(f.c->execute());
    const QVariantList facts = f.c->executionView()["facts"].toList();
    EXPECT_EQ(facts.last().toList()[0].toString(), "Space freed right now");
    EXPECT_EQ(facts.last().toList()[1].toString(), "None until the holding folder is emptied");
    f.engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"1","path":"/t/tmp19","bytes":7},{"id":"2","path":"/t/tmp2","bytes":7}],"approvalToken":"pt","expiresAt":1100})");
    awaitFuture(f.c->startPurge("r1"));
    EXPECT_EQ(paths(f.c->purgePreviewView()["items"].toList()), (QStringList{"/t/tmp2", "/t/tmp19"}));

    // A scan whose every item a rule hides says so, not that nothing was found.
    CleanupController::Options o;
    // Hides everything, so the empty list comes from the rules and not from the scan.
    o.rulesFilter = [](const CleanupPlan& p) {
        CleanupPlan q = p;
        q.items.clear();
        return q;
    };
    Fixture ruled(o);
    ruled.scanned();
    QVariantMap view = ruled.c->categoryView("all", true);
    EXPECT_TRUE(view["empty"].toBool());
    // Four and not five: the 0 byte item is dropped before the rules are applied and is not
    // counted as hidden by them.
    EXPECT_EQ(view["hiddenByRules"].toInt(), 4);
    EXPECT_EQ(view["hiddenNote"].toString(),
              "The scan found 4 items, and your cleanup rules hide all of them. Change the rules in Advanced tools to see them.");

    // No usable home: the places cannot be listed, which is not a scan that failed.
    Fixture homeless;
    // The same code and message as in the failed scan test. Here the answer goes to
    // categoriesError, and error() stays empty, so the page does not claim that a scan failed.
    homeless.engine->refuse("cleanup.categories", "blocked", "home_too_broad");
    awaitFuture(homeless.c->loadCategories());
    EXPECT_EQ(homeless.c->error(), "");
    EXPECT_TRUE(homeless.c->categoriesError().startsWith("Vorn cannot list these places, because your home folder is a drive root"));
    EXPECT_FALSE(homeless.c->categoriesError().contains("did not scan"));
}
