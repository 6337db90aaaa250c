#include "startup/app_prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vorn {

void AppPrefs::setOnboardingSeen(bool seen) {
    if (seen == onboardingSeen_) return;
    onboardingSeen_ = seen;
    save();
    emit onboardingSeenChanged();
}

std::unique_ptr<FileAppPrefs> FileAppPrefs::inDirectory(const QString& dataDir) {
    std::unique_ptr<FileAppPrefs> prefs(new FileAppPrefs(QDir(dataDir).filePath(QStringLiteral("ui_prefs.json"))));
    QFile f(prefs->path_);
    if (f.open(QIODevice::ReadOnly)) {
        QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (doc.isObject()) {
            prefs->onboardingSeen_ = doc.object().value(QStringLiteral("onboardingSeen")) == QJsonValue(true);
            prefs->carePolicyAsked_ = doc.object().value(QStringLiteral("carePolicyAsked")) == QJsonValue(true);
        }
    }
    return prefs;
}

QByteArray uiPrefsText(bool onboardingSeen, bool carePolicyAsked) {
    auto word = [](bool b) { return b ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); };
    return QByteArrayLiteral("{\"onboardingSeen\":") + word(onboardingSeen) + QByteArrayLiteral(",\"carePolicyAsked\":") +
           word(carePolicyAsked) + '}';
}

void FileAppPrefs::save() {
    // Through a temporary file and a rename, so a crash mid-write never leaves a torn file.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) return;
    const QByteArray text = uiPrefsText(onboardingSeen_, carePolicyAsked_);
    if (f.write(text) != text.size()) {
        f.cancelWriting();
        return;
    }
    f.commit();
}

}  // namespace vorn
