// Waiting for a future on the UI thread while its event loop keeps running (test modes only: the screens
// never block; they continue with QFuture::then).
#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>

namespace vorn {

template <class T>
void waitWithEvents(const QFuture<T>& future) {
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
}

// The future's value, or its failure thrown again.
template <class T>
T awaitFuture(QFuture<T> future) {
    waitWithEvents(future);
    return future.result();
}

inline void awaitFuture(QFuture<void> future) {
    waitWithEvents(future);
    future.waitForFinished();  // throws the failure, if any
}

inline void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace vorn
