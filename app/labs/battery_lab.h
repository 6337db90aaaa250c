// The Battery Life Lab: the replies of "battery.drain", "battery.estimate" and "battery.compare" as the page
// reads them, and the controller that asks local history for them through the labs back end and builds
// the page's texts. Reading only: nothing on the machine changes. UI thread only.
#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "labs/labs_backend.h"

namespace vorn {

// Lenient readers: a number or object of the wrong kind counts as absent; a text member present with
// another kind fails the whole reading with ReplyTypeError.
struct BatteryApp {
    QString name = QStringLiteral("Unknown");
    std::optional<double> avgCpuPct, observedShare;
    std::optional<QString> confidence, wording;
};

struct BatteryDrain {
    QString status = QStringLiteral("unknown");
    std::optional<QString> message;
    std::optional<double> onBatteryHours;
    std::optional<qint64> usableSessions;
    std::optional<double> mean, low, high;
    std::optional<qint64> cycleCount;
    std::optional<double> capacityPct;
    QList<BatteryApp> topApps;
    QStringList limitations;
    static BatteryDrain fromJson(const QJsonObject& o);
};

struct BatteryEstimate {
    QString status = QStringLiteral("unknown");
    std::optional<QString> profile, reason;
    std::optional<double> onBatteryHours;
    std::optional<qint64> usableSessions;
    std::optional<double> minOnBatteryHours;
    std::optional<qint64> minUsableSessions;
    std::optional<double> low, expected, high, percentNow;
    std::optional<QString> profileNote, uncertainty;
    bool cappedAtMaxHours = false;
    std::optional<double> maxHours;
    QStringList limitations;
    static BatteryEstimate fromJson(const QJsonObject& o);
};

struct BatteryCompare {
    QString status = QStringLiteral("unknown");
    QString verdict = QStringLiteral("inconclusive");
    std::optional<QString> note;
    std::optional<double> meanBefore, meanThisWeek;
    static BatteryCompare fromJson(const QJsonObject& o);
};

class BatteryLabController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString profile READ profile NOTIFY changed)
    Q_PROPERTY(QVariantList profiles READ profilesVariant CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool comparing READ comparing NOTIFY changed)
    Q_PROPERTY(bool hasDrain READ hasDrain NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString compareError READ compareError NOTIFY changed)
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString noBatteryText READ noBatteryText NOTIFY changed)
    Q_PROPERTY(QVariantMap estimateBlock READ estimateBlock NOTIFY changed)
    Q_PROPERTY(QVariantMap drainBlock READ drainBlock NOTIFY changed)
    Q_PROPERTY(QVariantList apps READ appsVariant NOTIFY changed)
    Q_PROPERTY(QString appsFootnote READ appsFootnote NOTIFY changed)
    Q_PROPERTY(QVariantMap comparison READ comparisonVariant NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)

public:
    using Clock = std::function<qint64()>;
    static constexpr qint64 kWeekMs = 604'800'000;

    explicit BatteryLabController(LabsBackend* backend, Clock clock = {}, QObject* parent = nullptr);

    bool available() const { return backend_ && backend_->hasHistory(); }
    QFuture<void> open();
    QFuture<void> setProfile(const QString& id);
    QFuture<void> compareWeeks();
    Q_INVOKABLE void reload() { open(); }
    Q_INVOKABLE void chooseProfile(const QString& id) { setProfile(id); }
    Q_INVOKABLE void compare() { compareWeeks(); }
    void dispose() { disposed_ = true; }

    QString profile() const { return profile_; }
    QVariantList profilesVariant() const;
    bool loading() const { return loading_; }
    bool comparing() const { return comparing_; }
    bool hasDrain() const { return drain_.has_value(); }
    const std::optional<BatteryDrain>& drain() const { return drain_; }
    const std::optional<BatteryEstimate>& estimate() const { return estimate_; }
    const std::optional<BatteryCompare>& comparisonResult() const { return comparison_; }
    QString error() const { return error_.value_or(QString()); }
    QString compareError() const { return compareError_.value_or(QString()); }

    // Which blocks the page shows: "unavailable", "busy", "failed", "no-battery", "report" or "" (nothing yet).
    QString view() const;
    QString noBatteryText() const;
    // {"kind": "" | "message" | "hero", "title" or "headline", "text"}.
    QVariantMap estimateBlock() const;
    // {"kind": "message" | "group", "title", "text", "health" (may be empty)}.
    QVariantMap drainBlock() const;
    QVariantList appsVariant() const;
    QString appsFootnote() const;
    // Empty without a comparison; else {"title", "text"}.
    QVariantMap comparisonVariant() const;
    // The drain's limitations followed by the estimate's, each text once.
    QStringList notes() const;

signals:
    void changed();

private:
    void notify();
    QFuture<QJsonObject> requestEstimate();

    LabsBackend* backend_;
    Clock clock_;
    QString profile_ = QStringLiteral("balanced");
    std::optional<BatteryDrain> drain_;
    std::optional<BatteryEstimate> estimate_;
    std::optional<BatteryCompare> comparison_;
    bool loading_ = false, comparing_ = false, disposed_ = false;
    std::optional<QString> error_, compareError_;
    // Each estimate request takes the next number; only the answer of the newest one is kept.
    int estimateGeneration_ = 0;
};

}  // namespace vorn
