// The diagnostics client: live snapshots and scan jobs through the engine library.
//
// open() binds the diagnostics exports and checks the interface version once. sample() and the job results
// run their blocking engine call on a background worker and decode there; job creation, progress, cancel,
// release and the version getters are short calls made on the calling (UI) thread.
#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <memory>

#include "engine/models.h"
#include "engine/native_library.h"
#include "engine/ordered_json.h"

namespace vorn {

template <class T>
class ScanJob {
public:
    virtual ~ScanJob() = default;
    virtual QFuture<T> result() const = 0;
    virtual JobProgress progress() = 0;
    virtual void cancel() = 0;
    virtual void dispose() = 0;  // releases the job once; later calls do nothing
};

class DiagnosticsEngine {
public:
    virtual ~DiagnosticsEngine() = default;
    virtual QFuture<Snapshot> sample() = 0;
    virtual std::shared_ptr<ScanJob<FilesScanResult>> startFilesScan(const QStringList& roots,
                                                                     bool hashDuplicates = false) = 0;
    virtual std::shared_ptr<ScanJob<XRayReport>> startXRay(const QString& root) = 0;
    virtual QString engineVersion() = 0;
    virtual quint32 abiVersion() = 0;
};

class FfiDiagnosticsEngine : public DiagnosticsEngine, public std::enable_shared_from_this<FfiDiagnosticsEngine> {
public:
    // Binds the nine diagnostics exports of `library` in their fixed order (the first missing one fails with
    // the loader's error) and refuses any interface version but 1.
    static std::shared_ptr<FfiDiagnosticsEngine> open(std::shared_ptr<NativeLibrary> library);
    // The same over the process's one library.
    static std::shared_ptr<FfiDiagnosticsEngine> open();

    QFuture<Snapshot> sample() override;
    std::shared_ptr<ScanJob<FilesScanResult>> startFilesScan(const QStringList& roots,
                                                             bool hashDuplicates = false) override;
    std::shared_ptr<ScanJob<XRayReport>> startXRay(const QString& root) override;
    QString engineVersion() override;
    quint32 abiVersion() override;

    const std::shared_ptr<NativeLibrary>& library() const { return library_; }

    // Creates a job on the calling thread; a handle of 0 fails with
    // "could not create the job (invalid options)".
    quint64 createJob(quint32 kind, const OrderedJson& options);
    JobProgress jobProgress(quint64 handle);
    void jobCancel(quint64 handle) { jobCancel_(handle); }
    void jobRelease(quint64 handle) { jobRelease_(handle); }

    // A reply taken on the calling thread: copied, handed back, decoded as an object.
    QJsonObject take(char* reply);
    // The data of an envelope taken on the calling thread ("unknown engine error" without "error").
    static QJsonValue data(const QJsonObject& envelope);
    // A worker's reply: null check, copy, hand back with `release`, then the envelope's data
    // ("engine error" without "error").
    static QJsonValue decode(char* reply, native::StringFree release);

private:
    explicit FfiDiagnosticsEngine(std::shared_ptr<NativeLibrary> library) : library_(std::move(library)) {}

    std::shared_ptr<NativeLibrary> library_;
    native::StringFree stringFree_ = nullptr;
    native::AbiVersion abiVersion_ = nullptr;
    native::TextGetter engineVersion_ = nullptr;
    native::JobCreate jobCreate_ = nullptr;
    native::JobText jobProgress_ = nullptr;
    native::JobVoid jobCancel_ = nullptr;
    native::JobVoid jobRelease_ = nullptr;
};

// A running engine job whose result is decoded as T.
template <class T>
class FfiJob : public ScanJob<T> {
public:
    FfiJob(std::shared_ptr<FfiDiagnosticsEngine> engine, quint64 handle, quint32 kind);
    QFuture<T> result() const override { return result_; }
    JobProgress progress() override { return engine_->jobProgress(handle_); }
    void cancel() override { engine_->jobCancel(handle_); }
    void dispose() override {
        if (!released_.exchange(true)) engine_->jobRelease(handle_);
    }
    quint64 handle() const { return handle_; }

private:
    std::shared_ptr<FfiDiagnosticsEngine> engine_;
    quint64 handle_;
    std::atomic<bool> released_{false};
    QFuture<T> result_;
};

}  // namespace vorn
