/*
 * Turns the JSON of the analysis replies into plain records and makes the short texts shown beside
 * them. The number readers give nothing for a non-number, so each record decides whether a gap
 * becomes a default or stays visible as an empty optional. Nested lists are built through the
 * element's own fromJson, so a ReplyTypeError thrown for one contributor ends the reading of the
 * whole CausalityResult. No state is kept between calls.
 */
#include "intelligence/intelligence_models.h"

#include <QJsonArray>

#include <cmath>

#include "design/format.h"
#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

std::optional<double> jsonReal(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> jsonWhole(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    return castNumberAsInt(v);
}

QStringList jsonTexts(const QJsonValue& v) {
    QStringList out;
    if (!v.isArray()) return out;
    for (const QJsonValue& item : v.toArray()) {
        if (item.isNull() || item.isUndefined()) continue;
        out.append(jsonTextForm(item));
    }
    return out;
}

QString confidenceBand(double x) {
    // The band is picked from the unrounded number and each edge belongs to the higher band: 0.7
    // is high, 0.4 is moderate. NaN fails both comparisons and reads as low.
    const char* word = x >= 0.7 ? "high (" : x >= 0.4 ? "moderate (" : "low (";
    return QLatin1String(word) + fixed(x, 2) + QStringLiteral(")");
}

namespace {

// The fallback covers an absent, null or non-text member. An empty text is still a text and is
// kept, so an app named "" does not become "Unknown".
QString textOr(const QJsonObject& o, const char* key, const QString& fallback = {}) {
    QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

// Absent or null: empty; present but not a list: the reply is refused; items that are not objects: skipped.
template <class T>
QList<T> objectList(const QJsonObject& o, const char* key) {
    QList<T> out;
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) return out;
    if (!v.isArray())
        throw ReplyTypeError(QStringLiteral("type error: \"%1\" is a %2, not a list").arg(QLatin1String(key), jsonKindName(v)));
    for (const QJsonValue& item : v.toArray())
        if (item.isObject()) out.append(T::fromJson(item.toObject()));
    return out;
}

// Confidence and uncertainty may come as a number or as ready words: 0.82 becomes "high (0.82)",
// while anything else but null keeps its text form.
std::optional<QString> bandOrText(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (v.isDouble()) return confidenceBand(v.toDouble());
    return jsonTextForm(v);
}

QString evidenceText(const QJsonValue& item) {
    if (!item.isObject()) return jsonTextForm(item);
    const QJsonObject o = item.toObject();
    const QJsonValue label = o.value(QStringLiteral("label")), value = o.value(QStringLiteral("value"));
    // A missing half adds nothing, and the colon appears only between two present halves: label
    // "Disk" with value "busy" gives "Disk: busy", the label alone gives "Disk".
    auto part = [](const QJsonValue& v) { return (v.isNull() || v.isUndefined()) ? QString() : jsonTextForm(v); };
    const bool both = !(label.isNull() || label.isUndefined()) && !(value.isNull() || value.isUndefined());
    return part(label) + (both ? QStringLiteral(": ") : QString()) + part(value);
}

}  // namespace

ChangePoint ChangePoint::fromJson(const QJsonObject& o) {
    ChangePoint c;
    c.atMs = jsonWhole(o.value(QStringLiteral("atMs"))).value_or(0);
    c.metric = textOr(o, "metric");
    c.before = jsonReal(o.value(QStringLiteral("before")));
    c.after = jsonReal(o.value(QStringLiteral("after")));
    c.significance = jsonReal(o.value(QStringLiteral("significance")));
    return c;
}

Contributor Contributor::fromJson(const QJsonObject& o) {
    Contributor c;
    c.kind = textOr(o, "kind");
    c.name = textOr(o, "name");
    QJsonValue ev = o.value(QStringLiteral("evidence"));
    // Absent or null evidence leaves the list empty, but a present non-list refuses the reply, the
    // same rule objectList keeps. That helper does not fit here because evidence items may be
    // plain values as well as objects.
    if (!(ev.isNull() || ev.isUndefined())) {
        if (!ev.isArray()) throw ReplyTypeError(QStringLiteral("type error: \"evidence\" is a %1, not a list").arg(jsonKindName(ev)));
        for (const QJsonValue& item : ev.toArray()) c.evidence.append(evidenceText(item));
    }
    c.score = jsonReal(o.value(QStringLiteral("score")));
    c.confidence = bandOrText(o.value(QStringLiteral("confidence")));
    c.uncertainty = bandOrText(o.value(QStringLiteral("uncertainty")));
    return c;
}

CausalityResult CausalityResult::fromJson(const QJsonObject& o) {
    CausalityResult r;
    r.changePoints = objectList<ChangePoint>(o, "changePoints");
    r.contributors = objectList<Contributor>(o, "contributors");
    r.narrative = textOr(o, "narrative");
    r.limitations = jsonTexts(o.value(QStringLiteral("limitations")));
    return r;
}

ExportedReport ExportedReport::fromJson(const QJsonObject& o) { return {textOr(o, "report")}; }

AppCostRow AppCostRow::fromJson(const QJsonObject& o) {
    AppCostRow r;
    r.name = textOr(o, "name", QStringLiteral("Unknown"));
    // Missing figures count as 0 in this record, except observedShare, which stays empty so that
    // "not reported" can be told from a share of 0.
    r.avgCpuPct = jsonReal(o.value(QStringLiteral("avgCpuPct"))).value_or(0);
    r.peakCpuPct = jsonReal(o.value(QStringLiteral("peakCpuPct"))).value_or(0);
    r.avgRssBytes = jsonWhole(o.value(QStringLiteral("avgRssBytes"))).value_or(0);
    r.peakRssBytes = jsonWhole(o.value(QStringLiteral("peakRssBytes"))).value_or(0);
    r.observedShare = jsonReal(o.value(QStringLiteral("observedShare")));
    r.samplesSeen = jsonWhole(o.value(QStringLiteral("samplesSeen"))).value_or(0);
    r.share = textOr(o, "share");
    r.confidence = textOr(o, "confidence");
    return r;
}

AppCostResult AppCostResult::fromJson(const QJsonObject& o) {
    AppCostResult r;
    r.apps = objectList<AppCostRow>(o, "apps");
    r.insufficientData = o.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("insufficient_data"));
    return r;
}

DaysToFull DaysToFull::fromJson(const QJsonObject& o) {
    return {jsonReal(o.value(QStringLiteral("low"))), jsonReal(o.value(QStringLiteral("expected"))),
            jsonReal(o.value(QStringLiteral("high")))};
}

StorageForecast StorageForecast::fromJson(const QJsonObject& o) {
    StorageForecast f;
    const QString status = textOr(o, "status");
    // A missing, non-text or unfamiliar status ends as unknown, so a new word from the engine does
    // not fail the reply.
    f.status = status == QLatin1String("ok")                  ? ForecastStatus::ok
               : status == QLatin1String("insufficient_data") ? ForecastStatus::insufficientData
               : status == QLatin1String("no_trend")          ? ForecastStatus::noTrend
                                                              : ForecastStatus::unknown;
    // Free space and slope stay optional because projectionOf must tell a missing figure from a
    // real 0.
    f.freeBytesNow = jsonWhole(o.value(QStringLiteral("freeBytesNow")));
    f.slopeBytesPerDay = jsonReal(o.value(QStringLiteral("slopeBytesPerDay")));
    QJsonValue ci = o.value(QStringLiteral("ci95"));
    if (ci.isArray()) {
        QJsonArray a = ci.toArray();
        // The interval is taken only as exactly two numbers. Any other shape leaves ci95 empty and
        // the rest of the forecast is still read.
        if (a.size() == 2 && a[0].isDouble() && a[1].isDouble()) f.ci95 = std::make_pair(a[0].toDouble(), a[1].toDouble());
    }
    QJsonValue days = o.value(QStringLiteral("daysToFull"));
    if (days.isObject()) f.daysToFull = DaysToFull::fromJson(days.toObject());
    f.samples = jsonWhole(o.value(QStringLiteral("samples"))).value_or(0);
    f.coverageDays = jsonReal(o.value(QStringLiteral("coverageDays"))).value_or(0);
    f.method = textOr(o, "method");
    f.limitation = textOr(o, "limitation");
    f.volume = textOr(o, "volume");
    return f;
}

QString formatDays(double days) {
    if (!(days > 0)) days = 0;  // negative (or not a number) counts as none
    QString n;
    // From ten days up the count is whole, so 12.6 reads "13 days". Below that one decimal is kept
    // unless it is zero: 2.5 stays "2.5 days", and 9.96 rounds to "10.0" and then reads "10 days".
    if (days >= 10) {
        n = QString::number(qint64(std::round(days)));
    } else {
        n = fixed(days, 1);
        if (n.endsWith(QLatin1String(".0"))) n.chop(2);
    }
    // The singular is decided on the finished text, not on the number, so 1.04 is first shortened
    // to "1" and then reads "1 day".
    return n + (n == QLatin1String("1") ? QStringLiteral(" day") : QStringLiteral(" days"));
}

}  // namespace vorn
