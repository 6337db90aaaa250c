/*
 * Turns raw engine library calls into typed results: a returned char* is copied, handed back to
 * the library, decoded as a JSON envelope and parsed into a model. Short calls use the pointers
 * that open() bound and go through take() and data() on the calling thread. Blocking calls run on
 * a worker, which binds its own pointers from the library and uses the static decode(). A scan
 * first creates its job on the calling thread, then FfiJob starts the run with that handle.
 */
#include "engine/ffi_engine.h"

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

std::shared_ptr<FfiDiagnosticsEngine> FfiDiagnosticsEngine::open() { return open(processNativeLibrary()); }

std::shared_ptr<FfiDiagnosticsEngine> FfiDiagnosticsEngine::open(std::shared_ptr<NativeLibrary> library) {
    // Owned by a shared_ptr from the start, so a throw from a later bind frees it, and
    // shared_from_this() works once a scan is started.
    std::shared_ptr<FfiDiagnosticsEngine> e(new FfiDiagnosticsEngine(std::move(library)));
    const NativeLibrary& lib = *e->library_;
    e->stringFree_ = lib.bind<native::StringFree>("vorn_string_free");
    e->abiVersion_ = lib.bind<native::AbiVersion>("vorn_abi_version");
    e->engineVersion_ = lib.bind<native::TextGetter>("vorn_engine_version");
    // Checked for presence here and bound later by sample() on its worker, so a library without it
    // fails at open rather than at the first sample.
    lib.require("vorn_metrics_snapshot");
    e->jobCreate_ = lib.bind<native::JobCreate>("vorn_job_create");
    e->jobProgress_ = lib.bind<native::JobText>("vorn_job_progress");
    e->jobCancel_ = lib.bind<native::JobVoid>("vorn_job_cancel");
    e->jobRelease_ = lib.bind<native::JobVoid>("vorn_job_release");
    lib.require("vorn_investigate");
    // Comes after the binds, so a missing export is reported before a version mismatch. A library
    // answering 2 ends in "native ABI 2 is not supported (expected 1)".
    if (e->abiVersion() != 1) {
        throw EngineException(QStringLiteral("native ABI %1 is not supported (expected 1)").arg(e->abiVersion()));
    }
    return e;
}

quint32 FfiDiagnosticsEngine::abiVersion() { return abiVersion_(); }

QJsonObject FfiDiagnosticsEngine::take(char* reply) {
    if (!reply) throw EngineException(QStringLiteral("native call returned null"));
    return decodeObject(copyAndRelease(reply, stringFree_));
}

QJsonValue FfiDiagnosticsEngine::data(const QJsonObject& envelope) {
    // Just the JSON value true counts as success; a missing "ok", or 1 or "true" in its place,
    // takes the error path.
    if (envelope.value(QStringLiteral("ok")) == QJsonValue(true)) return envelope.value(QStringLiteral("data"));
    QJsonValue err = envelope.value(QStringLiteral("error"));
    if (err.isNull() || err.isUndefined()) throw EngineException(QStringLiteral("unknown engine error"));
    throw EngineException(jsonTextForm(err));
}

QJsonValue FfiDiagnosticsEngine::decode(char* reply, native::StringFree release) {
    if (!reply) throw EngineException(QStringLiteral("native call returned null"));
    QJsonObject envelope = decodeObject(copyAndRelease(reply, release));
    if (envelope.value(QStringLiteral("ok")) == QJsonValue(true)) {
        QJsonValue d = envelope.value(QStringLiteral("data"));
        // A success without "data" becomes null here, whereas data() passes the undefined value
        // on: {"ok":true} gives Null from this method and Undefined from that one.
        return d.isUndefined() ? QJsonValue(QJsonValue::Null) : d;
    }
    QJsonValue err = envelope.value(QStringLiteral("error"));
    if (err.isNull() || err.isUndefined()) throw EngineException(QStringLiteral("engine error"));
    throw EngineException(jsonTextForm(err));
}

QString FfiDiagnosticsEngine::engineVersion() {
    QJsonValue d = data(take(engineVersion_()));
    return castString(castObject(d).value(QStringLiteral("engine")));
}

QFuture<Snapshot> FfiDiagnosticsEngine::sample() {
    // The lambda holds the library and not `this`, so the engine object may be destroyed while the
    // sample is still running.
    std::shared_ptr<NativeLibrary> lib = library_;
    return onWorker([lib]() -> Snapshot {
        auto snapshot = lib->bind<native::MetricsSnapshot>("vorn_metrics_snapshot");
        auto release = lib->bind<native::StringFree>("vorn_string_free");
        return Snapshot::fromJson(castObject(decode(snapshot(5), release)));
    });
}

quint64 FfiDiagnosticsEngine::createJob(quint32 kind, const OrderedJson& options) {
    const QByteArray text = options.toJson();  // the native copy; freed on every path
    quint64 handle = jobCreate_(kind, text.constData());
    if (handle == 0) throw EngineException(QStringLiteral("could not create the job (invalid options)"));
    return handle;
}

JobProgress FfiDiagnosticsEngine::jobProgress(quint64 handle) {
    return JobProgress::fromJson(castObject(data(take(jobProgress_(handle)))));
}

// Starts the blocking run at once, so result_ is a live future when the constructor returns. The
// worker captures the library and the handle, never the job object. `kind` plays no part in
// decoding: the caller has to pair the right T with the job it created.
template <class T>
FfiJob<T>::FfiJob(std::shared_ptr<FfiDiagnosticsEngine> engine, quint64 handle, quint32 kind)
    : engine_(std::move(engine)), handle_(handle) {
    std::shared_ptr<NativeLibrary> lib = engine_->library();
    result_ = onWorker([lib, handle, kind]() -> T {
        Q_UNUSED(kind);
        auto run = lib->bind<native::JobText>("vorn_job_run");
        auto release = lib->bind<native::StringFree>("vorn_string_free");
        return T::fromJson(castObject(FfiDiagnosticsEngine::decode(run(handle), release)));
    });
}

// The constructor's body is in this source file, so other files can link just the types
// instantiated here; a further result type needs its own line.
template class FfiJob<FilesScanResult>;
template class FfiJob<XRayReport>;

std::shared_ptr<ScanJob<FilesScanResult>> FfiDiagnosticsEngine::startFilesScan(const QStringList& roots,
                                                                                bool hashDuplicates) {
    OrderedJson options{{QStringLiteral("roots"), QJsonArray::fromStringList(roots)},
                        {QStringLiteral("hash_duplicates"), hashDuplicates},
                        {QStringLiteral("max_entries"), 250000}};
    // The kind number and the result type belong together: 1 with FilesScanResult here, 2 with
    // XRayReport below. If createJob throws, no FfiJob exists and nothing runs. The job shares
    // ownership of the engine, which keeps the progress, cancel and release pointers usable for as
    // long as the job lives.
    quint64 handle = createJob(1, options);
    return std::make_shared<FfiJob<FilesScanResult>>(shared_from_this(), handle, 1);
}

std::shared_ptr<ScanJob<XRayReport>> FfiDiagnosticsEngine::startXRay(const QString& root) {
    OrderedJson options{{QStringLiteral("root"), root}};
    quint64 handle = createJob(2, options);
    return std::make_shared<FfiJob<XRayReport>>(shared_from_this(), handle, 2);
}

}  // namespace vorn
