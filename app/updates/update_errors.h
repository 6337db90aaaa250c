// The updater's error kinds. Each has a text form and can be carried across callbacks as an exception_ptr.
#pragma once

#include "engine/engine_errors.h"

namespace vorn {

// An HTTP answer the updater cannot use ("HTTP 404", "update URL must be https", "manifest too large").
class HttpError : public VornError {
public:
    explicit HttpError(QString message, int status = 0) : VornError(std::move(message)), status_(status) {}
    int status() const { return status_; }
    void raise() const override { throw *this; }
    HttpError* clone() const override { return new HttpError(*this); }

private:
    int status_;
};

// The connection broke or closed early.
class SocketError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    SocketError* clone() const override { return new SocketError(*this); }
};

// The TLS handshake failed (an untrusted or mismatched certificate, an unsupported protocol).
class TlsHandshakeError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    TlsHandshakeError* clone() const override { return new TlsHandshakeError(*this); }
};

// A time limit passed: connecting, the response head, the gap between two chunks or the whole request.
class UpdateTimeoutError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    UpdateTimeoutError* clone() const override { return new UpdateTimeoutError(*this); }
};

enum class UpdateRejection { malformed, unsupportedSchema, badSignature, wrongTarget, notYetValid, expired, replayed };
QString rejectionName(UpdateRejection r);

// A feed document that failed verification; text form "UpdateVerificationException(<rejection>): <message>".
class UpdateVerificationException : public VornError {
public:
    UpdateVerificationException(UpdateRejection rejection, QString message)
        : VornError(std::move(message)), rejection_(rejection) {}
    UpdateRejection rejection() const { return rejection_; }
    QString text() const override {
        return QStringLiteral("UpdateVerificationException(") + rejectionName(rejection_) + QStringLiteral("): ") +
               message();
    }
    void raise() const override { throw *this; }
    UpdateVerificationException* clone() const override { return new UpdateVerificationException(*this); }

private:
    UpdateRejection rejection_;
};

// A failed download; `mismatch` when the data did not match the signed size or hash.
class DownloadException : public VornError {
public:
    explicit DownloadException(QString message, bool mismatch = false)
        : VornError(std::move(message)), mismatch_(mismatch) {}
    bool mismatch() const { return mismatch_; }
    QString text() const override { return QStringLiteral("DownloadException: ") + message(); }
    void raise() const override { throw *this; }
    DownloadException* clone() const override { return new DownloadException(*this); }

private:
    bool mismatch_;
};

// The installer could not be handed over; text form "InstallException: <message>".
class InstallException : public VornError {
public:
    using VornError::VornError;
    QString text() const override { return QStringLiteral("InstallException: ") + message(); }
    void raise() const override { throw *this; }
    InstallException* clone() const override { return new InstallException(*this); }
};

// Rethrows `error` when it is set.
inline void rethrowIfSet(const std::exception_ptr& error) {
    if (error) std::rethrow_exception(error);
}

}  // namespace vorn
