/*
 * Supplies the fixed texts about reach, missing abilities and version. The network sentences of
 * reachStatement and aboutBuildText both hang on updatesConfigured, which gives false, so each
 * takes its second branch and the two texts agree.
 */
#include "startup/alpha.h"

namespace vorn {

bool updatesConfigured() { return false; }

// Only the variable's presence counts: an empty value still gives true.
bool isSandboxed() { return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"); }

QString reachStatement() {
    return QStringLiteral("Vorn reads the folders you choose and, for Clean up, the cache, temporary and download folders it lists. ") +
           (updatesConfigured()
                ? QStringLiteral("Its only network use is asking the update feed whether a newer version exists, and only "
                                 "when you press Check now or switch automatic checks on; nothing about your computer is sent.")
                : QStringLiteral("It makes no network connections in this alpha."));
}

QStringList unavailableInThisBuild() {
    return {QStringLiteral("Fan, clock and voltage control (no supported interface on this PC)"),
            QStringLiteral("Automatic installing of updates (Vorn checks the update list, downloads and verifies an "
                           "update, and you run the installer yourself)")};
}

// The version comes from kAppVersion, so with "0.1.16" the text starts "Vorn 0.1.16. " and goes on
// with the sentence about newer versions.
QString aboutBuildText() {
    return QStringLiteral("Vorn ") + QLatin1String(kAppVersion) + QStringLiteral(". ") +
           (updatesConfigured() ? QStringLiteral("Use Check now under Updates to see whether a newer version is available.")
                                : QStringLiteral("This build does not check for updates; download newer versions from the website."));
}

}  // namespace vorn
