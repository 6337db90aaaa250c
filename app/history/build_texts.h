// What the settings screen and the live dashboard say about this build (QML singleton `BuildTexts`). The
// statements follow what this build does: cleanup moves files into the holding folder after approval and
// game mode changes power settings, so no text claims that nothing is ever changed.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace vorn {

// What this build changes on the PC. `power` is what Game boost can do here, as its status answered:
// "changes" (it read power settings it can change), "cannot" (it could not read them, or this PC offers none
// to change) or "unknown" (no answer yet).
QString controlStatement(const QString& power);
QString controlStatement();
QString storageCardSubtitle();
QString appearanceSubtitle();
// The Settings page's header line: it names updates only where the page has an Updates card.
QString settingsSubtitle(bool updates);

// Whether this build checks a signed update feed: the updater's own settings of this build (a service address
// and a platform it serves).
bool updatesConfigured();
// Whether this build has a service address at all: feedback and usage counts can then be sent, whatever the
// platform. A build that checks updates always has one.
bool serviceConfigured();
// What this build reaches over the network, the line about its version, what it does not do and what it says
// of its conclusions, for a build with or without the update feed and the service; the forms without an
// argument follow `updatesConfigured()` and `serviceConfigured()`.
QString reachStatement(bool updates, bool service);
QString reachStatement();
QString aboutBuildText(bool updates);
QString aboutBuildText();
QStringList unavailableInThisBuild(bool updates);
QStringList unavailableInThisBuild();
QString intelligenceStatement(bool service);
QString intelligenceStatement();

class BuildTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString about READ about CONSTANT)
    Q_PROPERTY(QString control READ control CONSTANT)
    Q_PROPERTY(QString reach READ reach CONSTANT)
    Q_PROPERTY(QStringList unavailable READ unavailable CONSTANT)
    Q_PROPERTY(QString storageSubtitle READ storageSubtitle CONSTANT)
    Q_PROPERTY(QString appearance READ appearance CONSTANT)
    Q_PROPERTY(QString settings READ settings CONSTANT)
    Q_PROPERTY(QString intelligence READ intelligence CONSTANT)
    Q_PROPERTY(bool service READ service CONSTANT)

public:
    using QObject::QObject;
    QString version() const;
    QString about() const;
    QString control() const { return controlStatement(); }
    Q_INVOKABLE QString controlFor(const QString& power) const { return controlStatement(power); }
    QString reach() const;
    QStringList unavailable() const;
    QString storageSubtitle() const { return storageCardSubtitle(); }
    QString appearance() const { return appearanceSubtitle(); }
    QString settings() const { return settingsSubtitle(updatesConfigured()); }
    QString intelligence() const;
    bool service() const { return serviceConfigured(); }
};

}  // namespace vorn
