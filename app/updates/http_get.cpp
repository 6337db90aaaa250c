/*
 * Drives one request through connecting, head and body, restarting a single phase timer at each
 * step while an optional second timer runs across the whole. The reply's signals feed the head and
 * chunk handlers; what a handler throws is kept in pending_ and ends the request later. Timeouts,
 * refused redirects, handler errors and the reply's own end all meet in finish(), where done_ lets
 * only the first through.
 */
#include "updates/http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "updates/update_config.h"
#include "updates/update_errors.h"

namespace vorn {

HttpGet::HttpGet(HttpGetOptions options, HeadHandler onHead, ChunkHandler onChunk, DoneHandler onDone, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      onHead_(std::move(onHead)),
      onChunk_(std::move(onChunk)),
      onDone_(std::move(onDone)) {
    phase_.setSingleShot(true);
    overall_.setSingleShot(true);
    // phaseWhat_ is read when the timer fires, so the error names the phase armed last.
    connect(&phase_, &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(UpdateTimeoutError(phaseWhat_)));
    });
    connect(&overall_, &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(UpdateTimeoutError(QStringLiteral("the request took too long"))));
    });
}

// Destroying a request that is still running drops it without calling the done handler. The
// signals are cut before abort(), which emits finished at once. After finish() manager_ is null,
// so the delete does nothing.
HttpGet::~HttpGet() {
    done_ = true;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    delete manager_;
}

// Restarting the one timer replaces the limit of the phase before, so two phase limits never run
// side by side.
void HttpGet::arm(int ms, const char* what) {
    phaseWhat_ = QLatin1String(what);
    phase_.start(ms);
}

void HttpGet::start() {
    manager_ = new QNetworkAccessManager();
    manager_->setAutoDeleteReplies(false);
    QNetworkRequest request(options_.url);
    current_ = options_.url;
    // Set before Accept-Encoding below, so a caller's own value for that header is replaced.
    for (const auto& [name, value] : options_.headers) request.setRawHeader(name, value);
    request.setSslConfiguration(options_.client.tls);
    if (options_.maxRedirects > 0) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(options_.maxRedirects);
    } else {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    // The body is read as it arrives; nothing may be decompressed behind the size checks.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_ = manager_->get(request);
    connect(reply_, &QNetworkReply::requestSent, this, [this] {
        // The signal can come again for a later hop; once the head is in, it must not replace the
        // idle limit.
        if (!headSeen_) arm(options_.limits.headMs, "no answer from the server in time");
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(false); });
    connect(reply_, &QNetworkReply::readyRead, this, &HttpGet::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &HttpGet::onFinished);
    connect(reply_, &QNetworkReply::redirected, this, &HttpGet::onRedirected);
    arm(options_.limits.connectMs, "could not connect in time");
    // Never restarted, so neither a redirect nor a steady trickle of chunks extends it.
    if (options_.limits.overallMs > 0) overall_.start(options_.limits.overallMs);
}

void HttpGet::onRedirected(const QUrl& target) {
    if (done_) return;
    // A target may be relative, so it is resolved against the current hop, not the first URL.
    // Leaving https is refused even where allowLocalHttp would let the target pass.
    const QUrl resolved = current_.resolved(target);
    const bool lessSafe = current_.scheme().toLower() == QLatin1String("https") &&
                          resolved.scheme().toLower() != QLatin1String("https");
    if (lessSafe || !isSafeUpdateUrl(resolved, options_.allowLocalHttp)) {
        // Not allowed, so the reply waits; it is ended once this signal has returned.
        QMetaObject::invokeMethod(this, [this] {
            fail(std::make_exception_ptr(HttpError(QStringLiteral("refusing a redirect to a non-HTTPS address"))));
        }, Qt::QueuedConnection);
        return;
    }
    current_ = resolved;
    // The next hop may need a new connection, so it gets both limits together: 10000 + 20000 =
    // 30000 ms by default.
    arm(options_.limits.connectMs + options_.limits.headMs, "no answer from the server in time");
    emit reply_->redirectAllowed();
}

// Hands over the head at most once. With maxRedirects at 5, a 302 is passed over until `final` is
// true; with 0 it goes to the handler straight away.
void HttpGet::onMetaData(bool final) {
    if (done_ || pending_ || headSeen_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    const int code = status.toInt();
    // While redirects are followed, a redirect answer is final only when the reply ends on it.
    if (options_.maxRedirects > 0 && code >= 300 && code < 400 && !final) return;
    headSeen_ = true;
    arm(options_.limits.idleMs, "the server stopped sending");
    try {
        onHead_(code, *reply_);
    } catch (...) {
        failSoon(std::current_exception());
    }
}

void HttpGet::onReadyRead() {
    if (done_ || pending_ || !reply_) return;
    if (!headSeen_) onMetaData(false);
    // Without an accepted head, as on a redirect still being followed, the bytes stay unread.
    if (done_ || !headSeen_) return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) return;
    arm(options_.limits.idleMs, "the server stopped sending");
    try {
        onChunk_(chunk);
    } catch (...) {
        failSoon(std::current_exception());
    }
}

// A handler's error ends the request once the reply's own signal has returned: aborting a reply from inside
// its signal makes it report a second error.
void HttpGet::failSoon(std::exception_ptr error) {
    if (pending_) return;
    pending_ = std::move(error);
    QMetaObject::invokeMethod(this, [this] { fail(pending_); }, Qt::QueuedConnection);
}

void HttpGet::onFinished() {
    if (done_ || !reply_) return;
    // The queued call from failSoon() may still come; it then finds done_ set and does nothing.
    if (pending_) return fail(pending_);
    // A redirect that Qt itself gave up on is reported as an error below, not passed to the head
    // handler as a 3xx status.
    const bool redirectRefusedByClient = reply_->error() == QNetworkReply::InsecureRedirectError ||
                                         reply_->error() == QNetworkReply::TooManyRedirectsError;
    if (!headSeen_ && !redirectRefusedByClient) onMetaData(true);
    if (done_) return;
    // Body bytes not yet read must reach the chunk handler before the done handler runs.
    if (reply_->bytesAvailable() > 0) onReadyRead();
    if (done_) return;
    // The reply has ended, so a handler's error can end the request at once.
    if (pending_) return fail(pending_);
    const QNetworkReply::NetworkError error = reply_->error();
    // An HTTP error status was already handed to the head handler, which chose to go on.
    const bool protocolLevel = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                               (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    // A 404 makes Qt report ContentNotFoundError, yet if the head handler accepted that status the
    // request ends without error. The same error codes without a head count as failures.
    if (error == QNetworkReply::NoError || (headSeen_ && protocolLevel)) {
        finish(nullptr);
        return;
    }
    const QString text = reply_->errorString();
    switch (error) {
        case QNetworkReply::SslHandshakeFailedError:
            finish(std::make_exception_ptr(TlsHandshakeError(text)));
            return;
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::TooManyRedirectsError:
            finish(std::make_exception_ptr(HttpError(text)));
            return;
        case QNetworkReply::TimeoutError:
            finish(std::make_exception_ptr(UpdateTimeoutError(text)));
            return;
        default:
            finish(std::make_exception_ptr(SocketError(text)));
            return;
    }
}

void HttpGet::fail(std::exception_ptr error) { finish(std::move(error)); }

// done_ is set first, so a signal or timer that comes in during the teardown cannot end the
// request again. Reply and manager are deleted later because this can run inside one of the
// reply's signals.
void HttpGet::finish(std::exception_ptr error) {
    if (done_) return;
    done_ = true;
    phase_.stop();
    overall_.stop();
    if (reply_) {
        reply_->disconnect(this);
        if (!reply_->isFinished()) reply_->abort();
        reply_->deleteLater();
    }
    if (manager_) {
        manager_->deleteLater();
        manager_ = nullptr;
    }
    // Moved to a local so the handler outlives this object if the call destroys it; no member is
    // touched afterwards.
    DoneHandler done = std::move(onDone_);
    if (done) done(std::move(error));
}

}  // namespace vorn
