// What the memory benchmarks of the live page share: the home in small that the page asks for its scan model,
// and the process's memory as /proc/self/status tells it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

#include "app_fixture.h"
#include "design/folder_chooser.h"
#include "engine/ffi_engine.h"
#include "history/dashboard.h"

namespace vorn::bench {

// What the live page asks of the home: its scan model; the links lead nowhere here.
class BenchHome : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool historyOpen READ historyOpen CONSTANT)
public:
    BenchHome(std::shared_ptr<DiagnosticsEngine> engine, FolderChooser* chooser) : engine_(std::move(engine)), chooser_(chooser) {}
    bool historyOpen() const { return false; }
    // One for the home's life, as the shell keeps it: the last result stays while the page is left.
    Q_INVOKABLE QObject* newDashboard(QObject* owner) {
        if (!model) {
            model = new DashboardModel(nullptr, engine_, chooser_, this);
            QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        }
        model->showOn(owner);
        return model;
    }
    Q_INVOKABLE void go(const QString&) {}
    Q_INVOKABLE void scanStorage() {}
    QPointer<DashboardModel> model;

private:
    std::shared_ptr<DiagnosticsEngine> engine_;
    FolderChooser* chooser_;
};

// A line of /proc/self/status ("VmRSS", "VmHWM") in MB; -1 when it cannot be read.
inline double statusMb(const char* key) { return statusMb(QStringLiteral("/proc/self/status"), key); }

}  // namespace vorn::bench
