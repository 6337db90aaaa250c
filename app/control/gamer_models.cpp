/*
 * Turns the JSON answers of the gamer operations into plain structs, with file-local readers doing
 * the type checks. A missing or null member leaves a default, while a list or whole number of the
 * wrong type throws ReplyTypeError out of the outermost fromJson, so the caller gets no
 * half-filled struct. Nested objects go through their own fromJson, and a missing one is read as
 * an empty object, which yields that struct's defaults.
 */
#include "control/gamer_models.h"

#include <QJsonArray>

#include <cmath>

#include "control/reply_conversions.h"
#include "engine/engine_errors.h"

namespace vorn {
namespace {

// The fallback is chosen by type, not by content: a missing, null, array or object value gives it,
// while an empty string is kept as it is. Numbers and booleans pass, so 85 reads as "85".
QString text(const QJsonValue& v, const QString& fallback = {}) {
    if (!v.isString() && !v.isBool() && !v.isDouble()) return fallback;
    return reply::text(v);
}

QJsonObject object(const QJsonValue& v) { return v.isObject() ? v.toObject() : QJsonObject{}; }

// Elements that are not objects are dropped without an error; only the type of the container
// itself can throw.
QList<QJsonObject> list(const QJsonValue& v, const char* key) {
    QList<QJsonObject> out;
    if (v.isUndefined() || v.isNull()) return out;
    if (!v.isArray()) throw ReplyTypeError(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    for (const QJsonValue& e : v.toArray())
        if (e.isObject()) out.append(e.toObject());
    return out;
}

// Only a JSON boolean counts: the text "true" and the number 1 both read as false.
bool truth(const QJsonValue& v) { return v.isBool() && v.toBool(); }

// Cuts toward zero, so 85.9 becomes 85. Absent and null give nullopt, which keeps "not reported"
// apart from 0.
std::optional<qint64> whole(const QJsonValue& v, const char* key) {
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) throw ReplyTypeError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return static_cast<qint64>(std::trunc(v.toDouble()));
}

}  // namespace

// valueKey names the member that holds the value. For cpuMax it is "percent" as well, so 85 gives
// value "85" and percent 85, while the string "85" throws in whole() although text() would take
// it.
GamerSetting GamerSetting::fromJson(const QJsonObject& o, const QString& valueKey) {
    GamerSetting s;
    s.supported = truth(o[QLatin1String("supported")]);
    s.value = text(o[valueKey], QStringLiteral("unknown"));
    s.percent = whole(o[QLatin1String("percent")], "percent");
    return s;
}

GamerProcessor GamerProcessor::fromJson(const QJsonObject& o) {
    GamerProcessor p;
    p.cooling = GamerSetting::fromJson(object(o[QLatin1String("cooling")]), QStringLiteral("policy"));
    p.cpuBoost = GamerSetting::fromJson(object(o[QLatin1String("cpuBoost")]), QStringLiteral("mode"));
    p.cpuMax = GamerSetting::fromJson(object(o[QLatin1String("cpuMax")]), QStringLiteral("percent"));
    p.appliesTo = text(o[QLatin1String("appliesTo")]);
    return p;
}

// The first plan in list order that meets either test wins, so an earlier guid match beats a later
// active flag. With no match the guid itself is returned, which may be empty.
QString GamerStatus::activePlanName() const {
    for (const GamerPlan& p : plans)
        if (p.active || p.guid == activePlanGuid) return p.name;
    return activePlanGuid;
}

GamerStatus GamerStatus::fromJson(const QJsonObject& o) {
    GamerStatus s;
    for (const QJsonObject& p : list(o[QLatin1String("powerPlans")], "powerPlans")) {
        GamerPlan plan;
        plan.guid = text(p[QLatin1String("guid")]);
        // The guid has to be read before this, as it stands in for a missing name.
        plan.name = text(p[QLatin1String("name")], plan.guid);
        plan.active = truth(p[QLatin1String("active")]);
        s.plans.append(plan);
    }
    s.activePlanGuid = text(o[QLatin1String("activePlanGuid")]);
    s.gameMode = text(object(o[QLatin1String("gameMode")])[QLatin1String("state")], QStringLiteral("unknown"));
    s.note = text(o[QLatin1String("note")]);
    s.ultimateAvailable = truth(o[QLatin1String("ultimateAvailable")]);
    for (const QJsonObject& n : list(o[QLatin1String("notSupported")], "notSupported"))
        s.notSupported.append({text(n[QLatin1String("id")]), text(n[QLatin1String("reason")])});
    s.canRevert = truth(o[QLatin1String("canRevert")]) || truth(o[QLatin1String("revertAvailable")]);
    s.processor = GamerProcessor::fromJson(object(o[QLatin1String("processor")]));
    return s;
}

GamerThermal GamerThermal::fromJson(const QJsonObject& o) {
    GamerThermal t;
    t.available = truth(o[QLatin1String("available")]);
    // Zones and frequency are looked at only when available is true, so a malformed one cannot
    // fail an answer that reports no reading.
    if (t.available) {
        // A zone without a numeric celsius is left out, so it cannot pass for a reading of 0
        // degrees.
        for (const QJsonObject& z : list(o[QLatin1String("zones")], "zones"))
            if (z[QLatin1String("celsius")].isDouble())
                t.zones.append({text(z[QLatin1String("name")]), z[QLatin1String("celsius")].toDouble()});
        t.percentOfMaxFrequency = whole(object(o[QLatin1String("cpu")])[QLatin1String("percentOfMaxFrequency")],
                                        "percentOfMaxFrequency");
    }
    t.note = text(o[QLatin1String("note")]);
    return t;
}

QString GamerChange::label() const {
    if (what == QLatin1String("power_plan")) return QStringLiteral("Power plan");
    if (what == QLatin1String("game_mode")) return QStringLiteral("Game Mode");
    if (what == QLatin1String("create_plan")) return QStringLiteral("Add a power plan");
    if (what == QLatin1String("cooling")) return QStringLiteral("Cooling");
    if (what == QLatin1String("cpu_boost")) return QStringLiteral("CPU boost");
    if (what == QLatin1String("cpu_max")) return QStringLiteral("CPU speed cap");
    // An unknown kind shows its raw word rather than an empty label.
    return what;
}

GamerPreview GamerPreview::fromJson(const QJsonObject& o) {
    GamerPreview p;
    for (const QJsonObject& c : list(o[QLatin1String("changes")], "changes"))
        p.changes.append({text(c[QLatin1String("what")]), text(c[QLatin1String("from")]), text(c[QLatin1String("to")])});
    p.approvalToken = text(o[QLatin1String("approvalToken")]);
    p.note = text(o[QLatin1String("note")]);
    // Called for its type check alone: a non-number fails the preview, and the value is not kept.
    whole(o[QLatin1String("expiresAt")], "expiresAt");
    return p;
}

GamerSnapshot GamerSnapshot::fromJson(const QJsonObject& o) {
    GamerSnapshot s;
    // The keys are tried in this order, and the first that is neither absent nor null ends the
    // search, even if its text comes out empty. {"planName": null, "powerPlan": "Balanced"} gives
    // "Balanced".
    for (const char* key : {"activePlanName", "planName", "powerPlan", "activePlan", "activePlanGuid"}) {
        const QJsonValue v = o[QLatin1String(key)];
        if (!v.isUndefined() && !v.isNull()) {
            s.planName = text(v);
            break;
        }
    }
    const QJsonValue gm = o[QLatin1String("gameMode")];
    // Takes both {"state": "on"} and a bare "on". Absent gives an empty text here, not the
    // "unknown" of GamerStatus.
    s.gameMode = gm.isObject() ? text(gm.toObject()[QLatin1String("state")]) : text(gm);
    return s;
}

GamerResult GamerResult::fromJson(const QJsonObject& o) {
    GamerResult r;
    r.before = GamerSnapshot::fromJson(object(o[QLatin1String("before")]));
    r.after = GamerSnapshot::fromJson(object(o[QLatin1String("after")]));
    r.verified = truth(o[QLatin1String("verified")]);
    r.note = text(o[QLatin1String("note")]);
    return r;
}

}  // namespace vorn
