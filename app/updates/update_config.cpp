/*
 * Turns compile-time macros and the build's platform into an UpdateConfig, and builds and judges
 * the addresses the updater uses. fromEnvironment() feeds the macros and currentPlatformId() into
 * make(), which normalises the base address and derives the local-http permission from it.
 * manifestUri() then relies on that normalised base.
 */
#include "updates/update_config.h"

#include <QSysInfo>

#include <string_view>

#include "service/build_identity.h"

#ifndef VORN_UPDATE_BASE_URL
#define VORN_UPDATE_BASE_URL ""
#endif
#ifndef VORN_UPDATE_PUBLIC_KEY
#define VORN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VORN_UPDATE_VERSION
#define VORN_UPDATE_VERSION "0.1.16"
#endif

namespace vorn {

static_assert(std::string_view(VORN_UPDATE_VERSION) == std::string_view(kAppVersion),
              "the updater's version must equal the version the app announces");

QString platformIdFor(const QString& runtimeText) {
    const QString t = runtimeText.toLower();
    // Both words must appear: "windows x86_64 (x64)" passes, while "windows arm64" and "linux
    // x86_64 (x64)" give "unsupported".
    return t.contains(QLatin1String("windows")) && t.contains(QLatin1String("x64")) ? QStringLiteral("windows-x64")
                                                                                     : QStringLiteral("unsupported");
}

QString runtimeDescription() {
#if defined(_WIN32)
    const QString os = QStringLiteral("windows");
#elif defined(__APPLE__)
    const QString os = QStringLiteral("macos");
#else
    const QString os = QStringLiteral("linux");
#endif
    const QString arch = QSysInfo::buildCpuArchitecture();
    QString text = os + u' ' + arch;
    // "x86_64" does not contain the text "x64", so without this suffix platformIdFor() would not
    // recognise a 64-bit Windows build.
    if (arch == QLatin1String("x86_64")) text += QStringLiteral(" (x64)");
    return text;
}

QString currentPlatformId() { return platformIdFor(runtimeDescription()); }

bool isSafeUpdateUrl(const QUrl& url, bool allowLocalHttp) {
    // A relative or malformed address has no usable host and is refused before its scheme is
    // considered.
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    const QString host = url.host().toLower();
    return scheme == QLatin1String("http") && allowLocalHttp &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"));
}

UpdateConfig UpdateConfig::make(QString baseUrl, QString publicKey, QString platformId, QString version) {
    UpdateConfig c;
    // manifestUri() adds its own "/", so a slash kept here would be doubled in the path.
    if (baseUrl.endsWith(u'/')) baseUrl.chop(1);
    c.baseUrl = std::move(baseUrl);
    c.publicKey = std::move(publicKey);
    c.platformId = std::move(platformId);
    c.version = std::move(version);
    const QUrl parsed(c.baseUrl, QUrl::StrictMode);
    // A base that fails strict parsing yields an empty host, which leaves plain http disallowed.
    const QString host = parsed.isValid() ? parsed.host().toLower() : QString();
    c.allowLocalHttp = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
    return c;
}

UpdateConfig UpdateConfig::fromEnvironment() {
    return make(QStringLiteral(VORN_UPDATE_BASE_URL), QStringLiteral(VORN_UPDATE_PUBLIC_KEY), currentPlatformId(),
                QStringLiteral(VORN_UPDATE_VERSION));
}

// For channel alpha on windows-x64 the path added to the base is
// /v1/update/alpha/windows-x64.json.
QUrl UpdateConfig::manifestUri(const QString& channel) const {
    return QUrl(baseUrl + QStringLiteral("/v1/update/") + channel + u'/' + platformId + QStringLiteral(".json"));
}

}  // namespace vorn
