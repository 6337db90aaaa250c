/*
 * Gathers the body of one GET in memory and hands it on whole; on failure the caller gets an empty
 * body and the error, never a partial document.
 */
#include "updates/manifest_fetch.h"

#include <QTimer>

#include <memory>

#include "updates/update_config.h"
#include "updates/update_errors.h"
#include "updates/update_manifest.h"

namespace vorn {

void httpFetchManifest(const QUrl& url, const ManifestFetchOptions& options, QObject* context, ManifestDone done) {
    if (!isSafeUpdateUrl(url, options.allowLocalHttp)) {
        // Deferred so that `done` does not run before this function has returned, and tied to
        // `context`: if that is destroyed first, the call is dropped.
        QTimer::singleShot(0, context, [done] {
            done({}, std::make_exception_ptr(HttpError(QStringLiteral("update URL must be https"))));
        });
        return;
    }
    HttpGetOptions get;
    get.url = url;
    get.headers = {{"User-Agent", "Vorn-Updater"}, {"Accept", "application/json"}};
    get.limits = options.limits;
    get.client = options.client;
    get.maxRedirects = options.maxRedirects;
    get.allowLocalHttp = options.allowLocalHttp;
    auto body = std::make_shared<QByteArray>();
    // The done handler is built before the request exists, so it reaches it through this holder,
    // filled in before start().
    auto self = std::make_shared<QPointer<HttpGet>>();
    auto* request = new HttpGet(
        get,
        [](int status, QNetworkReply&) {
            // A refused answer is not drained: the connection is dropped.
            if (status != 200) throw HttpError(QStringLiteral("HTTP %1").arg(status), status);
        },
        [body](const QByteArray& chunk) {
            body->append(chunk);
            // Checked after each append, so a body of exactly kMaxManifestBytes still passes.
            if (body->size() > kMaxManifestBytes) throw HttpError(QStringLiteral("manifest too large"));
        },
        [body, self, done](std::exception_ptr error) {
            // Deletion waits because this handler runs inside the request's own finish().
            if (*self) (*self)->deleteLater();
            if (error) done({}, error);
            else done(*body, nullptr);
        },
        context);
    *self = request;
    request->start();
}

}  // namespace vorn
