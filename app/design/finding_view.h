// How a finding is shown: the split of its evidence into measurement and limitation rows, the "Based on …"
// line, the severity badge, and the finding as a QML value. Plain functions plus the QML singleton
// `Findings` (`Findings.basis(evidence)`, `Findings.measurements(evidence)`, `Findings.limitations(evidence)`,
// `Findings.badgeText(severity)`, `Findings.badgeTone(severity)`).
#pragma once

#include <QObject>
#include <QPair>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "engine/models.h"

namespace vorn {

using EvidenceRows = QList<QPair<QString, QString>>;

// A row whose label begins with "Limitation" (case-sensitive) states a limit of the finding.
bool isLimitationLabel(const QString& label);
// "Based on N measurement[s][ · limits stated]".
QString findingBasis(const EvidenceRows& evidence);
// "Critical" / "Warning" / "Note" and the tones "danger" / "caution" / "neutral".
QString severityBadgeText(Severity s);
QString severityBadgeTone(Severity s);

// {id, severity ("info", "warning", "critical"), title, summary, evidence: [{label, value}], nextSteps: [...]}
QVariantMap findingToVariant(const Finding& f);
// The rows of a QML evidence list: [{label, value}] or [[label, value]].
EvidenceRows evidenceFromVariant(const QVariant& list);

class Findings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString basis(const QVariant& evidence) const { return findingBasis(evidenceFromVariant(evidence)); }
    Q_INVOKABLE QVariantList measurements(const QVariant& evidence) const;
    Q_INVOKABLE QVariantList limitations(const QVariant& evidence) const;
    Q_INVOKABLE QString badgeText(const QString& severity) const;
    Q_INVOKABLE QString badgeTone(const QString& severity) const;
};

}  // namespace vorn
