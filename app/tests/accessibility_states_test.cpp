// What a screen reader is told of the check boxes, tabs, choices and charts, read through the accessibility
// interfaces Qt serves it, with accessibility on before the window is made (as with a reader running at the
// start): each reports its true role and the state drawn, after the user's changes and after a change the
// page refused; each chart is one named Tab stop whose name follows its data, and the reading its arrow keys
// move to reaches the reader.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <vector>

#include "accessible_tree.h"
#include "control/cleanup_models.h"
#include "design/chart_geometry.h"
#include "design/theme.h"
#include "fake_diagnostics.h"
#include "history_fakes.h"
#include "home_view.h"
#include "metrics/beta_metrics.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "startup/await.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The object is kept as a bare address and is only compared with other pointers, never followed,
// so an entry whose item has since been destroyed does no harm.
struct Event {
    QAccessible::Event type;
    QObject* object;
};
// The update handler Qt takes is a plain function with no room for a context pointer, so the list
// has to be reachable globally. The tests in this process therefore share it, and whoever starts
// listening must empty it first.
std::vector<Event>& events() {
    static std::vector<Event> e;
    return e;
}
// Copies out the two fields the tests compare, because the event belongs to its sender and need
// not outlive this call. Nothing is passed on to the handler that was there before.
void record(QAccessibleEvent* e) { events().push_back({e->type(), e->object()}); }

// Accessibility on, as a reader's bridge turns it on, with its events recorded instead of sent.
struct ReaderListening {
    QAccessible::UpdateHandler before;
    // The order matters: the list is emptied of what an earlier test left, then the recording
    // handler goes in, and accessibility is switched on last, so that events raised by the switch
    // are recorded too.
    ReaderListening() {
        events().clear();
        before = QAccessible::installUpdateHandler(record);
        activateAccessibility();
    }
    ~ReaderListening() { QAccessible::installUpdateHandler(before); }
};

// The defaults are also the answer for an item that is missing or has no interface: no role, no
// state, empty texts. A check of the role then fails with a message instead of crashing on null.
struct Reading {
    QAccessible::Role role = QAccessible::NoRole;
    bool checkable = false;
    bool checked = false;
    bool selected = false;
    bool focusable = false;
    QString name, description;
};
// Asks the interface afresh on each call and returns a plain copy. A Reading taken before a key
// press therefore keeps the old state and can be compared with a later one.
Reading read(QObject* item) {
    Reading r;
    QAccessibleInterface* i = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!i) return r;
    r.role = i->role();
    r.checkable = i->state().checkable;
    r.checked = i->state().checked;
    r.selected = i->state().selected;
    r.focusable = i->state().focusable;
    r.name = i->text(QAccessible::Name);
    r.description = i->text(QAccessible::Description);
    return r;
}
std::string roleName(QAccessible::Role r) { return std::to_string(int(r)); }

// One event can post another, so a single pass could stop halfway through a chain of binding
// updates. The five passes handle what is pending but do not wait for time to pass; what takes
// time is awaited with qWaitFor instead.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

const char* kCategories = R"({"categories":[
  {"id":"user_temp","title":"Temporary files","risk":"safe","description":"Files programs left in your Temp folder.","exists":true}]})";
// All four files belong to the one category, so ticking that category must select exactly four.
// The total is their sum: 1200000 + 84000000 + 3000000 + 500000 = 88700000.
const char* kPlan = R"({"planId":"p1","items":[
  {"id":"a","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"risk":"safe","reason":"Temporary file"},
  {"id":"b","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\crash.dmp","bytes":84000000,"risk":"safe","reason":"Temporary file"},
  {"id":"c","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\cache.bin","bytes":3000000,"risk":"safe","reason":"Temporary file"},
  {"id":"d","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\old.tmp","bytes":500000,"risk":"safe","reason":"Temporary file"}],
  "totals":{"user_temp":88700000},"skipped":[]})";
// Accepts just a and b, so the test has to have those two ticked when it asks for the preview. The
// total is 1200000 + 84000000 = 85200000.
const char* kPreview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
  {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\crash.dmp","bytes":84000000}],"blocked":[],"totalBytes":85200000,
  "approvalToken":"t","expiresAt":4102444800})";

// The home over a scripted control client, made while a reader listens: the reader comes first, before the
// home's window is made, and goes last.
struct Home : ReaderListening, ScriptedHome {
    Home() {
        prefs.setOnboardingSeen(true);
        HomeInputs in = inputs();
        fixDay(in);
        show(std::move(in));
        settle();
    }
    // Space on the control, as the keyboard user presses it.
    void press(const QString& name) {
        // The key is sent to the window, which hands it to the item holding the focus, so the
        // focus has to be moved first. If the item is missing, the fatal assertion leaves this
        // helper but not the test that called it.
        QQuickItem* i = item(name);
        ASSERT_TRUE(i) << name.toStdString();
        i->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_Space);
        settle();
    }
    void scanCleanUp() {
        CleanupController* c = state->cleanup();
        // Both answers are in place before the page is opened, so that a request made by the page
        // on opening already finds its reply.
        control->answer("cleanup.categories", kCategories);
        control->answer("cleanup.scan", kPlan);
        state->go("cleanup");
        settle();
        // If the controller already stands at its results once the page is open, a second scan is
        // not started; otherwise the scan is run here and waited for.
        if (c->phase() != CleanupPhase::results) awaitFuture(c->scan());
        settle();
        // A fatal assertion returns from this function only. The caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE so that the test does not go on without its rows.
        ASSERT_EQ(c->phase(), CleanupPhase::results) << c->error().toStdString();
    }
};

// Each file row of Clean up reads as a check box checked as drawn, after ticks by the keyboard and by
// "Select all"; so does the approval, and the list's chips read as the one chosen of their set.
TEST(AccessibleStates, CleanUpRowsReadAsTheirBoxes) {
    Home h;
    ASSERT_NO_FATAL_FAILURE(h.scanCleanUp());
    CleanupController* c = h.state->cleanup();
    // Opens the category's list, so that the file rows looked up from here on exist.
    h.press("cat-open-user_temp");
    const QStringList ids = {"a", "b", "c", "d"};
    // Holds three things against each other for each row: what the reader is told, what the
    // controller has selected and what the row draws as ticked. Comparing with only one of them
    // would miss a page that has drifted from its controller.
    auto rowsReadAsDrawn = [&](const char* when) {
        for (const QString& id : ids) {
            QQuickItem* row = h.item("item-" + id);
            ASSERT_TRUE(row) << when << " " << id.toStdString();
            const Reading r = read(row);
            EXPECT_EQ(r.role, QAccessible::CheckBox) << when << " " << id.toStdString() << " " << roleName(r.role);
            EXPECT_TRUE(r.checkable) << when << " " << id.toStdString();
            EXPECT_EQ(r.checked, c->selected().contains(id)) << when << " " << id.toStdString();
            EXPECT_EQ(r.checked, row->property("ticked").toBool()) << when << " " << id.toStdString();
            EXPECT_TRUE(r.name.endsWith(id == "a" ? "setup-4411.log" : id == "b" ? "crash.dmp" : id == "c" ? "cache.bin" : "old.tmp"))
                << r.name.toStdString();
        }
    };
    rowsReadAsDrawn("at first");
    // This change comes from the controller and not from a key, so it shows that the readings also
    // follow a selection the rows did not start themselves.
    c->setCategory("user_temp", true);
    settle();
    ASSERT_EQ(c->selected().size(), 4);
    rowsReadAsDrawn("all ticked");
    h.press("item-c");
    ASSERT_EQ(c->selected().size(), 3);
    ASSERT_FALSE(c->selected().contains("c"));
    rowsReadAsDrawn("one unticked");
    // From b, a and d ticked, the first press brings c back and the second takes a out, which
    // leaves b, c and d. One row changes in each direction before the readings are compared again.
    h.press("item-c");
    h.press("item-a");
    rowsReadAsDrawn("one ticked again, another unticked");

    // The chips form two independent sets, the filters and the sort orders, so one chip of each is
    // expected to be chosen at the same time. Below, one press in each set must move that set's
    // mark and leave the other's alone.
    for (const auto& [chip, chosen] : std::vector<std::pair<QString, bool>>{
             {"tab-all", true}, {"tab-safe", false}, {"sort-size", true}, {"sort-name", false}}) {
        const Reading r = read(h.item(chip));
        EXPECT_EQ(r.role, QAccessible::RadioButton) << chip.toStdString() << " " << roleName(r.role);
        EXPECT_EQ(r.checked, chosen) << chip.toStdString();
    }
    h.press("sort-name");
    h.press("tab-safe");
    for (const auto& [chip, chosen] : std::vector<std::pair<QString, bool>>{
             {"tab-all", false}, {"tab-safe", true}, {"sort-size", false}, {"sort-name", true}}) {
        EXPECT_EQ(read(h.item(chip)).checked, chosen) << chip.toStdString() << " after a choice";
        EXPECT_EQ(h.item(chip)->property("selected").toBool(), chosen) << chip.toStdString();
    }

    // The approval of the preview.
    h.press("tab-all");
    // toggle flips a row, so its effect depends on what was ticked before. Clearing the category
    // first makes the outcome certain: b, c and d become none, then a, then a and b, the two files
    // the scripted preview accepts.
    c->setCategory("user_temp", false);
    c->toggle("a");
    c->toggle("b");
    h.control->answer("cleanup.preview", kPreview);
    awaitFuture(c->requestPreview());
    settle();
    ASSERT_EQ(c->phase(), CleanupPhase::preview) << c->error().toStdString();
    // The item is kept across the presses, but its interface is asked again for each reading, so
    // the checks see the current state both when the approval is given and when it is taken back.
    QQuickItem* approve = h.item("approve-check");
    ASSERT_TRUE(approve);
    EXPECT_EQ(read(approve).role, QAccessible::CheckBox);
    EXPECT_FALSE(read(approve).checked);
    EXPECT_TRUE(read(approve).name.startsWith("I have read the list.")) << read(approve).name.toStdString();
    h.press("approve-check");
    ASSERT_TRUE(c->approved());
    EXPECT_TRUE(read(approve).checked);
    h.press("approve-check");
    ASSERT_FALSE(c->approved());
    EXPECT_FALSE(read(approve).checked);
}

// The sidebar marks the page on show from the start, and then the one opened; the Space tabs read as page
// tabs with the shown one checked.
TEST(AccessibleStates, TheSidebarAndTheSpaceTabsMarkThePageShown) {
    Home h;
    const QString first = h.state->highlighted();
    ASSERT_FALSE(first.isEmpty());
    QStringList entries;
    // The entries come from the state's own destinations and not from a fixed list, so a
    // destination added later is checked as well. The minimum of three keeps the loops below from
    // passing on an empty list.
    for (const QVariant& d : h.state->destinations()) entries << d.toMap().value("id").toString();
    ASSERT_GE(entries.size(), 3);
    auto sidebarMarks = [&](const QString& shown) {
        int marked = 0;
        for (const QString& id : entries) {
            QQuickItem* entry = h.item("nav-" + id);
            ASSERT_TRUE(entry) << id.toStdString();
            const Reading r = read(entry);
            EXPECT_EQ(r.role, QAccessible::Button) << id.toStdString() << " " << roleName(r.role);
            EXPECT_EQ(r.selected, id == shown) << "shown " << shown.toStdString() << ", entry " << id.toStdString();
            // Adds one for each entry read as selected. If the page shown were not among the
            // entries, no entry would be expected to be marked and the comparisons above would all
            // pass; requiring a total of one catches that.
            marked += r.selected;
        }
        EXPECT_EQ(marked, 1) << shown.toStdString();
    };
    sidebarMarks(first);

    h.press("nav-space");
    // The tabs may come up some time after the press, so the test waits up to two seconds for the
    // first of them before it reads any.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.item("space-tab-cleanup") != nullptr; }, 2000));
    settle();
    sidebarMarks("space");
    const QStringList tabs = {"cleanup", "large-files", "apps", "storage", "gamer"};
    auto tabsMark = [&](const QString& shown) {
        for (const QString& id : tabs) {
            QQuickItem* tab = h.item("space-tab-" + id);
            ASSERT_TRUE(tab) << id.toStdString();
            const Reading r = read(tab);
            EXPECT_EQ(r.role, QAccessible::PageTab) << id.toStdString() << " " << roleName(r.role);
            EXPECT_EQ(r.checked, id == shown) << "shown " << shown.toStdString() << ", tab " << id.toStdString();
            EXPECT_EQ(r.checked, tab->property("on").toBool()) << id.toStdString();
        }
    };
    tabsMark("cleanup");
    h.press("space-tab-storage");
    // The state's selected page becomes the tab's own id, "storage", while the sidebar must go on
    // marking "space", the entry that holds the tabs. The last two checks of this test tell these
    // two levels apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state->selected() == "storage"; }, 2000));
    settle();
    tabsMark("storage");
    sidebarMarks("space");
}

// Controls whose page keeps its own choice: a press asks, and when the page does not take it the control
// still reads (and shows) the page's choice.
const char* kChoices = R"(
import QtQuick
import QtQuick.Layouts
import Vorn
Column {
    id: root
    width: 700; height: 700
    property bool takes: true
    property int question: 0
    property int range: 1
    property int chip: 0
    property bool box: false
    property bool nav: false
    RangeBar {
        objectName: "range"
        values: [0, 1, 2]
        selected: parent.range
        labelOf: v => ["1 h", "24 h", "7 d"][v]
        onChanged: v => { if (parent.takes) parent.range = v }
    }
    Row {
        Repeater {
            model: 2
            ChoiceChip {
                required property int index
                objectName: "chip-" + index
                text: "Choice " + index
                selected: parent.parent.chip === index
                onClicked: if (parent.parent.takes) parent.parent.chip = index
            }
        }
    }
    CheckRow {
        objectName: "box"
        width: 300
        title: "Keep a copy"
        ticked: parent.box
        onToggled: checked => { if (parent.takes) parent.box = checked }
    }
    NavItem {
        objectName: "nav"
        width: 200
        label: "Timeline"
        selectable: true
        selectedItem: parent.nav
        onClicked: if (parent.takes) parent.nav = true
    }
    DetectiveScreen {
        width: 700; height: 300
        controller: QtObject {
            readonly property int question: root.question
            readonly property int window: 1
            readonly property bool busy: false
            readonly property bool hasReport: false
            readonly property var report: ({})
            readonly property string error: ""
            function chooseQuestion(i) { if (root.takes) root.question = i }
            function chooseWindow(w) {}
            function start() {}
        }
    }
}
)";

// One row of the table the test runs twice, once with the page refusing the press and once with it
// taking it. The same row serves both runs, as the expected result is worked out from the value
// before the press.
struct ChoiceCase {
    const char* key;        // the control pressed
    const char* model;      // the root's property it sets
    QVariant after;         // its value once the press is taken
    const char* readsFrom;  // the control whose reading shows it
    QAccessible::Role role;
    bool bySelection = false;  // marked selected rather than checked
};

TEST(AccessibleStates, AChoiceReadsThePagesChoiceTakenOrNot) {
    // Declared first so that listening begins before any item is created and ends after the window
    // and the items are gone.
    ReaderListening reader;
    QQmlComponent component(&qml());
    component.setData(kChoices, QUrl(QStringLiteral("qrc:/choices.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* page = qobject_cast<QQuickItem*>(root.get());
    QQuickWindow window;
    window.resize(700, 700);
    // This sets the visual parent only. The page is still owned by root, and the window, declared
    // later, is destroyed before it.
    page->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto checkedOf = [&](const char* name) { return read(findItem(page, name)).checked; };

    EXPECT_EQ(read(findItem(page, "range-24 h")).role, QAccessible::PageTab);
    EXPECT_TRUE(checkedOf("range-24 h"));
    EXPECT_TRUE(checkedOf("chip-0"));

    // The order of the two range rows matters. The range starts at 1 and, when presses are taken,
    // goes to 2 and back to 1, so both are real changes and the checks at the end can expect "24
    // h" to be the one chosen.
    const std::vector<ChoiceCase> cases = {
        {"range-7 d", "range", 2, "range-7 d", QAccessible::PageTab},
        {"range-24 h", "range", 1, "range-24 h", QAccessible::PageTab},
        {"chip-1", "chip", 1, "chip-1", QAccessible::RadioButton},
        {"box", "box", true, "box", QAccessible::CheckBox},
        {"nav", "nav", true, "nav", QAccessible::Button, true},
        {"q-storage_filled", "question", 1, "q-storage_filled", QAccessible::CheckBox},
    };
    // The refusing run comes first, while the box, the chip and the rest still hold their starting
    // values. After the taking run they would already equal the expected values, and a refusal
    // could no longer be told from a choice.
    for (const bool takes : {false, true}) {
        root->setProperty("takes", takes);
        for (const ChoiceCase& k : cases) {
            const QVariant before = root->property(k.model);
            QQuickItem* control = findItem(page, k.key);
            ASSERT_TRUE(control) << k.key;
            control->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&window, Qt::Key_Space);
            settle();
            const QVariant now = root->property(k.model);
            EXPECT_EQ(now, takes ? k.after : before) << k.key << (takes ? " taken" : " refused");
            const Reading r = read(findItem(page, k.readsFrom));
            EXPECT_EQ(r.role, k.role) << k.key << " " << roleName(r.role);
            const bool marked = k.bySelection ? r.selected : r.checked;
            EXPECT_EQ(r.checkable, !k.bySelection) << k.key;
            // A refused press may leave a mark only where the choice was already made. With the
            // range at 1, a refused press on "7 d" (2) must read unmarked, while one on "24 h" (1)
            // must still read marked.
            EXPECT_EQ(marked, takes || before == k.after) << k.key << (takes ? " taken" : " refused");
            // The control's own checked property must agree with the reading, so that a refused
            // press does not leave the control showing a choice the page never made.
            if (!k.bySelection) EXPECT_EQ(findItem(page, k.readsFrom)->property("checked").toBool(), r.checked) << k.key;
        }
    }
    // The others of each set are unmarked.
    EXPECT_FALSE(checkedOf("range-1 h"));
    // This one was chosen for a moment during the taking run, so the check also shows that its
    // mark went away when "24 h" was pressed after it.
    EXPECT_FALSE(checkedOf("range-7 d"));
    EXPECT_FALSE(checkedOf("chip-0"));
    EXPECT_FALSE(checkedOf("q-why_slow"));
}

const char* kChart = R"(
import QtQuick
import Vorn
Column {
    width: 640; height: 400
    property alias chart: chart
    Item { objectName: "before"; width: 10; height: 10; focus: true; activeFocusOnTab: true }
    InteractiveChart {
        id: chart
        objectName: "chart"
        width: 600
        title: "CPU use"
        chartData: ({buckets: [], gaps: [], raw_samples: 0})
    }
}
)";

// Times are passed as double because QML numbers are doubles, and values of this size are held
// exactly. A bucket spans 600000, so one made at t + 600000 begins where the one made at t ends.
QVariantMap bucket(qint64 start, double min, double mean, double max, int samples) {
    return {{"start", double(start)}, {"end", double(start + 600000)}, {"samples", samples},
            {"min", min}, {"mean", mean}, {"max", max}};
}

// The reader is the first member, so it is built before the component and outlives the window and
// the items. The other members rely on this order too: root is created from the component.
struct ChartPage {
    ReaderListening reader;
    QQmlComponent component{&qml()};
    std::unique_ptr<QObject> root;
    QQuickItem* page = nullptr;
    QQuickWindow window;
    ChartPage() {
        component.setData(kChart, QUrl(QStringLiteral("qrc:/chart.qml")));
        root.reset(component.create());
        page = qobject_cast<QQuickItem*>(root.get());
        // When the QML fails to load, page stays null and the helpers below have nothing to search
        // in. A test must therefore check page before it calls any of them.
        if (!page) return;
        window.resize(640, 400);
        page->setParentItem(window.contentItem());
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QQuickItem* chart() const { return findItem(page, "chart"); }
    QObject* plot() const { return chart()->property("plot").value<QObject*>(); }
    QString summary() const { return findItem(page, "summary-CPU use")->property("text").toString(); }
    // Replaces the whole data map, so gaps left out of a call are cleared rather than kept from
    // the one before. The sample count is passed separately from the buckets, and the caller keeps
    // it equal to their sum, as in 10 + 10 = 20.
    void setData(const QVariantList& buckets, int samples, const QVariantList& gaps = {}) {
        chart()->setProperty("chartData", QVariantMap{{"buckets", buckets}, {"gaps", gaps}, {"raw_samples", samples}, {"unit", "%"}});
        settle();
    }
    // Starts at the window and asks for its focused descendant, so the answer comes through the
    // accessibility tree and not from Qt Quick's own focus item. It is null when the window has no
    // interface or nothing in it has the focus.
    QAccessibleInterface* focused() {
        QAccessibleInterface* w = QAccessible::queryAccessibleInterface(&window);
        return w ? w->focusChild() : nullptr;
    }
};

// The chart's accessible name is its label, made again whenever its data changes; with data it is the
// one Tab stop of the chart.
TEST(AccessibleStates, AChartIsNamedByItsCurrentData) {
    ChartPage p;
    ASSERT_TRUE(p.page) << p.component.errorString().toStdString();
    EXPECT_EQ(read(findItem(p.page, "empty-CPU use")).name, "CPU use: no data in this range");

    const qint64 t = 1'767'000'000'000;
    p.setData({bucket(t, 32, 35, 60, 10), bucket(t + 600000, 34, 43, 98, 10)}, 20);
    // The low is the smaller minimum, 32 of 32 and 34, and the high is the larger maximum, 98 of
    // 60 and 98. The average is (35 × 10 + 43 × 10) / 20 = 39.
    ASSERT_EQ(p.summary(), "low 32% · avg 39% · high 98%");
    const Reading withData = read(p.plot());
    EXPECT_EQ(withData.role, QAccessible::Chart);
    EXPECT_TRUE(withData.focusable);
    EXPECT_EQ(withData.name, "CPU use: lowest 32%, average 39%, highest 98% across 20 samples. Use left and right arrow keys to read values.");

    // The new data has a single bucket, followed by one gap that begins where the bucket ends. The
    // name must take up the new figures and also gain the words for the gap.
    p.setData({bucket(t, 5, 6, 7, 3)}, 3, {QVariantMap{{"from", double(t + 600000)}, {"to", double(t + 1200000)}}});
    ASSERT_EQ(p.summary(), "low 5.0% · avg 6.0% · high 7.0%");
    EXPECT_EQ(read(p.plot()).name,
              "CPU use: lowest 5.0%, average 6.0%, highest 7.0% across 3 samples, 1 period with nothing recorded. Use left and right arrow keys to read values.");
    // Only the markers change here and the data stays as it was, so the name has to follow this
    // property as well.
    p.chart()->setProperty("markers", QVariantList{QVariantMap{{"start", double(t)}, {"end", double(t + 300000)}, {"label", "Incident"}, {"strong", true}}});
    settle();
    EXPECT_TRUE(read(p.plot()).name.contains("1 marked period.")) << read(p.plot()).name.toStdString();

    // Tab from the item before lands on the chart, named; no other stop of the chart comes first.
    findItem(p.page, "before")->forceActiveFocus();
    QTest::keyClick(&p.window, Qt::Key_Tab);
    settle();
    QAccessibleInterface* focus = p.focused();
    ASSERT_TRUE(focus);
    // Compares the objects themselves, so a wrapper or another part of the chart that took the
    // focus first would fail even if it had the same name.
    EXPECT_EQ(focus->object(), p.plot());
    EXPECT_EQ(focus->text(QAccessible::Name), read(p.plot()).name);
}

// The arrow keys move the cursor, and its reading becomes the focused chart's description, with an event
// for the reader; Escape takes it away.
TEST(AccessibleStates, TheArrowKeysReadTheChartAloud) {
    ChartPage p;
    ASSERT_TRUE(p.page) << p.component.errorString().toStdString();
    const qint64 t = 1'767'000'000'000;
    p.setData({bucket(t, 32, 35, 60, 10), bucket(t + 600000, 34, 43, 98, 10)}, 20);
    findItem(p.page, "before")->forceActiveFocus();
    QTest::keyClick(&p.window, Qt::Key_Tab);
    settle();
    ASSERT_TRUE(p.plot()->property("activeFocus").toBool());
    // Kept to show that moving the cursor changes the description alone and leaves the name as it
    // was.
    const QString name = read(p.plot()).name;

    // Counts name and description events for one object. Either kind is accepted, since the test
    // asks that the reader be told of a change and not by which event.
    auto spokenFor = [&](QObject* o) {
        int n = 0;
        for (const Event& e : events())
            if (e.object == o && (e.type == QAccessible::DescriptionChanged || e.type == QAccessible::NameChanged)) ++n;
        return n;
    };
    // Emptied just before the key, here and before the later ones, so that the events counted
    // afterwards come from that key and not from taking the focus or loading the data.
    events().clear();
    QTest::keyClick(&p.window, Qt::Key_Home);
    settle();
    const QString tip = p.plot()->property("tooltipText").toString();
    ASSERT_FALSE(tip.isEmpty());
    ASSERT_TRUE(tip.contains("average 35%")) << tip.toStdString();
    const Reading first = read(p.plot());
    // The description is the tooltip with each line break turned into a comma and a space, so that
    // it reads as one sentence. replace works in place, hence the copy of the constant text.
    EXPECT_EQ(first.description, QString(tip).replace('\n', ", "));
    EXPECT_EQ(first.name, name);
    EXPECT_GE(spokenFor(p.plot()), 1);

    events().clear();
    // Home put the cursor on the first bucket, whose mean is 35. One step to the right must reach
    // the second, whose mean is 43, and give a different description and a new event.
    QTest::keyClick(&p.window, Qt::Key_Right);
    settle();
    const Reading second = read(p.plot());
    EXPECT_TRUE(second.description.contains("average 43%")) << second.description.toStdString();
    EXPECT_NE(second.description, first.description);
    EXPECT_GE(spokenFor(p.plot()), 1);

    events().clear();
    QTest::keyClick(&p.window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(read(p.plot()).description.isEmpty());
    EXPECT_EQ(read(p.plot()).name, name);
}

}  // namespace
