// The updater's cryptography on libsodium: SHA-256 (of bytes and, streamed, of a file), Ed25519 signature
// checks and secure random bytes. Thread-safe; the library is initialised once on first use.
#pragma once

#include <QByteArray>
#include <QString>

namespace vorn {

// Throws VornError when libsodium cannot be initialised (the secure random source is unavailable).
void ensureSodium();

QByteArray sha256(const QByteArray& bytes);
// 64 lower-case hex digits of the file's SHA-256, its size in `size`; throws FileSystemError when the file
// cannot be read.
QString sha256FileHex(const QString& path, qint64* size = nullptr);
// True only when `signature` (64 bytes) verifies over `message` with `publicKey` (32 bytes).
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);
QByteArray secureRandomBytes(int count);

// Standard Base64 with padding, refusing any other character; nullopt-like empty result with ok=false.
QByteArray decodeStrictBase64(const QString& text, bool* ok);

}  // namespace vorn
