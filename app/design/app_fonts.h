// The app's own fonts (":/Vorn/fonts" in the app library's resources), registered once per process straight
// from the resource data. The runner calls this once the app library is loaded and before it makes the
// window, so no text is laid out before the fonts are in place; the theme calls it too, for programs that
// make the theme without the runner (tests, the gallery). UI thread only, with the application made.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QVariant>

namespace vorn {

// The families the app's fonts are built in under (app/design/design.cmake gives them these names), which no
// installed font has: the font matching then never picks an installed Inter or Material Icons over them.
inline constexpr char kAppTextFamily[] = "Vorn Inter";
inline constexpr char kAppIconFamily[] = "Vorn Material Icons";

inline void registerAppFonts() {
    // On the application object, so that the runner's copy of this function and the app's share one answer.
    static const char kRegistered[] = "vornAppFontsRegistered";
    if (!qApp || qApp->property(kRegistered).toBool()) return;
    qApp->setProperty(kRegistered, true);
    const QDir fonts(QStringLiteral(":/Vorn/fonts"));
    for (const QString& name : fonts.entryList(QDir::Files)) {
        const QResource file(fonts.filePath(name));
        // Stored uncompressed, so the font database reads the resource's own bytes; a compressed one is unpacked.
        const QByteArray data = file.compressionAlgorithm() == QResource::NoCompression
                                    ? QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), file.size())
                                    : file.uncompressedData();
        QFontDatabase::addApplicationFontFromData(data);
    }
    // Text that names no family of its own is drawn in the app's too, never in whatever the system's default is.
    QFont fallback = QGuiApplication::font();
    fallback.setFamilies({QString::fromLatin1(kAppTextFamily)});
    QGuiApplication::setFont(fallback);
}

}  // namespace vorn
