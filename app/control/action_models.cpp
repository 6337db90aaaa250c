/*
 * Turns the JSON answers of the action and recommendation operations into plain value structs.
 * Each reader picks its members one at a time through small converters, and what a converter
 * cannot use mostly leaves an empty or default value. The strict reads, castOptString for tokens
 * and castArray through textList, are not caught here, so they end the whole read.
 * RecommendationSet::fromJson builds each entry with Recommendation::fromJson, which in turn asks
 * RecAction::fromJson, so one strict failure in a single entry loses the complete set.
 */
#include "control/action_models.h"

#include <QJsonArray>

#include "control/reply_conversions.h"
#include "engine/reply.h"

namespace vorn {

using namespace reply;

namespace {

// An object gives its non-empty parts only: method "hash" with metric "size" reads "hash: size",
// and a metric alone reads "size" with no colon.
QString verificationText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    const QJsonObject m = map(v);
    QStringList parts;
    for (const char* key : {"method", "metric"}) {
        const QString s = str(m[QLatin1String(key)]);
        if (!s.isEmpty()) parts.append(s);
    }
    return parts.join(QStringLiteral(": "));
}

bool absentOrNull(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// The text forms of a list member; absent gives none, a present value that is not a list fails.
QStringList textList(const QJsonObject& o, const char* key) {
    QStringList out;
    const QJsonValue v = o[QLatin1String(key)];
    // Only a missing key gives the empty list here. A JSON null counts as present and goes on to
    // castArray.
    if (v.isUndefined()) return out;
    for (const QJsonValue& e : castArray(v)) out.append(text(e));
    return out;
}

}  // namespace

bool ActionRecord::canRecover() const {
    if (state == QLatin1String("recovery_available")) return true;
    if (state == QLatin1String("completed")) return reversible;
    return false;
}

ActionRecord ActionRecord::fromJson(const QJsonObject& answer) {
    const QJsonValue inner = answer[QLatin1String("action")];
    // An "action" that is not an object is passed over, and the answer itself is read as the
    // record.
    const QJsonObject o = inner.isObject() ? inner.toObject() : answer;
    ActionRecord r;
    r.id = str(o[QLatin1String("id")]);
    r.kind = str(o[QLatin1String("kind")]);
    r.title = str(o[QLatin1String("title")]);
    r.state = str(o[QLatin1String("state")]);
    r.risk = str(o[QLatin1String("risk")]);
    r.effect = str(o[QLatin1String("effect")]);
    const QJsonValue cls = o[QLatin1String("class")];
    // Any text replaces the default "C", with no limit to known letters, unlike
    // RecAction::fromJson.
    if (cls.isString()) r.actionClass = cls.toString().toUpper();
    r.reversible = o[QLatin1String("reversible")].toBool(false);
    r.verification = verificationText(o[QLatin1String("verification")]);
    const QJsonValue result = o[QLatin1String("result")];
    if (result.isObject()) r.result = result.toObject();
    else if (result.isString()) r.result = QJsonObject{{QStringLiteral("summary"), result.toString()}};
    QJsonValue history = o[QLatin1String("history")];
    // The second name is tried only when the first is missing or null; an empty "history" list is
    // kept as the answer.
    if (absentOrNull(history)) history = o[QLatin1String("stateHistory")];
    for (const QJsonObject& s : list(history)) r.steps.append({str(s[QLatin1String("state")]), secs(s[QLatin1String("at")])});
    r.targets = list(o[QLatin1String("targets")]);
    // Both places are checked, so a token of the wrong type is never passed over silently.
    const std::optional<QString> ownToken = castOptString(o[QLatin1String("approvalToken")]);
    const std::optional<QString> outerToken = castOptString(answer[QLatin1String("approvalToken")]);
    r.approvalToken = ownToken ? ownToken : outerToken;
    const QJsonValue ownExpiry = o[QLatin1String("expiresAt")];
    // An expiry of the wrong type in the record is not absent, so it still keeps the outer one
    // from being used.
    r.expiresAt = secs(absentOrNull(ownExpiry) ? answer[QLatin1String("expiresAt")] : ownExpiry);
    return r;
}

std::optional<RecAction> RecAction::fromJson(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QString kind = str(o[QLatin1String("kind")]);
    if (kind.isEmpty()) return std::nullopt;
    RecAction a;
    a.kind = kind;
    const QString cls = str(o[QLatin1String("class")]).toUpper();
    // A lower-case "b" becomes "B", while "D", an empty text or a missing class falls to "C".
    a.actionClass = cls == QLatin1String("A") || cls == QLatin1String("B") ? cls : QStringLiteral("C");
    a.args = map(o[QLatin1String("args")]);
    return a;
}

Recommendation Recommendation::fromJson(const QJsonObject& o) {
    Recommendation r;
    r.id = str(o[QLatin1String("id")]);
    // The id stands in only when the title is no text at all; an empty title stays empty.
    r.title = o[QLatin1String("title")].isString() ? o[QLatin1String("title")].toString() : r.id;
    r.explanation = str(o[QLatin1String("explanation")]);
    for (const QJsonObject& e : list(o[QLatin1String("evidence")]))
        r.evidence.append({str(e[QLatin1String("label")]), text(e[QLatin1String("value")])});
    if (o[QLatin1String("risk")].isString()) r.risk = o[QLatin1String("risk")].toString();
    r.permissions = textList(o, "permissions");
    r.action = RecAction::fromJson(o[QLatin1String("action")]);
    r.reversible = o[QLatin1String("reversible")].toBool(false);
    // Read for their types only: no screen shows them.
    textList(o, "platforms");
    // "missions" is looked at only when "mission" is missing, so a null "mission" is the one that
    // gets checked.
    if (!o[QLatin1String("mission")].isUndefined()) textList(o, "mission");
    else textList(o, "missions");
    return r;
}

RecommendationSet RecommendationSet::fromJson(const QJsonObject& o) {
    RecommendationSet s;
    for (const QJsonObject& r : list(o[QLatin1String("recommendations")])) s.recommendations.append(Recommendation::fromJson(r));
    for (const QJsonObject& u : list(o[QLatin1String("unsupported")]))
        s.unsupported.append({str(u[QLatin1String("what")]), str(u[QLatin1String("why")])});
    s.measuredAt = secs(o[QLatin1String("measuredAt")]);
    return s;
}

// Beside status and level, only the direct text members of data are compared; the word inside a
// nested object or list is not found.
bool GuardianFinding::insufficientData() const {
    static const QString word = QStringLiteral("insufficient_data");
    if (status == word || level == word) return true;
    for (auto it = data.begin(); it != data.end(); ++it)
        if (it.value().isString() && it.value().toString() == word) return true;
    return false;
}

}  // namespace vorn
