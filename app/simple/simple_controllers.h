// The controllers of the simple apps, speed and performance pages. On this build neither reads anything:
// the apps list stays empty (so its total is 0) and the performance controller never announces a change.
// The home makes each once, on first use, and disposes it with itself; pages only follow them. UI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "control/control_engine.h"

namespace vorn {

struct AppEntry {
    QString name;
    qint64 bytes = 0;
};

// What both controllers share: the engine they will read through and the end of their life with the home.
class SimplePageController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool disposed READ disposed NOTIFY changed)

public:
    explicit SimplePageController(std::shared_ptr<JsonControlEngine> engine, QObject* parent = nullptr)
        : QObject(parent), engine_(std::move(engine)) {}

    bool disposed() const { return disposed_; }
    void dispose() { disposed_ = true; }

signals:
    void changed();

private:
    std::shared_ptr<JsonControlEngine> engine_;
    bool disposed_ = false;
};

class AppsController : public SimplePageController {
    Q_OBJECT
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(int appCount READ appCount NOTIFY changed)

public:
    explicit AppsController(std::shared_ptr<JsonControlEngine> engine, QList<AppEntry> apps = {}, QObject* parent = nullptr)
        : SimplePageController(std::move(engine), parent), apps_(std::move(apps)) {}

    const QList<AppEntry>& apps() const { return apps_; }
    int appCount() const { return apps_.size(); }
    qint64 totalBytes() const {
        qint64 sum = 0;
        for (const AppEntry& a : apps_) sum += a.bytes;
        return sum;
    }

private:
    QList<AppEntry> apps_;
};

// Its `changed` is never emitted on this build: there are no readings to announce.
class OptimizeController : public SimplePageController {
    Q_OBJECT

public:
    using SimplePageController::SimplePageController;
};

}  // namespace vorn
