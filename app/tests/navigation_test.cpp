// The navigation tables, the page-id functions and the frame's width breakpoints.
#include <gtest/gtest.h>

#include <QSet>

#include "shell/navigation.h"

using namespace vorn;

// Pages inside Space or Care may carry the parent's name as a prefix, while an unknown or empty id
// falls back to "Vorn".
TEST(Navigation, PageTitles) {
    struct Case {
        const char* id;
        const char* title;
    } cases[] = {
        {"overview", "Care"},         {"space", "Space"},
        {"actions", "History"},       {"settings", "Settings"},
        {"large-files", "Space: Large files"},
        {"gamer", "Space: Game boost"}, {"storage", "Space: Storage map"},
        {"speed", "Care: Speed"},     {"advanced", "Advanced tools"},
        {"startup-windows", "Startup apps"}, {"live", "Live details"},
        {"care", "Check my PC"},      {"capabilities", "What this PC supports"},
        {"no-such-page", "Vorn"},     {"", "Vorn"},
    };
    // Wrapping both sides compares characters, not pointers. The id is printed because EXPECT
    // carries on after a failure, and the message then tells which row it was.
    for (const Case& c : cases) EXPECT_EQ(pageTitleFor(QLatin1String(c.id)), QLatin1String(c.title)) << c.id;
}

// A page without its own entry lights up the one it belongs to: storage gives space, speed gives
// overview. Advanced tools and unknown ids end at settings, so there is a highlight even for a bad
// id.
TEST(Navigation, HighlightedDestination) {
    struct Case {
        const char* id;
        const char* want;
    } cases[] = {{"storage", "space"},   {"space", "space"},       {"gamer", "space"},
                 {"speed", "overview"},  {"overview", "overview"}, {"actions", "actions"},
                 {"live", "settings"},   {"advanced", "settings"}, {"startup-windows", "settings"},
                 {"unknown", "settings"}};
    for (const Case& c : cases) EXPECT_EQ(sidebarIdFor(QLatin1String(c.id)), QLatin1String(c.want)) << c.id;
}

TEST(Navigation, PageKindsAndBodies) {
    EXPECT_TRUE(isSpacePage("gamer"));
    EXPECT_TRUE(isSpacePage("space"));
    EXPECT_FALSE(isSpacePage("speed"));
    EXPECT_TRUE(isAdvancedToolId("live"));
    EXPECT_TRUE(isAdvancedToolId("startup-windows"));
    // The list of tools is not itself a tool, just as overview below is Care itself and not a
    // drill-down from it.
    EXPECT_FALSE(isAdvancedToolId("advanced"));
    EXPECT_TRUE(isCareDrillDown("speed"));
    EXPECT_FALSE(isCareDrillDown("overview"));
    EXPECT_EQ(bodyKindFor("live"), BodyKind::advancedBack);
    EXPECT_EQ(bodyKindFor("time-machine"), BodyKind::advancedBack);
    EXPECT_EQ(bodyKindFor("large-files"), BodyKind::spaceTabs);
    EXPECT_EQ(bodyKindFor("speed"), BodyKind::careBack);
    EXPECT_EQ(bodyKindFor("settings"), BodyKind::plain);
    // An unknown id gets the plain body, with no tabs and no Back link.
    EXPECT_EQ(bodyKindFor("unknown"), BodyKind::plain);
}

// Where each page's Back link leads, and so Escape and Alt+Left: every advanced tool to the list, the list to
// Settings, Care's drill-down to Care; the destinations and the Space tabs have none.
TEST(Navigation, BackTargets) {
    // An empty string means no Back link, which is also the answer for an unknown id.
    struct Case {
        const char* id;
        const char* back;
    } cases[] = {{"live", "advanced"},      {"time-machine", "advanced"}, {"startup-windows", "advanced"},
                 {"advanced", "settings"},  {"speed", "overview"},        {"overview", ""},
                 {"settings", ""},          {"actions", ""},              {"cleanup", ""},
                 {"storage", ""},           {"gamer", ""},                {"unknown", ""}};
    for (const Case& c : cases) EXPECT_EQ(backTargetFor(QLatin1String(c.id)), QLatin1String(c.back)) << c.id;
    // The rows above sample three tools; this loop holds the rule for the whole table, including
    // tools added later.
    for (const AdvancedTool& t : advancedTools()) EXPECT_EQ(backTargetFor(t.id), QStringLiteral("advanced")) << t.id.toStdString();
}

TEST(Navigation, Tables) {
    // An ASSERT, since the lines below index up to [3] and must not run on a shorter table.
    // Shortcuts count from 1, so index 3 has shortcut 4.
    ASSERT_EQ(shellDestinations().size(), 4);
    EXPECT_EQ(shellDestinations()[1].id, QStringLiteral("space"));
    EXPECT_EQ(shellDestinations()[3].shortcut, 4);
    QStringList tabs;
    // The order is checked along with the ids, as it is the order of the tabs. With false there is
    // one tab fewer, 4 instead of 5.
    for (const SpaceTab& t : spaceTabs(true)) tabs << t.id;
    EXPECT_EQ(tabs, (QStringList{"cleanup", "large-files", "apps", "storage", "gamer"}));
    EXPECT_EQ(spaceTabs(false).size(), 4);
    ASSERT_EQ(advancedTools().size(), 18);
    EXPECT_EQ(advancedTools().first().id, QStringLiteral("care"));
    EXPECT_EQ(advancedTools().last().id, QStringLiteral("live"));
    ASSERT_EQ(pageIds().size(), 29);
    EXPECT_EQ(pageIds().first(), QStringLiteral("overview"));
    EXPECT_EQ(pageIds().last(), QStringLiteral("live"));
    // A set drops duplicates, so 29 entries here, the same as in the list, prove that each id
    // occurs once.
    EXPECT_EQ(QSet<QString>(pageIds().begin(), pageIds().end()).size(), 29);
    // Every advanced tool and every Space tab has a page.
    for (const AdvancedTool& t : advancedTools()) EXPECT_TRUE(pageIds().contains(t.id)) << t.id.toStdString();
    // Uses the longer tab list, so the tab that is sometimes left out needs a page as well.
    for (const SpaceTab& t : spaceTabs(true)) EXPECT_TRUE(pageIds().contains(t.id)) << t.id.toStdString();
    int history = 0;
    // Each true adds 1, so the sum is the number of history pages. Adding or removing one means
    // changing the 7 below.
    for (const QString& id : pageIds()) history += isHistoryPage(id);
    EXPECT_EQ(history, 7);
    // Being gated is a separate question, asked per page: forecast is, incidents is not.
    EXPECT_TRUE(isGatedHistoryPage("forecast"));
    EXPECT_FALSE(isGatedHistoryPage("incidents"));
}

TEST(Navigation, WindowsWordingSaysThisPcAndTheHoldingFolder) {
    for (const AdvancedTool& t : advancedTools()) {
        // The search is case-sensitive and matches parts of words: "machine" passes, but a title
        // with "Machine" would fail as well.
        EXPECT_FALSE(t.title.contains(QStringLiteral("Mac"))) << t.title.toStdString();
        EXPECT_FALSE(t.subtitle.contains(QStringLiteral("Mac"))) << t.subtitle.toStdString();
    }
    EXPECT_TRUE(cleanupPageSubtitle().contains(QStringLiteral("Vorn's holding folder")));
    EXPECT_FALSE(cleanupPageSubtitle().contains(QStringLiteral("Trash")));
}

TEST(Navigation, LayoutByWidth) {
    // Each breakpoint belongs to the wider layout: 900 is already rail and 1180 already sidebar.
    // The fractions show that widths are not rounded up first, as 899.5 is still drawer and 1179.9
    // still rail.
    struct Case {
        double width;
        ShellLayout want;
    } cases[] = {{320, ShellLayout::drawer},  {899, ShellLayout::drawer},   {899.5, ShellLayout::drawer},
                 {900, ShellLayout::rail},    {1179, ShellLayout::rail},    {1179.9, ShellLayout::rail},
                 {1180, ShellLayout::sidebar}, {2560, ShellLayout::sidebar}};
    for (const Case& c : cases) EXPECT_EQ(shellLayoutFor(c.width), c.want) << c.width;
}
