// The fetch of one feed document over HTTPS: a GET with the updater's limits, the body capped at the
// envelope's maximum size, redirects followed only while they stay on safe addresses.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <exception>
#include <functional>

#include "updates/http_get.h"

namespace vorn {

struct ManifestFetchOptions {
    bool allowLocalHttp = false;
    HttpClientSettings client;
    // 10 s to connect, 20 s for the head, 20 s between chunks, 60 s in all.
    HttpLimits limits{10000, 20000, 20000, 60000};
    int maxRedirects = 5;
};

using ManifestDone = std::function<void(QByteArray body, std::exception_ptr error)>;

// Answers through `done` exactly once, on the event loop. The request is owned by `context` while it runs.
void httpFetchManifest(const QUrl& url, const ManifestFetchOptions& options, QObject* context, ManifestDone done);

}  // namespace vorn
