// What the app brings to its first frame without extra work: its fonts registered once, read in place from
// the resources, and the product mark drawn from raw pixels that are those of its PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <QResource>
#include <QSignalSpy>

#include "design/app_fonts.h"
#include "design/mark_image.h"
#include "design/theme.h"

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

TEST(AppFonts, AreTheInstalledFilesUnderFamiliesOfTheirOwnWithEveryOtherTableKept) {
    const QStringList sources = QStringLiteral(VORN_FONT_SOURCES).split(u'|');
    ASSERT_EQ(sources.size(), 5);
    const QList<QByteArray> kept{"cmap", "hmtx", "hhea", "OS/2", "GPOS", "GSUB", "CFF ", "glyf", "loca", "post", "maxp"};
    for (const QString& source : sources) {
        const QString name = QFileInfo(source).fileName();
        SCOPED_TRACE(name.toStdString());
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QRawFont installed(in.readAll(), 16);
        const QResource built(QStringLiteral(":/Vorn/fonts/") + name);
        ASSERT_TRUE(built.isValid());
        const QRawFont own(QByteArray::fromRawData(reinterpret_cast<const char*>(built.data()), built.size()), 16);
        ASSERT_TRUE(installed.isValid() && own.isValid());
        const bool icons = name.startsWith(QLatin1String("MaterialIcons"));
        EXPECT_EQ(installed.familyName(), icons ? QStringLiteral("Material Icons") : QStringLiteral("Inter"));
        EXPECT_EQ(own.familyName(), QString::fromLatin1(icons ? vorn::kAppIconFamily : vorn::kAppTextFamily));
        EXPECT_EQ(own.styleName(), installed.styleName());
        EXPECT_EQ(own.weight(), installed.weight());
        int compared = 0;
        for (const QByteArray& tag : kept) {
            const QByteArray table = installed.fontTable(tag.constData());
            if (table.isEmpty()) continue;
            EXPECT_EQ(own.fontTable(tag.constData()), table) << tag.constData();
            ++compared;
        }
        EXPECT_GE(compared, 8);
    }
}

TEST(AppFonts, TheThemesTextsAndIconsResolveToTheAppsOwnFamilies) {
    // Whatever is installed: these families exist only in the app's resources, so a text that resolves to one
    // of them is drawn from the app's own file, never from an installed Inter or Material Icons.
    vorn::VornTheme* theme = vorn::VornTheme::instance();
    for (const char* style : {"bodyLarge", "titleMedium", "labelSmall", "headlineSmall"})
        EXPECT_EQ(QFontInfo(theme->font(QLatin1String(style))).family(), QString::fromLatin1(vorn::kAppTextFamily)) << style;
    EXPECT_EQ(QFontInfo(theme->metricFont()).family(), QString::fromLatin1(vorn::kAppTextFamily));
    QFont icon(theme->iconFamily());
    icon.setPixelSize(18);
    EXPECT_EQ(QFontInfo(icon).family(), QString::fromLatin1(vorn::kAppIconFamily));
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QString::fromLatin1(vorn::kAppTextFamily)));
    EXPECT_TRUE(families.contains(QString::fromLatin1(vorn::kAppIconFamily)));
    // A text that names no family draws in the app's own too, never in the system's default face.
    EXPECT_EQ(QFontInfo(QFont()).family(), QString::fromLatin1(vorn::kAppTextFamily));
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
