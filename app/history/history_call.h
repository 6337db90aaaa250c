// Continuing on the UI thread after one history request, and the completion that screens and the shell
// may await. Both are small helpers for the controllers of the history screens.
#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

#include "engine/engine_errors.h"

namespace vorn {

// Runs `ok` with the reply's data, or `fail` with the failure, on `context`'s thread. An error thrown by `ok`
// (a reader refusing the reply, for example) also goes to `fail`.
template <class Ok, class Fail>
void continueWith(QFuture<QJsonObject> future, QObject* context, Ok ok, Fail fail) {
    future.then(context, [ok = std::move(ok), fail = std::move(fail)](QFuture<QJsonObject> f) mutable {
        try {
            ok(f.result());
        } catch (...) {
            fail(std::current_exception());
        }
    });
}

// A QFuture<void> that a controller finishes when its operation has ended, whatever the outcome.
class Completion {
public:
    Completion() : promise_(std::make_shared<QPromise<void>>()) { promise_->start(); }
    QFuture<void> future() const { return promise_->future(); }
    void finish() const {
        if (!promise_->future().isFinished()) promise_->finish();
    }

private:
    std::shared_ptr<QPromise<void>> promise_;
};

// A future that has finished already: for a call that has nothing to do.
inline QFuture<void> finishedFuture() {
    Completion c;
    c.finish();
    return c.future();
}

// The message the explorer and analysis screens show for a failure: the engine's own text for a
// HistoryException, else a fixed sentence.
inline QString explorerFailureText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const HistoryException& h) {
        return h.message();
    } catch (...) {
        return QStringLiteral("Vorn could not read the recorded history. Try again.");
    }
}

}  // namespace vorn
