#include "history/history_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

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
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile f(path_);
    const QByteArray text = on ? QByteArrayLiteral("{\"recording\":true}") : QByteArrayLiteral("{\"recording\":false}");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush()) {
        throw FileSystemError(QStringLiteral("Cannot write %1: %2").arg(path_, f.errorString()));
    }
}

HistoryController::HistoryController(std::shared_ptr<HistoryService> service, std::shared_ptr<HistoryPrefs> prefs,
                                     QObject* parent)
    : QObject(parent), service_(std::move(service)), prefs_(std::move(prefs)) {}

QFuture<void> HistoryController::restore() {
    if (!prefs_->readRecording()) {
        QFutureInterface<void> done;
        done.reportStarted();
        done.reportFinished();
        return done.future();
    }
    return service_->request(QJsonObject{{QStringLiteral("op"), QStringLiteral("recorder_start")}})
        .then([](const QJsonObject&) {});
}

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

void HistoryController::refresh() {
    if (busy_) return;
    busy_ = true;
    error_.clear();
    emit changed();
    service_->request(QJsonObject{{QStringLiteral("op"), QStringLiteral("status")}})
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
    QJsonObject request{{QStringLiteral("op"), on ? QStringLiteral("recorder_start") : QStringLiteral("recorder_stop")}};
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
