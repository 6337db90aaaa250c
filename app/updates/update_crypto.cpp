/*
 * Computes SHA-256 digests, checks Ed25519 signatures, draws random bytes and decodes Base64 for
 * the updater. The functions that use libsodium call ensureSodium first, so callers need no setup
 * step but must expect its VornError. Base64 decoding uses Qt alone.
 */
#include "updates/update_crypto.h"

#include <QFile>

#include <sodium.h>

#include "engine/engine_errors.h"

namespace vorn {

void ensureSodium() {
    // sodium_init returns 0 on success, 1 when already initialised and -1 on failure, so only a
    // negative value is an error. The static keeps the first result: after a failure, later calls
    // throw again without retrying.
    static const int status = sodium_init();
    if (status < 0) throw VornError(QStringLiteral("the cryptography library could not start"));
}

QByteArray sha256(const QByteArray& bytes) {
    ensureSodium();
    QByteArray out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return out;
}

QString sha256FileHex(const QString& path, qint64* size) {
    ensureSodium();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("read ") + path + QStringLiteral(": ") + file.errorString());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Reading through one 1 MiB buffer keeps memory use constant whatever the installer's size.
    QByteArray buffer(1 << 20, '\0');
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) throw FileSystemError(QStringLiteral("read ") + path + QStringLiteral(": ") + file.errorString());
        if (n == 0) break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()),
                                  static_cast<unsigned long long>(n));
        total += n;
    }
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    if (size) *size = total;
    return QString::fromLatin1(digest.toHex());
}

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
    ensureSodium();
    // libsodium reads a fixed number of bytes through these raw pointers, so a shorter key or
    // signature would be read past its end.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

QByteArray secureRandomBytes(int count) {
    ensureSodium();
    QByteArray out(count, '\0');
    randombytes_buf(out.data(), static_cast<size_t>(count));
    return out;
}

QByteArray decodeStrictBase64(const QString& text, bool* ok) {
    *ok = false;
    // Empty text passes this loop and decodes to an empty array with ok set to true, so callers
    // must look at ok, not at emptiness.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool valid = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                           u == '/' || u == '=';
        if (!valid) return {};
    }
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return {};
    *ok = true;
    return *result;
}

}  // namespace vorn
