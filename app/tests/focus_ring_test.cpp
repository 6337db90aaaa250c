// The keyboard-focus ring of the shared controls, measured on the rendered window: in both themes and on
// every background a control stands on, the ring's colour has at least 3:1 contrast against the colours
// beside it and against what the same pixels showed without focus, and it is at least 2 px thick.
#include <gtest/gtest.h>

#include <QHash>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <memory>

#include "design/theme.h"
#include "qml_engine.h"
#include "quick_find.h"

using namespace vorn;
using namespace vorn::test;

namespace {

double channelLuminance(int c) {
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
double luminance(QRgb c) {
    return 0.2126 * channelLuminance(qRed(c)) + 0.7152 * channelLuminance(qGreen(c)) + 0.0722 * channelLuminance(qBlue(c));
}
// The contrast ratio of WCAG 2.2 between two opaque colours.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Three rows of the same controls, on the canvas, on a card and on a raised surface.
const char* kControls = R"(
import QtQuick
import Vorn
Rectangle {
    width: 900; height: 300
    color: Theme.tk.canvas
    Item { id: sink; objectName: "sink"; focus: true }
    component Controls: Row {
        property string bg
        x: 16; y: 14; spacing: 24
        VornButton { objectName: bg + "-outlined"; text: "Scan" }
        VornButton { objectName: bg + "-filled"; kind: "filled"; text: "Move" }
        VornButton { objectName: bg + "-text"; kind: "text"; text: "Show files" }
        ChoiceChip { objectName: bg + "-chip"; text: "History" }
        ChoiceChip { objectName: bg + "-chip-selected"; text: "Clean up"; selected: true }
        CheckRow { objectName: bg + "-check"; width: 150; title: "Keep a copy" }
        VornSwitch { objectName: bg + "-switch"; text: "Live" }
    }
    Column {
        Rectangle { width: 900; height: 100; color: Theme.tk.canvas; Controls { bg: "canvas" } }
        Rectangle { width: 900; height: 100; color: Theme.tk.surface; Controls { bg: "surface" } }
        Rectangle { width: 900; height: 100; color: Theme.tk.surfaceRaised; Controls { bg: "raised" } }
    }
}
)";

struct Ring {
    QRgb colour = 0;
    int pixels = 0;                 // of the ring's own colour
    double besideContrast = 99;     // the least against an unchanged neighbour
    double changeContrast = 99;     // the least against the same pixel unfocused
    int thickness = 0;              // changed pixels in a row across the ring's left side, at mid height
};

Ring measure(const QImage& before, const QImage& after, const QRect& around) {
    Ring r;
    const QRect area = around.intersected(before.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) ++counts[after.pixel(x, y)];
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > r.pixels) {
            r.pixels = it.value();
            r.colour = it.key();
        }
    if (r.pixels == 0) return r;
    // The colours the unfocused control and its ground are drawn in; a softened edge's blend is none of them.
    QHash<QRgb, int> drawn;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++drawn[before.pixel(x, y)];
    auto solid = [&](QRgb c) { return drawn.value(c) >= 20; };
    for (int y = area.top() + 1; y < area.bottom(); ++y)
        for (int x = area.left() + 1; x < area.right(); ++x) {
            if (after.pixel(x, y) != r.colour || before.pixel(x, y) == r.colour) continue;
            if (solid(before.pixel(x, y))) r.changeContrast = std::min(r.changeContrast, contrast(r.colour, before.pixel(x, y)));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb n = after.pixel(x + dx, y + dy);
                    if (n == before.pixel(x + dx, y + dy) && solid(n)) r.besideContrast = std::min(r.besideContrast, contrast(r.colour, n));
                }
        }
    const int mid = area.center().y();
    int run = 0;
    for (int x = area.left(); x <= area.center().x() && r.thickness == 0; ++x) {
        if (before.pixel(x, mid) != after.pixel(x, mid)) ++run;
        else if (run > 0) r.thickness = run;
    }
    return r;
}

}  // namespace

TEST(FocusRing, StandsOutBesideEveryControlInBothThemes) {
    VornTheme* theme = VornTheme::instance();
    theme->setReduceMotion(true);
    QQmlComponent component(&qml());
    component.setData(kControls, QUrl(QStringLiteral("qrc:/focus_ring_test.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* page = qobject_cast<QQuickItem*>(root.get());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(900, 300);
    page->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QQuickItem* sink = findItem(page, "sink");
    ASSERT_TRUE(sink);

    for (const char* mode : {"light", "dark"}) {
        theme->setMode(QString::fromLatin1(mode));
        for (const char* bg : {"canvas", "surface", "raised"})
            for (const char* kind : {"outlined", "filled", "text", "chip", "chip-selected", "check", "switch"}) {
                const QString name = QStringLiteral("%1-%2").arg(QLatin1String(bg), QLatin1String(kind));
                SCOPED_TRACE(std::string(mode) + " " + name.toStdString());
                QQuickItem* control = findItem(page, name);
                ASSERT_TRUE(control);
                sink->forceActiveFocus();
                const QImage before = window.grabWindow();
                control->forceActiveFocus(Qt::TabFocusReason);
                ASSERT_TRUE(control->property("visualFocus").toBool());
                const QImage after = window.grabWindow();
                const QRect box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height())).toAlignedRect();
                const Ring ring = measure(before, after, box.adjusted(-6, -6, 6, 6));
                ASSERT_GT(ring.pixels, 0) << "no ring drawn";
                EXPECT_GE(ring.besideContrast, 3.0) << "ring " << std::hex << ring.colour;
                EXPECT_GE(ring.changeContrast, 3.0) << "ring " << std::hex << ring.colour;
                EXPECT_GE(ring.thickness, 2);
                // With VORN_CARE_SHOTS set to a folder, each focused control is written there for a person to see.
                if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty())
                    after.save(QStringLiteral("%1/focus_%2_%3.png").arg(shots, name, QLatin1String(mode)));
            }
    }
    theme->setMode(QStringLiteral("system"));
    page->setParentItem(nullptr);
}

namespace {

// A storage map on a card, a map of one 3-px tile, and a range bar: the places whose fills sit closest to the
// ring (the largest tile, a hovered one, a selected one, a selected range).
const char* kMapAndRange = R"(
import QtQuick
import Vorn
Rectangle {
    width: 700; height: 420
    color: Theme.tk.surface
    Item { id: sink; objectName: "sink"; focus: true }
    Treemap {
        objectName: "map"
        x: 20; y: 20; width: 520; height: 300
        selected: "b"
        items: [
            {id: "a", label: "Videos", valueText: "84 GB", value: 84, openable: true},
            {id: "b", label: "AppData", valueText: "42 GB", value: 42, openable: true},
            {id: "c", label: "Documents", valueText: "23 GB", value: 23, openable: true},
            {id: "d", label: "Music", valueText: "4 GB", value: 4, openable: true}
        ]
    }
    Treemap {
        x: 600; y: 20; width: 6; height: 120
        items: [ {id: "thin", label: "cache", valueText: "1 KB", value: 1, openable: true} ]
    }
    RangeBar { x: 20; y: 360; values: ["1h", "24h", "7d"]; selected: "24h" }
}
)";

}  // namespace

// The ring on the storage map and on a range bar, measured on the rendered window in both themes: drawn outside
// a tile (so a 3-px tile shows it), at least 3:1 against what the same pixels showed before, with the pointer
// over the tile and on a selected tile or range; and a tile reached by keyboard shows its tooltip.
TEST(FocusRing, StandsOutOnTheStorageMapAndARangeBarHoveredAndSelected) {
    VornTheme* theme = VornTheme::instance();
    theme->setReduceMotion(true);
    QQmlComponent component(&qml());
    component.setData(kMapAndRange, QUrl(QStringLiteral("qrc:/focus_ring_map_test.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* page = qobject_cast<QQuickItem*>(root.get());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(700, 420);
    page->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QQuickItem* sink = findItem(page, "sink");
    ASSERT_TRUE(sink);
    QCoreApplication::processEvents();
    auto tooltipOf = [](QQuickItem* tile) -> QObject* {
        for (QObject* o : tile->children())
            if (o->objectName() == QLatin1String("tile-tooltip")) return o;
        return nullptr;
    };

    // By keyboard, a tile says what it is, as its tooltip does under the pointer.
    QQuickItem* largest = findItem(page, "xray-tile-a");
    ASSERT_TRUE(largest);
    largest->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return largest->property("tooltipShown").toBool(); }, 2000));
    sink->forceActiveFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !largest->property("tooltipShown").toBool(); }, 2000));
    // From here on no tooltip opens while the images are taken.
    for (const char* id : {"a", "b", "c", "d", "thin"}) {
        QQuickItem* tile = findItem(page, QStringLiteral("xray-tile-%1").arg(QLatin1String(id)));
        ASSERT_TRUE(tile && tooltipOf(tile)) << id;
        tooltipOf(tile)->setProperty("delay", 3600000);
    }

    struct Case {
        const char* name;
        const char* item;
        bool hover;
    } cases[] = {{"largest tile", "xray-tile-a", false},  {"largest tile under the pointer", "xray-tile-a", true},
                 {"selected tile", "xray-tile-b", false}, {"selected tile under the pointer", "xray-tile-b", true},
                 {"3-px tile", "xray-tile-thin", false},  {"selected range", "range-24h", false},
                 {"range under the pointer", "range-7d", true}};
    for (const char* mode : {"light", "dark"}) {
        theme->setMode(QString::fromLatin1(mode));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode) + " " + c.name);
            QQuickItem* control = findItem(page, QString::fromLatin1(c.item));
            ASSERT_TRUE(control);
            const QRect box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height())).toAlignedRect();
            // As on a desktop, whatever the headless platform's own habit.
            control->setProperty("hoverEnabled", true);
            QTest::mouseMove(&window, c.hover ? box.center() : QPoint(690, 410));
            QCoreApplication::processEvents();
            ASSERT_EQ(control->property("hovered").toBool(), c.hover);
            sink->forceActiveFocus();
            const QImage before = window.grabWindow();
            control->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->property("visualFocus").toBool());
            const QImage after = window.grabWindow();
            const Ring ring = measure(before, after, box.adjusted(-6, -6, 6, 6));
            ASSERT_GT(ring.pixels, 0) << "no ring drawn";
            EXPECT_GE(ring.besideContrast, 3.0) << "ring " << std::hex << ring.colour;
            EXPECT_GE(ring.changeContrast, 3.0) << "ring " << std::hex << ring.colour;
            EXPECT_GE(ring.thickness, 2);
            if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty())
                after.save(QStringLiteral("%1/focus_%2%3_%4.png")
                               .arg(shots, QString::fromLatin1(c.item), QLatin1String(c.hover ? "_hovered" : ""), QLatin1String(mode)));
        }
    }
    theme->setMode(QStringLiteral("system"));
    page->setParentItem(nullptr);
}
