// The care overview's controller: the live readings it shows, the storage numbers of the main volume, its
// own cleanup controller (whose result the page shows in a sheet), the care controller and the emptier of
// Vorn's holding folder, made on first use. The home makes one and disposes it with itself; after dispose it
// announces nothing. UI thread only.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <memory>

#include "control/cleanup_controller.h"
#include "control/control_engine.h"
#include "control/trash_emptier.h"
#include "live/live_controller.h"
#include "simple/care_storage.h"

namespace vorn {

enum class CarePhase { idle };
// "CarePhase.idle".
QString carePhaseText(CarePhase phase);

// The care flow's state; this build only ever stays idle.
class CareController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseText NOTIFY changed)

public:
    using QObject::QObject;
    CarePhase phase() const { return phase_; }
    QString phaseText() const { return carePhaseText(phase_); }
    // Drops every listener; nothing is announced afterwards.
    void dispose();
    bool disposed() const { return disposed_; }

signals:
    void changed();

private:
    CarePhase phase_ = CarePhase::idle;
    bool disposed_ = false;
};

class OverviewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* live READ liveObject CONSTANT)
    Q_PROPERTY(QObject* cleanup READ cleanupObject CONSTANT)
    Q_PROPERTY(QObject* care READ careObject CONSTANT)
    Q_PROPERTY(QObject* emptier READ emptierObject CONSTANT)
    Q_PROPERTY(QVariantMap storage READ storageView NOTIFY readingChanged)
    Q_PROPERTY(QVariantMap health READ healthView NOTIFY readingChanged)

public:
    // Without a control client there is no cleanup controller and no emptier. `rulesFilter` is handed to
    // the cleanup controller as it stands.
    OverviewController(std::shared_ptr<JsonControlEngine> control, LiveController* live,
                       CleanupController::RulesFilter rulesFilter = {}, QObject* parent = nullptr);

    LiveController* live() const { return live_; }
    CleanupController* cleanup() const { return cleanup_; }
    CareController* care() const { return care_; }
    // Made on first use, with the system clock; none without a control client.
    TrashEmptier* emptier();
    QObject* liveObject() const { return live_; }
    QObject* cleanupObject() const { return cleanup_; }
    QObject* careObject() const { return care_; }
    QObject* emptierObject() { return emptier(); }

    // The main volume's numbers, read afresh each time.
    StorageNumbers disk() const;
    QVariantMap storageView() const;
    QVariantMap healthView() const;
    // Completes at once: no request of this build reports volumes, and the live reading carries the disks.
    Q_INVOKABLE QFuture<void> refreshStorage();

    // Stops relaying, disposes the cleanup and care controllers and drops every listener. Runs once.
    void dispose();
    bool disposed() const { return disposed_; }

signals:
    // A change of the cleanup or the care controller.
    void changed();
    // A new live reading.
    void readingChanged();

private:
    void notify();

    std::shared_ptr<JsonControlEngine> control_;
    LiveController* live_;
    CleanupController* cleanup_ = nullptr;
    CareController* care_ = nullptr;
    TrashEmptier* emptier_ = nullptr;
    QList<VolumeReport> volumes_;  // stays empty on this build
    QList<QMetaObject::Connection> relays_;
    bool disposed_ = false;
};

}  // namespace vorn
