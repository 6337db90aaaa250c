/*
 * Turns findings into values and texts for QML, and QML values back into C++ types. One label
 * test, isLimitationLabel(), decides the split everywhere, so the count in the basis line agrees
 * with the measurement rows listed. The Findings methods first convert their argument with
 * severityOf() or evidenceFromVariant(), then use the same functions C++ callers have.
 */
#include "design/finding_view.h"

namespace vorn {
namespace {

Severity severityOf(const QString& s) {
    if (s == QLatin1String("critical") || s == QLatin1String("Severity.critical")) return Severity::critical;
    if (s == QLatin1String("warning") || s == QLatin1String("Severity.warning")) return Severity::warning;
    // Any other text, including an empty or differently cased one, counts as info and so shows as
    // "Note".
    return Severity::info;
}

QVariantList rowsWhere(const EvidenceRows& rows, bool limitation) {
    QVariantList out;
    for (const auto& [label, value] : rows)
        if (isLimitationLabel(label) == limitation) out << QVariantMap{{"label", label}, {"value", value}};
    return out;
}

}  // namespace

bool isLimitationLabel(const QString& label) { return label.startsWith(QLatin1String("Limitation")); }

QString findingBasis(const EvidenceRows& evidence) {
    qsizetype measurements = 0;
    bool limits = false;
    for (const auto& row : evidence) {
        if (isLimitationLabel(row.first)) limits = true;
        else ++measurements;
    }
    // Two measurements and one limitation give "Based on 2 measurements · limits stated". Zero
    // takes the plural, and limitations are not counted, only mentioned.
    return QStringLiteral("Based on %1 measurement%2%3")
        .arg(measurements)
        .arg(measurements == 1 ? QString() : QStringLiteral("s"))
        .arg(limits ? QStringLiteral(" · limits stated") : QString());
}

QString severityBadgeText(Severity s) {
    switch (s) {
    case Severity::critical: return QStringLiteral("Critical");
    case Severity::warning: return QStringLiteral("Warning");
    case Severity::info: break;
    }
    // Reached by info and by a value outside the enumerators.
    return QStringLiteral("Note");
}

QString severityBadgeTone(Severity s) {
    switch (s) {
    case Severity::critical: return QStringLiteral("danger");
    case Severity::warning: return QStringLiteral("caution");
    case Severity::info: break;
    }
    return QStringLiteral("neutral");
}

QVariantMap findingToVariant(const Finding& f) {
    QVariantList evidence;
    for (const auto& [label, value] : f.evidence) evidence << QVariantMap{{"label", label}, {"value", value}};
    // Indexed by the enum's numeric value, so the order must match Severity; a new severity needs
    // a name here, or the lookup runs past the end.
    static const char* const names[] = {"info", "warning", "critical"};
    return {{"id", f.id},
            {"severity", QLatin1String(names[static_cast<int>(f.severity)])},
            {"title", f.title},
            {"summary", f.summary},
            {"evidence", evidence},
            {"nextSteps", f.nextSteps}};
}

EvidenceRows evidenceFromVariant(const QVariant& v) {
    EvidenceRows rows;
    for (const QVariant& item : v.toList()) {
        if (item.canConvert<QVariantMap>() && !item.toMap().isEmpty()) {
            const QVariantMap m = item.toMap();
            rows.append({m.value("label").toString(), m.value("value").toString()});
        } else {
            const QVariantList pair = item.toList();
            // value() answers an invalid variant beyond the end, so a short or unreadable item
            // becomes a row with empty strings. No item is dropped, and an empty label counts as a
            // measurement.
            rows.append({pair.value(0).toString(), pair.value(1).toString()});
        }
    }
    return rows;
}

QVariantList Findings::measurements(const QVariant& evidence) const { return rowsWhere(evidenceFromVariant(evidence), false); }
QVariantList Findings::limitations(const QVariant& evidence) const { return rowsWhere(evidenceFromVariant(evidence), true); }
QString Findings::badgeText(const QString& severity) const { return severityBadgeText(severityOf(severity)); }
QString Findings::badgeTone(const QString& severity) const { return severityBadgeTone(severityOf(severity)); }

}  // namespace vorn
