#include "startup/app_dirs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#if defined(_WIN32)
#include <windows.h>
#include <shlobj.h>
#endif

namespace vorn {
namespace {

// The platform's per-user application-data folder, or empty.
QString systemAppDataFolder() {
#if defined(_WIN32)
    PWSTR path = nullptr;
    QString out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path)
        out = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return out;
#else
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home)) return QDir(home).filePath(QStringLiteral(".local/share"));
    return {};
#endif
}

// An absolute folder below a root. Qt counts a bare drive ("C:") and a drive-relative path ("C:data") as
// absolute, yet both name wherever that drive's working folder is.
bool isFolderBelowARoot(const QString& path) {
#if defined(_WIN32)
    const bool onDrive =
        path.size() >= 3 && path[0].isLetter() && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
    const bool unc = path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"));
    if (!onDrive && !unc) return false;
#else
    if (!QDir::isAbsolutePath(path)) return false;
#endif
    return !QDir(path).isRoot();
}

QString withVorn(const QString& folder) {
#if defined(_WIN32)
    return QDir::toNativeSeparators(folder) + QStringLiteral("\\Vorn");
#else
    return QDir(folder).filePath(QStringLiteral("Vorn"));
#endif
}

}  // namespace

QString appDataDirectory() {
    const QString explicitDir = qEnvironmentVariable("VORN_DATA_DIR");
    if (!explicitDir.isEmpty()) return QDir::cleanPath(QDir::current().absoluteFilePath(explicitDir));
    // An APPDATA that is empty, relative or only a drive ("C:") would put the data beside the working folder
    // or at a drive's root.
    const QString appData = qEnvironmentVariable("APPDATA");
    if (isFolderBelowARoot(appData)) return withVorn(appData);
    const QString system = systemAppDataFolder();
    if (!system.isEmpty()) return withVorn(system);
    return {};
}

QString useTemporaryDataDirectoryForTestModes(bool testMode) {
    if (!testMode || !qEnvironmentVariable("VORN_DATA_DIR").isEmpty()) return {};
    // Kept until the process ends; its destructor removes the folder.
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder) folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vorn_test_mode_XXXXXX")));
    if (!folder->isValid()) return {};
    qputenv("VORN_DATA_DIR", QFile::encodeName(folder->path()));
    return folder->path();
}

}  // namespace vorn
