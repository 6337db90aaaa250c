// The home's frame as the user sees it: the layout at each width breakpoint, the drawer closing before the
// page changes, the shortcuts, live readings stopping with a hidden window, the history pages' bodies, the
// history note and every page id reaching a page.
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "control/ffi_control_engine.h"
#include "design/theme.h"
#include "engine/native_library.h"
#include "fake_diagnostics.h"
#include "history/build_texts.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "test_support.h"
#include "updates/update_controller.h"
#include "warning_log.h"
#include "xray/xray_view.h"

using namespace vorn;
using namespace vorn::test;

namespace {

class ViewRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString engineVersion MEMBER engineVersion CONSTANT)
    Q_PROPERTY(QString appVersion MEMBER appVersion CONSTANT)
    Q_PROPERTY(QString dataDir MEMBER dataDir CONSTANT)
    Q_PROPERTY(QObject* theme MEMBER theme CONSTANT)
    Q_PROPERTY(QObject* updates MEMBER updates CONSTANT)
public:
    QString engineVersion = "0.1.9", appVersion = "0.1.16", dataDir = "/data/Vorn";
    QObject* theme = nullptr;
    QObject* updates = nullptr;
};

class NullService : public HistoryService {
public:
    QFuture<QJsonObject> request(const OrderedJson&) override {
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        fi.reportResult(QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 1}, {"samples", 3}});
        fi.reportFinished();
        return fi.future();
    }
    void close() override {}
};

// An open history over `service`: by default one that answers at once and records nothing.
HistoryOpenResult historyOver(std::shared_ptr<HistoryService> service = std::make_shared<NullService>()) {
    HistoryOpenResult open;
    open.controller = std::make_shared<HistoryController>(std::move(service),
                                                          std::make_shared<FileHistoryPrefs>("/nonexistent/p.json"));
    return open;
}

struct ShellView {
    std::shared_ptr<FakeDiagnostics> engine = std::make_shared<FakeDiagnostics>();
    MemoryAppPrefs prefs{true};
    FixedFolderChooser chooser{QStringLiteral("/srv/scan")};
    ThemeController theme;
    ViewRoot root;
    std::unique_ptr<HomeState> state;
    QQuickView view;

    explicit ShellView(int width, ScreenshotDriver* driver = nullptr, QObject* updates = nullptr,
                       FolderChooser* otherChooser = nullptr, std::shared_ptr<ControlEngine> control = nullptr,
                       const QString& dataDir = {}) {
        root.updates = updates;
        if (!dataDir.isEmpty()) root.dataDir = dataDir;
        VornTheme::instance()->setReduceMotion(true);
        HomeInputs in;
        in.engine = engine;
        in.prefs = &prefs;
        in.chooser = otherChooser ? otherChooser : &chooser;
        in.driver = driver;
        in.control = std::move(control);
        in.dataDir = root.dataDir;
        in.copyText = [](const QString&) {};
        state = std::make_unique<HomeState>(std::move(in));
        root.theme = &theme;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{"state", QVariant::fromValue<QObject*>(state.get())},
                                   {"root", QVariant::fromValue<QObject*>(&root)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Vorn/shell/Home.qml")));
        view.resize(width, 760);
        view.show();
        QCoreApplication::processEvents();
    }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findItem(from, name); }
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    QObject* object(const QString& name) const { return view.rootObject()->findChild<QObject*>(name); }
    bool shown(const QString& name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    void click(const QString& name) {
        QQuickItem* i = item(name);
        ASSERT_TRUE(i) << name.toStdString();
        QMetaObject::invokeMethod(i, "clicked");
        QCoreApplication::processEvents();
    }
};


// The title of the first page header on show inside `from`.
QString headerTitle(QQuickItem* from) {
    if (!from || !from->isVisible()) return {};
    if (QString::fromLatin1(from->metaObject()->className()).startsWith(QLatin1String("PageHeader")))
        return from->property("title").toString();
    for (QQuickItem* child : from->childItems())
        if (QString t = headerTitle(child); !t.isEmpty()) return t;
    return {};
}

// The title of the notice on show inside `from` that stands in place of a page's controls; empty without one.
QString noticeTitle(QQuickItem* from) {
    if (!from || !from->isVisible()) return {};
    const QString name = from->objectName();
    if (name == QLatin1String("control-unavailable") || name.endsWith(QLatin1String("-notice")) ||
        name == QLatin1String("startup-unsupported"))
        return from->property("title").toString();
    for (QQuickItem* child : from->childItems())
        if (QString t = noticeTitle(child); !t.isEmpty()) return t;
    return {};
}

// The texts on show inside `from`.
void shownTexts(QQuickItem* from, QStringList& out) {
    if (!from || !from->isVisible()) return;
    for (const char* p : {"text", "title", "subtitle", "message", "note"}) {
        const QVariant v = from->property(p);
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
    }
    for (QQuickItem* child : from->childItems()) shownTexts(child, out);
}

// An engine operation such as "recommend.generate" or "cleanup.execute" inside a text.
bool namesAnOperation(const QString& text) {
    static const QRegularExpression op(QStringLiteral(
        "\\b(cleanup|gamer|pro|recommend|actions|optimize|guardian|apps|capabilities|experiments|dependency|"
        "archaeology|thermal|report|causality)\\.[a-z_]+"));
    return op.match(text).hasMatch();
}

// A navigation entry's tip, once it has been made.
QObject* navTip(QQuickItem* entry) {
    for (QObject* o : entry->findChildren<QObject*>())
        if (o->objectName() == QLatin1String("nav-tip")) return o;
    return nullptr;
}

}  // namespace

TEST(ShellView, LoadsWithoutErrors) {
    ShellView v(1360);

    ASSERT_EQ(v.view.status(), QQuickView::Ready) << v.view.errors().value(0).toString().toStdString();
}

TEST(ShellView, LayoutFollowsTheWidthBreakpoints) {
    struct Case {
        int width;
        bool appBar, rail, sidebar, footer;
    } cases[] = {{899, true, false, false, false},
                 {900, false, true, false, false},
                 {1179, false, true, false, false},
                 {1180, false, false, true, true}};
    for (const Case& c : cases) {
        ShellView v(c.width);
        ASSERT_EQ(v.view.status(), QQuickView::Ready);
        EXPECT_EQ(v.shown("app-bar"), c.appBar) << c.width;
        EXPECT_EQ(v.shown("open-nav"), c.appBar) << c.width;
        EXPECT_EQ(v.shown("shell-rail"), c.rail) << c.width;
        EXPECT_EQ(v.shown("rail-overview"), c.rail) << c.width;
        EXPECT_EQ(v.shown("shell-sidebar"), c.sidebar) << c.width;
        EXPECT_EQ(v.shown("nav-settings"), c.sidebar) << c.width;
        // The footer (the feedback button) stands under the sidebar; the rail has the same entry as an icon.
        EXPECT_EQ(v.shown("send-feedback"), c.footer) << c.width;
        EXPECT_EQ(v.shown("rail-feedback"), c.rail) << c.width;
        // The navigation the width does not show is not built at all.
        EXPECT_EQ(v.item("shell-rail") != nullptr, c.rail) << c.width;
        EXPECT_EQ(v.item("shell-sidebar") != nullptr, c.sidebar) << c.width;
    }
    ShellView wide(1360);
    EXPECT_EQ(wide.item("shortcut-space")->property("text").toString(), QStringLiteral("Ctrl+2"));
    // The wide layouts build no app bar; the title it would show is the shell's.
    EXPECT_FALSE(wide.item("app-bar-title"));
    EXPECT_EQ(wide.item("app-shell")->property("title").toString(), QStringLiteral("Care"));
}

TEST(ShellView, TheDrawerClosesBeforeThePageChanges) {
    ShellView v(800);
    QObject* drawer = v.object("nav-drawer");
    ASSERT_TRUE(drawer);
    v.click("open-nav");
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(drawer->property("opened").toBool()); }, 2000));
    QStringList order;
    QSignalSpy hides(drawer, SIGNAL(aboutToHide()));
    QObject::connect(v.state.get(), &HomeState::selectedChanged, [&] {
        order << (hides.count() > 0 ? QStringLiteral("page after close") : QStringLiteral("page before close"));
    });
    QQuickItem* entry = v.item("drawer-nav-settings");
    ASSERT_TRUE(entry);
    QMetaObject::invokeMethod(entry, "clicked");
    EXPECT_EQ(order, QStringList{QStringLiteral("page after close")});
    EXPECT_EQ(v.state->selected(), QStringLiteral("settings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!drawer->property("visible").toBool()); }, 2000));
    EXPECT_EQ(v.item("app-bar-title")->property("text").toString(), QStringLiteral("Settings"));
}

TEST(ShellView, ShortcutsReachTheDestinations) {
    ShellView v(1360);
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->go("gamer");
    v.state->go("overview");
    QTest::keyClick(&v.view, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(v.state->selected(), QStringLiteral("gamer"));  // Ctrl+2 opens the last Space page
    QTest::keyClick(&v.view, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(v.state->selected(), QStringLiteral("actions"));
    QTest::keyClick(&v.view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(v.state->selected(), QStringLiteral("settings"));
    QTest::keyClick(&v.view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(v.state->selected(), QStringLiteral("overview"));
    QTest::keyClick(&v.view, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(v.state->selected(), QStringLiteral("settings"));
}

TEST(ShellView, LiveReadingsStopWhenTheWindowIsHidden) {
    ShellView v(1360);
    v.state->watchWindow(&v.view);
    v.state->go("live");
    EXPECT_TRUE(v.state->live()->sampling());
    v.view.hide();
    EXPECT_FALSE(v.state->live()->sampling());
    v.view.show();
    EXPECT_TRUE(v.state->live()->sampling());
    v.view.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!v.state->live()->sampling()); }, 2000));
}

TEST(ShellView, BodiesAboveThePage) {
    ShellView v(1360);
    v.state->go("live");
    EXPECT_TRUE(v.shown("back-to-advanced"));
    v.state->go("speed");
    EXPECT_TRUE(v.shown("back-to-care"));
    v.click("back-to-care");
    EXPECT_EQ(v.state->selected(), QStringLiteral("overview"));
    v.state->go("large-files");
    ASSERT_TRUE(v.item("space-tab-large-files"));
    EXPECT_TRUE(v.item("space-tab-large-files")->property("on").toBool());
    EXPECT_FALSE(v.item("space-tab-cleanup")->property("on").toBool());
    EXPECT_TRUE(v.shown("space-tab-gamer"));
    v.click("space-tab-storage");
    EXPECT_EQ(v.state->selected(), QStringLiteral("storage"));
}

// The Space tabs by keyboard: Return or Enter on a chip opens its page, and only that chip is marked.
TEST(ShellView, SpaceTabsOpenTheirPagesByKeyboard) {
    ShellView v(1360);
    v.state->go("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("space-tab-cleanup"); }, 2000));
    EXPECT_TRUE(v.item("space-tab-cleanup")->property("on").toBool());
    const QStringList ids = {"large-files", "apps", "storage", "gamer", "cleanup"};
    int i = 0;
    for (const QString& id : ids) {
        QQuickItem* chip = v.item("space-tab-" + id);
        ASSERT_TRUE(chip) << id.toStdString();
        chip->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&v.view, i++ % 2 ? Qt::Key_Enter : Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.state->selected() == id; }, 2000)) << id.toStdString();
        for (const QString& other : ids) {
            QQuickItem* c = v.item("space-tab-" + other);
            ASSERT_TRUE(c) << other.toStdString();
            EXPECT_EQ(c->property("on").toBool(), other == id) << id.toStdString() << " " << other.toStdString();
        }
    }
}

TEST(ShellView, HistoryPagesWithoutAndWithHistory) {
    ShellView v(1360);
    v.state->go("forecast");
    EXPECT_TRUE(v.shown("history-opening"));  // still opening
    HistoryOpenResult off;
    off.failure = describeHistoryFailure(QStringLiteral("EngineException: <b>locked</b>"), QStringLiteral("/data"));
    v.state->setHistory(off);
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.shown("history-error"));
    EXPECT_EQ(v.item("history-failure-details")->property("text").toString(),
              QStringLiteral("EngineException: <b>locked</b>\nFolder: /data"));
    EXPECT_FALSE(v.item("needs-history"));

    ShellView open(1360);
    HistoryOpenResult ok = historyOver();
    ok.notice = historySetAsideNotice(QStringLiteral("history.sqlite.corrupt-1"));
    open.state->setHistory(ok);
    open.state->go("forecast");
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(open.shown("needs-history")); }, 2000));
    EXPECT_TRUE(open.shown("forecast"));
    open.state->go("incidents");
    EXPECT_TRUE(open.shown("incidents"));
    EXPECT_FALSE(open.item("needs-history"));
    // The note stays dismissed across page switches.
    EXPECT_TRUE(open.shown("history-note"));
    open.click("history-note-dismiss");
    open.state->go("overview");
    EXPECT_FALSE(open.shown("history-note"));
}

TEST(ShellView, EveryPageIdReachesItsPageAndAnUnknownOneTheOverview) {
    ScreenshotDriver driver;
    ShellView v(1360, &driver);
    v.state->setHistory(historyOver());
    for (const QString& id : pageIds()) {
        driver.setPageId(id);
        QCoreApplication::processEvents();
        EXPECT_TRUE(v.item("page-" + id)) << id.toStdString();
        static const QMap<QString, QString> screens = {
            {"advanced", "advanced-list"},         {"cleanup", "cleanup-screen"},   {"large-files", "large-files-screen"},
            {"gamer", "gamer-screen"},             {"storage", "xray-screen"},      {"speed", "speed-page"},
            {"apps", "apps-page"},                 {"optimize", "optimize-page"},   {"startup-windows", "startup-page"},
            {"time-machine", "time-machine"},      {"what-changed", "what-changed"}, {"incidents", "incidents"},
            {"detective", "detective"},            {"slowdown", "slowdown"},        {"forecast", "forecast"},
            {"appcost", "appcost"},                {"settings", "settings"},        {"live", "live"},
            {"overview", "overview-page"},         {"care", "mission-care"},        {"missions", "mission-missions"},
            {"guardian", "mission-guardian"},      {"capabilities", "mission-capabilities"}, {"actions", "mission-actions"},
            {"battery-lab", "battery-lab"},        {"thermal-lab", "thermal-lab"},  {"xray-app", "xray-page"},
            {"growth", "growth-page"},             {"experiments", "experiments-page"}};
        EXPECT_TRUE(v.shown(screens.value(id, "placeholder-" + id))) << id.toStdString();
    }
    driver.setPageId("nowhere");
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.shown("overview-page"));
    EXPECT_EQ(v.item("app-shell")->property("title").toString(), QStringLiteral("Vorn"));
    EXPECT_TRUE(v.item("nav-settings")->property("selectedItem").toBool());
}

TEST(ShellView, AdvancedToolsListEveryToolInOrder) {
    ShellView v(1360);
    v.state->go("advanced");
    QCoreApplication::processEvents();
    const QVariantList tools = v.state->advancedToolList();
    ASSERT_EQ(tools.size(), 19);
    EXPECT_EQ(tools.first().toMap()["id"].toString(), QStringLiteral("startup-windows"));
    EXPECT_EQ(tools.last().toMap()["id"].toString(), QStringLiteral("live"));
    double lastY = -1;
    for (const QVariant& t : tools) {
        const QVariantMap m = t.toMap();
        QQuickItem* row = v.item("advanced-" + m["id"].toString());
        ASSERT_TRUE(row) << m["id"].toString().toStdString();
        const double y = row->mapToScene({0, 0}).y();
        EXPECT_GT(y, lastY) << m["id"].toString().toStdString();
        lastY = y;
    }
    // The bars: back to Advanced tools above the startup page, the Space chips above the apps page.
    v.state->go("startup-windows");
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.shown("back-to-advanced"));
    v.state->go("apps");
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.shown("space-tab-apps"));
    EXPECT_TRUE(v.item("space-tab-apps")->property("on").toBool());
}

TEST(ShellView, AdvancedToolsAndTheProHub) {
    ShellView v(1360);
    v.state->go("advanced");
    QCoreApplication::processEvents();
    v.click("advanced-battery-lab");
    EXPECT_EQ(v.state->selected(), QStringLiteral("battery-lab"));
    v.state->go("advanced");
    QCoreApplication::processEvents();
    v.click("advanced-back-settings");
    EXPECT_EQ(v.state->selected(), QStringLiteral("settings"));
    // Settings opens the hub; its header counts the seven tools it lists.
    v.click("pro-tools-open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-firewall"); }, 2000));
    EXPECT_EQ(v.item("pro-hub-page")->property("subtitle").toString(),
              QStringLiteral("Safety-first tools that show you what will happen before anything does. The ones marked are "
                             "not in this version of Vorn for Windows yet."));
    double lastY = -1;
    for (const char* id : {"timeline", "simulator", "firewall", "rules", "report", "detective", "routines"}) {
        QQuickItem* row = v.item(QStringLiteral("tool-") + id);
        ASSERT_TRUE(row) << id;
        EXPECT_GT(row->mapToScene({0, 0}).y(), lastY) << id;
        lastY = row->mapToScene({0, 0}).y();
    }
    for (const char* id : {"graph", "autopsy", "decay", "capsules", "project", "multi"}) {
        QQuickItem* idea = v.item(QStringLiteral("roadmap-") + id);
        ASSERT_TRUE(idea) << id;
        EXPECT_GT(idea->mapToScene({0, 0}).y(), lastY) << id;
        EXPECT_FALSE(idea->inherits("QQuickAbstractButton")) << id;
    }
    v.click("tool-rules");
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.item("pushed-title") && v.item("pushed-title")->isVisible()); }, 2000));
    EXPECT_EQ(v.item("pushed-title")->property("text").toString(), QStringLiteral("Cleanup rules"));
    v.click("pushed-back");
    // The Regret Firewall's page says it is not in this version; its button pops every pushed page and opens
    // the cleanup page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.item("tool-firewall") && v.item("tool-firewall")->isVisible()); }, 2000));
    v.click("tool-firewall");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("firewall-open-cleanup"); }, 2000));
    v.click("firewall-open-cleanup");
    EXPECT_EQ(v.state->selected(), QStringLiteral("cleanup"));
    // The hub is gone from view (its items may outlive it until the stack lets them go).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.item("tool-firewall") || !v.item("tool-firewall")->isVisible(); }, 2000));
}

// Buttons inside an item, the item itself included.
static int buttonsIn(QQuickItem* item) {
    int n = item->inherits("QQuickAbstractButton") ? 1 : 0;
    for (QQuickItem* child : item->childItems()) n += buttonsIn(child);
    return n;
}

// Every entry of the Advanced tools list opens a page under the entry's own name; an entry is marked as not
// in this version exactly when its page is only the notice, and that notice names the entry too.
TEST(ShellView, EveryAdvancedToolLeadsToThePageItNamesAndItsMarkTellsTheNotice) {
    ShellView v(1360);
    v.state->setHistory(historyOver());
    const QVariantList tools = v.state->advancedToolList();
    ASSERT_EQ(tools.size(), 19);
    // The list's header does not call the marked entries things Vorn can do.
    v.state->go("advanced");
    QCoreApplication::processEvents();
    EXPECT_EQ(v.item("advanced-header")->property("subtitle").toString(),
              QStringLiteral("Everything else in Vorn. None of it is needed day to day, and the ones marked are not in "
                             "this version for Windows."));
    // Settings' row promises only tools that the list holds.
    v.state->go("settings");
    QCoreApplication::processEvents();
    QString promised = v.item("advanced-tools-open")->property("subtitle").toString();
    promised.remove(QStringLiteral(" and more"));
    QStringList titles;
    for (const QVariant& t : tools) titles << t.toMap()["title"].toString();
    for (const QString& name : promised.split(QStringLiteral(", ")))
        EXPECT_TRUE(titles.contains(name)) << name.toStdString() << " is not in the list";
    for (const QVariant& t : tools) {
        const QVariantMap m = t.toMap();
        const QString id = m["id"].toString();
        v.state->go("advanced");
        QCoreApplication::processEvents();
        QQuickItem* row = v.item("advanced-" + id);
        ASSERT_TRUE(row) << id.toStdString();
        const QString title = row->property("title").toString();
        const QString mark = row->property("note").toString();
        EXPECT_FALSE(title.contains("Mac")) << id.toStdString();
        v.click("advanced-" + id);
        ASSERT_EQ(v.state->selected(), id);
        QQuickItem* page = v.item("page-" + id);
        ASSERT_TRUE(page) << id.toStdString();
        EXPECT_EQ(v.item("app-shell")->property("title").toString(), title) << id.toStdString();
        EXPECT_EQ(headerTitle(page), title) << id.toStdString();
        const QString notice = noticeTitle(page);
        EXPECT_EQ(!mark.isEmpty(), !notice.isEmpty()) << id.toStdString() << " mark '" << mark.toStdString()
                                                      << "' notice '" << notice.toStdString() << "'";
        if (!notice.isEmpty()) {
            EXPECT_EQ(mark, QStringLiteral("Not in this version for Windows")) << id.toStdString();
            // A lab's notice names it as a lab ("The storage growth lab is not …"); the others by the name alone.
            EXPECT_TRUE(notice.startsWith(title) || notice.startsWith("The " + title.toLower() + " lab ") ||
                        notice.startsWith("The " + title + " lab "))
                << id.toStdString() << " " << notice.toStdString();
            EXPECT_TRUE(notice.contains("this version of Vorn for Windows")) << notice.toStdString();
        }
        QStringList texts;
        shownTexts(page, texts);
        for (const QString& text : texts) {
            EXPECT_FALSE(namesAnOperation(text)) << id.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains("full-access")) << id.toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QRegularExpression("\\bMac\\b"))) << id.toStdString() << ": " << text.toStdString();
        }
    }
}

// The tools hub: each tool opens a page under its own name; one marked as not in this version shows the
// notice under that name, and one without the mark shows none.
TEST(ShellView, EveryHubToolLeadsToThePageItNames) {
    ShellView v(1360);
    v.state->openPro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-firewall"); }, 2000));
    EXPECT_FALSE(v.shown("roadmap-forecast"));  // Storage forecast is built; it is no idea of the future
    const QVariantList tools = v.item("pro-hub")->property("tools").toList();
    ASSERT_EQ(tools.size(), 7);
    for (const QVariant& t : tools) {
        const QVariantMap m = t.toMap();
        const QString id = m["id"].toString();
        if (id == QLatin1String("routines")) continue;  // its own test drives it against the real engine
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-" + id); }, 2000)) << id.toStdString();
        const QString title = v.item("tool-" + id)->property("title").toString();
        const QString mark = v.item("tool-" + id)->property("note").toString();
        v.click("tool-" + id);
        // A page popped earlier may linger until the stack lets it go: the one on show is the one opened.
        QQuickItem* pushed = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            pushed = nullptr;
            std::function<void(QQuickItem*)> look = [&](QQuickItem* i) {
                if (i->objectName() == QLatin1String("pushed-page") && i->isVisible() &&
                    ShellView::find(i, "pushed-title")->property("text").toString() == title)
                    pushed = i;
                for (QQuickItem* c : i->childItems()) look(c);
            };
            look(v.view.contentItem());
            return pushed != nullptr;
        }, 2000)) << id.toStdString();
        EXPECT_EQ(ShellView::find(pushed, "pushed-title")->property("text").toString(), title) << id.toStdString();
        EXPECT_EQ(headerTitle(pushed), title) << id.toStdString();
        const QString notice = noticeTitle(pushed);
        EXPECT_EQ(mark == QStringLiteral("Not in this version for Windows"), !notice.isEmpty()) << id.toStdString();
        if (!notice.isEmpty()) EXPECT_TRUE(notice.startsWith(title)) << notice.toStdString();
        QStringList texts;
        shownTexts(pushed, texts);
        for (const QString& text : texts) EXPECT_FALSE(namesAnOperation(text)) << id.toStdString() << ": " << text.toStdString();
        QMetaObject::invokeMethod(ShellView::find(pushed, "pushed-back"), "clicked");
        QTest::qWait(400);
    }
}

// The sidebar's History points at Clean up › History and opens it there; Care's "See history" opens the
// Timeline with the sidebar still on Care and a way back to Care.
TEST(ShellView, HistoryLeadsToCleanUpHistoryAndCaresTimelineGoesBackToCare) {
    ShellView v(1360, nullptr, nullptr, nullptr, std::make_shared<ScriptedControl>());
    QTest::keyClick(&v.view, Qt::Key_3, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(v.state->selected(), QStringLiteral("actions"));
    EXPECT_TRUE(v.shown("actions-in-cleanup"));
    EXPECT_TRUE(noticeTitle(v.item("page-actions")).isEmpty());  // it does not claim that history is missing
    v.click("actions-open-cleanup-history");
    EXPECT_EQ(v.state->selected(), QStringLiteral("cleanup"));
    ASSERT_TRUE(v.state->cleanup());
    EXPECT_TRUE(v.state->cleanup()->showHistory());
    EXPECT_EQ(v.state->highlighted(), QStringLiteral("space"));

    v.state->setHistory(historyOver());
    v.state->go("overview");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("see-history"); }, 3000));
    v.click("see-history");
    EXPECT_EQ(v.state->selected(), QStringLiteral("time-machine"));
    EXPECT_EQ(v.state->highlighted(), QStringLiteral("overview"));
    EXPECT_TRUE(v.item("nav-overview")->property("selectedItem").toBool());
    EXPECT_FALSE(v.shown("back-to-advanced"));
    ASSERT_TRUE(v.shown("back-to-care"));
    v.click("back-to-care");
    EXPECT_EQ(v.state->selected(), QStringLiteral("overview"));
    // Opened from the Advanced tools list, the same page goes back there.
    v.state->go("time-machine");
    QCoreApplication::processEvents();
    EXPECT_EQ(v.state->highlighted(), QStringLiteral("settings"));
    EXPECT_TRUE(v.shown("back-to-advanced"));
}

TEST(ShellView, MissionPagesShowTheirNoticeAndNoControls) {
    ShellView v(1360);
    const struct {
        const char* id;
        const char* title;
        const char* feature;
    } pages[] = {{"missions", "Goals", "Goals"},
                 {"care", "Check my PC", "Check my PC"},
                 {"guardian", "Guardian", "Guardian"},
                 {"capabilities", "What this PC supports", "What this PC supports"}};
    for (const auto& p : pages) {
        v.state->go(p.id);
        QCoreApplication::processEvents();
        QQuickItem* page = v.item(QStringLiteral("mission-") + p.id);
        ASSERT_TRUE(page && page->isVisible()) << p.id;
        EXPECT_EQ(page->property("title").toString(), QString::fromUtf8(p.title)) << p.id;
        EXPECT_FALSE(page->property("subtitle").toString().contains("Mac")) << p.id;
        QQuickItem* notice = v.find(page, "control-unavailable");
        ASSERT_TRUE(notice) << p.id;
        EXPECT_EQ(notice->property("title").toString(), QString::fromUtf8(p.feature) + " is not in this version of Vorn for Windows");
        EXPECT_EQ(buttonsIn(page), 0) << p.id;
        QObject* controller = page->property("controller").value<QObject*>();
        ASSERT_TRUE(controller) << p.id;
        QPointer<QObject> watched(controller);
        v.state->go("overview");
        QCoreApplication::processEvents();
        // The page's controller goes with the page.
        EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000)) << p.id;
    }
    // Each mission entry of the advanced tools opens its notice page, and the list says so.
    for (const QVariant& t : v.state->advancedToolList()) {
        const QVariantMap m = t.toMap();
        if (QStringList{"care", "missions", "guardian", "capabilities"}.contains(m["id"].toString()))
            EXPECT_TRUE(m["notInBuild"].toBool()) << m["id"].toString().toStdString();
    }
}

TEST(ShellView, CareRoutinesByKeyboardAgainstTheRealEngine) {
    QTemporaryDir dir;
    auto control = std::make_shared<FfiControlEngine>(dir.path(), [] { return NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)); });
    ShellView v(1360, nullptr, nullptr, nullptr, control, dir.path());
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->openPro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-routines"); }, 2000));
    v.item("tool-routines")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("care-routines"); }, 2000));
    EXPECT_EQ(v.item("pushed-title")->property("text").toString(), QStringLiteral("Care routines"));
    EXPECT_TRUE(v.shown("rt-empty"));
    EXPECT_FALSE(v.shown("rt-panel"));

    // The form: saving without a name says so and stays open.
    v.item("rt-new")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    ASSERT_TRUE(v.shown("rt-form"));
    EXPECT_FALSE(v.shown("rt-new"));
    EXPECT_TRUE(v.item("rt-name")->hasActiveFocus());
    v.item("rt-save")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Space);
    EXPECT_EQ(v.item("rt-form-error")->property("text").toString(), QStringLiteral("Give the routine a name."));
    EXPECT_TRUE(v.shown("rt-form"));
    v.item("rt-name")->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 45; ++i) QTest::keyClick(&v.view, 'w');
    EXPECT_EQ(v.item("rt-name")->property("text").toString().size(), 40);  // the field holds at most 40
    EXPECT_EQ(v.item("rt-name-counter")->property("text").toString(), QStringLiteral("40/40"));
    QTest::keyClick(&v.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.shown("rt-form"); }, 2000));
    RoutinesController* c = v.state->routines();
    ASSERT_EQ(c->routineList().size(), 1);
    const QString id = c->routineList()[0].id;
    EXPECT_TRUE(v.shown("rt-name-" + id));
    EXPECT_FALSE(v.shown("rt-empty"));
    EXPECT_EQ(RoutineStore(dir.path()).load().routines, c->routineList());

    // Preview: the engine refuses recommendations on this build, and the list comes back with its text.
    v.item("rt-run-" + id)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-error") && !c->busy(); }, 5000));
    // A sentence for the user; the engine's own words, which name its operation, only behind Details.
    EXPECT_EQ(v.item("rt-error")->property("text").toString(),
              QStringLiteral("This version of Vorn for Windows cannot do that yet. Nothing was changed."));
    EXPECT_TRUE(v.shown("rt-error-details"));
    EXPECT_FALSE(v.shown("rt-error-detail"));
    v.click("rt-error-details");
    EXPECT_TRUE(v.shown("rt-error-detail"));
    EXPECT_EQ(v.item("rt-error-detail")->property("text").toString(),
              QStringLiteral("recommend.generate is not available on Windows. (unsupported_platform)"));
    EXPECT_TRUE(v.shown("rt-run-" + id));
    EXPECT_FALSE(v.shown("rt-panel"));
    EXPECT_EQ(v.state->proSupportDetails(), QStringLiteral("Saved Care routines: 1"));

    // Delete removes the card at once; Escape goes back to the hub.
    v.item("rt-delete-" + id)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-empty"); }, 2000));
    EXPECT_EQ(v.state->proSupportDetails(), QStringLiteral("Saved Care routines: 0"));
    QTest::keyClick(&v.view, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-routines"); }, 2000));
}

TEST(ShellView, CareRoutinesReviewAndResultPanels) {
    QTemporaryDir dir;
    auto control = std::make_shared<ScriptedControl>();
    ShellView v(1360, nullptr, nullptr, nullptr, control, dir.path());
    RoutinesController* c = v.state->routines();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->save({"storage"}, {}, "Tidy", false), QString());
    const QString id = c->routineList()[0].id;
    v.state->openRoutines();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-run-" + id); }, 2000));

    // Review with nothing to do offers only "Cancel, change nothing".
    control->answer("recommend.generate", R"({"recommendations":[]})");
    v.click("rt-run-" + id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-nothing"); }, 2000));
    EXPECT_FALSE(v.shown("rt-confirm"));
    EXPECT_TRUE(v.shown("rt-cancel"));
    EXPECT_FALSE(v.shown("rt-new"));
    v.click("rt-cancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-message"); }, 2000));
    EXPECT_EQ(v.item("rt-message")->property("text").toString(), QStringLiteral("Cancelled. Nothing was changed."));

    // A step whose preview failed shows why and cannot be ticked; the other runs, and can be undone.
    control->answer("recommend.generate", R"({"recommendations":[
        {"id":"bad","title":"Clear logs","reversible":true,"action":{"kind":"cleanup.move","class":"B","args":{}}},
        {"id":"good","title":"Clear caches","reversible":true,"action":{"kind":"cleanup.move","class":"B","args":{}}}]})");
    control->refuse("actions.propose", "busy");
    control->answer("actions.propose", R"({"id":"a1"})");
    control->answer("actions.preview", R"({"id":"a1","state":"previewed","effect":"Moves caches.","approvalToken":"t",
        "targets":[{"bytes":2621440}]})");
    control->answer("actions.execute", R"({"action":{"id":"a1","state":"completed","reversible":true,
        "result":{"measured":{"freeBefore":1073741824,"freeAfter":1076363264},"improved":true}}})");
    v.click("rt-run-" + id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-step-good"); }, 2000));
    QQuickItem* bad = v.item("rt-step-bad");
    EXPECT_EQ(bad->property("subtitle").toString(),
              QStringLiteral("Another Vorn window is changing files right now. Nothing was changed. Try again in a moment."));
    EXPECT_FALSE(bad->isEnabled());
    EXPECT_EQ(v.item("rt-step-good")->property("subtitle").toString(), QStringLiteral("Moves caches. 1 item, 2.5 MB. Can be undone."));
    EXPECT_TRUE(v.item("rt-confirm")->isEnabled());
    v.click("rt-confirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-done"); }, 2000));
    EXPECT_EQ(v.item("rt-verdict-good")->property("text").toString(), QStringLiteral("Done. Before and after: improved"));
    EXPECT_EQ(c->stepsView().value(1).toMap()["rows"].toStringList(),
              QStringList{QStringLiteral("Free space: 1.0 GB → 1.0 GB (2.5 MB more)")});
    EXPECT_TRUE(v.shown("rt-undo-good"));
    EXPECT_TRUE(v.shown("rt-undo-all"));
    v.click("rt-undo-all");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.shown("rt-undo-all"); }, 2000));
    EXPECT_EQ(v.item("rt-verdict-good")->property("text").toString(), QStringLiteral("Undone. Before and after: improved"));
    EXPECT_FALSE(v.shown("rt-undo-good"));
    v.click("rt-done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-last-" + id); }, 2000));
    EXPECT_TRUE(v.item("rt-last-" + id)->property("text").toString().endsWith(QStringLiteral(": Clear caches (undone).")));

    // Opened with a routine to preview, the page starts that preview once it is drawn.
    v.click("pushed-back");
    control->answer("recommend.generate", R"({"recommendations":[]})");
    const int generated = control->count("recommend.generate");
    v.state->openRoutines(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->count("recommend.generate") == generated + 1; }, 2000));
    EXPECT_EQ(c->phase(), RoutinePhase::review);
}

TEST(ShellView, FirstRunNoteComesBack) {
    ShellView v(1360);
    v.prefs.setOnboardingSeen(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.shown("first-run-note"));
    v.click("first-run-dismiss");
    EXPECT_TRUE(v.prefs.onboardingSeen());
    EXPECT_FALSE(v.shown("first-run-note"));
    v.state->go("settings");
    QCoreApplication::processEvents();
    v.click("show-intro");
    EXPECT_EQ(v.state->selected(), QStringLiteral("overview"));
    EXPECT_TRUE(v.shown("first-run-note"));
}

TEST(ShellView, KeyboardFocusOnTheSelectedEntryShowsTheFocusRing) {
    ShellView v(1360);
    QQuickItem* care = v.item("nav-overview");
    ASSERT_TRUE(care);
    QObject* box = care->property("background").value<QObject*>();
    ASSERT_TRUE(box);
    QObject* border = box->property("border").value<QObject*>();
    EXPECT_DOUBLE_EQ(border->property("width").toDouble(), 1.0);  // selected: the hairline
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    care->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(care->property("visualFocus").toBool()); }, 2000));
    EXPECT_DOUBLE_EQ(border->property("width").toDouble(), VornTheme::instance()->focusRingWidth());  // at once: reduced motion
    EXPECT_EQ(border->property("color").value<QColor>(), VornTheme::instance()->focusRing());
    QTest::keyClick(&v.view, Qt::Key_Space);
    EXPECT_EQ(v.state->selected(), QStringLiteral("overview"));
}

// Nothing typed is lost: a draft closed by Escape is there at the next opening, the message box is reached by
// Tab, and the focus comes back, drawn, to the button that opened the sheet.
TEST(ShellView, TheFeedbackDraftOutlivesEscapeAndTheFocusComesBack) {
    ShellView v(1360);
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    QQuickItem* button = v.item("send-feedback");
    ASSERT_TRUE(button);
    button->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    QObject* sheet = v.object("feedback-sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(sheet->property("opened").toBool()); }, 2000));
    QObject* first = sheet->property("controller").value<QObject*>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("phase").toString(), QStringLiteral("editing"));

    // Tab from the first kind chip reaches the message box, and what is typed there goes into the draft.
    QQuickItem* input = v.item("feedback-message")->property("input").value<QQuickItem*>();
    ASSERT_TRUE(input);
    QStringList reached;
    v.item("feedback-kind-problem")->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6 && !input->hasActiveFocus(); ++i) {
        QTest::keyClick(&v.view, Qt::Key_Tab);
        if (QQuickItem* f = v.view.activeFocusItem()) reached << f->objectName();
    }
    ASSERT_TRUE(input->hasActiveFocus()) << reached.join(", ").toStdString();
    for (char c : std::string("It froze")) QTest::keyClick(&v.view, c);
    EXPECT_EQ(first->property("message").toString(), QStringLiteral("It froze"));
    // Shift+Tab leaves it again rather than typing.
    QTest::keyClick(&v.view, Qt::Key_Backtab);
    EXPECT_FALSE(input->hasActiveFocus());
    EXPECT_EQ(first->property("message").toString(), QStringLiteral("It froze"));

    QTest::keyClick(&v.view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!sheet->property("visible").toBool()); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->hasActiveFocus(); }, 2000));
    EXPECT_EQ(button->property("border").value<QObject*>()->property("color").value<QColor>(), VornTheme::instance()->focusRing());

    // The next opening shows the same draft, in a sheet of its own.
    QPointer<QObject> firstState(first);
    QTest::keyClick(&v.view, Qt::Key_Space);
    QObject* again = v.object("feedback-sheet");
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(again->property("opened").toBool()); }, 2000));
    EXPECT_EQ(again->property("controller").value<QObject*>(), first);
    EXPECT_EQ(v.item("feedback-message")->property("text").toString(), QStringLiteral("It froze"));

}

// Every width reaches feedback: at the rail's widths its icon, named by its tip, opens the sheet by pointer
// and by keyboard; below them the drawer holds the sidebar's footer with the button.
TEST(ShellView, FeedbackOpensFromTheRailAndTheDrawer) {
    ShellView v(1100);
    v.view.resize(1100, 720);
    QCoreApplication::processEvents();
    ASSERT_TRUE(v.shown("shell-rail"));
    QQuickItem* entry = v.item("rail-feedback");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->property("tip").toString(), serviceConfigured() ? QStringLiteral("Send feedback") : QStringLiteral("Write feedback"));
    // The icon stands inside the window, below the destinations.
    const QRectF inWindow = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
    EXPECT_LE(inWindow.bottom(), 720);
    EXPECT_GT(inWindow.top(), v.item("rail-settings")->mapRectToScene(QRectF(0, 0, 1, 1)).bottom());
    // The tip is made when first shown.
    EXPECT_FALSE(navTip(entry));
    QTest::mouseMove(&v.view, QPoint(600, 400));
    QTest::mouseMove(&v.view, inWindow.center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return navTip(entry) && navTip(entry)->property("opened").toBool(); }, 3000));
    // With VORN_CARE_SHOTS set to a folder, the rail and its tip are written there in both themes.
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        for (const char* theme : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(theme));
            QTest::qWait(300);
            v.view.grabWindow().save(shots + "/rail_feedback_" + theme + ".png");
        }
        VornTheme::instance()->setMode(QStringLiteral("system"));
    }
    QTest::mouseClick(&v.view, Qt::LeftButton, {}, inWindow.center().toPoint());
    QObject* sheet = v.object("feedback-sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(sheet->property("opened").toBool()); }, 2000));
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!sheet->property("visible").toBool()); }, 2000));

    // By keyboard: Return on the focused icon.
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    entry->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    sheet = v.object("feedback-sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(sheet->property("opened").toBool()); }, 2000));
    QMetaObject::invokeMethod(sheet, "close");

    ShellView narrow(800);
    QObject* drawer = narrow.object("nav-drawer");
    ASSERT_TRUE(drawer);
    narrow.click("open-nav");
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(drawer->property("opened").toBool()); }, 2000));
    QQuickItem* content = drawer->property("contentItem").value<QQuickItem*>();
    QQuickItem* button = test::findItem(content, QStringLiteral("send-feedback"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    QMetaObject::invokeMethod(button, "activated");
    QObject* drawnSheet = narrow.object("feedback-sheet");
    ASSERT_TRUE(drawnSheet);
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(drawnSheet->property("opened").toBool()); }, 2000));
}

// One way back: on every page with a Back link (the bars above the advanced tools and Care's drill-downs, and
// the Advanced tools list's own link to Settings), and on the hub and the pages it pushes, Escape and Alt+Left
// go where the link goes. A dialog open over the page takes Escape first and closes; a page without a Back
// link keeps the keys.
TEST(ShellView, EscapeAndAltLeftGoBackWhereThereIsABackLink) {
    const char* const links[] = {"back-to-advanced", "back-to-care", "advanced-back-settings"};
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                              {Qt::Key_Left, Qt::AltModifier}};
    ShellView v(1360);
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.view.isActive(); }, 2000));
    auto shownLink = [&]() -> QQuickItem* {
        for (const char* key : links)
            if (QQuickItem* link = v.item(QLatin1String(key)); link && link->isVisible()) return link;
        return nullptr;
    };
    QStringList withLink;
    for (const QString& page : pageIds()) {
        SCOPED_TRACE(page.toStdString());
        v.state->go(page);
        QCoreApplication::processEvents();
        QQuickItem* link = shownLink();
        if (!link) {
            for (const auto& [key, modifiers] : keys) {
                QTest::keyClick(&v.view, key, modifiers);
                EXPECT_EQ(v.state->selected(), page) << "key " << key;
            }
            continue;
        }
        withLink << page;
        // Where the link itself leads.
        QMetaObject::invokeMethod(link, "clicked");
        QCoreApplication::processEvents();
        const QString target = v.state->selected();
        EXPECT_NE(target, page);
        for (const auto& [key, modifiers] : keys) {
            v.state->go(page);
            QCoreApplication::processEvents();
            ASSERT_EQ(v.state->selected(), page);
            QTest::keyClick(&v.view, key, modifiers);
            EXPECT_EQ(v.state->selected(), target) << "key " << key;
        }
    }
    // The 18 advanced tools, Startup apps, Care's Speed and the Advanced tools list.
    EXPECT_EQ(withLink.size(), 21) << withLink.join(u' ').toStdString();
    for (const char* page : {"live", "time-machine", "startup-windows", "speed", "advanced"})
        EXPECT_TRUE(withLink.contains(QLatin1String(page))) << page;
    for (const char* page : {"overview", "settings", "cleanup", "storage"})
        EXPECT_FALSE(withLink.contains(QLatin1String(page))) << page;

    // From Care, a page opened there goes back to Care.
    v.state->openFromCare(QStringLiteral("time-machine"));
    QCoreApplication::processEvents();
    QTest::keyClick(&v.view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(v.state->selected(), QStringLiteral("overview"));

    // The hub and a page it pushed: Alt+Left goes back one step at a time, as Escape does.
    v.state->go(QStringLiteral("settings"));
    v.state->openPro();
    QObject* stack = v.object("home-stack");
    ASSERT_TRUE(stack);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->property("depth").toInt() == 2; }, 2000));
    QQuickItem* hub = stack->property("currentItem").value<QQuickItem*>();
    ASSERT_TRUE(hub);
    QMetaObject::invokeMethod(hub, "open", Q_ARG(QString, QStringLiteral("rules")), Q_ARG(QString, QStringLiteral("Cleanup rules")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->property("depth").toInt() == 3; }, 2000));
    QTest::keyClick(&v.view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->property("depth").toInt() == 2; }, 2000));
    QTest::keyClick(&v.view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->property("depth").toInt() == 1; }, 2000));
    EXPECT_EQ(v.state->selected(), QStringLiteral("settings"));

    // An open sheet takes Escape: it closes, and the page stays.
    v.state->go(QStringLiteral("live"));
    v.state->openFeedback();
    QObject* sheet = v.object("feedback-sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(sheet->property("opened").toBool()); }, 2000));
    QTest::keyClick(&v.view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!sheet->property("visible").toBool()); }, 2000));
    EXPECT_EQ(v.state->selected(), QStringLiteral("live"));
    QTest::keyClick(&v.view, Qt::Key_Escape);
    EXPECT_EQ(v.state->selected(), QStringLiteral("advanced"));
}

#include "shell_view_test.moc"

TEST(ShellView, SettingsShowsTheUpdatesCardOnlyWithAnUpdater) {
    {
        ShellView v(1360);
        v.state->go("settings");
        QCoreApplication::processEvents();
        EXPECT_FALSE(v.shown("updates-card"));
        EXPECT_FALSE(v.shown("update-chip"));
    }
    UpdateControllerDeps deps;
    deps.config = UpdateConfig::make("", "", "windows-x64", "0.1.16");  // no update service: the card says so
    UpdateController updates(std::move(deps));
    updates.start();
    ShellView v(1360, nullptr, &updates);
    v.state->go("settings");
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.shown("updates-card"));
    EXPECT_TRUE(v.shown("updates-disabled"));
    EXPECT_FALSE(v.shown("update-chip"));  // nothing is offered
}

namespace {

// A storage report whose root has two subfolders and a kind legend, and whose "deep" folder has many
// subfolders and files of its own: drilling into it makes the side card much taller.
XRayReport storageReport() {
    auto folder = [](const QString& path, qint64 bytes, QList<TreeNode> children = {}) {
        return folderNode(path, bytes, 3, std::move(children));
    };
    QList<TreeNode> deep;
    for (int i = 0; i < 24; ++i) deep << folder(QStringLiteral("/srv/scan/deep/d%1").arg(i), 1000 - i);
    // The engine's stand-in for the subfolders it folded away, larger than some that it kept.
    TreeNode fold;
    fold.name = QStringLiteral("(5 smaller items)");
    fold.allocatedBytes = 990;
    fold.files = 5;
    deep.insert(5, fold);
    XRayReport report;
    report.root = QStringLiteral("/srv/scan");
    report.tree = folder(report.root, 100000, {folder("/srv/scan/deep", 60000, deep), folder("/srv/scan/flat", 5000)});
    report.totalAllocatedBytes = 100000;
    report.files = 80;
    for (int i = 0; i < 8; ++i)
        report.topFiles << XRayFile{QStringLiteral("/srv/scan/deep/big%1.bin").arg(i), 2000 - i, 2000 - i};
    for (const char* kind : {"Video", "Pictures", "Documents", "Archives", "Other"})
        report.categories << XRayCategory{QString::fromLatin1(kind), 10000, 4};
    return report;
}

// Opens the storage map and scans, the scan answering with `report`.
void scanStorage(ShellView& v, const XRayReport& report = storageReport()) {
    v.state->go("storage");
    v.state->scanStorage();
    QCoreApplication::processEvents();
    if (!v.engine->job) return;
    v.engine->job->promise.reportResult(report);
    v.engine->job->promise.reportFinished();
}

}  // namespace

TEST(ShellView, StorageMapCardsGrowWithTheirContent) {
    WarningLog log;
    ShellView v(1360);
    scanStorage(v);
    ASSERT_TRUE(v.engine->job);
    auto cardsHoldTheirContent = [&](const char* when) {
        for (const char* name : {"xray-treemap-card", "xray-kinds-card", "xray-largest-card"}) {
            QQuickItem* card = v.item(QString::fromLatin1(name));
            ASSERT_TRUE(card) << name;
            if (!card->isVisible()) continue;
            EXPECT_GE(card->height() + 0.5, card->implicitHeight()) << name << " " << when;
            // The last visible item of the card's content ends inside the card's frame.
            const QRectF inside = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            std::function<void(QQuickItem*)> within = [&](QQuickItem* i) {
                for (QQuickItem* c : i->childItems()) {
                    if (!c->isVisible() || c->height() <= 0) continue;
                    const QRectF r = c->mapRectToScene(QRectF(0, 0, c->width(), c->height()));
                    EXPECT_LE(r.bottom(), inside.bottom() + 0.5) << name << " " << when << " " << c->objectName().toStdString();
                    within(c);
                }
            };
            within(card);
        }
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-largest-card"); }, 2000));
    QCoreApplication::processEvents();
    cardsHoldTheirContent("at the root");
    const double rootHeight = v.item("xray-largest-card")->height();
    ASSERT_TRUE(v.state->xray()->open(QStringLiteral("/srv/scan/deep")));
    QTest::qWait(50);
    cardsHoldTheirContent("after the drill-down");
    EXPECT_GT(v.item("xray-largest-card")->height(), rootHeight + 200);
    v.state->xray()->up();
    QTest::qWait(50);
    cardsHoldTheirContent("back at the root");
    EXPECT_FALSE(log.mentions(QStringLiteral("Polish loop")));
    // Every row is a subfolder: a folder icon whether or not it has subfolders of its own.
    QQuickItem* flat = v.item("xray-row-flat");
    ASSERT_TRUE(flat);
    std::function<QString(QQuickItem*)> iconOf = [&](QQuickItem* i) -> QString {
        for (QQuickItem* c : i->childItems()) {
            if (QString(c->metaObject()->className()).startsWith("VornIcon")) return c->property("name").toString();
            if (QString n = iconOf(c); !n.isEmpty()) return n;
        }
        return {};
    };
    EXPECT_EQ(iconOf(flat), QStringLiteral("folder"));
}

// Below the root: the folded folders count as the folders they are and come last, not as a folder; the kinds
// stay, saying they cover the whole scan; the current crumb stands on the line of the others.
TEST(ShellView, TheStorageMapBelowTheRoot) {
    ShellView v(1360);
    scanStorage(v);
    ASSERT_TRUE(v.engine->job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-deep"); }, 2000));
    ASSERT_TRUE(v.state->xray()->open(QStringLiteral("/srv/scan/deep")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-5 smaller folders"); }, 2000));
    const QVariantMap view = v.state->xray()->folderView();
    const QVariantList tiles = view.value("tiles").toList();
    ASSERT_EQ(tiles.size(), 26);  // 24 folders, one for the 5 the engine folded, and the folder's own files
    EXPECT_EQ(tiles[24].toMap().value("label").toString(), QStringLiteral("5 smaller folders"));
    const QVariantList rows = view.value("rows").toList();
    ASSERT_EQ(rows.size(), 25);
    EXPECT_EQ(rows.last().toMap().value("name").toString(), QStringLiteral("5 smaller folders"));
    QQuickItem* rest = v.item("xray-row-5 smaller folders");
    QQuickItem* smallest = v.item("xray-row-d23");
    ASSERT_TRUE(rest && smallest);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rest->mapToScene({0, 0}).y() > smallest->mapToScene({0, 0}).y(); }, 2000));
    std::function<QString(QQuickItem*)> iconOf = [&](QQuickItem* i) -> QString {
        for (QQuickItem* c : i->childItems()) {
            if (QString(c->metaObject()->className()).startsWith("VornIcon")) return c->property("name").toString();
            if (QString n = iconOf(c); !n.isEmpty()) return n;
        }
        return {};
    };
    EXPECT_NE(iconOf(rest), QStringLiteral("folder"));
    EXPECT_EQ(iconOf(smallest), QStringLiteral("folder"));

    EXPECT_TRUE(v.shown("xray-kinds-card"));
    EXPECT_EQ(v.item("xray-kinds-card")->property("subtitle").toString(),
              QStringLiteral("The whole scan of scan, measured from file extensions"));

    QQuickItem* first = v.item("xray-crumb-0");
    QQuickItem* current = v.item("xray-crumb-1");
    ASSERT_TRUE(first && current);
    auto middle = [](QQuickItem* i) { return i->mapToScene({0, i->height() / 2}).y(); };
    QTest::qWait(50);
    EXPECT_NEAR(middle(first), middle(current), 0.5);
    EXPECT_NEAR(first->height(), current->height(), 0.5);
}

namespace {

// What a screen reader reads of each bar of shares on a page: its name, and under it the legend as drawn.
QList<std::pair<QString, QStringList>> segmentBarsIn(QQuickItem* from) {
    QList<std::pair<QString, QStringList>> out;
    if (!from || !from->isVisible()) return out;
    if (QString::fromLatin1(from->metaObject()->className()).startsWith(QLatin1String("SegmentedBar"))) {
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(from);
        QStringList legend;
        for (QQuickItem* part : from->childItems())
            if (part->objectName() == QLatin1String("segment-legend") && part->isVisible()) {
                QStringList texts;
                shownTexts(part, texts);
                for (int i = 0; i + 1 < texts.size(); i += 2) legend << texts[i] + u' ' + texts[i + 1];
            }
        out.append({reading ? reading->text(QAccessible::Name) : QString(), legend});
        return out;
    }
    for (QQuickItem* child : from->childItems()) out += segmentBarsIn(child);
    return out;
}

}  // namespace

// Each bar of shares is named with its figures as drawn, sizes in the app's one size format: never raw bytes.
TEST(ShellView, BarsOfSharesNameTheirFiguresAsDrawn) {
    ShellView v(1360);
    v.state->go("live");
    ASSERT_FALSE(v.engine->pending.isEmpty());
    Snapshot snap = snapshotWith(10, 500, 1000);
    snap.disks = {diskWith(QStringLiteral("/"), 270553174016, 58206629888)};
    v.engine->answer(int(v.engine->pending.size()) - 1, snap);
    const QString disk = QStringLiteral("Used 197.8 GB, Free 54.2 GB");
    QList<std::pair<QString, QStringList>> bars;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bars = segmentBarsIn(v.item("live"))).size() == 2; }, 2000)) << bars.size();
    // The storage tile draws no legend; the volumes card draws one, which the name reads as it stands.
    EXPECT_EQ(bars[0].first.toStdString(), disk.toStdString());
    EXPECT_TRUE(bars[0].second.isEmpty());
    EXPECT_EQ(bars[1].first.toStdString(), disk.toStdString());
    EXPECT_EQ(bars[1].second.join(QStringLiteral(", ")).toStdString(), disk.toStdString());

    XRayReport report = storageReport();
    report.categories = {XRayCategory{QStringLiteral("Video"), 629145600, 2}, XRayCategory{QStringLiteral("Pictures"), 10000, 4},
                         XRayCategory{QStringLiteral("Other"), 1023, 1}};
    scanStorage(v, report);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-kinds-card"); }, 2000));
    bars = segmentBarsIn(v.item("xray-kinds-card"));
    ASSERT_EQ(bars.size(), 1);
    const QString kinds = QStringLiteral("Video 600.0 MB, Pictures 9.8 KB, Other 1023 B");
    EXPECT_EQ(bars[0].first.toStdString(), kinds.toStdString());
    EXPECT_EQ(bars[0].second.join(QStringLiteral(", ")).toStdString(), kinds.toStdString());
}

// Live details' links to the history tools: each row's title and line start where the others' do, after the
// icon, whatever their lengths.
TEST(ShellView, LiveDetailsLinksLineUpTheirTexts) {
    ShellView v(1360);
    v.state->setHistory(historyOver());
    v.state->go("live");
    QList<QQuickItem*> rows;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        rows.clear();
        for (const char* id : {"link-time-machine", "link-what-changed", "link-detective"})
            if (QQuickItem* row = v.item(id)) rows << row;
        return rows.size() == 3;
    }, 2000));
    QCoreApplication::processEvents();
    // The texts' left edge in each row, by the title's position in the row.
    auto textStart = [](QQuickItem* row) {
        for (QQuickItem* t : row->findChildren<QQuickItem*>())
            if (t->property("textStyle").toString() == QLatin1String("labelLarge"))
                return t->mapToItem(row, QPointF(0, 0)).x();
        return -1.0;
    };
    const qreal first = textStart(rows[0]);
    ASSERT_GT(first, 0);
    for (QQuickItem* row : rows) EXPECT_NEAR(textStart(row), first, 0.5) << row->objectName().toStdString();
    // Right after the icon, its spacing and the row's margin: 8 + 20 + 10.
    EXPECT_NEAR(first, 38, 0.5);
}

TEST(ShellView, TheStorageMapSaysWhenTheFolderChooserCannotOpen) {
    QTemporaryDir dir;
    QFile qml(dir.filePath("Unavailable.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write("import QtQml\nQtObject { property bool visible: false; function open() {} }\n");
    qml.close();
    QQmlEngine dialogs;
    DialogFolderChooser unavailable(&dialogs, nullptr, dir.path(), QUrl::fromLocalFile(qml.fileName()));
    ShellView v(1360, nullptr, nullptr, &unavailable);
    v.state->go("storage");
    QCoreApplication::processEvents();
    EXPECT_FALSE(v.shown("xray-error"));
    v.click("xray-choose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-error"); }, 2000));
    EXPECT_TRUE(v.item("xray-error")->property("text").toString().startsWith(QStringLiteral("The folder chooser could not open.")));
    EXPECT_FALSE(v.engine->job);  // nothing was measured
}

// The storage map by keyboard: Return or Enter on a folder's row opens it; Backspace and Escape go back up.
TEST(ShellView, TheStorageMapKeysOpenAFolderAndGoBackUp) {
    ShellView v(1360);
    scanStorage(v);
    ASSERT_TRUE(v.engine->job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-deep"); }, 2000));
    XRayController* xray = v.state->xray();
    for (auto [open, back] : {std::pair{Qt::Key_Return, Qt::Key_Backspace}, std::pair{Qt::Key_Enter, Qt::Key_Escape}}) {
        QQuickItem* row = v.item("xray-row-deep");
        ASSERT_TRUE(row);
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&v.view, open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return xray->canGoUp(); }, 2000)) << open;
        EXPECT_EQ(xray->folderView().value("path").toString(), QStringLiteral("/srv/scan/deep")) << open;
        QTest::keyClick(&v.view, back);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !xray->canGoUp(); }, 2000)) << back;
        EXPECT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-deep"); }, 2000)) << back;
    }
    // A row without subfolders opens nothing: it says why instead, and the offer to map it takes the focus.
    QQuickItem* flat = v.item("xray-row-flat");
    ASSERT_TRUE(flat);
    flat->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_FALSE(xray->canGoUp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-closed-note"); }, 2000));
    EXPECT_TRUE(v.item("xray-closed-text")->property("text").toString().startsWith(QString::fromUtf8("\u201Cflat\u201D holds only files")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.view.activeFocusItem() == v.item("xray-map-folder"); }, 2000));
    // Escape still goes up from there; at the root it changes nothing and the answer stays.
    QTest::keyClick(&v.view, Qt::Key_Escape);
    EXPECT_FALSE(xray->canGoUp());
}

namespace {

// The text of the first item named `name` inside `from`.
QString textIn(QQuickItem* from, const QString& name) {
    QQuickItem* i = from ? test::findItem(from, name) : nullptr;
    return i ? i->property("text").toString() : QString();
}

}  // namespace

// One folder with 60 subfolders and the engine's stand-in for 20 more: the treemap's tile for the smaller
// folders and the list's last line read alike, and long names are cut by one rule in both.
TEST(ShellView, TheStorageMapsTreemapAndListShowTheSameFold) {
    XRayReport report;
    report.root = QStringLiteral("/srv/scan");
    report.tree.path = report.root;
    report.tree.name = QStringLiteral("scan");
    for (int i = 0; i < 60; ++i) {
        TreeNode n;
        n.name = i == 0 ? QStringLiteral("a-very-long-folder-name-that-cannot-fit-in-its-tile-or-its-row-%1").arg(i)
                        : QStringLiteral("small%1").arg(i);
        n.path = report.root + u'/' + n.name;
        n.allocatedBytes = i == 0 ? 9000000 : 420000;
        n.files = 1;
        report.tree.children << n;
    }
    TreeNode stand;
    stand.name = QStringLiteral("(20 smaller items)");
    stand.allocatedBytes = 12000000;
    report.tree.children << stand;
    for (const TreeNode& n : report.tree.children) report.tree.allocatedBytes += n.allocatedBytes;
    report.totalAllocatedBytes = report.tree.allocatedBytes;

    ShellView v(1360);
    scanStorage(v, report);
    ASSERT_TRUE(v.engine->job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-52 smaller folders"); }, 2000));
    const QString tileKey = QStringLiteral("xray-tile-") + kOtherFoldersKey;
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown(tileKey); }, 2000));
    QQuickItem* tile = v.item(tileKey);
    QQuickItem* row = v.item("xray-row-52 smaller folders");
    ASSERT_TRUE(tile && row);
    EXPECT_EQ(textIn(tile, "tile-label"), QStringLiteral("52 smaller folders"));
    EXPECT_EQ(textIn(row, "row-name"), textIn(tile, "tile-label"));
    EXPECT_FALSE(textIn(tile, "tile-value").isEmpty());
    EXPECT_EQ(textIn(row, "row-size"), textIn(tile, "tile-value"));

    QQuickItem* longTile = v.item(QStringLiteral("xray-tile-") + report.tree.children[0].path);
    QQuickItem* longRow = v.item("xray-row-" + report.tree.children[0].name);
    ASSERT_TRUE(longTile && longRow);
    QQuickItem* tileName = test::findItem(longTile, "tile-label");
    QQuickItem* rowName = test::findItem(longRow, "row-name");
    ASSERT_TRUE(tileName && rowName);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowName->property("truncated").toBool(); }, 2000));
    EXPECT_EQ(tileName->property("elide").toInt(), rowName->property("elide").toInt());
    EXPECT_EQ(rowName->property("elide").toInt(), int(Qt::ElideMiddle));
}

// A folder as deep as the map goes answers a click with its sentence and an offer to map it, which starts a
// scan rooted there; the line for the smaller folders takes no hover and no focus.
TEST(ShellView, TheStorageMapAnswersAFolderAtTheDepthLimit) {
    auto folder = [](const QString& path, qint64 bytes, QList<TreeNode> children = {}) {
        return folderNode(path, bytes, 4, std::move(children));
    };
    XRayReport report;
    report.root = QStringLiteral("/srv/scan");
    report.tree = folder(report.root, 900, {folder("/srv/scan/a", 900, {folder("/srv/scan/a/b", 900, {folder("/srv/scan/a/b/c", 900)})})});
    report.totalAllocatedBytes = 900;
    ShellView v(1360);
    scanStorage(v, report);
    ASSERT_TRUE(v.engine->job);
    XRayController* xray = v.state->xray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-a"); }, 2000));
    ASSERT_TRUE(xray->open("/srv/scan/a"));
    ASSERT_TRUE(xray->open("/srv/scan/a/b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-c"); }, 2000));
    EXPECT_FALSE(v.shown("xray-closed-note"));
    EXPECT_EQ(textIn(v.item("xray-row-c"), "row-closed"), QStringLiteral("as deep as this map goes"));
    // The note comes up without moving what was clicked or the map beside it.
    auto sceneRect = [&](const char* key) {
        QQuickItem* i = v.item(key);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    };
    QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sceneRect("xray-treemap-card").width() > 100; }, 2000));
    const QRectF rowBefore = sceneRect("xray-row-c"), mapBefore = sceneRect("xray-treemap-card");
    v.click("xray-row-c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-closed-note"); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(sceneRect("xray-row-c"), rowBefore);
    EXPECT_EQ(sceneRect("xray-treemap-card"), mapBefore);
    EXPECT_EQ(xray->crumbs().size(), 3);  // nothing opened
    EXPECT_EQ(v.item("xray-closed-text")->property("text").toString(),
              QString::fromUtf8("\u201Cc\u201D is as deep as this map goes, so what is inside it was not measured folder by "
                                "folder. Map this folder on its own to see inside it."));
    ASSERT_TRUE(v.shown("xray-map-folder"));
    v.click("xray-map-folder");
    EXPECT_EQ(v.engine->roots, (QStringList{"/srv/scan", "/srv/scan/a/b/c"}));
    EXPECT_TRUE(xray->running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-progress"); }, 2000));
}

// At the depth limit the note says what the report knows of the folder: only files when its largest files
// are all its files and none lies in a subfolder, folders when one does, and otherwise nothing it cannot
// know. After "Map this folder" the way back shows the map before, at the folder it showed.
TEST(ShellView, TheStorageMapsNoteAtTheDepthLimitFitsAndMapThisFolderHasAWayBack) {
    auto folder = [](const QString& path, qint64 files, QList<TreeNode> children = {}) {
        return folderNode(path, 900, files, std::move(children));
    };
    auto file = [](const QString& path) {
        XRayFile f;
        f.path = path;
        f.allocatedBytes = 100;
        return f;
    };
    const struct Case {
        const char* what;
        QStringList topFiles;
        const char* reason;
        const char* note;
    } cases[] = {
        {"files only", {"/srv/scan/a/b/c/one.bin", "/srv/scan/a/b/c/two.bin"}, "only files inside",
         "\u201Cc\u201D holds only files, no folders, so there is nothing inside it to open. Map this folder on its own "
         "to see its largest files."},
        {"a file in a subfolder", {"/srv/scan/a/b/c/one.bin", "/srv/scan/a/b/c/d/two.bin"}, "as deep as this map goes",
         "\u201Cc\u201D is as deep as this map goes, so the folders inside it were not measured one by one. Map this "
         "folder on its own to see inside it."},
        {"not all files known", {"/srv/scan/a/b/c/one.bin"}, "as deep as this map goes",
         "\u201Cc\u201D is as deep as this map goes, so what is inside it was not measured folder by folder. Map this "
         "folder on its own to see inside it."},
    };
    for (const Case& c : cases) {
        XRayReport report;
        report.root = QStringLiteral("/srv/scan");
        report.tree = folder(report.root, 2, {folder("/srv/scan/a", 2, {folder("/srv/scan/a/b", 2, {folder("/srv/scan/a/b/c", 2)})})});
        report.totalAllocatedBytes = 900;
        for (const QString& p : c.topFiles) report.topFiles << file(p);
        ShellView v(1360);
        scanStorage(v, report);
        XRayController* xray = v.state->xray();
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-a"); }, 2000)) << c.what;
        ASSERT_TRUE(xray->open("/srv/scan/a"));
        ASSERT_TRUE(xray->open("/srv/scan/a/b"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-c"); }, 2000)) << c.what;
        EXPECT_EQ(textIn(v.item("xray-row-c"), "row-closed"), QString::fromUtf8(c.reason)) << c.what;
        v.click("xray-row-c");
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-closed-note"); }, 2000)) << c.what;
        EXPECT_EQ(v.item("xray-closed-text")->property("text").toString(), QString::fromUtf8(c.note)) << c.what;
        EXPECT_FALSE(v.shown("xray-back-to-map")) << c.what;
    }

    // The way back after "Map this folder".
    XRayReport report;
    report.root = QStringLiteral("/srv/scan");
    report.tree = folder(report.root, 2, {folder("/srv/scan/a", 2, {folder("/srv/scan/a/b", 2, {folder("/srv/scan/a/b/c", 2)})})});
    report.totalAllocatedBytes = 900;
    ShellView v(1360);
    scanStorage(v, report);
    XRayController* xray = v.state->xray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-a"); }, 2000));
    ASSERT_TRUE(xray->open("/srv/scan/a"));
    ASSERT_TRUE(xray->open("/srv/scan/a/b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-c"); }, 2000));
    v.click("xray-row-c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-map-folder"); }, 2000));
    v.click("xray-map-folder");
    ASSERT_EQ(v.engine->roots.size(), 2);
    XRayReport inner;
    inner.root = QStringLiteral("/srv/scan/a/b/c");
    inner.tree = folder(inner.root, 2, {folder("/srv/scan/a/b/c/d", 2)});
    inner.totalAllocatedBytes = 900;
    v.engine->job->promise.reportResult(inner);
    v.engine->job->promise.reportFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-d"); }, 2000));
    ASSERT_TRUE(v.shown("xray-back-to-map"));
    EXPECT_EQ(xray->backText(), QString::fromUtf8("Back to the map of \u201Cscan\u201D"));
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        for (const char* theme : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(theme));
            QTest::qWait(300);
            v.view.grabWindow().save(shots + "/xray_back_" + theme + ".png");
        }
        VornTheme::instance()->setMode(QStringLiteral("system"));
    }
    v.click("xray-back-to-map");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-c"); }, 2000));
    EXPECT_EQ(xray->root(), QStringLiteral("/srv/scan"));
    EXPECT_EQ(xray->crumbs().size(), 3);  // back at "b", where the map was left
    EXPECT_FALSE(v.shown("xray-back-to-map"));
    EXPECT_FALSE(v.shown("xray-closed-note"));
    EXPECT_EQ(v.engine->roots.size(), 2);  // nothing measured again

    // A folder from the chooser starts afresh: no way back to a map before it.
    v.click("xray-row-c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-map-folder"); }, 2000));
    v.click("xray-map-folder");
    v.engine->job->promise.reportResult(inner);
    v.engine->job->promise.reportFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-back-to-map"); }, 2000));
    scanStorage(v, report);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-a"); }, 2000));
    EXPECT_FALSE(v.shown("xray-back-to-map"));
}

// The way back after "Map this folder" by keyboard: Escape, Alt+Left and Backspace first go up the new map,
// then from its top back to the map it came from, at the folder it showed.
TEST(ShellView, TheStorageMapsWayBackAnswersEscapeAndAltLeft) {
    auto folder = [](const QString& path, QList<TreeNode> children = {}) {
        return folderNode(path, 900, 2, std::move(children));
    };
    XRayReport outer;
    outer.root = QStringLiteral("/srv/scan");
    outer.tree = folder(outer.root, {folder("/srv/scan/a", {folder("/srv/scan/a/b", {folder("/srv/scan/a/b/c")})})});
    outer.totalAllocatedBytes = 900;
    XRayReport inner;
    inner.root = QStringLiteral("/srv/scan/a/b/c");
    inner.tree = folder(inner.root, {folder("/srv/scan/a/b/c/d", {folder("/srv/scan/a/b/c/d/e")})});
    inner.totalAllocatedBytes = 900;

    const struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier},
                 {"Alt+Left", Qt::Key_Left, Qt::AltModifier},
                 {"Backspace", Qt::Key_Backspace, Qt::NoModifier}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellView v(1360);
        v.view.requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.view.isActive(); }, 2000));
        scanStorage(v, outer);
        XRayController* xray = v.state->xray();
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-a"); }, 2000));
        ASSERT_TRUE(xray->open("/srv/scan/a"));
        ASSERT_TRUE(xray->open("/srv/scan/a/b"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-c"); }, 2000));
        v.click("xray-row-c");
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-map-folder"); }, 2000));
        QQuickItem* map = v.item("xray-map-folder");
        map->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&v.view, Qt::Key_Return);
        ASSERT_EQ(v.engine->roots.size(), 2);
        v.engine->job->promise.reportResult(inner);
        v.engine->job->promise.reportFinished();
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-d"); }, 2000));
        ASSERT_TRUE(v.shown("xray-back-to-map"));
        ASSERT_TRUE(xray->open("/srv/scan/a/b/c/d"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-e"); }, 2000));

        // Up the new map first.
        QTest::keyClick(&v.view, c.key, c.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-d"); }, 2000));
        EXPECT_EQ(xray->root(), inner.root);
        EXPECT_EQ(xray->crumbs().size(), 1);
        // From its top, back to the map it came from, where it was left; nothing is measured again.
        QTest::keyClick(&v.view, c.key, c.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-c"); }, 2000));
        EXPECT_EQ(xray->root(), outer.root);
        EXPECT_EQ(xray->crumbs().size(), 3);
        EXPECT_FALSE(v.shown("xray-back-to-map"));
        EXPECT_EQ(v.engine->roots.size(), 2);
        // Then up that map, and at its root the keys change nothing and stay on the page.
        QTest::keyClick(&v.view, c.key, c.modifiers);
        QTest::keyClick(&v.view, c.key, c.modifiers);
        QTest::keyClick(&v.view, c.key, c.modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return v.shown("xray-row-a"); }, 2000));
        EXPECT_FALSE(xray->canGoUp());
        EXPECT_EQ(v.state->selected(), QStringLiteral("storage"));
    }
}

// The first reading of the processor spans only the moment since the sampler began: the live page says it is
// still reading its cores and processes, and tells them from the next reading on. Memory shows at once.
TEST(ShellView, TheFirstLiveReadingSaysItIsStillReading) {
    ShellView v(1360);
    v.state->go("live");
    ASSERT_FALSE(v.engine->pending.isEmpty());
    Snapshot first = snapshotWith(100, 500, 1000);
    first.cpu.perCorePercent = QList<double>(8, 100.0);
    first.topProcessesByCpu = {processWith(4, "kdamond.0", 0, 0)};
    v.engine->answer(int(v.engine->pending.size()) - 1, first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textIn(v.item("live"), "live-memory-value") == "50%"; }, 2000));
    QStringList texts;
    shownTexts(v.item("live"), texts);
    for (const char* shown : {"reading…", "No per-core data yet", "Reading…", "Collecting live readings from this computer"})
        EXPECT_TRUE(texts.contains(shown)) << shown << " in " << texts.join(" | ").toStdString();
    for (const char* hidden : {"100%", "Idle", "No process is using the processor", "8 logical cores, now"})
        EXPECT_FALSE(texts.contains(hidden)) << hidden << " in " << texts.join(" | ").toStdString();
    EXPECT_EQ(textIn(v.item("live"), "live-cpu-value"), "—");
    EXPECT_EQ(textIn(v.item("live"), "live-process-value"), "—");

    v.state->live()->sampleNow();
    Snapshot second = snapshotWith(12, 500, 1000);
    second.cpu.perCorePercent = QList<double>(8, 12.0);
    second.topProcessesByCpu = {processWith(900, "editor", 40, 5000)};
    v.engine->answer(int(v.engine->pending.size()) - 1, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textIn(v.item("live"), "live-cpu-value") == "12%"; }, 2000));
    EXPECT_EQ(textIn(v.item("live"), "live-process-value"), "5%");
    texts.clear();
    shownTexts(v.item("live"), texts);
    EXPECT_TRUE(texts.contains("8 logical cores, now")) << texts.join(" | ").toStdString();
}

// On an idle PC every process reads 0%: the busiest-process tile says nothing is busy instead of naming one.
TEST(ShellView, TheBusiestProcessTileOnAnIdleAndABusySnapshot) {
    const struct { double kernel, app; const char* value; const char* detail; } cases[] = {
        {0, 0, "Idle", "No process is using the processor"},
        {3.9, 0.1, "Idle", "No process is using the processor"},  // 3.9% of one of 8 cores: 0% of the PC
        {0, 12, "2%", "editor"},
    };
    for (const auto& c : cases) {
        ShellView v(1360);
        v.state->go("live");
        ASSERT_FALSE(v.engine->pending.isEmpty());
        Snapshot snap = snapshotWith(1, 100, 1000);
        snap.topProcessesByCpu = {processWith(4, "kdamond.0", c.kernel, 0), processWith(900, "editor", c.app, 5000)};
        std::stable_sort(snap.topProcessesByCpu.begin(), snap.topProcessesByCpu.end(),
                         [](const ProcessMetrics& a, const ProcessMetrics& b) { return a.cpuPercent > b.cpuPercent; });
        // The second reading: the first only starts the measure.
        v.engine->answer(int(v.engine->pending.size()) - 1, snap);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.state->live()->cpuHistory().size() == 1; }, 2000));
        v.state->live()->sampleNow();
        v.engine->answer(int(v.engine->pending.size()) - 1, snap);
        ASSERT_TRUE(QTest::qWaitFor([&] { return textIn(v.item("live"), "live-process-value") == c.value; }, 2000))
            << c.value << " got " << textIn(v.item("live"), "live-process-value").toStdString();
        QStringList texts;
        shownTexts(v.item("live-process"), texts);
        EXPECT_TRUE(texts.contains(c.detail)) << c.detail << " in " << texts.join(" | ").toStdString();
    }
}

// The look of the shell: every Space page has its header; the sidebar, whose labels are on show, has no
// tooltip repeating them; the rail, which shows icons only, names each entry beside it, clear of the next.
TEST(ShellView, SpacePagesHaveHeadersAndNavigationTipsDoNotRepeatOrCover) {
    ShellView v(1360);
    for (const QString& id : {"cleanup", "large-files", "apps", "storage", "gamer"}) {
        v.state->go(id);
        QCoreApplication::processEvents();
        QQuickItem* page = v.item("page-" + id);
        ASSERT_TRUE(page) << id.toStdString();
        EXPECT_FALSE(headerTitle(page).isEmpty()) << id.toStdString();
    }
    v.state->go("apps");
    QCoreApplication::processEvents();
    EXPECT_EQ(headerTitle(v.item("page-apps")), QStringLiteral("Apps"));
    for (const char* id : {"nav-overview", "nav-space", "nav-actions", "nav-settings"}) {
        ASSERT_TRUE(v.item(id)) << id;
        EXPECT_EQ(v.item(id)->property("tip").toString(), QString()) << id;
    }

    ShellView narrow(1000);
    QQuickItem* first = narrow.item("rail-overview");
    QQuickItem* second = narrow.item("rail-space");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->property("tip").toString(), first->property("label").toString());
    // From elsewhere first: a move to where the pointer already is sends nothing, so nothing would be hovered.
    QTest::mouseMove(&narrow.view, QPoint(600, 600));
    QTest::mouseMove(&narrow.view, first->mapToScene({first->width() / 2, first->height() / 2}).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return navTip(first) && navTip(first)->property("opened").toBool(); }, 3000));
    QObject* tip = navTip(first);
    const QRectF tipRect = first->mapRectToScene(QRectF(tip->property("x").toReal(), tip->property("y").toReal(),
                                                        tip->property("implicitWidth").toReal(), tip->property("implicitHeight").toReal()));
    const QRectF next = second->mapRectToScene(QRectF(0, 0, second->width(), second->height()));
    const QRectF own = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    EXPECT_GT(tipRect.width(), 0);
    EXPECT_FALSE(tipRect.intersects(next)) << tipRect.y() << " " << next.y();
    EXPECT_FALSE(tipRect.intersects(own)) << tipRect.x() << "," << tipRect.y() << " " << tipRect.width() << "x" << tipRect.height()
                                          << " own " << own.x() << "," << own.y() << " " << own.width();
}

// Care's "Right now" chart names its two lines.
TEST(ShellView, CaresLiveChartNamesItsLines) {
    ShellView v(1360);
    v.state->go("overview");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.engine->pending.size() > i; }, 2000));
        v.engine->answer(i, snapshotWith(10 + i, 100, 1000));
        QCoreApplication::processEvents();
        if (i == 0) v.state->live()->sampleNow();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("health-live-chart"); }, 2000));
    for (const char* line : {"Processor", "Memory"}) {
        QQuickItem* entry = v.item(QStringLiteral("health-legend-") + QLatin1String(line));
        ASSERT_TRUE(entry) << line;
        EXPECT_TRUE(entry->isVisible()) << line;
        QStringList texts;
        shownTexts(entry, texts);
        EXPECT_EQ(texts, QStringList{QLatin1String(line)}) << line;
    }
}

namespace {

// Presses Tab until the focus comes round again, and gives the keys of the items it stopped on; each one
// must lie inside the visible part of the page it belongs to when it has the focus.
QStringList tabThrough(ShellView& v, const QString& pageKey, int presses = 120) {
    QStringList keys;
    QQuickItem* page = v.item(pageKey);
    EXPECT_TRUE(page);
    if (!page) return keys;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(&v.view, Qt::Key_Tab);
        QQuickItem* focus = v.view.activeFocusItem();
        if (!focus) continue;
        keys << focus->objectName();
        bool inPage = false;
        for (QQuickItem* p = focus->parentItem(); p; p = p->parentItem()) inPage = inPage || p == page;
        if (!inPage) continue;
        const QRectF shown = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        const QRectF r = focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height()));
        EXPECT_GE(r.top() + 0.5, shown.top()) << focus->objectName().toStdString() << " is above the view";
        EXPECT_LE(r.bottom(), shown.bottom() + 0.5) << focus->objectName().toStdString() << " is below the view";
    }
    return keys;
}

}  // namespace

TEST(ShellView, TabReachesEverySettingsRowAndEveryAdvancedTool) {
    ShellView v(1360);
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->go("settings");
    QCoreApplication::processEvents();
    const QStringList settings = tabThrough(v, "settings");
    for (const char* key : {"range-Auto", "range-Dark", "show-intro", "advanced-tools-open", "pro-tools-open", "about-details"})
        EXPECT_TRUE(settings.contains(QString::fromLatin1(key))) << key << " not reached by Tab";
    // Space on the focused row opens the tools, as a click does.
    QQuickItem* open = v.item("advanced-tools-open");
    ASSERT_TRUE(open);
    open->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(open->property("visualFocus").toBool());
    QTest::keyClick(&v.view, Qt::Key_Space);
    EXPECT_EQ(v.state->selected(), QStringLiteral("advanced"));
    QCoreApplication::processEvents();
    const QStringList tools = tabThrough(v, "advanced-list");
    for (const QVariant& t : v.state->advancedToolList()) {
        const QString key = "advanced-" + t.toMap()["id"].toString();
        EXPECT_TRUE(tools.contains(key)) << key.toStdString() << " not reached by Tab";
    }
}

TEST(ShellView, TheFeedbackMessageBoxTakesAClickAnywhereAndCancelIsInReach) {
    ShellView v(1360);
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    QMetaObject::invokeMethod(v.item("send-feedback"), "activated");
    QObject* sheet = v.object("feedback-sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(sheet->property("opened").toBool()); }, 2000));
    QTest::qWait(50);
    QQuickItem* box = v.item("feedback-message");
    ASSERT_TRUE(box);
    QQuickItem* input = box->property("input").value<QQuickItem*>();
    ASSERT_TRUE(input);
    QQuickItem* elsewhere = v.item("feedback-contact")->property("input").value<QQuickItem*>();
    ASSERT_TRUE(elsewhere);
    // Its first line, its middle, its last line and its margin near the bottom corner.
    for (QPointF at : {QPointF(0.5, 0.15), QPointF(0.5, 0.5), QPointF(0.8, 0.85), QPointF(0.98, 0.96)}) {
        elsewhere->forceActiveFocus();
        ASSERT_FALSE(input->hasActiveFocus());
        const QPointF p = box->mapToScene(QPointF(box->width() * at.x(), box->height() * at.y()));
        QTest::mouseClick(&v.view, Qt::LeftButton, Qt::NoModifier, p.toPoint());
        EXPECT_TRUE(input->hasActiveFocus()) << at.x() << "," << at.y();
    }
    // Without any scrolling, the whole of Cancel stands inside the sheet, also in a low window.
    for (int height : {760, 560}) {
        v.view.resize(1360, height);
        QTest::qWait(50);
        QQuickItem* frame = sheet->property("contentItem").value<QQuickItem*>();
        QQuickItem* cancel = v.item("feedback-cancel");
        ASSERT_TRUE(frame && cancel && cancel->isVisible());
        const QRectF shown = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        const QRectF button = cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height()));
        EXPECT_LE(button.bottom(), shown.bottom() + 0.5) << height;
        EXPECT_LE(shown.bottom(), height) << height;
    }
}


namespace {

// A history whose recorder runs (when `running`) or is stopped.
class RecorderService : public HistoryService {
public:
    explicit RecorderService(bool running) : running_(running) {}
    int clears = 0;  // the "clear" requests, which delete the history
    QFuture<QJsonObject> request(const OrderedJson& r) override {
        if (r.value(QStringLiteral("op")).toString() == QLatin1String("clear")) ++clears;
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        fi.reportResult(QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 1}, {"samples", 3},
                                    {"recorder", QJsonObject{{"running", running_}, {"samples_written", 3}, {"interval_secs", 15}}}});
        fi.reportFinished();
        return fi.future();
    }
    void close() override {}

private:
    bool running_;
};

}  // namespace

TEST(ShellView, TheRecordingCardSaysOffOnlyWhileItIsOff) {
    for (bool running : {true, false}) {
        ShellView v(1360);
        HistoryOpenResult ok = historyOver(std::make_shared<RecorderService>(running));
        v.state->setHistory(ok);
        v.state->go("settings");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.controller->recording() == running && ok.controller->status(); }, 2000));
        QCoreApplication::processEvents();
        QQuickItem* text = v.item("recording-explanation");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString().startsWith(QStringLiteral("Off until you turn it on.")), !running) << running;
        EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("When on, Vorn notes processor")));
    }
}

TEST(ShellView, TabReachesEveryToolOfTheHubAndEveryRoutineControl) {
    QTemporaryDir dir;
    auto control = std::make_shared<ScriptedControl>();
    ShellView v(1360, nullptr, nullptr, nullptr, control, dir.path());
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->openPro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-routines"); }, 2000));
    const QStringList hub = tabThrough(v, "pro-hub-page", 20);
    for (const char* id : {"timeline", "simulator", "firewall", "rules", "report", "detective", "routines"})
        EXPECT_TRUE(hub.contains(QStringLiteral("tool-") + id)) << id << " not reached by Tab";

    RoutinesController* c = v.state->routines();
    ASSERT_EQ(c->save({"storage"}, {}, "Tidy", false), QString());
    const QString id = c->routineList()[0].id;
    v.item("tool-routines")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-new"); }, 2000));
    v.item("rt-new")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&v.view, Qt::Key_Space);
    ASSERT_TRUE(v.shown("rt-form"));
    const QStringList page = tabThrough(v, "care-routines", 30);
    for (const QString& key : {QStringLiteral("rt-name"), QStringLiteral("rt-check-storage"),
                               QStringLiteral("rt-onopen"), QStringLiteral("rt-save"), QStringLiteral("rt-form-cancel"),
                               "rt-run-" + id, "rt-edit-" + id, "rt-delete-" + id})
        EXPECT_TRUE(page.contains(key)) << key.toStdString() << " not reached by Tab";
    // Login items need Startup apps, which this build does not have: the form does not offer them.
    EXPECT_FALSE(v.item("rt-check-login"));
    // Space on a focused tick box changes the form; Escape leaves the page for the hub.
    v.item("rt-check-storage")->forceActiveFocus(Qt::TabFocusReason);
    const bool before = v.item("rt-check-storage")->property("ticked").toBool();
    QTest::keyClick(&v.view, Qt::Key_Space);
    EXPECT_NE(v.item("rt-check-storage")->property("ticked").toBool(), before);
    QTest::keyClick(&v.view, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-routines"); }, 2000));
}

// "Delete history" asks first: keeping the history sends nothing and closes the question; only the confirm
// button deletes.
TEST(ShellView, DeletingHistoryAsksFirstAndOnlyTheConfirmDeletes) {
    ShellView v(1360);
    auto service = std::make_shared<RecorderService>(true);
    v.state->setHistory(historyOver(service));
    v.state->go("settings");
    ASSERT_TRUE(QTest::qWaitFor([&] { QQuickItem* b = v.item("delete-history"); return b && b->isEnabled(); }, 2000));
    QObject* dialog = v.object("delete-confirm");
    ASSERT_TRUE(dialog);
    auto isOpen = [&] { return dialog->property("opened").toBool(); };
    auto isClosed = [&] { return !dialog->property("visible").toBool(); };
    struct Answer {
        const char* button;
        int clears;
    } answers[] = {{"cancel-delete", 0}, {"confirm-delete", 1}};
    for (const auto& a : answers) {
        EXPECT_TRUE(isClosed()) << a.button;
        v.click("delete-history");
        ASSERT_TRUE(QTest::qWaitFor(isOpen, 2000)) << a.button;
        EXPECT_EQ(service->clears, 0) << "asking deletes nothing";
        // The text starts where the title starts, and the last button ends where the text ends.
        QQuickItem* title = v.item("delete-confirm-title");
        QQuickItem* text = v.item("delete-confirm-text");
        QQuickItem* confirm = v.item("confirm-delete");
        ASSERT_TRUE(title && text && confirm);
        (void)v.view.grabWindow();
        const double titleLeft = title->mapToScene(QPointF(title->property("leftPadding").toReal(), 0)).x();
        const double textLeft = text->mapToScene(QPointF(text->property("leftPadding").toReal(), 0)).x();
        EXPECT_DOUBLE_EQ(textLeft, titleLeft) << a.button;
        EXPECT_DOUBLE_EQ(confirm->mapToScene(QPointF(confirm->width(), 0)).x(), text->mapToScene(QPointF(text->width(), 0)).x())
            << a.button;
        v.click(QString::fromLatin1(a.button));
        ASSERT_TRUE(QTest::qWaitFor(isClosed, 2000)) << a.button;
        EXPECT_TRUE(QTest::qWaitFor([&] { return service->clears == a.clears; }, 2000)) << a.button;
        QTest::qWait(50);
        EXPECT_EQ(service->clears, a.clears) << a.button;
    }
}

TEST(ShellView, TheHubOpensTheSlowdownDetectiveAndItIsUsableByKeyboard) {
    QTemporaryDir data;
    ShellView v(1360, nullptr, nullptr, nullptr, nullptr, data.path());
    v.view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(v.view.isActive()); }, 2000));
    v.state->openPro();
    QCoreApplication::processEvents();
    v.click("tool-detective");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("det-run"); }, 2000));
    EXPECT_EQ(v.item("pushed-title")->property("text").toString(), QStringLiteral("Slowdown Detective"));
    EXPECT_FALSE(v.shown("placeholder-detective"));
    // Tab reaches the window chips and the run button; Return runs an investigation.
    QQuickItem* run = v.item("det-run");
    for (int i = 0; i < 12 && !run->hasActiveFocus(); ++i) QTest::keyClick(&v.view, Qt::Key_Tab);
    ASSERT_TRUE(run->hasActiveFocus());
    QTest::keyClick(&v.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("det-lead"); }, 2000));
    EXPECT_EQ(v.item("det-lead")->property("text").toString(), QStringLiteral("No clear cause"));
    EXPECT_TRUE(v.shown("det-no-actions"));
    EXPECT_EQ(DetectiveStore(data.path()).load().size(), 1);
    QTest::keyClick(&v.view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-detective"); }, 2000));
}

// The build's limits say where it was checked, and this build was never run on a Mac.
TEST(ShellView, TheBuildLimitsSayWhereThisBuildWasChecked) {
    ShellView v(1360);
    v.state->go("settings");
    QCoreApplication::processEvents();
    QQuickItem* limits = v.item("about-limits");
    ASSERT_TRUE(limits);
    const QString text = limits->property("text").toString();
    EXPECT_FALSE(text.contains(QRegularExpression("\\bMac\\b"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Wine")) << text.toStdString();
}

// Settings' build details agree with each other and with what this build does: a build that does not check
// for updates lists no update steps as its own, and one without a service speaks of no sending.
TEST(ShellView, TheBuildDetailsSayWhatThisBuildReachesAndDoesNotDo) {
    ShellView v(1360);
    v.state->go("settings");
    QCoreApplication::processEvents();
    v.click("about-details");
    auto text = [&](const char* key) {
        QQuickItem* i = v.item(QLatin1String(key));
        if (!i || !i->isVisible()) ADD_FAILURE() << key << " not on show";
        return i ? i->property("text").toString() : QString();
    };
    const QString about = text("about-build-id");
    const QString reach = text("reach-statement");
    const QString limits = text("not-in-build-0") + u'\n' + text("not-in-build-1");
    const QString intelligence = text("intelligence-statement");
    const QString feedbackLabel = v.item("send-feedback")->property("label").toString();
    QStringList header;
    shownTexts(v.item("settings"), header);
    EXPECT_TRUE(header.contains(settingsSubtitle(updatesConfigured()))) << header.join(" | ").toStdString();
    if (!updatesConfigured()) {
        EXPECT_FALSE(v.shown("updates-card"));
        EXPECT_FALSE(header.contains(QStringLiteral("Appearance, history, updates and what this build can do. Everything "
                                                    "here applies to this computer only.")));
        EXPECT_TRUE(about.endsWith("This build does not check for updates: it has no update service."));
        EXPECT_FALSE(limits.contains("Vorn checks the update list")) << limits.toStdString();
        EXPECT_TRUE(limits.contains("• Checking for, downloading and installing updates")) << limits.toStdString();
        EXPECT_FALSE(reach.contains("update feed")) << reach.toStdString();
    }
    if (!serviceConfigured()) {
        EXPECT_TRUE(reach.endsWith("It makes no network connections in this alpha.")) << reach.toStdString();
        EXPECT_FALSE(intelligence.contains("feedback")) << intelligence.toStdString();
        EXPECT_TRUE(intelligence.endsWith("nothing about your device is sent anywhere.")) << intelligence.toStdString();
        EXPECT_EQ(feedbackLabel, QStringLiteral("Write feedback"));
    } else {
        EXPECT_TRUE(reach.contains("when you press Send")) << reach.toStdString();
        EXPECT_TRUE(intelligence.contains("unless you choose to send feedback")) << intelligence.toStdString();
        EXPECT_EQ(feedbackLabel, QStringLiteral("Send feedback"));
    }
}

// About speaks of Game boost as this PC's answer says: a PC whose power tool is missing, one that offers
// power settings, one whose status shows nothing to change, and a build without control.
TEST(ShellView, AboutsGameBoostSentenceFollowsWhatThisPcSupports) {
    const QString moves = QStringLiteral("This build moves files only into its holding folder, and only after you approve "
                                         "a cleanup; it deletes them for good only after a second approval. ");
    const QString cannot = moves + QStringLiteral("Game boost cannot read or change power settings on this PC, so it "
                                                  "changes nothing here. Vorn never quits apps.");
    const QString changes = moves + QStringLiteral("Game boost changes power settings and puts them back on request. "
                                                   "Vorn never quits apps.");
    const struct Case {
        const char* what;
        std::function<void(ScriptedControl&)> script;
        bool withControl;
        QString sentence;
    } cases[] = {
        {"tool missing",
         [](ScriptedControl& c) {
             c.refuse("gamer.status", "io",
                      "cannot start C:\\Windows\\System32\\powercfg.exe: the tool is not available on this system");
         },
         true, cannot},
        {"plans to choose",
         [](ScriptedControl& c) { c.answer("gamer.status", R"({"powerPlans":[{"guid":"g1","name":"Balanced","active":true}]})"); },
         true, changes},
        {"nothing offered", [](ScriptedControl& c) { c.answer("gamer.status", R"({"powerPlans":[]})"); }, true, cannot},
        {"no control", [](ScriptedControl&) {}, false, cannot},
    };
    for (const Case& c : cases) {
        auto control = std::make_shared<ScriptedControl>();
        c.script(*control);
        ShellView v(1360, nullptr, nullptr, nullptr, c.withControl ? control : nullptr);
        v.state->go("settings");
        QQuickItem* text = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (text = v.item("control-statement")) != nullptr; }, 2000)) << c.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return text->property("text").toString() == c.sentence; }, 2000))
            << c.what << ": " << text->property("text").toString().toStdString();
        if (c.withControl) EXPECT_EQ(control->count("gamer.status"), 1) << c.what;
    }
    // Before any answer the sentence claims nothing this PC may not offer.
    EXPECT_FALSE(controlStatement(QStringLiteral("unknown")).contains(QStringLiteral("Game boost changes power settings and")));
}

// The theme choice lasts as long as the app runs: the Appearance card says so, and a restart (a fresh theme
// holder, as start-up makes one) opens in Auto again.
TEST(ShellView, TheAppearanceCardSaysTheThemeLastsUntilVornCloses) {
    const QString subtitle = QStringLiteral(
        "Auto follows your Windows setting. Light and Dark last until you close Vorn, which opens in Auto.");
    {
        ShellView v(1360);
        v.state->go("settings");
        QCoreApplication::processEvents();
        EXPECT_EQ(v.item("appearance-card")->property("subtitle").toString(), subtitle);
        v.click("range-Dark");
        EXPECT_EQ(v.theme.mode(), QStringLiteral("dark"));
        EXPECT_EQ(v.item("theme-mode")->property("selected").toString(), QStringLiteral("dark"));
    }
    ShellView restarted(1360);
    restarted.state->go("settings");
    QCoreApplication::processEvents();
    EXPECT_EQ(restarted.item("theme-mode")->property("selected").toString(), QStringLiteral("system"));
    EXPECT_EQ(restarted.item("appearance-card")->property("subtitle").toString(), subtitle);
}

namespace {

// A recorder that has been switched on but has not finished its first pass, until `sampled` is set.
class StartingRecorder : public HistoryService {
public:
    bool running = false, sampled = false;
    QFuture<QJsonObject> request(const OrderedJson& r) override {
        const QString op = r.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("recorder_start")) running = true;
        QJsonObject recorder{{"running", running}, {"samples_written", sampled ? 1 : 0}, {"interval_secs", sampled ? 60 : 0}};
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        fi.reportResult(QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", sampled ? 1 : 0},
                                    {"recorder", recorder}});
        fi.reportFinished();
        return fi.future();
    }
    void close() override {}
};

}  // namespace

// Right after recording is switched on the recorder has chosen no interval yet: the line says it is starting,
// never "every 0 s", and names the interval once the first sample is in.
TEST(ShellView, TheRecordingLineSaysItIsStartingUntilTheFirstSample) {
    ShellView v(1360);
    auto service = std::make_shared<StartingRecorder>();
    HistoryOpenResult ok = historyOver(service);
    v.state->setHistory(ok);
    v.state->go("settings");
    auto line = [&] { return v.item("recording-status")->property("text").toString(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return line().startsWith(QStringLiteral("Not recording")); }, 2000)) << line().toStdString();
    v.item("recording-switch")->setProperty("checked", true);
    QMetaObject::invokeMethod(v.item("recording-switch"), "toggled");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.controller->recording(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line().startsWith(QStringLiteral("Not recording")); }, 2000));
    EXPECT_EQ(line().toStdString(), "Starting to record · 0 samples · 4.0 KB on disk");
    EXPECT_FALSE(line().contains(QStringLiteral("every 0 s")));
    service->sampled = true;
    ok.controller->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line().startsWith(QStringLiteral("Recording every")); }, 2000)) << line().toStdString();
    EXPECT_EQ(line().toStdString(), "Recording every 60 s · 1 sample · 4.0 KB on disk");
}

// The tools hub promises of each tool only what this build offers: the Slowdown Detective reads the history
// and suggests no fix, so it offers no measured before and after.
TEST(ShellView, TheHubSaysOfTheDetectiveOnlyWhatItDoes) {
    QTemporaryDir data;
    ShellView v(1360, nullptr, nullptr, nullptr, nullptr, data.path());
    v.state->openPro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-detective"); }, 2000));
    const QString subtitle = v.item("tool-detective")->property("subtitle").toString();
    EXPECT_EQ(subtitle, QStringLiteral("Why this PC is or was slow, from what Vorn recorded: the evidence, how sure it "
                                       "is and why, and a timeline."));
    EXPECT_FALSE(subtitle.contains(QStringLiteral("before and after")));
    EXPECT_TRUE(v.item("tool-detective")->property("note").toString().isEmpty());
    // Its page says the same: recorded history only, and no change to approve.
    v.click("tool-detective");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("det-intro"); }, 2000));
    EXPECT_EQ(v.item("det-intro")->property("text").toString(),
              QStringLiteral("Explains why your computer is or was slow, using only what Vorn recorded on this computer. "
                             "Nothing is sent anywhere and nothing is changed."));
}

// A page that stands in for a feature this version does not have says what the feature is for without
// claiming that it works, and its notice does not deny the buttons that the page does hold.
TEST(ShellView, NoticePagesClaimNothingTheyDoNotDo) {
    ShellView v(1360);
    const struct {
        const char* id;
        const char* subtitle;
    } pages[] = {
        {"missions", "For picking what you want from this PC: Vorn would measure first, then list only what is supported and safe."},
        {"care", "One safe check of this PC: Vorn would tell you what is okay and what needs attention, and ask before making any change."},
        {"guardian", "Optional. Vorn would watch for problems and tell you, and change nothing on its own unless you allowed it."},
        {"capabilities", "What Vorn can do on this computer and where its limits are. Nothing is checked here, so nothing is listed."},
        {"actions", "What Vorn changed, and where to undo it."},
        {"optimize", "Vorn would measure first, offer an action only when the measurement points at one, say what it would change, and measure again afterwards."},
        {"speed", "Vorn would show which apps use the most, and what opens when you log in."},
    };
    for (const auto& p : pages) {
        v.state->go(QLatin1String(p.id));
        QCoreApplication::processEvents();
        QQuickItem* page = v.item(QStringLiteral("page-") + p.id);
        ASSERT_TRUE(page) << p.id;
        QStringList texts;
        shownTexts(page, texts);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(p.subtitle))) << p.id << ": " << texts.join(" | ").toStdString();
        for (const QString& t : texts)
            for (const char* claim : {"never faked", "Every change Vorn made", "Vorn can watch", "Vorn measures first",
                                      "no controls are shown"})
                EXPECT_FALSE(t.contains(QLatin1String(claim))) << p.id << ": " << t.toStdString();
    }
    // The hub's pages: the report page holds a button under its notice, and the notice does not say otherwise.
    v.state->openPro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-report"); }, 2000));
    v.click("tool-report");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("report-open-history"); }, 2000));
    QQuickItem* report = v.item("report-page");
    ASSERT_TRUE(report);
    QQuickItem* notice = v.find(report, "control-unavailable");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->property("title").toString(), QStringLiteral("Cleanup report is not in this version of Vorn for Windows"));
    EXPECT_GT(buttonsIn(report), 0);
    EXPECT_TRUE(notice->property("message").toString().contains(QStringLiteral("this page offers no control for it")))
        << notice->property("message").toString().toStdString();
    QStringList texts;
    shownTexts(report, texts);
    for (const QString& t : texts) {
        EXPECT_FALSE(t.contains(QStringLiteral("no controls are shown"))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("It contains no file names"))) << t.toStdString();
    }
}

// The routines page says what the hub says of it: routines are kept, never previewed or run here.
TEST(ShellView, TheRoutinesPageSaysItCannotRunThemHere) {
    QTemporaryDir dir;
    ShellView v(1360, nullptr, nullptr, nullptr, std::make_shared<ScriptedControl>(), dir.path());
    v.state->openPro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("tool-routines"); }, 2000));
    const QString hub = v.item("tool-routines")->property("subtitle").toString();
    EXPECT_TRUE(hub.contains(QStringLiteral("cannot preview or run them yet"))) << hub.toStdString();
    v.click("tool-routines");
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.shown("rt-intro"); }, 2000));
    const QString intro = v.item("rt-intro")->property("text").toString();
    EXPECT_TRUE(intro.contains(QStringLiteral("saves routines but cannot preview or run them yet"))) << intro.toStdString();
    EXPECT_FALSE(intro.contains(QStringLiteral("measures the result"))) << intro.toStdString();
}
