#include "startup/app_dirs.h"

#include <QDir>

namespace vorn {

QString appDataDirectory() {
    const QString explicitDir = qEnvironmentVariable("VORN_DATA_DIR");
    if (!explicitDir.isEmpty()) return explicitDir;
#if defined(_WIN32)
    return qEnvironmentVariable("APPDATA") + QStringLiteral("\\Vorn");
#else
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty()) return appData + QStringLiteral("/Vorn");
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty() || !QDir::isAbsolutePath(xdg)) xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return xdg + QStringLiteral("/Vorn");
#endif
}

}  // namespace vorn
