// The Qt Quick modules the app's shell imports, registered with the QML type system on a thread of their own
// from the runner's start. A module's types are registered once per process, by the first engine to import it,
// under a lock that any other engine importing it waits on; made while the window and the app's parts are, the
// app's own engine then finds them registered and its loader skips the largest part of its work. Only a
// warm-up: whatever fails here, the app's own load meets and reports.
#pragma once

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

#include <memory>

namespace vorn {

class QuickModulesWarmup {
public:
    QuickModulesWarmup()
        : thread_(QThread::create([] {
              QQmlEngine engine;
              QQmlComponent component(&engine);
              // Loaded synchronously on this thread; the engine and its loader thread end with it.
              component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Layouts\nimport QtQuick.Templates\n"
                                                  "QtObject {}\n"),
                                QUrl());
          })) {
        thread_->setObjectName(QStringLiteral("vorn-quick-modules"));
        thread_->start();
    }
    ~QuickModulesWarmup() { thread_->wait(); }
    QuickModulesWarmup(const QuickModulesWarmup&) = delete;
    QuickModulesWarmup& operator=(const QuickModulesWarmup&) = delete;

private:
    std::unique_ptr<QThread> thread_;
};

}  // namespace vorn
