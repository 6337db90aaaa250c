// The download of an installer that the signed feed names: resumable by byte ranges into "<name>.part",
// tried over the artifact's addresses with a few retries each, and handed back only when its size and
// SHA-256 equal the signed values. Runs on the calling thread's event loop (hashing on a worker); at most one
// transfer at a time writes a given partial file.
#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

#include "updates/http_get.h"
#include "updates/semver.h"
#include "updates/update_manifest.h"

namespace vorn {

struct CancelToken {
    bool cancelled = false;
    void cancel() { cancelled = true; }
};

// Only these installer kinds are downloaded; the file's extension is taken from this list, never from the
// feed's text.
QString allowedInstallerExtension(const QString& kind);
// "Vorn-<version>-<platform>.<extension>", or an empty text when the kind is not allowed or the parts hold
// anything but the characters of a version and a platform id.
QString installerFileName(const SemVer& version, const QString& platformId, const QString& kind);
bool isSafeInstallerName(const QString& name);

struct DownloaderOptions {
    int maxAttempts = 3;
    int baseDelayMs = 2000;  // the wait after the n-th failed attempt is n times this
    bool allowLocalHttp = false;
    HttpClientSettings client;
    HttpLimits limits{15000, 30000, 30000, 0};
    // Runs `then` after `ms` milliseconds; tests replace it to record the waits.
    std::function<void(int ms, QObject* context, std::function<void()> then)> delay;
};

// Whether the file has the artifact's size and SHA-256; hashed on a worker, answered on `context`'s thread.
void matchesArtifact(const QString& path, const ReleaseArtifact& artifact, QObject* context,
                     std::function<void(bool matches, std::exception_ptr error)> done);

class UpdateDownloader : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Done = std::function<void(QString file, std::exception_ptr error)>;

    explicit UpdateDownloader(DownloaderOptions options, QObject* parent = nullptr);
    const DownloaderOptions& options() const { return options_; }

    // `done` runs exactly once with the verified file or the failure (DownloadException, or another error).
    void download(const ReleaseArtifact& artifact, std::shared_ptr<CancelToken> token, const QString& folder,
                  const QString& name, Progress progress, Done done);

private:
    DownloaderOptions options_;
};

}  // namespace vorn
