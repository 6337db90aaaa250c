/*
 * Loads the two flags once and writes both back whenever the onboarding flag changes. Loading sets
 * the fields directly, past the setter, so it neither writes the file nor signals.
 */
#include "startup/app_prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"

namespace vorn {

void AppPrefs::setOnboardingSeen(bool seen) {
    if (seen == onboardingSeen_) return;
    onboardingSeen_ = seen;
    // Saving comes before the signal, so listeners run after the write was tried.
    save();
    emit onboardingSeenChanged();
}

std::unique_ptr<FileAppPrefs> FileAppPrefs::inDirectory(const QString& dataDir) {
    std::unique_ptr<FileAppPrefs> prefs(new FileAppPrefs(QDir(dataDir).filePath(QStringLiteral("ui_prefs.json"))));
    // Anything but a readable small file counts as absent: the defaults apply.
    const StateFileText read = readStateFile(prefs->path_, kSmallStateFileLimit);
    if (read.text) {
        QJsonDocument doc = QJsonDocument::fromJson(*read.text);
        if (doc.isObject()) {
            // Only a JSON true counts; a missing key, 1 or "true" reads as false.
            prefs->onboardingSeen_ = doc.object().value(QStringLiteral("onboardingSeen")) == QJsonValue(true);
            prefs->carePolicyAsked_ = doc.object().value(QStringLiteral("carePolicyAsked")) == QJsonValue(true);
        }
    }
    return prefs;
}

// Put together by hand because QJsonObject sorts its keys, which would place carePolicyAsked
// first.
QByteArray uiPrefsText(bool onboardingSeen, bool carePolicyAsked) {
    auto word = [](bool b) { return b ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); };
    return QByteArrayLiteral("{\"onboardingSeen\":") + word(onboardingSeen) + QByteArrayLiteral(",\"carePolicyAsked\":") +
           word(carePolicyAsked) + '}';
}

void FileAppPrefs::save() {
    // A failed write leaves the value in memory only.
    try {
        writeFileAtomically(path_, uiPrefsText(onboardingSeen_, carePolicyAsked_));
    } catch (const FileSystemError&) {
    }
}

}  // namespace vorn
