#include "history/build_texts.h"

#include "startup/alpha.h"

namespace vorn {

QString controlStatement() {
    return QStringLiteral("This build moves files only into its holding folder, and only after you approve a cleanup; it "
                          "deletes them for good only after a second approval. Game mode changes power settings and puts "
                          "them back on request. Vorn never quits apps.");
}

QString storageCardSubtitle() {
    return QStringLiteral("Volumes are measured live. Scans read sizes and names only; only Clean up moves files, into "
                          "Vorn's holding folder, after you approve.");
}

QString appearanceSubtitle() {
    return QStringLiteral("Auto follows your Windows setting. Light and Dark stay as you set them.");
}

QString BuildTexts::version() const { return QLatin1String(kAppVersion); }
QString BuildTexts::about() const { return aboutBuildText(); }
QString BuildTexts::reach() const { return reachStatement(); }
QStringList BuildTexts::unavailable() const { return unavailableInThisBuild(); }

}  // namespace vorn
