/*
 * Builds the shell's navigation tables once and answers questions about page ids by searching
 * them. Three private lookups return a pointer to the matching row or null, and the public
 * functions turn that into a title, a sidebar entry, a body kind or a back target. The ids
 * "speed", "advanced" and "startup-windows" are in none of the searched tables, so the functions
 * that need them test for them by name. Unknown ids get a defined answer too, and no order of
 * calls is needed.
 */
#include "shell/navigation.h"

namespace vorn {

const QList<ShellDestination>& shellDestinations() {
    // The list is built on the first call and never changed afterwards, so references to it and
    // pointers to its rows stay valid while the program runs. The lookups further down depend on
    // that.
    static const QList<ShellDestination> rows = {
        {QStringLiteral("overview"), QStringLiteral("Care"), QStringLiteral("favorite_border"), 1},
        {QStringLiteral("space"), QStringLiteral("Space"), QStringLiteral("pie_chart_outline"), 2},
        {QStringLiteral("actions"), QStringLiteral("History"), QStringLiteral("history"), 3},
        {QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("tune"), 4},
    };
    return rows;
}

const QList<SpaceTab>& spaceTabs(bool withGameBoost) {
    static const QList<SpaceTab> four = {
        {QStringLiteral("cleanup"), QStringLiteral("Clean up")},
        {QStringLiteral("large-files"), QStringLiteral("Large files")},
        {QStringLiteral("apps"), QStringLiteral("Apps")},
        {QStringLiteral("storage"), QStringLiteral("Storage map")},
    };
    // Built from the shorter list, so both share their first rows and a tab added there appears in
    // both.
    static const QList<SpaceTab> five = four + QList<SpaceTab>{{QStringLiteral("gamer"), QStringLiteral("Game boost")}};
    return withGameBoost ? five : four;
}

// Each title is the title of the page the entry opens and the name its notice uses. An entry whose page is
// only a notice, because this version for Windows does not have the feature, is marked so in the list.
const QList<AdvancedTool>& advancedTools() {
    // A row that leaves out the last value gets notInBuild's default of false, as "battery-lab"
    // does.
    static const QList<AdvancedTool> rows = {
        {"care", "Check my PC", "One check that plans what is worth doing and asks before anything changes", "fact_check", true},
        {"missions", "Goals", "Pick what you want from this PC and see what Vorn found", "flag", true},
        {"time-machine", "Timeline", "Charts of what this PC recorded over time", "timeline"},
        {"what-changed", "What changed?", "See what was different between two stretches of time", "compare_arrows"},
        {"incidents", "Incidents", "Replay moments when something suddenly used a lot", "show_chart"},
        {"detective", "Detective", "Look into a slowdown using what this PC recorded", "manage_search"},
        {"slowdown", "Find the slowdown", "Name the likely cause of a slow PC, with the evidence", "troubleshoot"},
        {"forecast", "Storage forecast", "An estimate from how your storage has been changing", "data_usage"},
        {"appcost", "App cost", "Processor and memory use by app over time", "apps"},
        {"optimize", "Performance", "The full measuring page, findings and Focus Mode", "speed", true},
        {"guardian", "Guardian", "Tells you when this PC needs attention; changes nothing unless you allow it", "shield", true},
        {"battery-lab", "Battery Life Lab", "How fast your battery drains, and a range for how long it may last", "battery_std"},
        {"thermal-lab", "Thermal envelope", "Does this PC slow itself down when hot? An optional heat test", "thermostat", true},
        {"xray-app", "App Dependency X-Ray", "What an app is tied to: processes, startup items and files", "account_tree", true},
        {"growth", "Storage growth", "Which folders grew between two moments, and app leftovers", "trending_up", true},
        {"experiments", "Experiments", "Measure whether a change really helps, with your approval", "science", true},
        {"capabilities", "What this PC supports", "What Vorn can and cannot do here, and why", "info", true},
        {"live", "Live details", "Live processor, memory and disk readings", "monitor_heart"},
    };
    return rows;
}

// Kept apart from advancedTools(), so a search of that table does not find "startup-windows";
// pageTitleFor and isAdvancedToolId name the id themselves.
const AdvancedTool& startupAppsRow() {
    static const AdvancedTool row{"startup-windows", "Startup apps", "What opens when Windows starts",
                                  "rocket_launch", true};
    return row;
}

QString notInBuildNote() { return QStringLiteral("Not in this version for Windows"); }

// Holds the 18 advanced tools, the five Space tabs, three of the four destinations, and "speed",
// "advanced" and "startup-windows". "space" is absent, though the functions below accept it.
const QStringList& pageIds() {
    static const QStringList ids = {
        "overview", "cleanup",     "gamer",        "startup-windows", "large-files", "apps",         "speed",
        "actions",  "settings",    "advanced",     "care",            "missions",    "storage",      "time-machine",
        "what-changed", "incidents", "detective",  "slowdown",        "forecast",    "appcost",      "optimize",
        "guardian", "capabilities", "battery-lab", "thermal-lab",     "xray-app",    "growth",       "experiments",
        "live"};
    return ids;
}

bool isHistoryPage(const QString& id) {
    static const QStringList ids = {"time-machine", "what-changed", "incidents", "detective", "slowdown", "forecast", "appcost"};
    return ids.contains(id);
}

// A subset of isHistoryPage: an id added here belongs in that list as well.
bool isGatedHistoryPage(const QString& id) {
    return id == QLatin1String("slowdown") || id == QLatin1String("forecast") || id == QLatin1String("appcost");
}

namespace {

// Null means that no destination has this id. The comparison is exact, including case.
const ShellDestination* destination(const QString& id) {
    for (const ShellDestination& d : shellDestinations())
        if (d.id == id) return &d;
    return nullptr;
}

// Searches the longer list whatever the caller displays, so "gamer" counts as a Space page even
// where its tab is not listed.
const SpaceTab* spaceTab(const QString& id) {
    for (const SpaceTab& t : spaceTabs(true))
        if (t.id == id) return &t;
    return nullptr;
}

const AdvancedTool* advancedTool(const QString& id) {
    for (const AdvancedTool& t : advancedTools())
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

// The first match wins: "cleanup" gives "Space: Clean up", "battery-lab" gives "Battery Life Lab",
// and an id that nothing matches gives "Vorn". Note that "care" is the advanced tool "Check my
// PC"; the destination labelled "Care" has the id "overview".
QString pageTitleFor(const QString& id) {
    if (const ShellDestination* d = destination(id)) return d->label;
    if (const SpaceTab* t = spaceTab(id)) return QStringLiteral("Space: ") + t->label;
    if (id == QLatin1String("speed")) return QStringLiteral("Care: Speed");
    if (id == QLatin1String("advanced")) return QStringLiteral("Advanced tools");
    if (id == QLatin1String("startup-windows")) return QStringLiteral("Startup apps");
    if (const AdvancedTool* t = advancedTool(id)) return t->title;
    return QStringLiteral("Vorn");
}

// "space" needs its own test because no tab carries that id.
bool isSpacePage(const QString& id) { return id == QLatin1String("space") || spaceTab(id) != nullptr; }

bool isCareDrillDown(const QString& id) { return id == QLatin1String("speed"); }

bool isAdvancedToolId(const QString& id) { return id == QLatin1String("startup-windows") || advancedTool(id) != nullptr; }

// Whatever the first three tests do not claim highlights Settings: the Advanced tools list, the
// tools opened from it, and unknown ids.
QString sidebarIdFor(const QString& id) {
    if (isSpacePage(id)) return QStringLiteral("space");
    if (isCareDrillDown(id)) return QStringLiteral("overview");
    if (destination(id)) return id;
    return QStringLiteral("settings");
}

// No id passes more than one of these tests with the present tables, so their order matters only
// once an id is added to two of them. "advanced" passes none and is plain.
BodyKind bodyKindFor(const QString& id) {
    if (isAdvancedToolId(id)) return BodyKind::advancedBack;
    if (isSpacePage(id)) return BodyKind::spaceTabs;
    if (isCareDrillDown(id)) return BodyKind::careBack;
    return BodyKind::plain;
}

QString backTargetFor(const QString& id) {
    // Tested first because bodyKindFor calls this id plain, which would leave it without a target.
    // So "battery-lab" leads to "advanced", that leads to "settings", and there the chain ends.
    if (id == QLatin1String("advanced")) return QStringLiteral("settings");
    // All four kinds are listed without a default, so a compiler can warn when a new kind is not
    // handled here.
    switch (bodyKindFor(id)) {
    case BodyKind::advancedBack: return QStringLiteral("advanced");
    case BodyKind::careBack: return QStringLiteral("overview");
    case BodyKind::spaceTabs:
    case BodyKind::plain: break;
    }
    return {};
}

// Each limit belongs to the wider layout: 899.5 gives the drawer, 900 the rail, 1179.5 still the
// rail and 1180 the sidebar. The narrow test must come first, since a width below 900 is also
// below 1180.
ShellLayout shellLayoutFor(double width) {
    if (width < kRailFromWidth) return ShellLayout::drawer;
    if (width < kSidebarFromWidth) return ShellLayout::rail;
    return ShellLayout::sidebar;
}

QString cleanupPageTitle() { return QStringLiteral("Clean up"); }

// Items move into Vorn's own holding folder, not the system's bin, so the subtitle names that folder.
QString cleanupPageSubtitle() {
    return QStringLiteral("Find files that are safe to move to Vorn's holding folder, see exactly which ones, and approve "
                          "before anything moves. Every run can be undone from the History tab at the top of this page.");
}

}  // namespace vorn
