// The cleanup rules, cleanup report, simulator and storage timeline pages pushed over the home, with the
// real engine on a fixture home: what they show, and that the rules page works by keyboard alone. With
// VORN_TOOL_SHOTS set to a folder, each state is also written there as a PNG in both themes.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/time.h>

#include "control/ffi_control_engine.h"
#include "design/theme.h"
#include "engine/atomic_file.h"
#include "fake_diagnostics.h"
#include "metrics/beta_metrics.h"
#include "home_view.h"
#include "quick_find.h"
#include "shell/home_state.h"
#include "startup/await.h"
#include "startup/screenshot_mode.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The fixture home's folders and the environment naming them, there before the home and until after it.
struct ToolFolders {
    QTemporaryDir dir;
    QString home = dir.filePath("home");
    QString temp = home + "/AppData/Local/Temp";
    QString data = dir.filePath("data");
    EnvOverride h{"HOME", home.toUtf8()}, u{"USERPROFILE", home.toUtf8()};
};

struct ToolView : ToolFolders, ScriptedHome {
    // `rulesText`: the rules file as it stands before the home starts, when given.
    explicit ToolView(const QByteArray& rulesText = {}) {
        QDir().mkpath(data);
        if (!rulesText.isEmpty()) {
            QFile f(data + "/expert_rules.json");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(rulesText);
        }
        HomeInputs in = inputs();
        in.control = std::make_shared<FfiControlEngine>(data, [] { return NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)); });
        in.dataDir = data;
        fixDay(in);
        show(std::move(in));
        view.requestActivate();
        settle();
    }
    ~ToolView() { state->dispose(); }
    // Also deletes the pages the stack has popped.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static bool onScreen(QQuickItem* i) {
        for (QQuickItem* p = i; p; p = p->parentItem())
            if (!p->isVisible()) return false;
        return i != nullptr;
    }
    // The control of that key on screen; a page the stack has popped may linger hidden for a while.
    static QQuickItem* find(QQuickItem* from, const QString& name) {
        if (!from) return nullptr;
        if (from->objectName() == name && onScreen(from)) return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }
    QQuickItem* item(const QString& name) const {
        QQuickItem* i = find(view.contentItem(), name);
        return i ? i : findItem(view.contentItem(), name);
    }
    bool shown(const QString& name) const { return onScreen(item(name)); }
    QString text(const QString& name) const {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    bool selected(const QString& name) const { return item(name) && item(name)->property("selected").toBool(); }
    QString focused() const {
        QQuickItem* f = view.activeFocusItem();
        return f ? f->objectName() : QString();
    }
    // As the screenshot session opens it: over the tools hub.
    void open(const QString& tool) {
        emit state->toolRequested(tool);
        settle();
        QTest::qWait(50);  // the push transition
    }
    void key(Qt::Key k, const QString& typed = {}) {
        if (typed.isEmpty()) QTest::keyClick(&view, k);
        for (QChar c : typed) QTest::keyClick(&view, c.toLatin1());
        settle();
    }
    // Tabs forward until the control of that key has the focus (at most 40 presses).
    bool tabTo(const QString& name) {
        for (int i = 0; i < 40 && focused() != name; ++i) key(Qt::Key_Tab);
        return focused() == name;
    }
    void shoot(const QString& name) {
        const QString out = qEnvironmentVariable("VORN_TOOL_SHOTS");
        if (out.isEmpty()) return;
        QDir().mkpath(out);
        for (const char* mode : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(mode));
            settle();
            view.grabWindow().save(out + "/" + name + "_" + mode + ".png");
        }
    }
};

}  // namespace

TEST(RulesPage, DefaultsThenEditedByKeyboardAlone) {
    ToolView v;
    v.open("rules");
    ASSERT_TRUE(v.shown("rules-page"));
    EXPECT_TRUE(v.shown("rules-none"));
    EXPECT_FALSE(v.item("rules-reset")->isEnabled());
    EXPECT_TRUE(v.selected("rules-size-0"));
    EXPECT_TRUE(v.selected("rules-age-0"));
    EXPECT_FALSE(v.shown("rules-notice"));
    EXPECT_FALSE(v.shown("rules-hidden"));
    v.shoot("rules_empty");

    ASSERT_TRUE(v.tabTo("rules-path"));
    v.key(Qt::Key_unknown, "Projects");
    v.key(Qt::Key_Return);
    EXPECT_EQ(v.text("rules-error"), "Use the full path, starting with a drive letter or / (for example C:\\Users\\you\\Projects).");
    EXPECT_EQ(v.text("rules-path"), "Projects");  // kept for correcting
    v.shoot("rules_error");

    v.item("rules-path")->setProperty("text", QString());
    v.key(Qt::Key_unknown, "C:\\Users\\me\\Projects\\");
    ASSERT_TRUE(v.tabTo("rules-add"));
    v.key(Qt::Key_Space);
    EXPECT_FALSE(v.shown("rules-error"));
    EXPECT_EQ(v.text("rules-path"), QString());
    EXPECT_TRUE(v.shown("rule-C:/Users/me/Projects"));
    EXPECT_FALSE(v.shown("rules-none"));

    ASSERT_TRUE(v.tabTo("rules-size-104857600"));
    v.key(Qt::Key_Return);
    ASSERT_TRUE(v.tabTo("rules-age-365"));
    v.key(Qt::Key_Return);
    EXPECT_TRUE(v.selected("rules-size-104857600"));
    EXPECT_FALSE(v.selected("rules-size-0"));
    EXPECT_TRUE(v.selected("rules-age-365"));
    EXPECT_EQ(v.text("rules-age-365"), "Older than 1 year");
    EXPECT_EQ(v.text("rules-size-1073741824"), "At least 1.0 GB");
    EXPECT_EQ(v.text("rules-size-104857600"), "At least 100.0 MB");
    v.shoot("rules_set");
    QFile file(v.data + "/expert_rules.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"excluded":["C:/Users/me/Projects"],"minBytes":104857600,"minAgeDays":365})");

    ASSERT_TRUE(v.tabTo("rule-remove-C:/Users/me/Projects"));
    v.key(Qt::Key_Return);
    EXPECT_TRUE(v.shown("rules-none"));
    ASSERT_TRUE(v.tabTo("rules-reset"));
    EXPECT_TRUE(v.item("rules-reset")->isEnabled());
    v.key(Qt::Key_Space);
    EXPECT_TRUE(v.selected("rules-size-0"));
    EXPECT_TRUE(v.selected("rules-age-0"));
    EXPECT_FALSE(v.item("rules-reset")->isEnabled());

    v.key(Qt::Key_Escape);  // back to the hub
    EXPECT_FALSE(v.shown("rules-page"));
    EXPECT_TRUE(v.shown("pro-hub"));
}

// A rules file that cannot be read is kept aside, and the page says so instead of silently starting over.
TEST(RulesPage, DamagedFileIsNamedOnThePage) {
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    ToolView v(R"({"excluded":["/data"],"minBy)");
    v.open("rules");
    ASSERT_TRUE(v.shown("rules-notice"));
    EXPECT_EQ(v.text("rules-notice"), "Your cleanup rules could not be read, so none apply now. The damaged file was kept as "
                                      "expert_rules.json.damaged-1700000000000.");
    EXPECT_TRUE(QFile::exists(v.data + "/expert_rules.json.damaged-1700000000000"));
    v.shoot("rules_damaged");
}

// A real scan with one item in an excluded folder: the Clean up list lacks it and the page counts it; a
// stored size that is no choice selects no chip.
TEST(RulesPage, CountsWhatTheLastRealScanHid) {
    ToolView v;
    agedFile(v.temp + "/one.tmp", 1500);
    agedFile(v.temp + "/kept/two.tmp", 2500);
    const timeval old[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};  // the folder too, or the scan leaves it for later
    ASSERT_EQ(::utimes(QFile::encodeName(v.temp + "/kept").constData(), old), 0);
    {
        QFile f(v.data + "/expert_rules.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(R"({"excluded":[")") + (v.temp + "/kept").toUtf8() + R"("],"minBytes":5000,"minAgeDays":0})");
    }
    ExpertRulesStore* rules = v.state->rules();
    EXPECT_EQ(rules->minBytes(), 5000);
    rules->setMinBytes(0);  // only the folder rule, so the other item stays
    CleanupController* c = v.state->cleanup();
    ASSERT_TRUE(c);
    awaitFuture(c->scan());
    ASSERT_EQ(c->phase(), CleanupPhase::results) << c->error().toStdString();
    QStringList names;
    for (const CleanupItem& i : c->plan()->items) names << QFileInfo(i.path).fileName();
    EXPECT_EQ(names, QStringList{"one.tmp"});
    EXPECT_EQ(rules->hiddenCount(), 1);

    v.open("rules");
    EXPECT_EQ(v.text("rules-hidden"), "Your rules hid 1 item from the last scan.");
    v.shoot("rules_hidden");
    v.key(Qt::Key_Escape);

    // The preview goes on without the safety pass: this engine refuses it.
    awaitFuture(c->requestPreview());
    EXPECT_EQ(c->phase(), CleanupPhase::preview) << c->error().toStdString();
    EXPECT_TRUE(c->verdicts().isEmpty());

    rules->removeExclusion(v.temp + "/kept");
    rules->setMinAgeDays(7);
    awaitFuture(c->scan());
    EXPECT_EQ(rules->hiddenCount(), 0);
    v.open("rules");
    EXPECT_FALSE(v.shown("rules-hidden"));
    EXPECT_TRUE(v.selected("rules-age-7"));
    for (qint64 n : kRuleSizeChoices) EXPECT_EQ(v.selected(QStringLiteral("rules-size-%1").arg(n)), n == 0) << n;
}

TEST(ToolPages, ReportSimulatorAndTimelineSayWhatThisBuildLacks) {
    ToolView v;
    v.open("report");
    ASSERT_TRUE(v.shown("report-page"));
    EXPECT_EQ(v.text("pushed-title"), "Cleanup report");
    // No button that could never make a report; the runs are in Clean up › History, one press away.
    EXPECT_FALSE(v.item("report-make"));
    EXPECT_EQ(v.text("report-unavailable"),
              "The runs Vorn made, with how much each moved and whether it can still be put back, are listed in "
              "Clean up › History.");
    ASSERT_TRUE(v.tabTo("report-open-history"));
    v.shoot("report");
    v.key(Qt::Key_Return);
    v.settle();
    EXPECT_FALSE(v.shown("report-page"));
    EXPECT_EQ(v.state->selected(), "cleanup");

    v.open("simulator");
    EXPECT_EQ(v.text("pushed-title"), "Cleanup Simulator");
    EXPECT_EQ(v.text("sim-unavailable"),
              "Clean up shows what would move, and how much space it would free, before anything moves.");
    v.shoot("simulator");
    v.key(Qt::Key_Escape);
    v.open("timeline");
    EXPECT_EQ(v.text("pushed-title"), "Storage Time Machine");
    EXPECT_EQ(v.text("timeline-unavailable"),
              "The Storage map shows what uses the space right now, and Storage forecast (Advanced tools) how free "
              "space has been changing.");
    v.shoot("timeline");
}

// The tools hub opens each of these pages, and the page's back returns to the hub.
TEST(ToolPages, OpenedFromTheHub) {
    ToolView v;
    v.state->openPro();
    v.settle();
    QTest::qWait(50);
    for (const char* id : {"timeline", "simulator", "firewall", "rules", "report"}) {
        QQuickItem* entry = v.item(QStringLiteral("tool-") + id);
        ASSERT_TRUE(entry) << id;
        QMetaObject::invokeMethod(entry, "clicked");
        v.settle();
        QTest::qWait(50);
        EXPECT_TRUE(v.shown(QStringLiteral("%1-page").arg(id))) << id;
        QMetaObject::invokeMethod(v.item("pushed-back"), "clicked");
        v.settle();
        QTest::qWait(400);
        EXPECT_TRUE(v.shown("pro-hub")) << id;
    }
}
