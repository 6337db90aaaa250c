// The signed update feed: the envelope check (Ed25519 over the exact "signed" text), the payload reader and
// the release notes cleaner. Pure functions of their inputs; safe from any thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

#include "updates/semver.h"
#include "updates/update_errors.h"

namespace vorn {

inline constexpr qint64 kMaxManifestBytes = 262144;
// Feed sequence numbers and sizes are JSON integers below 2^53, the range a JSON number holds exactly.
inline constexpr qint64 kMaxJsonInteger = (qint64(1) << 53) - 1;

struct ReleaseArtifact {
    QString kind;
    QString url;
    QString sha256;  // lower case
    QStringList mirrors;
    qint64 size = 0;
    QStringList urls() const { return QStringList{url} + mirrors; }
};

struct ReleaseInfo {
    SemVer version;
    QStringList notes;
    std::optional<QString> minimumOs;
    std::optional<SemVer> minimumFromVersion;
    double rolloutPercent = 100;
    bool critical = false;
    ReleaseArtifact artifact;
};

struct UpdateManifest {
    QString channel, platform;
    qint64 sequence = 0;
    qint64 issuedAtMs = 0, expiresAtMs = 0;  // UTC, milliseconds since 1970
    std::optional<ReleaseInfo> latest;
    QList<SemVer> withdrawn;
    std::optional<SemVer> blockedBelow;
};

// Milliseconds since 1970 UTC of an ISO 8601 date and time that names its zone ("Z" or an offset); nullopt
// for anything else, a time without a zone included.
std::optional<qint64> parseIsoTimeMs(const QString& text);
// 2030-01-31T12:00:00.000Z
QString isoUtcMs(qint64 ms);

QStringList cleanReleaseNotes(const QJsonValue& value);

// Reads the payload. Rejections are UpdateVerificationException; a wrong kind of value in an optional field
// ("minimumOs", "rollout", "mirrors", "withdrawn") is a plain VornError.
UpdateManifest parseSigned(const QJsonObject& payload, bool allowLocalHttp);

struct VerifyRequest {
    bool allowLocalHttp = false;
    QString publicKeyBase64;
    QString expectedChannel;
    QString expectedPlatform;
    qint64 lastSequence = 0;
    qint64 nowMs = 0;
};

UpdateManifest verifyManifest(const QByteArray& body, const VerifyRequest& request);

}  // namespace vorn
