// Keyboard flows on the real pages of the home, as a keyboard-only user meets them: key presses, then the
// window's focused control and whether its ring shows. A page opened by keyboard puts the focus on its first
// control, a way back on the control that led away, a chosen row keeps it, a dialog opens on its first field
// or its safe choice and gives it back to its opener; keypad Enter acts where Return does. And the dialogs as
// a screen reader reads them: one dialog, named by its title, the confirmation's labels read with their values.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHash>
#include <QJsonArray>
#include <QKeySequence>
#include <QQmlComponent>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "design/theme.h"
#include "fake_diagnostics.h"
#include "history/history_controller.h"
#include "history_fakes.h"
#include "home_view.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "startup/screenshot_mode.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QJsonObject incidentAt(qint64 start) {
    return QJsonObject{{"metric", "cpu"}, {"start_ms", start}, {"end_ms", start + 600000}, {"peak", 99}, {"mean", 95},
                       {"samples", 10}, {"process_snapshots", 10}, {"apps", QJsonArray{}}};
}

// History that answers at once: three incidents inside the window asked for, their replay, a flat series.
std::shared_ptr<ScriptedHistory> answeringHistory() {
    auto h = std::make_shared<ScriptedHistory>();
    h->handler = [](const OrderedJson& r) {
        const QString op = r.value(QStringLiteral("op")).toString();
        const QJsonObject series = json(R"({"unit":"percent","series":{"buckets":[{"start":1,"end":2,"min":1,"mean":2,
            "max":3,"samples":1}],"gaps":[],"raw_samples":1}})");
        if (op == QLatin1String("incidents")) {
            const qint64 from = qint64(r.value(QStringLiteral("from")).toDouble());
            return QJsonObject{{"incidents", QJsonArray{incidentAt(from + 3'000'000), incidentAt(from + 2'000'000),
                                                        incidentAt(from + 1'000'000)}}};
        }
        if (op == QLatin1String("replay"))
            return QJsonObject{{"cpu", series.value("series")}, {"memory", series.value("series")},
                               {"apps", QJsonArray{}}, {"from_ms", 0}, {"to_ms", 9}};
        if (op == QLatin1String("series")) return series;
        return QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 1}, {"samples", 3}};
    };
    return h;
}

// A storage report of two subfolders, one of them with subfolders of its own.
XRayReport storageReport() {
    auto folder = [](const QString& path, qint64 bytes, QList<TreeNode> children = {}) {
        return folderNode(path, bytes, 3, std::move(children));
    };
    XRayReport report;
    report.root = QStringLiteral("/srv/scan");
    report.tree = folder(report.root, 100000,
                         {folder("/srv/scan/deep", 60000, {folder("/srv/scan/deep/a", 30000), folder("/srv/scan/deep/b", 20000)}),
                          folder("/srv/scan/flat", 5000)});
    report.totalAllocatedBytes = 100000;
    report.files = 9;
    return report;
}

// The home over a fake engine and control client with history open, in a view tall enough for every dialog.
struct HomeView : ScriptedHome {
    QHash<QString, QString> aliases;

    HomeView() {
        HomeInputs in = inputs();
        in.driver = &driver;
        show(std::move(in), answeringHistory());
        view.resize(1360, 1300);
        view.requestActivate();
        EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(view.isActive()); }, 2000));
    }
    ~HomeView() { state->dispose(); }
    QQuickItem* focused() const { return view.activeFocusItem(); }
    static void settle() {
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    }
    // A page shown the way the app itself shows one (no key, no pointer), with nothing focused.
    void open(const char* id) {
        state->go(QString::fromLatin1(id));
        settle();
        EXPECT_TRUE(drawFrames(view));
    }
    // The flow starts with the focus on `name`, reached by Tab.
    bool startOn(const QString& name) {
        QQuickItem* start = nullptr;
        if (!QTest::qWaitFor([&] { return (start = item(name)) && start->isVisible(); }, 3000)) return false;
        start->forceActiveFocus(Qt::TabFocusReason);
        settle();
        return focused() == start;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&view, k, m);
        settle();
        drawFrames(view);
    }
    void scanStorage() {
        state->go(QStringLiteral("storage"));
        state->scanStorage();
        settle();
        if (!diagnostics->job) return;
        diagnostics->job->promise.reportResult(storageReport());
        diagnostics->job->promise.reportFinished();
        settle();
        drawFrames(view);
    }
};

QString describe(QQuickItem* i) {
    if (!i) return QStringLiteral("nothing");
    QString path;
    for (int up = 0; i && up < 3; ++up, i = i->parentItem())
        path += QStringLiteral(" < %1 '%2'").arg(QLatin1String(i->metaObject()->className()), i->objectName());
    return path;
}

bool within(QQuickItem* item, QQuickItem* area) {
    for (QQuickItem* p = item; p; p = p->parentItem()) if (p == area) return true;
    return false;
}

// The ring shows: a control's own keyboard-focus state; a text box draws its focus whenever it has it.
bool ringShows(QQuickItem* i) {
    if (!i || !i->hasActiveFocus()) return false;
    const QVariant visual = i->property("visualFocus");
    return visual.isValid() ? visual.toBool() : true;
}

// Where a flow must leave the focus: the control named so, or (with `inside`) a control within it. A name
// the flow learns as it starts (a row of a list read at run time) stands under its alias in `aliases`.
struct Want {
    const char* name;
    bool inside = false;
};

struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Want want = {nullptr};  // where the focus is after this key, when said
};

struct Flow {
    const char* name;
    std::function<bool(HomeView&)> setUp;  // shows the page and puts the focus where the flow starts
    std::vector<Step> steps;
    std::function<void(HomeView&)> check;  // what else must hold at the end
};

// The focus lands where wanted (after what a key opened has been built), with its ring.
void expectFocus(HomeView& v, const Want& want, const char* when) {
    SCOPED_TRACE(when);
    const QString name = v.aliases.value(QString::fromLatin1(want.name), QString::fromLatin1(want.name));
    QQuickItem* target = nullptr;
    auto there = [&] {
        target = v.item(name);
        if (!target) return false;
        return want.inside ? within(v.focused(), target) && v.focused() != target : v.focused() == target;
    };
    EXPECT_TRUE(QTest::qWaitFor(there, 3000)) << "focus on" << describe(v.focused()).toStdString() << ", wanted "
                                               << name.toStdString();
    EXPECT_TRUE(ringShows(v.focused())) << "no ring on" << describe(v.focused()).toStdString();
}

}  // namespace

TEST(KeyboardFlows, EachFlowLeavesTheFocusAndItsRingOnTheNextThingToDo) {
    const std::vector<Flow> flows = {
        {"Incidents: Return on the second row keeps the focus on it, and Tab goes on in the page",
         [](HomeView& v) {
             v.open("incidents");
             IncidentsController* c = v.state->incidentsController();
             if (!QTest::qWaitFor([&] { return c->rows().size() >= 3; }, 3000)) return false;
             v.aliases["second row"] = c->rows().at(1).toMap().value("key").toString() + "-select";
             return v.startOn(v.aliases["second row"]);
         },
         {{Qt::Key_Return, Qt::NoModifier, {"second row"}}},
         [](HomeView& v) {
             EXPECT_TRUE(v.state->incidentsController()->hasSelection());
             v.key(Qt::Key_Tab);
             EXPECT_TRUE(within(v.focused(), v.item("page-incidents"))) << describe(v.focused()).toStdString();
         }},
        {"Settings › Advanced tools by Return, then Escape back",
         [](HomeView& v) {
             v.open("settings");
             return v.startOn("advanced-tools-open");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"advanced-back-settings"}}, {Qt::Key_Escape, Qt::NoModifier, {"advanced-tools-open"}}},
         nullptr},
        {"Advanced tools › Live details (the last row, in a low window) by Return, Alt+Left back: the row, in view",
         [](HomeView& v) {
             v.view.resize(1360, 400);
             v.open("advanced");
             return v.startOn("advanced-live");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"page-live", true}}, {Qt::Key_Left, Qt::AltModifier, {"advanced-live"}}},
         [](HomeView& v) {
             QQuickItem* row = v.item("advanced-live");
             QQuickItem* page = v.item("advanced-list");
             ASSERT_TRUE(row && page);
             const QRectF r = row->mapRectToItem(page, QRectF(0, 0, row->width(), row->height()));
             EXPECT_GE(r.top(), 0);
             EXPECT_LE(r.bottom(), page->height());
         }},
        {"Advanced tools › Incidents by Return, Escape back to its row",
         [](HomeView& v) {
             v.open("advanced");
             return v.startOn("advanced-incidents");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"page-incidents", true}}, {Qt::Key_Escape, Qt::NoModifier, {"advanced-incidents"}}},
         nullptr},
        {"A Space tab by Return: Storage map",
         [](HomeView& v) {
             v.open("cleanup");
             return v.startOn("space-tab-storage");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"page-storage", true}}},
         nullptr},
        {"Storage map: Return on a tile opens it, Escape goes back up to the tile",
         [](HomeView& v) {
             v.scanStorage();
             return v.startOn("xray-tile-/srv/scan/deep");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"xray-screen", true}}, {Qt::Key_Escape, Qt::NoModifier, {"xray-tile-/srv/scan/deep"}}},
         [](HomeView& v) { EXPECT_EQ(v.state->xray()->property("canGoUp").toBool(), false); }},
        {"Regret Firewall's Open Clean up by Return",
         [](HomeView& v) {
             v.open("settings");
             v.driver.openTool(QStringLiteral("firewall"));
             v.settle();
             return v.startOn("firewall-open-cleanup");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"page-cleanup", true}}},
         nullptr},
        {"Live details › Timeline by Return, Escape back to Live details with its switch kept",
         [](HomeView& v) {
             v.open("live");
             if (!v.startOn("duplicates-chip")) return false;
             v.key(Qt::Key_Space);  // Find duplicates on
             return v.startOn("link-time-machine-open");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"page-time-machine", true}}, {Qt::Key_Escape, Qt::NoModifier, {"link-time-machine-open"}}},
         [](HomeView& v) {
             EXPECT_EQ(v.state->selected(), QStringLiteral("live"));
             QQuickItem* chip = v.item("duplicates-chip");
             ASSERT_TRUE(chip);
             EXPECT_TRUE(chip->property("text").toString().contains(QStringLiteral("✓"))) << "Find duplicates was turned off";
         }},
        {"The feedback sheet by Return: typed text goes into the message, Escape gives the focus back",
         [](HomeView& v) {
             v.open("settings");
             return v.startOn("send-feedback");
         },
         {{Qt::Key_Return, Qt::NoModifier, {"feedback-message", true}},
          {Qt::Key_A},
          {Qt::Key_Escape, Qt::NoModifier, {"send-feedback"}}},
         [](HomeView& v) {
             QObject* sheet = v.state->feedbackSheet();
             ASSERT_TRUE(sheet);
             EXPECT_EQ(sheet->property("message").toString(), QStringLiteral("a"));
         }},
        {"The feedback sheet's kind chosen by keypad Enter",
         [](HomeView& v) {
             v.open("settings");
             if (!v.startOn("send-feedback")) return false;
             v.key(Qt::Key_Return);
             return v.startOn("feedback-kind-idea");
         },
         {{Qt::Key_Enter, Qt::KeypadModifier, {"feedback-kind-idea"}}},
         [](HomeView& v) {
             QObject* sheet = v.state->feedbackSheet();
             ASSERT_TRUE(sheet);
             EXPECT_EQ(sheet->property("kind").toInt(), 1);
             v.key(Qt::Key_Escape);
         }},
    };
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.name);
        HomeView v;
        ASSERT_TRUE(flow.setUp(v)) << "the flow's start is not there; focus on" << describe(v.focused()).toStdString();
        for (const Step& step : flow.steps) {
            v.key(step.key, step.modifiers);
            if (step.want.name) expectFocus(v, step.want, QKeySequence(step.key | step.modifiers).toString().toUtf8().constData());
        }
        if (flow.check) flow.check(v);
    }
}

TEST(KeyboardFlows, APageOpenedByThePointerMovesNoFocus) {
    HomeView v;
    v.open("settings");
    QQuickItem* link = v.item("advanced-tools-open");
    ASSERT_TRUE(link);
    QTest::mouseClick(&v.view, Qt::LeftButton, Qt::NoModifier, link->mapToScene(QPointF(40, link->height() / 2)).toPoint());
    v.settle();
    ASSERT_EQ(v.state->selected(), QStringLiteral("advanced"));
    // Long enough for a focus that a page opened by keyboard would take.
    QTest::qWait(300);
    QQuickItem* f = v.focused();
    const bool control = f && (f->activeFocusOnTab() || (f->property("focusPolicy").toInt() & Qt::TabFocus));
    EXPECT_FALSE(control && within(f, v.item("page-advanced"))) << describe(f).toStdString();
}

namespace {

// A confirmation and a category header, each opened or used from a control reached by Tab.
const char* kFrame = R"(
import QtQuick
import Vorn
Rectangle {
    width: 700; height: 700
    color: Theme.tk.canvas
    property int expands: 0
    VornButton { id: opener; objectName: "opener"; x: 20; y: 20; text: "Move"; onClicked: sheet.ask() }
    ConfirmSheet {
        id: sheet
        title: "Move 3 items?"
        whatHappens: "The items are moved."
        affected: "3 items · 2 MB"
        undo: "Put back from History."
        whatMayBeLost: "Nothing."
    }
    CategoryCard {
        x: 20; y: 80; width: 600
        card: ({ id: "logs", title: "Logs", subtitle: "1 item", size: "2 MB", risk: "safe", limitNote: "" })
        rows: ListModel {}
        onExpandToggled: parent.expands++
    }
}
)";

struct Frame : QmlFrame {
    Frame() : QmlFrame(kFrame, "qrc:/keyboard_flows_frame.qml", 700, 700) {}
    QQuickItem* item(const char* name) const { return findItem(window.contentItem(), QString::fromLatin1(name)); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&window, k, m);
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
};

// The accessible nodes under `from` (the window's root), depth first.
void collect(QAccessibleInterface* from, QList<QAccessibleInterface*>& out, int depth = 0) {
    if (!from || depth > 60) return;
    out.append(from);
    for (int i = 0; i < from->childCount(); ++i) collect(from->child(i), out, depth + 1);
}
QList<QAccessibleInterface*> dialogsOf(QQuickWindow& window) {
    QList<QAccessibleInterface*> all, dialogs;
    collect(QAccessible::queryAccessibleInterface(&window), all);
    for (QAccessibleInterface* i : all)
        if (i->role() == QAccessible::Dialog && !i->state().invisible) dialogs.append(i);
    return dialogs;
}
QStringList staticTexts(QAccessibleInterface* from) {
    QList<QAccessibleInterface*> all;
    collect(from, all);
    QStringList out;
    for (QAccessibleInterface* i : all)
        if (i->role() == QAccessible::StaticText) out << i->text(QAccessible::Name);
    return out;
}

}  // namespace

TEST(KeyboardFlows, AConfirmationOpensOnCancelAndEscapeGivesTheFocusBackWithItsRing) {
    Frame f;
    ASSERT_TRUE(f.page);
    QQuickItem* opener = f.item("opener");
    opener->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_Return);
    QQuickItem* cancel = f.item("confirm-cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(f.window.activeFocusItem(), cancel);
    EXPECT_TRUE(ringShows(cancel));
    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.window.activeFocusItem(), opener) << describe(f.window.activeFocusItem()).toStdString();
    EXPECT_TRUE(ringShows(opener)) << "the focus came back without its ring";
}

TEST(KeyboardFlows, KeypadEnterOpensACategoryAsReturnDoes) {
    Frame f;
    ASSERT_TRUE(f.page);
    QQuickItem* header = f.item("cat-open-logs");
    ASSERT_TRUE(header);
    header->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.page->property("expands").toInt(), 1);
    f.key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.page->property("expands").toInt(), 2);
}

TEST(KeyboardFlows, TheConfirmationIsOneDialogNamedByItsTitleAndReadsEachLabelWithItsValue) {
    Frame f;
    ASSERT_TRUE(f.page);
    QAccessible::setActive(true);
    QObject* sheet = f.root->findChild<QObject*>(QStringLiteral("confirm-sheet"));
    ASSERT_TRUE(sheet);
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 2000));
    const QList<QAccessibleInterface*> dialogs = dialogsOf(f.window);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->text(QAccessible::Name), QStringLiteral("Move 3 items?"));
    const QStringList texts = staticTexts(dialogs[0]);
    for (const char* line : {"What happens: The items are moved.", "Affected: 3 items · 2 MB", "Undo: Yes. Put back from History.",
                             "What may be lost: Nothing."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line << " not in " << texts.join(" | ").toStdString();
    // A label is read once, with its value, never on its own.
    for (const char* label : {"What happens", "Affected", "Undo", "What may be lost"})
        EXPECT_FALSE(texts.contains(QString::fromLatin1(label))) << label;
    QMetaObject::invokeMethod(sheet, "close");
    QAccessible::setActive(false);
}

TEST(KeyboardFlows, TheFeedbackSheetIsOneDialogNamedByItsTitleAndItsRingsAreWhole) {
    HomeView v;
    QAccessible::setActive(true);
    v.open("settings");
    v.state->openFeedback();
    HomeView::settle();
    ASSERT_TRUE(drawFrames(v.view));
    QQuickItem* toggle = v.item("feedback-preview-toggle");
    ASSERT_TRUE(toggle && toggle->isVisible());
    const QList<QAccessibleInterface*> dialogs = dialogsOf(v.view);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->text(QAccessible::Name), QStringLiteral("Write feedback"));

    // The ring round the last control of the scrolling area stands inside the area's clip, all round.
    QQuickItem* scroller = nullptr;
    for (QQuickItem* p = toggle->parentItem(); p && !scroller; p = p->parentItem())
        if (p->inherits("QQuickFlickable")) scroller = p;
    ASSERT_TRUE(scroller);
    toggle->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(drawFrames(v.view));
    const double ring = 3;  // drawn just outside the control
    const QRectF around = toggle->mapRectToItem(scroller, QRectF(-ring, -ring, toggle->width() + 2 * ring, toggle->height() + 2 * ring));
    EXPECT_GE(around.left(), 0);
    EXPECT_GE(around.top(), 0);
    EXPECT_LE(around.right(), scroller->width());
    EXPECT_LE(around.bottom(), scroller->height());
    QAccessible::setActive(false);
}
