// The design system's painted items: drawn into a texture of their own, pixel for pixel as a QQuickPaintedItem
// with the same painting, and drawn again whenever what they show may have changed.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QTest>

#include <vector>

#include "design/painted_item.h"
#include "design/theme.h"

using namespace vorn;

namespace {

// Antialiased curves, a thin line, text and a half-transparent fill: what the charts draw.
void drawSample(QPainter* p, double w, double h) {
    QPainterPath curve;
    curve.moveTo(4, h - 6);
    curve.cubicTo(w * 0.3, 4, w * 0.6, h, w - 4, 8);
    p->setPen(QPen(QColor(40, 120, 200), 2.5));
    p->drawPath(curve);
    p->setPen(QPen(QColor(200, 60, 40), 1));
    p->drawLine(QPointF(0, h / 2 + 0.5), QPointF(w, h / 2 + 0.5));
    p->fillRect(QRectF(w * 0.6, 2, w * 0.3, h * 0.4), QColor(0, 160, 90, 120));
    p->drawEllipse(QPointF(w * 0.2, h * 0.3), 7, 5);
    p->drawText(QRectF(6, 2, w, 20), QStringLiteral("75 %"));
}

class Reference : public QQuickPaintedItem {
public:
    Reference() { setAntialiasing(true); }
    void paint(QPainter* p) override { drawSample(p, width(), height()); }
};

class Drawn : public VornPaintedItem {
public:
    int paints = 0;
    void paint(QPainter* p) override {
        ++paints;
        drawSample(p, width(), height());
    }
};

struct Scene {
    QQuickWindow window;
    Scene() {
        window.resize(400, 200);
        window.setColor(Qt::white);
    }
    template <typename Item>
    Item* add(QRectF at) {
        auto* item = new Item;
        item->setParentItem(window.contentItem());
        item->setPosition(at.topLeft());
        item->setSize(at.size());
        return item;
    }
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

}  // namespace

TEST(PaintedItem, DrawsPixelForPixelWhatAQuickPaintedItemDraws) {
    Scene scene;
    // Whole and fractional sizes: both round the item's size the same way.
    struct Case {
        QRectF reference, drawn;
    };
    const Case cases[] = {{{10, 10, 160, 70}, {210, 10, 160, 70}}, {{10, 100, 150.4, 80.6}, {210, 100, 150.4, 80.6}}};
    std::vector<Drawn*> drawn;
    for (const Case& c : cases) {
        scene.add<Reference>(c.reference);
        drawn.push_back(scene.add<Drawn>(c.drawn));
    }
    ASSERT_TRUE(scene.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn[0]->paints > 0 && drawn[1]->paints > 0; }));
    const QImage shot = scene.window.grabWindow().convertToFormat(QImage::Format_ARGB32);
    for (const Case& c : cases) {
        const QRect a = c.reference.toAlignedRect(), b = c.drawn.toAlignedRect();
        ASSERT_EQ(a.size(), b.size());
        int differing = 0, inked = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb want = shot.pixel(a.x() + x, a.y() + y);
                if (want != qRgb(255, 255, 255)) ++inked;
                if (want != shot.pixel(b.x() + x, b.y() + y)) ++differing;
            }
        EXPECT_GT(inked, 200) << "the reference drew nothing";
        EXPECT_EQ(differing, 0) << c.drawn.width() << "x" << c.drawn.height();
    }
}

TEST(PaintedItem, DrawsAgainOnUpdateANewSizeAndATokenChangeAndNotWhenNothingChanged) {
    constexpr int kThemeAnimationMs = 400;  // a theme change animates its tokens for 200 ms
    VornTheme::instance()->setMode(QStringLiteral("dark"));
    QTest::qWait(kThemeAnimationMs);
    Scene scene;
    Drawn* item = scene.add<Drawn>({20, 20, 0, 40});  // no width: nothing to draw yet
    ASSERT_TRUE(scene.show());
    QTest::qWait(50);
    EXPECT_EQ(item->paints, 0);

    const auto drawsAgain = [&](const char* what, auto change) {
        const int before = item->paints;
        change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return item->paints > before; }, 2000)) << what;
    };
    drawsAgain("a size", [&] { item->setWidth(120); });
    int drawn = item->paints;
    scene.window.update();  // a frame for another reason
    QTest::qWait(100);
    EXPECT_EQ(item->paints, drawn);

    drawsAgain("update()", [&] { item->update(); });
    drawsAgain("a new height", [&] { item->setHeight(60); });
    drawsAgain("a token change", [&] { VornTheme::instance()->setMode(QStringLiteral("light")); });
    QTest::qWait(kThemeAnimationMs);
    item->setWidth(0);  // its drawing goes, and a later size draws it afresh
    QTest::qWait(50);
    drawsAgain("a size after none", [&] { item->setWidth(80); });
    drawn = item->paints;
    QTest::qWait(100);
    EXPECT_EQ(item->paints, drawn);
    VornTheme::instance()->setMode(QStringLiteral("dark"));
    QTest::qWait(kThemeAnimationMs);
}
