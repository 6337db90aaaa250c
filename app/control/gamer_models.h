// The gamer operations' answers as the game boost page reads them. Texts, objects and truth values are read
// tolerantly; a list member that is neither a list nor null, or a whole-number member that is not a number,
// fails the whole reading (ReplyTypeError).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorn {

struct GamerPlan {
    QString guid, name;
    bool active = false;
};

struct GamerSetting {
    bool supported = false;
    QString value = QStringLiteral("unknown");
    std::optional<qint64> percent;
    static GamerSetting fromJson(const QJsonObject& o, const QString& valueKey);
};

struct GamerProcessor {
    GamerSetting cooling, cpuBoost, cpuMax;
    QString appliesTo;
    static GamerProcessor fromJson(const QJsonObject& o);
};

struct GamerNotSupported {
    QString id, reason;
};

struct GamerStatus {
    QList<GamerPlan> plans;
    QString activePlanGuid;
    QString gameMode = QStringLiteral("unknown");
    QString note;
    bool ultimateAvailable = false;
    QList<GamerNotSupported> notSupported;
    bool canRevert = false;
    GamerProcessor processor;
    QString activePlanName() const;
    static GamerStatus fromJson(const QJsonObject& o);
};

struct GamerThermalZone {
    QString name;
    double celsius = 0;
};

struct GamerThermal {
    bool available = false;
    QList<GamerThermalZone> zones;
    std::optional<qint64> percentOfMaxFrequency;
    QString note;
    static GamerThermal fromJson(const QJsonObject& o);
};

struct GamerChange {
    QString what, from, to;
    QString label() const;
};

struct GamerPreview {
    QList<GamerChange> changes;
    QString approvalToken, note;
    QString plan, gameMode, cooling, cpuBoost, cpuMax;  // the words that were sent
    static GamerPreview fromJson(const QJsonObject& o);
};

struct GamerSnapshot {
    QString planName, gameMode;
    static GamerSnapshot fromJson(const QJsonObject& o);
};

struct GamerResult {
    GamerSnapshot before, after;
    bool verified = false;
    QString note;  // kept: a revert's note says what could not be put back
    static GamerResult fromJson(const QJsonObject& o);
};

}  // namespace vorn
