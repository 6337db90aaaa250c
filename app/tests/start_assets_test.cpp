// What the app brings to its first frame without extra work: its fonts registered once, read in place from
// the resources, and the product mark drawn from raw pixels that are those of its PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QResource>
#include <QSignalSpy>

#include "design/app_fonts.h"
#include "design/mark_image.h"

TEST(AppFonts, ASecondRegistrationAddsNothing) {
    // The runner registers them before its window and the theme again for programs without the runner.
    vorn::registerAppFonts();
    QSignalSpy changes(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    vorn::registerAppFonts();
    EXPECT_EQ(changes.count(), 0);
}

TEST(AppFonts, AreStoredUncompressedSoTheyAreReadInPlace) {
    const QDir fonts(QStringLiteral(":/Vorn/fonts"));
    const QStringList names = fonts.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QResource file(fonts.filePath(name));
        EXPECT_EQ(file.compressionAlgorithm(), QResource::NoCompression) << name.toStdString();
    }
}

TEST(MarkImage, RawPixelsAreThoseOfTheMarkPng) {
    vorn::MarkImageProvider provider;
    for (const char* theme : {"dark", "light"}) {
        const QImage png = QImage(QStringLiteral(VORN_BRAND_ASSETS "/vorn-mark-%1.png").arg(QLatin1String(theme)))
                               .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(png.isNull()) << theme;
        QSize size;
        const QImage raw = provider.requestImage(QLatin1String(theme), &size, QSize());
        EXPECT_EQ(size, png.size()) << theme;
        EXPECT_EQ(raw, png) << theme;
        EXPECT_EQ(provider.requestImage(QLatin1String(theme), &size, QSize(88, 88)).size(), QSize(88, 88)) << theme;
    }
    QSize size;
    EXPECT_TRUE(provider.requestImage(QStringLiteral("../dark"), &size, QSize()).isNull());
}
