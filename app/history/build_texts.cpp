#include "history/build_texts.h"

#include "service/build_identity.h"
#include "updates/update_config.h"

namespace vorn {

QString controlStatement() {
    return QStringLiteral("This build moves files only into its holding folder, and only after you approve a cleanup; it "
                          "deletes them for good only after a second approval. Game boost changes power settings and puts "
                          "them back on request. Vorn never quits apps.");
}

QString storageCardSubtitle() {
    return QStringLiteral("Volumes are measured live. Scans read sizes and names only; only Clean up moves files, into "
                          "Vorn's holding folder, after you approve.");
}

QString appearanceSubtitle() {
    return QStringLiteral("Auto follows your Windows setting. Light and Dark stay as you set them.");
}

bool updatesConfigured() { return UpdateConfig::fromEnvironment().enabled(); }

QString reachStatement(bool updates) {
    return QStringLiteral("Vorn reads the folders you choose and, for Clean up, the cache, temporary and download folders it lists. ") +
           (updates ? QStringLiteral("Its only network use is asking the update feed whether a newer version exists, and only "
                                     "when you press Check now or switch automatic checks on; nothing about your computer is sent.")
                    : QStringLiteral("It makes no network connections in this alpha."));
}

QString reachStatement() { return reachStatement(updatesConfigured()); }

QStringList unavailableInThisBuild() {
    return {QStringLiteral("Fan, clock and voltage control (no supported interface on this PC)"),
            QStringLiteral("Automatic installing of updates (Vorn checks the update list, downloads and verifies an "
                           "update, and you run the installer yourself)")};
}

QString aboutBuildText(bool updates) {
    return QStringLiteral("Vorn ") + QLatin1String(kAppVersion) + QStringLiteral(". ") +
           (updates ? QStringLiteral("Use Check now under Updates to see whether a newer version is available.")
                    : QStringLiteral("This build does not check for updates; download newer versions from the website."));
}

QString aboutBuildText() { return aboutBuildText(updatesConfigured()); }

QString BuildTexts::version() const { return QLatin1String(kAppVersion); }
QString BuildTexts::about() const { return aboutBuildText(); }
QString BuildTexts::reach() const { return reachStatement(); }
QStringList BuildTexts::unavailable() const { return unavailableInThisBuild(); }

}  // namespace vorn
