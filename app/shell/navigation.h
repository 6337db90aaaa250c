// The fixed navigation tables of the home (the four sidebar destinations, the Space tabs, the advanced tools,
// the 29 page ids) and the functions that turn a page id into a title, a highlighted destination, a page kind
// or the frame's layout. Plain data and pure functions; safe from any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vorn {

struct ShellDestination {
    QString id, label, icon;
    int shortcut = 0;
};

struct SpaceTab {
    QString id, label;
};

struct AdvancedTool {
    QString id, title, subtitle, icon;
    // Its page is only the notice that this version for Windows does not have it; the list marks it so.
    bool notInBuild = false;
};

// "overview" Care, "space" Space, "actions" History, "settings" Settings; Ctrl+1 to Ctrl+4.
const QList<ShellDestination>& shellDestinations();
// Clean up, Large files, Apps, Storage map; then Game boost, which follows them wherever the tabs are listed.
const QList<SpaceTab>& spaceTabs(bool withGameBoost = true);
// The 18 advanced tools in their order.
const QList<AdvancedTool>& advancedTools();
// The row the Advanced tools page puts before the 18 tools.
const AdvancedTool& startupAppsRow();
// The mark the list puts on an entry whose page is only that notice.
QString notInBuildNote();
// The 29 ids of the home's page table, in the table's order.
const QStringList& pageIds();
// The pages that need local history (table rows 14 to 20), and the three of them behind the recorded-span gate.
bool isHistoryPage(const QString& id);
bool isGatedHistoryPage(const QString& id);

QString pageTitleFor(const QString& id);
QString sidebarIdFor(const QString& id);
bool isCareDrillDown(const QString& id);
bool isSpacePage(const QString& id);
bool isAdvancedToolId(const QString& id);

// What stands above the page in the body: the bar back to Advanced tools, the Space tabs, the bar back to
// Care, or nothing; the first rule that holds, in that order.
enum class BodyKind { advancedBack, spaceTabs, careBack, plain };
BodyKind bodyKindFor(const QString& id);
// Where the page's Back link leads, and so where Escape and Alt+Left go: Advanced tools for an advanced tool,
// Care for a drill-down of Care, Settings for the Advanced tools list; empty for a page without one.
QString backTargetFor(const QString& id);

// The frame by its width: an app bar with a drawer below 900 px, the 72-px rail up to 1,179 px, the 232-px
// sidebar from 1,180 px.
enum class ShellLayout { drawer, rail, sidebar };
inline constexpr double kRailFromWidth = 900;
inline constexpr double kSidebarFromWidth = 1180;
inline constexpr double kRailWidth = 72;
inline constexpr double kSidebarWidth = 232;
ShellLayout shellLayoutFor(double width);

// The cleanup page's title and subtitle as the home hands them over.
QString cleanupPageTitle();
QString cleanupPageSubtitle();

}  // namespace vorn
