// The measured before/after record of an executed action: its rows, a verdict and a statement. Built from
// the action's result, and stored in the same object form by every tool that keeps one. Immutable values.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "control/action_models.h"

namespace vorn {

struct MeasuredRow {
    QString name;
    std::optional<double> before, after;
    std::optional<QString> unit;       // "bytes" changes how the values are written
    std::optional<QString> direction;  // "improved", "worse", ...
    friend bool operator==(const MeasuredRow&, const MeasuredRow&) = default;
};

struct BeforeAfter {
    QList<MeasuredRow> rows;
    QString verdict = QStringLiteral("inconclusive");  // "improved", "regressed", "mixed" or "inconclusive"
    QString statement;

    // From the executed action's result. A "unit" or "direction" that is present and not a text fails with
    // ReplyTypeError.
    static BeforeAfter fromAction(const ActionRecord& action);
    // From the stored object form; a mistyped "rows", "before", "after", "unit" or "direction" fails with
    // ReplyTypeError.
    static BeforeAfter fromJson(const QJsonObject& o);
    // {"verdict","statement","rows":[{"name","before","after","unit","direction"}]}, null where absent.
    QByteArray toJson() const;
    friend bool operator==(const BeforeAfter&, const BeforeAfter&) = default;
};

// One measured value for people: one decimal, or "not measured" when absent.
QString measuredValueText(const std::optional<double>& v);

}  // namespace vorn
