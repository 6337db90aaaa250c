// Every page as a reader meets it: one walk of the accessibility tree (Qt's own interfaces, no reader needed)
// over the home's pages, the tools pushed over it and the clean-up flow, against one table of pages and the
// readings each must hold. A Tab stop without a name, a glyph or an icon's ligature word in a name, a figure
// as raw digits, an unnamed dialog, a text read twice or a reading the table asks for and the page does not
// give all fail. VORN_A11Y_TABLE=1 prints, per page, the Tab stops, those with a good name, with none and
// with a wrong role or state; VORN_A11Y_DUMP=1 prints each page's tree.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

#include "accessible_tree.h"
#include "control/cleanup_models.h"
#include "design/theme.h"
#include "fake_diagnostics.h"
#include "history/history_controller.h"
#include "home_view.h"
#include "metrics/beta_metrics.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "shell/navigation.h"
#include "startup/await.h"
#include "startup/screenshot_mode.h"

using namespace vorn;
using namespace vorn::test;

namespace {

const char* kCategories = R"({"categories":[
  {"id":"user_temp","title":"Temporary files","risk":"safe","description":"Files programs left in your Temp folder.","exists":true},
  {"id":"old_installers","title":"Old installers","risk":"review","description":"Setup programs in Downloads not opened for 90 days.","exists":true}]})";
const char* kPlan = R"({"planId":"p1","items":[
  {"id":"a","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000,"risk":"safe","reason":"Temporary file not touched for 2+ days"},
  {"id":"b","category":"user_temp","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000,"risk":"safe","reason":"Temporary file not touched for 2+ days"}],
  "totals":{"user_temp":85200000},"skipped":[]})";
const char* kPreview = R"({"accepted":[{"id":"a","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log","bytes":1200000},
  {"id":"b","path":"C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache","bytes":84000000}],"totalBytes":85200000,"approvalToken":"t","expiresAt":4102444800})";
const char* kMoved = R"({"runId":"run-1","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":85200000,"freeBefore":73700000000,"freeAfter":73785200000})";
const char* kRuns = R"({"runs":[{"runId":"run-1","at":1765000000,"moved":2,"failed":0,"bytesMoved":85200000,"state":"in_trash"}]})";

// The home with every page, over fake engines: readings answered at once, history open and empty, a
// scripted control client for the clean-up.
struct Walk : ScriptedHome {
    Walk() {
        activateAccessibility();
        prefs.setOnboardingSeen(true);
        HomeInputs in = inputs();
        in.driver = &driver;
        fixDay(in);
        ScriptedHome::show(std::move(in), std::make_shared<ReadyHistory>());
        settle();
    }
    ~Walk() {
        state->dispose();
        deactivateAccessibility();
    }

    static Snapshot reading() {
        Snapshot s = snapshotWith(14, 1'300'000'000, 32'000'000'000);
        s.disks = {diskWith("C:\\", 512'000'000'000, 70'650'000'000)};
        s.topProcessesByCpu = {processWith(7, "Editor", 9.5, 420'000'000), processWith(8, "Browser", 3.1, 910'000'000)};
        s.topProcessesByMemory = {processWith(8, "Browser", 3.1, 910'000'000), processWith(7, "Editor", 9.5, 420'000'000)};
        return s;
    }
    void settle() {
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < diagnostics->pending.size(); ++i)
                if (!diagnostics->pending[i].isFinished()) diagnostics->answer(i, reading());
            QCoreApplication::processEvents();
        }
    }
    void show() {
        settle();
        EXPECT_TRUE(drawFrames(view));
        settle();
    }
    void open(const QString& page) {
        driver.setPageId(page);
        show();
    }
    void openTool(const QString& tool) {
        driver.openTool(tool);
        show();
    }
    void mapStorage() {
        open(QStringLiteral("storage"));
        QFuture<void> done = driver.scan();
        QCoreApplication::processEvents();
        ASSERT_TRUE(diagnostics->job);
        XRayReport report;
        report.root = QStringLiteral("/srv/scan");
        const TreeNode videos = folderNode("/srv/scan/videos", 600'000'000, 12);
        const TreeNode photos = folderNode("/srv/scan/photos", 37'750'000, 7);
        report.tree = folderNode("/srv/scan", 637'750'000, 19, {videos, photos});
        report.totalAllocatedBytes = 637'750'000;
        report.files = 19;
        report.topFiles = {{"/srv/scan/videos/trip.mp4", 400'000'000, 400'000'000}};
        diagnostics->job->promise.reportResult(report);
        diagnostics->job->promise.reportFinished();
        awaitFuture(done);
        show();
    }
    CleanupController* cleanup() { return state->cleanup(); }
    // Clean up before its first scan: where it will look.
    void openCleanup() {
        control->answer("cleanup.categories", kCategories);
        open(QStringLiteral("cleanup"));
    }
    void scanCleanup() {
        control->answer("cleanup.scan", kPlan);
        if (cleanup()->phase() != CleanupPhase::results) awaitFuture(cleanup()->scan());
        show();
        ASSERT_EQ(cleanup()->phase(), CleanupPhase::results) << cleanup()->error().toStdString();
    }
    void preview() {
        control->answer("cleanup.preview", kPreview);
        awaitFuture(cleanup()->requestPreview());
        show();
        ASSERT_EQ(cleanup()->phase(), CleanupPhase::preview) << cleanup()->error().toStdString();
    }
    void approve() {
        cleanup()->setApproved(true);
        show();
    }
    void execute() {
        control->answer("cleanup.execute", kMoved);
        control->answer("cleanup.history", kRuns);
        awaitFuture(cleanup()->execute());
        show();
        ASSERT_EQ(cleanup()->phase(), CleanupPhase::result) << cleanup()->error().toStdString();
    }

    // The ligature words of the icons the window holds: the text of each icon.
    QSet<QString> ligatures() const {
        QSet<QString> words;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
            if (QString::fromLatin1(i->metaObject()->className()).startsWith(QLatin1String("VornIcon"))) {
                const QString w = i->property("name").toString();
                if (!w.isEmpty()) words.insert(w);
            }
            for (QQuickItem* c : i->childItems()) collect(c);
        };
        collect(view.contentItem());
        return words;
    }
};

// --- what a reader must not meet ---------------------------------------------------------------------------

bool hasGlyph(const QString& s) {
    static const QRegularExpression glyph(QStringLiteral(
        "[\\x{2190}-\\x{21FF}\\x{2300}-\\x{23FF}\\x{25A0}-\\x{25FF}\\x{2600}-\\x{27BF}\\x{2B00}-\\x{2BFF}\\x{E000}-\\x{F8FF}]"));
    return glyph.match(s).hasMatch();
}

bool hasLigature(const QString& s, const QSet<QString>& ligatures) {
    static const QRegularExpression snake(QStringLiteral("(?<![\\w\\\\/.-])[a-z]+_[a-z_]+(?![\\w.])"));
    return ligatures.contains(s.trimmed()) || snake.match(s).hasMatch();
}

// A figure of five digits or more with no unit after it ("Used 212346544128"), not part of a path or a name.
bool hasRawFigure(const QString& s) {
    static const QRegularExpression raw(QStringLiteral("(?<![\\w\\\\/.:,-])(\\d{5,}|\\d{1,3}(,\\d{3}){2,})(?![\\w.,:%\\\\/-]|\\s*[A-Za-z%])"));
    return raw.match(s).hasMatch();
}

const QSet<QAccessible::Role>& controlRoles() {
    static const QSet<QAccessible::Role> roles = {
        QAccessible::PushButton, QAccessible::CheckBox,  QAccessible::RadioButton, QAccessible::PageTab,
        QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::Slider,   QAccessible::SpinBox,
        QAccessible::ScrollBar,  QAccessible::Link,      QAccessible::ButtonMenu,  QAccessible::ButtonDropDown,
        QAccessible::Chart,      QAccessible::ListItem,  QAccessible::MenuItem,    QAccessible::List,
        QAccessible::ProgressBar};
    return roles;
}

// A check row that Qt does not report as a check box with a state, or an expander whose name starts with
// its glyph rather than carrying a state.
bool wrongCheckState(const AccessibleNode& n) {
    const QString type = n.object ? QString::fromLatin1(n.object->metaObject()->className()) : QString();
    if (type.startsWith(QLatin1String("CheckRow")) && !(n.role == QAccessible::CheckBox && n.state.checkable)) return true;
    return n.name.startsWith(QChar(0x25B8)) || n.name.startsWith(QChar(0x25BE));
}

struct Count {
    int stops = 0, good = 0, unnamed = 0, wrong = 0;
};

// The faults of one page's tree, and its counts.
QStringList faultsOf(const std::vector<AccessibleNode>& nodes, const QSet<QString>& ligatures, Count& count) {
    QStringList faults;
    auto label = [](const AccessibleNode& n) {
        return QStringLiteral("[0x%1] \"%2\" (%3)")
            .arg(int(n.role), 0, 16)
            .arg(n.name, n.object ? n.object->objectName() : QString());
    };
    std::vector<const AccessibleNode*> ancestors;
    for (const AccessibleNode& n : nodes) {
        while (!ancestors.empty() && ancestors.back()->depth >= n.depth) ancestors.pop_back();
        const QString spoken = n.name + u' ' + n.description;
        bool badName = false;
        if (hasGlyph(spoken)) faults << "a glyph in " + label(n), badName = true;
        if (hasLigature(n.name, ligatures) || hasLigature(n.description, ligatures))
            faults << "an icon's ligature word in " + label(n), badName = true;
        if (hasRawFigure(spoken)) faults << "a raw figure in " + label(n), badName = true;
        if (n.role == QAccessible::Dialog && n.name.trimmed().isEmpty()) faults << "an unnamed dialog " + label(n);
        if (n.takesTab()) {
            ++count.stops;
            const bool stateInName = n.name.endsWith(QLatin1String(", collapsed")) || n.name.endsWith(QLatin1String(", expanded"));
            if (n.name.trimmed().isEmpty()) {
                ++count.unnamed;
                faults << "a Tab stop with no name " + label(n);
            } else if (!badName) {
                ++count.good;
            }
            if (!controlRoles().contains(n.role) || stateInName) {
                ++count.wrong;
                faults << "a Tab stop with a wrong role or state " + label(n);
            } else if (wrongCheckState(n)) {
                ++count.wrong;  // counted only: the check rows' own role and state are checked elsewhere
            }
        }
        // Static text that a control or card around it already says.
        if (n.role == QAccessible::StaticText && n.name.trimmed().size() > 1) {
            for (const AccessibleNode* a : ancestors)
                if (a->name.contains(n.name.trimmed())) {
                    faults << "read twice: " + label(n) + " inside " + label(*a);
                    break;
                }
        }
        ancestors.push_back(&n);
    }
    return faults;
}

// --- the pages --------------------------------------------------------------------------------------------

struct Page {
    QString name;
    std::function<void(Walk&)> reach;     // brings the page on show
    QStringList readings;                 // each must be read somewhere on the page
    // Faults known and not mended yet, each the start of its fault's line: the walk fails when one is gone,
    // so that its entry goes with it.
    QStringList awaited = {};
};

// The home's pages, by the screenshot driver's page id, with the readings each must hold.
std::vector<Page> homePages() {
    const QHash<QString, QStringList> readings = {
        {"overview", {"Processor", "Memory", "4% used", "Free space", "65.8 GB", "Busiest apps right now", "Free right now 65.8 GB",
                      "Storage: 411.0 GB used of 476.8 GB"}},
        {"settings", {"0.1.16"}},
        {"advanced", {"Not in this version for Windows", "Back to Settings"}},
    };
    const QHash<QString, QStringList> awaited = {};
    std::vector<Page> table;
    for (const QString& id : pageIds()) {
        if (id == QLatin1String("cleanup") || id == QLatin1String("storage")) continue;  // walked with their data below
        table.push_back({id, [id](Walk& w) { w.open(id); }, readings.value(id), awaited.value(id)});
    }
    return table;
}

// Clean up from its scan to the result of a move, and the storage map with a folder mapped.
std::vector<Page> flowPages() {
    return {
        {"storage (mapped)", [](Walk& w) { w.mapStorage(); }, {"608.2 MB", "19 files", "/srv/scan", "Largest files", "videos/trip.mp4", "381.5 MB"}},
        {"cleanup: start", [](Walk& w) { w.openCleanup(); }, {"Where Vorn will look", "Temporary files, Safe", "Old installers, Check first"}},
        {"cleanup: scan", [](Walk& w) { w.scanCleanup(); }, {"Temporary files, 81.3 MB", "2 items · 2 selected", "2 items selected · 81.3 MB"}},
        {"cleanup: preview", [](Walk& w) { w.preview(); },
         {"Check exactly what will move", "C:\\Users\\ana\\AppData\\Local\\Temp\\setup-4411.log",
          "C:\\Users\\ana\\AppData\\Local\\Temp\\dxcache", "Total to move to the holding folder", "81.3 MB"}},
        {"cleanup: approved", [](Walk& w) { w.approve(); }, {"Total to move to the holding folder", "81.3 MB"}},
        {"cleanup: result", [](Walk& w) { w.execute(); }, {}},
    };
}

// The tools pushed over the home.
std::vector<Page> toolPages() {
    std::vector<Page> table;
    for (const char* tool : {"hub", "routines", "rules", "report", "simulator", "timeline", "firewall", "detective"}) {
        const QString t = QString::fromLatin1(tool);
        table.push_back({"tool: " + t, [t](Walk& w) { w.openTool(t); }, {}});
    }
    return table;
}

bool readsSomewhere(const std::vector<AccessibleNode>& nodes, const QString& text) {
    return findNode(nodes, [&](const AccessibleNode& n) { return n.name.contains(text) || n.description.contains(text); }) != nullptr;
}

// Walks each page of the table in turn and checks its tree.
void walk(const std::vector<Page>& table) {
    Walk w;
    const bool printTable = qEnvironmentVariableIsSet("VORN_A11Y_TABLE");
    const bool dump = qEnvironmentVariableIsSet("VORN_A11Y_DUMP");
    if (printTable) std::printf("%-22s %6s %6s %6s %6s\n", "page", "stops", "good", "none", "wrong");
    for (const Page& page : table) {
        SCOPED_TRACE(page.name.toStdString());
        page.reach(w);
        if (::testing::Test::HasFatalFailure()) return;
        const std::vector<AccessibleNode> nodes = accessibleTree(w.view);
        Count count;
        QStringList faults = faultsOf(nodes, w.ligatures(), count);
        for (const QString& known : page.awaited) {
            const qsizetype before = faults.size();
            faults.removeIf([&](const QString& f) { return f.startsWith(known); });
            if (faults.size() == before) faults << "mended, so no longer awaited: " + known;
        }
        QStringList missing;
        for (const QString& r : page.readings)
            if (!readsSomewhere(nodes, r)) missing << r;
        if (dump) std::printf("=== %s\n%s", qPrintable(page.name), qPrintable(dumpTree(nodes)));
        if (printTable)
            std::printf("%-22s %6d %6d %6d %6d\n", qPrintable(page.name), count.stops, count.good, count.unnamed, count.wrong);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        EXPECT_TRUE(missing.isEmpty()) << "not read: " << missing.join(" | ").toStdString();
        if (page.name.startsWith(QLatin1String("tool: "))) w.openTool(QString());
    }
    std::fflush(stdout);
}

}  // namespace

TEST(AccessibilityWalk, EveryPageOfTheHomeReadsWhatItShows) { walk(homePages()); }

TEST(AccessibilityWalk, CleanUpFromScanToResultAndTheStorageMapReadWhatTheyShow) { walk(flowPages()); }

TEST(AccessibilityWalk, EveryToolReadsWhatItShows) { walk(toolPages()); }
