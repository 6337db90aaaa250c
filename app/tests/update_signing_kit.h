// The updater tests' signing kit: an Ed25519 key pair made with libsodium at test time, feed payloads with
// sensible defaults, and envelopes signed over the exact payload text.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sodium.h>

#include "updates/update_crypto.h"
#include "updates/update_manifest.h"

namespace vorn::test {

// Builds update feeds signed with a throwaway key, so a test can produce valid and invalid ones
// without a stored secret. The pieces nest: artifactFor describes an installer's bytes,
// releaseObject wraps that, payload carries the release under "latest", and signedEnvelope turns
// the payload into text, signs it and hands both to envelopeOf. The dates count from kTestNowMs,
// so a test that relies on the defaults has to use the same instant as its clock.
struct SigningKey {
    QByteArray publicKey, secretKey;

    static SigningKey generate() {
        // libsodium has to be initialised before it makes keys. Both arrays get their full size
        // first, because the C call writes into raw memory and cannot grow them.
        ensureSodium();
        SigningKey k;
        k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.publicKey.data()),
                            reinterpret_cast<unsigned char*>(k.secretKey.data()));
        return k;
    }
    QString publicBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
    QByteArray sign(const QByteArray& message) const {
        // Ed25519 signatures have a fixed length, so the buffer is sized up front and the length
        // output is passed as null.
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
};

// 2030-01-15T12:00:00Z: the tests' "now".
inline constexpr qint64 kTestNowMs = 1894708800000;

inline QString isoAt(qint64 ms) { return isoUtcMs(ms); }

inline QString sha256Hex(const QByteArray& bytes) { return QString::fromLatin1(sha256(bytes).toHex()); }

// Size and hash follow from the bytes given; edSignature is plain text and signs nothing.
inline QJsonObject artifactFor(const QByteArray& installer, const QString& url, const QString& kind = "exe") {
    return QJsonObject{{"kind", kind},
                       {"url", url},
                       {"size", double(installer.size())},
                       {"sha256", sha256Hex(installer)},
                       {"edSignature", "unused"}};
}

inline QJsonObject releaseObject(const QString& version, const QJsonObject& artifact) {
    return QJsonObject{{"version", version},
                       {"publishedAt", isoAt(kTestNowMs - 3600'000)},
                       {"notes", QJsonArray{"Faster scans.", "Fixes a crash."}},
                       {"artifact", artifact}};
}

inline QJsonObject payload(qint64 sequence = 10, const QJsonValue& latest = QJsonValue::Null,
                           const QString& channel = "alpha", const QString& platform = "windows-x64") {
    // Issued at 11:00 on the test day and expiring seven days after "now", on 2030-01-22 at 12:00
    // UTC.
    return QJsonObject{{"schema", 1},
                       {"channel", channel},
                       {"platform", platform},
                       {"sequence", double(sequence)},
                       {"issuedAt", isoAt(kTestNowMs - 3600'000)},
                       {"expiresAt", isoAt(kTestNowMs + 7 * 86400'000LL)},
                       {"latest", latest}};
}

// Text and signature come in separately, so a test can pair a payload with a signature that does
// not fit it. The text must be valid UTF-8, or the conversion changes it.
inline QByteArray envelopeOf(const QByteArray& signedText, const QByteArray& signature) {
    return QJsonDocument(QJsonObject{{"format", "vorn-update-envelope-1"},
                                     {"signed", QString::fromUtf8(signedText)},
                                     {"signature", QString::fromLatin1(signature.toBase64())}})
        .toJson(QJsonDocument::Compact);
}

inline QByteArray signedEnvelope(const SigningKey& key, const QJsonObject& payloadObject) {
    // Serialised once: the bytes signed and the bytes embedded have to be the same.
    const QByteArray text = QJsonDocument(payloadObject).toJson(QJsonDocument::Compact);
    return envelopeOf(text, key.sign(text));
}

}  // namespace vorn::test
