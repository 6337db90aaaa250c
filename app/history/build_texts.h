// What the settings screen and the live dashboard say about this build (QML singleton `BuildTexts`). The
// statements follow what this build does: cleanup moves files into the holding folder after approval and
// game mode changes power settings, so no text claims that nothing is ever changed.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace vorn {

QString controlStatement();
QString storageCardSubtitle();
QString appearanceSubtitle();

// Whether this build checks a signed update feed: the updater's own settings of this build (a service address
// and a platform it serves).
bool updatesConfigured();
// What this build reaches over the network, and the line about its version, for a build with or without the
// update feed; the forms without an argument follow `updatesConfigured()`.
QString reachStatement(bool updates);
QString reachStatement();
QString aboutBuildText(bool updates);
QString aboutBuildText();
QStringList unavailableInThisBuild();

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

public:
    using QObject::QObject;
    QString version() const;
    QString about() const;
    QString control() const { return controlStatement(); }
    QString reach() const;
    QStringList unavailable() const;
    QString storageSubtitle() const { return storageCardSubtitle(); }
    QString appearance() const { return appearanceSubtitle(); }
};

}  // namespace vorn
