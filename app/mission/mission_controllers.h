// The mission pages' controllers and table: goals, one-click care, the guardian, the capabilities report and
// the history of changes. Their engine domains are refused on this platform, so each controller holds the
// control client and nothing it reads, and sends no request; each page shows a notice in place of controls.
// UI thread only; after dispose() a controller never notifies.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "control/control_engine.h"

// In a namespace of their own: the care overview has a CareController too.
namespace vorn::mission {

class MissionNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool disposed READ disposed NOTIFY changed)
public:
    MissionNotifier(std::shared_ptr<ControlEngine> engine, QObject* parent = nullptr)
        : QObject(parent), engine_(std::move(engine)) {}
    // Stops every later notification.
    Q_INVOKABLE void dispose() { disposed_ = true; }
    bool disposed() const { return disposed_; }
    ControlEngine* engine() const { return engine_.get(); }
signals:
    void changed();

protected:
    void notify() {
        if (!disposed_) emit changed();
    }

private:
    std::shared_ptr<ControlEngine> engine_;
    bool disposed_ = false;
};

// One controller per page; named for what each would hold once its domain is offered here.
class RecommendationsController : public MissionNotifier {
    Q_OBJECT
public:
    using MissionNotifier::MissionNotifier;
};
class CareController : public MissionNotifier {
    Q_OBJECT
public:
    using MissionNotifier::MissionNotifier;
};
class GuardianController : public MissionNotifier {
    Q_OBJECT
public:
    using MissionNotifier::MissionNotifier;
};
class CapabilitiesController : public MissionNotifier {
    Q_OBJECT
public:
    using MissionNotifier::MissionNotifier;
};
class ActionHistoryController : public MissionNotifier {
    Q_OBJECT
public:
    using MissionNotifier::MissionNotifier;
};

struct MissionPageInfo {
    QString id, title, subtitle, feature;
};

// The five pages by their page ids "missions", "care", "guardian", "capabilities" and "actions".
const QList<MissionPageInfo>& missionPages();
// {"id", "title", "subtitle", "feature"} of a page id; empty for another id.
QVariantMap missionPageView(const QString& id);
// The page's own controller, owned by `parent`; none for another id.
MissionNotifier* newMissionController(const QString& id, std::shared_ptr<ControlEngine> engine, QObject* parent);

}  // namespace vorn::mission
