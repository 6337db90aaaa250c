/*
 * Ties the start-up parts to the home and carries local history from its background open to its
 * close. The open can end before, during or after the exit's wait, and three flags decide who
 * closes the service: closeHistory when the open ended in time, the continuation in openHistory
 * when it did not. Both run on the thread of the root object, so the flags need no lock.
 */
#include "startup/app_root.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <cstdio>

#include "service/build_identity.h"
#include "engine/engine_errors.h"

namespace vorn {
namespace {

void printWarning(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

AppRoot::AppRoot(AppParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    engineVersion_ = parts_.engine->engineVersion();
    if (parts_.theme) {
        parts_.theme->setParent(this);
        connect(parts_.theme, &ThemeController::modeChanged, this, &AppRoot::darkChanged);
    }
    if (parts_.driver) parts_.driver->setParent(this);
    HomeInputs in;
    in.engine = parts_.engine;
    in.control = parts_.control;
    in.prefs = parts_.prefs.get();
    in.chooser = parts_.chooser.get();
    in.driver = parts_.driver;
    in.dataDir = parts_.dataDir;
    in.dataFolderNotice = parts_.dataFolder.sentence();
    home_ = new HomeState(std::move(in), this);
}

AppRoot::~AppRoot() { closeHistory(); }

QString AppRoot::appVersion() const { return QLatin1String(kAppVersion); }

// Dark is the fallback: no theme, or a mode other than "light", gives true.
bool AppRoot::dark() const { return !parts_.theme || parts_.theme->mode() != QLatin1String("light"); }

void AppRoot::openHistory(QFuture<HistoryOpenResult> opening) {
    opening_ = opening;
    const bool testMode = parts_.testMode;
    // With `this` as context the continuation runs on the root's thread. It takes the future, not
    // the value, so that it also runs when the open threw.
    opening_.then(this, [this, testMode](QFuture<HistoryOpenResult> done) {
        HistoryOpenResult result;
        try {
            result = done.result();
        } catch (...) {
            result.failure = describeHistoryFailure(errorText(std::current_exception()), parts_.dataDir);
        }
        opened_ = true;
        if (closed_) {
            // Closes only what the exit gave up on. Otherwise closeHistory has already closed this
            // service itself.
            if (leftOpening_ && result.controller) closeHistoryForExit(*result.controller->service(), printWarning);
            return;
        }
        if (result.controller) {
            if (!testMode) result.controller->restore();
            else result.controller->refresh();
        }
        home_->setHistory(result);
    });
}

std::optional<HistoryOpenResult> AppRoot::historyResult() {
    if (!opening_.isValid()) return std::nullopt;
    try {
        opening_.waitForFinished();
        return opening_.result();
    } catch (...) {
        return std::nullopt;
    }
}

void closeHistoryForExit(HistoryService& service, const std::function<void(const QString&)>& warn) {
    try {
        service.close();
    } catch (...) {
        warn(QStringLiteral("Vorn: local history could not be closed: ") + errorText(std::current_exception()));
    }
}

void AppRoot::closeHistory(std::chrono::milliseconds openWait) {
    if (closed_) return;
    // Set before the wait, so a continuation that runs later hands nothing to the home.
    closed_ = true;
    if (opening_.isValid()) {
        const QDeadlineTimer deadline(openWait);
        // QFuture has no wait with a time limit, hence the polling in steps of 5 ms. No events are
        // handled meanwhile.
        while (!opening_.isFinished()) {
            if (deadline.hasExpired()) {
                leftOpening_ = true;
                printWarning(QStringLiteral("Vorn: local history was still opening; Vorn closes without waiting for it"));
                return;
            }
            QThread::msleep(5);
        }
    }
    std::optional<HistoryOpenResult> result = historyResult();
    if (!result || !result->controller) return;
    closeHistoryForExit(*result->controller->service(), printWarning);
}

bool CloseWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && onClose_) onClose_();
    return QObject::eventFilter(watched, event);
}

}  // namespace vorn
