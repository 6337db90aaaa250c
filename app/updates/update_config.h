// The updater's build settings: where the feed lives, which key signs it, which platform and default channel
// this build belongs to, and the app's own version. Every other part of the updater takes them from here.
#pragma once

#include <QString>
#include <QUrl>

namespace vorn {

// "windows-x64" when `runtimeText` (the build's operating system and processor, lower-cased) names a
// Windows x64 build, else "unsupported".
QString platformIdFor(const QString& runtimeText);
// The runtime text of this build, for example "windows x86_64 (x64)" or "linux x86_64 (x64)".
QString runtimeDescription();
QString currentPlatformId();

// Whether `url` may be contacted: https, or http to 127.0.0.1 or localhost when `allowLocalHttp` holds.
bool isSafeUpdateUrl(const QUrl& url, bool allowLocalHttp);

struct UpdateConfig {
    QString baseUrl;    // no trailing "/"
    QString publicKey;  // Ed25519 public key, 44 characters of standard Base64
    QString platformId;
    QString defaultChannel = QStringLiteral("alpha");
    QString version;
    bool allowLocalHttp = false;

    // The values given, with one trailing "/" removed from the base and allowLocalHttp derived from it.
    static UpdateConfig make(QString baseUrl, QString publicKey, QString platformId, QString version);
    // The build's own settings.
    static UpdateConfig fromEnvironment();

    bool enabled() const { return !baseUrl.isEmpty() && platformId != QLatin1String("unsupported"); }
    QUrl manifestUri(const QString& channel) const;
};

}  // namespace vorn
