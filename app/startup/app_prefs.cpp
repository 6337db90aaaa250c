#include "startup/app_prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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

void FileAppPrefs::save() {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile f(path_);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QJsonObject o{{QStringLiteral("onboardingSeen"), onboardingSeen_}, {QStringLiteral("carePolicyAsked"), carePolicyAsked_}};
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace vorn
