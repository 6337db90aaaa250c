#include "history/history_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

bool FileHistoryPrefs::readRecording() {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isObject() && doc.object().value(QStringLiteral("recording")) == QJsonValue(true);
}

void FileHistoryPrefs::writeRecording(bool on) {
    // Through a temporary file and a rename: the saved choice is either the old one or the new one.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    const QByteArray text = on ? QByteArrayLiteral("{\"recording\":true}") : QByteArrayLiteral("{\"recording\":false}");
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        throw FileSystemError(QStringLiteral("Cannot write %1: %2").arg(path_, f.errorString()));
    }
}

HistoryController::HistoryController(std::shared_ptr<HistoryService> service, std::shared_ptr<HistoryPrefs> prefs,
                                     QObject* parent)
    : QObject(parent), service_(std::move(service)), prefs_(std::move(prefs)) {}

namespace {
QString historyFailureText(const std::exception_ptr& e, bool prefixOther) {
    try {
        std::rethrow_exception(e);
    } catch (const HistoryException& h) {
        return h.message();
    } catch (...) {
        return prefixOther ? QStringLiteral("Could not read the history: ") + errorText(std::current_exception())
                           : errorText(std::current_exception());
    }
}
}  // namespace

QFuture<void> HistoryController::restore() {
    if (!prefs_->readRecording()) {
        QFutureInterface<void> done;
        done.reportStarted();
        done.reportFinished();
        return done.future();
    }
    return service_->request(OrderedJson{{QStringLiteral("op"), QStringLiteral("recorder_start")}})
        .then(this, [this](QFuture<QJsonObject> f) {
            try {
                f.result();
            } catch (...) {
                error_ = historyFailureText(std::current_exception(), false);
            }
            refresh();
        });
}

void HistoryController::follow() {
    if (followers_++ > 0) return;
    if (!follow_) {
        follow_ = new QTimer(this);
        follow_->setInterval(5000);
        connect(follow_, &QTimer::timeout, this, &HistoryController::refresh);
    }
    follow_->start();
    refresh();
}

void HistoryController::unfollow() {
    if (followers_ == 0) return;
    if (--followers_ == 0 && follow_) follow_->stop();
}


void HistoryController::refresh() {
    if (busy_) return;
    busy_ = true;
    error_.clear();
    emit changed();
    service_->request(OrderedJson{{QStringLiteral("op"), QStringLiteral("status")}})
        .then(this, [this](QFuture<QJsonObject> f) {
            try {
                status_ = HistoryStatus::fromJson(f.result());
            } catch (...) {
                error_ = historyFailureText(std::current_exception(), true);
            }
            busy_ = false;
            emit changed();
        });
}

void HistoryController::setRecording(bool on) {
    OrderedJson request{{QStringLiteral("op"), on ? QStringLiteral("recorder_start") : QStringLiteral("recorder_stop")}};
    service_->request(request).then(this, [this, on](QFuture<QJsonObject> f) {
        QString failure;
        try {
            f.result();
            prefs_->writeRecording(on);
        } catch (...) {
            failure = historyFailureText(std::current_exception(), false);
        }
        refresh();
        if (!failure.isEmpty()) {
            error_ = failure;
            emit changed();
        }
    });
}

}  // namespace vorn
