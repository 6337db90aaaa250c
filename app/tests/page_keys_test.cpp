// Every page by keyboard and by scroll bar: on each page of the home the page keys move the page, with the
// focus on nothing and on a control, and its scroll bar stands where the page is; a control that uses a key
// keeps it; the bar drags and pages; Tab reaches every item of a page that takes a click, and a click gives
// the control the focus so Tab goes on from it.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <cmath>
#include <memory>

#include "design/theme.h"
#include "fake_diagnostics.h"
#include "history/history_controller.h"
#include "home_view.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "shell/home_state.h"
#include "shell/navigation.h"
#include "startup/screenshot_mode.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The home over a fake engine with history open, in a view `height` px high, each page reached by the
// screenshot driver's page id.
struct PagesView : ScriptedHome {
    explicit PagesView(int height) {
        HomeInputs in = inputs();
        in.control = nullptr;  // no control client: the pages as they stand without one
        in.driver = &driver;
        show(std::move(in), std::make_shared<ReadyHistory>());
        view.resize(1360, height);
        view.requestActivate();
        EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(view.isActive()); }, 2000));
    }
    ~PagesView() { state->dispose(); }
    void open(const QString& id) {
        driver.setPageId(id);
        settle();
        EXPECT_TRUE(drawFrames(view));
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    // The scroll bar of the page on show; its parent is the page it scrolls.
    QQuickItem* bar(const QString& id) const { return findVisible(item("page-" + id), QStringLiteral("page-scroll-bar")); }
    static QQuickItem* findVisible(QQuickItem* from, const QString& name) {
        if (!from || !from->isVisible()) return nullptr;
        if (from->objectName() == name) return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = findVisible(child, name)) return found;
        return nullptr;
    }
    void focusNothing() {
        view.rootObject()->forceActiveFocus();
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&view, k, m);
        settle();
    }
};

double contentY(QQuickItem* page) { return page->property("contentY").toDouble(); }
double range(QQuickItem* page) {
    return std::max(0.0, page->property("contentHeight").toDouble() - page->height());
}

// The thumb's length is the share of the page in view and its place the page's place, within a pixel.
void expectBarStandsWherePageIs(QQuickItem* bar, QQuickItem* page) {
    QQuickItem* thumb = findItem(bar, QStringLiteral("scroll-thumb"));
    ASSERT_TRUE(thumb);
    const double track = bar->height();
    const double content = page->property("contentHeight").toDouble();
    const double length = std::min(track, std::max(32.0, track * page->height() / content));
    EXPECT_NEAR(thumb->height(), length, 1.0);
    EXPECT_NEAR(thumb->y(), (track - thumb->height()) * contentY(page) / range(page), 1.0);
    // It stands over the page's right edge, the whole height of the page.
    const QRectF b = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    const QRectF p = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    EXPECT_NEAR(b.right(), p.right(), 0.5);
    EXPECT_NEAR(b.top(), p.top(), 0.5);
    EXPECT_NEAR(b.bottom(), p.bottom(), 0.5);
}

// The first Tab stop inside `page`, reached by Tab from the page's start.
QQuickItem* tabIntoPage(PagesView& v, QQuickItem* page) {
    auto inside = [&](QQuickItem* i) {
        for (QQuickItem* p = i ? i->parentItem() : nullptr; p; p = p->parentItem()) if (p == page) return true;
        return false;
    };
    for (int i = 0; i < 40; ++i) {
        v.key(Qt::Key_Tab);
        if (inside(v.view.activeFocusItem())) return v.view.activeFocusItem();
    }
    return nullptr;
}

}  // namespace

TEST(PageKeys, EveryPageMovesByThePageKeysAndItsScrollBarStandsWhereThePageIs) {
    // A view so low that every page runs past it, the shortest notice page included.
    PagesView v(150);
    for (const QString& id : pageIds()) {
        SCOPED_TRACE(id.toStdString());
        v.open(id);
        QQuickItem* bar = v.bar(id);
        ASSERT_TRUE(bar) << "no scroll bar on show";
        QQuickItem* page = bar->parentItem();
        ASSERT_GT(range(page), 0.5);
        const double step = std::max(48.0, page->height() - 48);

        // With the focus on nothing, then on a control of the page.
        for (const bool onControl : {false, true}) {
            SCOPED_TRACE(onControl ? "focus on a control" : "focus on nothing");
            page->setProperty("contentY", 0);
            QQuickItem* control = nullptr;
            if (onControl) {
                // A notice page may have no control at all. One near the bottom is brought into view, and the
                // page keys start from there.
                control = tabIntoPage(v, page);
                if (!control) continue;
            } else {
                v.focusNothing();
            }
            const double start = contentY(page);
            v.key(Qt::Key_PageDown);
            EXPECT_NEAR(contentY(page), std::min(range(page), start + step), 0.5);
            expectBarStandsWherePageIs(bar, page);
            v.key(Qt::Key_End);
            EXPECT_NEAR(contentY(page), range(page), 0.5);
            expectBarStandsWherePageIs(bar, page);
            v.key(Qt::Key_Up);
            EXPECT_NEAR(contentY(page), std::max(0.0, range(page) - 48), 0.5);
            v.key(Qt::Key_PageUp);
            EXPECT_NEAR(contentY(page), std::max(0.0, range(page) - 48 - step), 0.5);
            v.key(Qt::Key_Home);
            EXPECT_NEAR(contentY(page), 0, 0.5);
            expectBarStandsWherePageIs(bar, page);
            v.key(Qt::Key_End, Qt::ControlModifier);
            EXPECT_NEAR(contentY(page), range(page), 0.5);
            v.key(Qt::Key_Home, Qt::ControlModifier);
            EXPECT_NEAR(contentY(page), 0, 0.5);
            v.key(Qt::Key_Down);
            EXPECT_NEAR(contentY(page), std::min(range(page), 48.0), 0.5);
            if (control) EXPECT_EQ(v.view.activeFocusItem(), control) << "the page keys moved the focus";
        }
    }
}

namespace {

bool inherits(QObject* o, const char* cls) { return o && o->inherits(cls); }
bool typeNamed(QObject* o, const char* prefix) {
    return o && QString::fromLatin1(o->metaObject()->className()).startsWith(QLatin1String(prefix));
}
bool takesTab(QQuickItem* i) {
    if (i->activeFocusOnTab()) return true;
    const QVariant policy = i->property("focusPolicy");
    return policy.isValid() && (policy.toInt() & Qt::TabFocus) != 0;
}

// An item that acts on a click inside `from` and stands on show, with the control that takes the keyboard
// focus for it (none when nothing does). A scroll bar is left out: the page keys do what it does. A button
// that says it does nothing now (a tile that does not open, a row that only shows) is left out too.
struct Clickable {
    QQuickItem* item;
    QQuickItem* focus;
};
void clickables(QQuickItem* from, QList<Clickable>& out) {
    if (!from || !from->isVisible() || !from->isEnabled()) return;
    if (typeNamed(from, "VornScrollBar")) return;
    const auto focusFor = [](QQuickItem* i) -> QQuickItem* {
        for (int up = 0; i && up < 3; ++up, i = i->parentItem()) if (takesTab(i)) return i;
        return nullptr;
    };
    bool clicks = false;
    if (inherits(from, "QQuickAbstractButton")) {
        const QVariant interactive = from->property("interactive");
        const QVariant data = from->property("modelData");
        const bool inert = (interactive.isValid() && !interactive.toBool()) ||
                           (data.canConvert<QVariantMap>() && data.toMap().contains("openable") && !data.toMap()["openable"].toBool());
        clicks = !inert;
    } else if (inherits(from, "QQuickMouseArea")) {
        clicks = (from->property("acceptedButtons").toInt() & Qt::LeftButton) != 0;
    }
    for (QObject* child : from->children())
        if (inherits(child, "QQuickTapHandler") && child->property("enabled").toBool()) clicks = true;
    if (clicks) out.append(Clickable{from, focusFor(from)});
    for (QQuickItem* child : from->childItems()) clickables(child, out);
}

QString describe(QQuickItem* i) {
    QString path;
    for (int up = 0; i && up < 4; ++up, i = i->parentItem())
        path += QStringLiteral(" < %1 '%2'").arg(QLatin1String(i->metaObject()->className()), i->objectName());
    return path;
}

}  // namespace

TEST(PageKeys, TabReachesEveryItemOfEveryPageThatTakesAClick) {
    PagesView v(760);
    for (const QString& id : pageIds()) {
        SCOPED_TRACE(id.toStdString());
        v.open(id);
        QQuickItem* page = v.item("page-" + id);
        ASSERT_TRUE(page);
        QList<Clickable> found;
        clickables(page, found);
        QSet<QQuickItem*> targets;
        for (const Clickable& c : found) {
            EXPECT_TRUE(c.focus) << "takes a click but not the focus:" << describe(c.item).toStdString();
            if (c.focus) targets.insert(c.focus);
        }
        // Tab from the start of the page until the focus comes round again.
        v.focusNothing();
        QSet<QQuickItem*> reached;
        QQuickItem* first = nullptr;
        for (int i = 0; i < 4 * targets.size() + 40; ++i) {
            v.key(Qt::Key_Tab);
            QQuickItem* f = v.view.activeFocusItem();
            if (!f) continue;
            if (f == first) break;
            if (!first) first = f;
            reached.insert(f);
        }
        for (QQuickItem* t : targets) EXPECT_TRUE(reached.contains(t)) << "not reached by Tab:" << describe(t).toStdString();
    }
}

TEST(PageKeys, AClickedControlKeepsTheFocusAndTabGoesOnFromIt) {
    PagesView v(760);
    v.open(QStringLiteral("settings"));
    QQuickItem* page = v.item("settings");
    ASSERT_TRUE(page);
    // Two Tab stops of the page one after the other: a click on the first, then Tab, lands on the second.
    QQuickItem* first = tabIntoPage(v, page);
    ASSERT_TRUE(first);
    v.key(Qt::Key_Tab);
    QQuickItem* second = v.view.activeFocusItem();
    ASSERT_TRUE(second && second != first);
    v.focusNothing();
    const QPointF at = first->mapToScene(QPointF(first->width() / 2, first->height() / 2));
    QTest::mouseClick(&v.view, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    v.settle();
    EXPECT_EQ(v.view.activeFocusItem(), first) << describe(v.view.activeFocusItem()).toStdString();
    // A focus that came by the pointer draws no ring.
    EXPECT_FALSE(first->property("visualFocus").toBool());
    v.key(Qt::Key_Tab);
    EXPECT_EQ(v.view.activeFocusItem(), second) << describe(v.view.activeFocusItem()).toStdString();
}

namespace {

// A page frame with a link drawn as a shape, a button, a text box and a long text under them.
const char* kFrame = R"(
import QtQuick
import QtQuick.Layouts
import Vorn
ShellPage {
    id: page
    property int opened: 0
    width: 600; height: 300
    title: "Frame"
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 40
        radius: 12
        color: Theme.tk.surface
        ClickArea { objectName: "link-open"; onActivated: page.opened++ }
    }
    VornButton { objectName: "after"; text: "After" }
    TextInput { objectName: "field"; Layout.preferredWidth: 200; text: "a few words" }
    Item { objectName: "tail"; Layout.fillWidth: true; implicitHeight: 2000 }
}
)";

struct Frame : QmlFrame {
    Frame() : QmlFrame(kFrame, "qrc:/page_keys_frame.qml", 600, 300) {
        if (page) {
            EXPECT_TRUE(drawFrames(window));
        }
    }
    QQuickItem* item(const char* name) const { return findItem(page, QString::fromLatin1(name)); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&window, k, m);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(PageKeys, AShapeThatTakesAClickTakesTheFocusAndActsOnReturnAndSpace) {
    Frame f;
    ASSERT_TRUE(f.page);
    QQuickItem* link = f.item("link-open");
    QQuickItem* after = f.item("after");
    ASSERT_TRUE(link && after);
    QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, link->mapToScene(QPointF(20, 20)).toPoint());
    EXPECT_EQ(f.page->property("opened").toInt(), 1);
    EXPECT_TRUE(link->hasActiveFocus());
    EXPECT_FALSE(link->property("visualFocus").toBool()) << "a ring for a click";
    f.key(Qt::Key_Tab);
    EXPECT_TRUE(after->hasActiveFocus()) << "Tab did not go on from the clicked link";
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(link->hasActiveFocus());
    EXPECT_TRUE(link->property("visualFocus").toBool()) << "no ring for Tab";
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) f.key(k);
    EXPECT_EQ(f.page->property("opened").toInt(), 4);
}

TEST(PageKeys, ATextBoxKeepsThePageKeys) {
    Frame f;
    ASSERT_TRUE(f.page);
    QQuickItem* field = f.item("field");
    ASSERT_TRUE(field);
    field->forceActiveFocus(Qt::TabFocusReason);
    field->setProperty("cursorPosition", 0);
    for (Qt::Key k : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down}) {
        f.key(k);
        EXPECT_EQ(f.page->property("contentY").toDouble(), 0) << "key " << k;
    }
    EXPECT_EQ(field->property("cursorPosition").toInt(), 11);
    // The same keys with the focus on the button move the page.
    f.item("after")->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_PageDown);
    EXPECT_EQ(f.page->property("contentY").toDouble(), 300 - 48);
}

TEST(PageKeys, TheScrollBarPagesByAPressOnItsTrackAndFollowsADrag) {
    Frame f;
    ASSERT_TRUE(f.page);
    QQuickItem* bar = f.item("page-scroll-bar");
    ASSERT_TRUE(bar && bar->isVisible());
    QQuickItem* thumb = findItem(bar, QStringLiteral("scroll-thumb"));
    const double range = f.page->property("contentHeight").toDouble() - f.page->height();
    ASSERT_GT(range, 1000);
    // A press below the thumb moves one page down, and the thumb with it.
    const QPoint below = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 4)).toPoint();
    QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(f.page->property("contentY").toDouble(), 300 - 48);
    EXPECT_NEAR(thumb->y(), (bar->height() - thumb->height()) * (300 - 48) / range, 1.0);
    // The thumb dragged half of the free track down puts the page half way.
    const QPointF grip = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2));
    const double free = bar->height() - thumb->height();
    const QPointF to = grip + QPointF(0, free / 2 - thumb->y());
    QTest::mousePress(&f.window, Qt::LeftButton, Qt::NoModifier, grip.toPoint());
    QTest::mouseMove(&f.window, ((grip + to) / 2).toPoint());
    QTest::mouseMove(&f.window, to.toPoint());
    QTest::mouseRelease(&f.window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    EXPECT_NEAR(f.page->property("contentY").toDouble(), range / 2, range / free);
    // A press above the thumb moves a page back up.
    const double before = f.page->property("contentY").toDouble();
    QTest::mouseClick(&f.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(bar->width() / 2, 2)).toPoint());
    EXPECT_EQ(f.page->property("contentY").toDouble(), before - (300 - 48));
}
