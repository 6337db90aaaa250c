// The answers of the action operations and of the recommendation operation as the app reads them, and the
// plain models of guardian findings, the guardian log, volumes and startup items (which nothing fills on
// this build). Readers are tolerant like the cleanup readers: a missing or mistyped member reads as the
// empty text, none, false or an empty list; only the casts named below fail, with ReplyTypeError. The
// models are immutable values, safe to share between screens.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorn {

struct ActionStep {
    QString state;
    std::optional<qint64> at;  // Unix seconds
};

// One action record. The answer may be the record itself or hold it under "action"; the approval token and
// its deadline may sit in the record or beside it in the answer.
struct ActionRecord {
    QString id, kind, title, state, risk, effect;
    QString actionClass = QStringLiteral("C");  // the record's "class", upper-cased
    bool reversible = false;
    QString verification;  // a text, or "method: metric" of an object
    QJsonObject result;    // a text answer becomes {"summary": text}
    QList<ActionStep> steps;
    QList<QJsonObject> targets;
    std::optional<QString> approvalToken;  // must be a text when present, else the read fails
    std::optional<qint64> expiresAt;       // Unix seconds
    // A completed action can be put back only when it is reversible; one waiting for recovery always can.
    bool canRecover() const;
    static ActionRecord fromJson(const QJsonObject& answer);
};

struct RecEvidence {
    QString label, value;
};

struct RecAction {
    QString kind;
    QString actionClass;  // "A", "B" or "C"
    QJsonObject args;
    // Only a map with a non-empty "kind" text is an action.
    static std::optional<RecAction> fromJson(const QJsonValue& v);
};

struct Recommendation {
    QString id, title, explanation;
    QList<RecEvidence> evidence;
    QString risk = QStringLiteral("high");
    QStringList permissions;  // a present value that is not a list fails the read
    std::optional<RecAction> action;
    bool reversible = false;
    // "platforms", "mission" and "missions" are read and not kept; present and not a list, they fail the read.
    static Recommendation fromJson(const QJsonObject& o);
};

struct Unsupported {
    QString what, why;
};

struct RecommendationSet {
    QList<Recommendation> recommendations;
    QList<Unsupported> unsupported;
    std::optional<qint64> measuredAt;  // Unix seconds
    static RecommendationSet fromJson(const QJsonObject& o);
};

struct GuardianFinding {
    QString id, status, level;
    QJsonObject data;
    bool insufficientData() const;
};

struct GuardianLogEntry {
    std::optional<qint64> at;  // Unix seconds
    QString text;
};

struct VolumeReport {
    QString mount;
    std::optional<qint64> total;
    qint64 free = 0;       // bytes free right now
    qint64 available = 0;  // bytes available once the system makes room
};

struct StartupItem {
    bool enabled = false;
    bool builtIn = false;
};

}  // namespace vorn
