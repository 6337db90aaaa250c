#include "xray/xray_controller.h"

#include "engine/engine_errors.h"

namespace vorn {
namespace {

QFuture<void> doneFuture() {
    QFutureInterface<void> fi;
    fi.reportStarted();
    fi.reportFinished();
    return fi.future();
}

}  // namespace

XRayController::XRayController(std::shared_ptr<DiagnosticsEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {
    progress_.setInterval(200);
    connect(&progress_, &QTimer::timeout, this, [this] {
        if (!job_) return;
        try {
            entries_ = job_->progress().entries;
            emit changed();
        } catch (...) {
        }
    });
}

XRayController::~XRayController() { dispose(); }

void XRayController::dispose() {
    disposed_ = true;
    progress_.stop();
    if (job_) {
        job_->cancel();
        job_.reset();
    }
    if (pending_ && !pending_->isFinished()) pending_->reportFinished();
    pending_.reset();
}

QFuture<void> XRayController::run(FolderChooser& chooser) {
    if (job_ || disposed_) return doneFuture();
    auto done = std::make_shared<QFutureInterface<void>>();
    done->reportStarted();
    pending_ = done;
    chooser.choose().then(this, [this, done](QFuture<std::optional<QString>> picked) {
        std::optional<QString> folder;
        try {
            folder = picked.result();
        } catch (...) {
        }
        if (!folder || job_ || disposed_) {
            if (!done->isFinished()) done->reportFinished();
            return;
        }
        startOn(*folder, done);
    });
    return done->future();
}

void XRayController::startOn(const QString& folder, std::shared_ptr<QFutureInterface<void>> done) {
    root_ = folder;
    error_.clear();
    report_.reset();
    entries_ = 0;
    try {
        job_ = engine_->startXRay(folder);
    } catch (...) {
        error_ = errorText(std::current_exception());
        emit changed();
        if (!done->isFinished()) done->reportFinished();
        return;
    }
    progress_.start();
    emit changed();
    job_->result().then(this, [this, done](QFuture<XRayReport> f) {
        try {
            report_ = f.result();
        } catch (...) {
            error_ = errorText(std::current_exception());
        }
        finish(done);
    });
}

void XRayController::finish(std::shared_ptr<QFutureInterface<void>> done) {
    progress_.stop();
    if (job_) {
        job_->dispose();
        job_.reset();
    }
    emit changed();
    if (!done->isFinished()) done->reportFinished();
    if (pending_ == done) pending_.reset();
}

}  // namespace vorn
