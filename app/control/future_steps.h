// The small pieces the care controllers chain their requests with: a future that is already done, a
// promise to finish by hand, and a continuation on the controller's own thread.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <memory>

namespace vorn {

inline QFuture<void> readyVoid() {
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

using Done = std::shared_ptr<QPromise<void>>;
inline Done newDone() {
    auto d = std::make_shared<QPromise<void>>();
    d->start();
    return d;
}

// Runs `fn` with the finished future on `ctx`'s thread, and not at all once `ctx` is gone.
template <class T, class F>
void whenDone(QFuture<T> f, QObject* ctx, F fn) {
    f.then(ctx, [fn = std::move(fn)](QFuture<T> r) mutable { fn(r); });
}

}  // namespace vorn
