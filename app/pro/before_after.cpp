/*
 * Builds the measured record of an action along two routes and writes it back as JSON. fromAction
 * reads the raw action result and works out a verdict and a statement where the result gives none.
 * fromJson takes both as they were stored and derives nothing beyond a default verdict. The routes
 * differ in strictness over numbers: in an action result a "before" that is no number is just
 * unmeasured, while in a stored record it raises ReplyTypeError. toJson writes the form that
 * fromJson reads.
 */
#include "pro/before_after.h"

#include <QJsonArray>

#include "engine/engine_errors.h"
#include "pro/json_text.h"

namespace vorn {
namespace {

using jsontext::optionalText;
using jsontext::textForm;

// The lenient reader: a missing value, null or a text such as "12" all give nothing, so one odd
// figure does not lose the row.
std::optional<double> numberOrNone(const QJsonValue& v) {
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// The strict reader: missing and null both mean not measured, and any other kind that is not a
// number throws with the key in the message.
std::optional<double> optionalNumber(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) throw ReplyTypeError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return v.toDouble();
}

}  // namespace

BeforeAfter BeforeAfter::fromAction(const ActionRecord& action) {
    const QJsonObject& r = action.result;
    BeforeAfter out;
    const QJsonValue compare = r.value(QStringLiteral("compare"));
    if (compare.isObject()) {
        const QJsonObject c = compare.toObject();
        for (auto it = c.begin(); it != c.end(); ++it) {
            // An entry that is not an object is skipped alone; the key of each remaining entry
            // becomes its row's name.
            if (!it.value().isObject()) continue;
            const QJsonObject m = it.value().toObject();
            out.rows.append({it.key(), numberOrNone(m.value(QStringLiteral("before"))),
                             numberOrNone(m.value(QStringLiteral("after"))), optionalText(m, "unit"),
                             optionalText(m, "direction")});
        }
    }
    const QJsonValue measured = r.value(QStringLiteral("measured"));
    if (measured.isObject()) {
        const QJsonObject m = measured.toObject();
        const auto before = numberOrNone(m.value(QStringLiteral("freeBefore")));
        const auto after = numberOrNone(m.value(QStringLiteral("freeAfter")));
        // One known side is enough for a row. It carries no direction, so it has no say in the
        // verdict worked out below: a result holding only freeBefore 100 and freeAfter 200 still
        // ends as "inconclusive".
        if (before || after) out.rows.append({QStringLiteral("Free space"), before, after, QStringLiteral("bytes"), std::nullopt});
    }
    // Only a JSON true sets a flag; a missing member, 1 or "true" reads as false.
    auto flag = [&](const char* key) { return r.value(QLatin1String(key)).toBool(false); };
    // The first flag set wins, so "inconclusive" beats an "improved" given beside it. The rows
    // decide only when none of the four is set.
    if (flag("inconclusive")) out.verdict = QStringLiteral("inconclusive");
    else if (flag("improved")) out.verdict = QStringLiteral("improved");
    else if (flag("regressed")) out.verdict = QStringLiteral("regressed");
    else if (flag("mixed")) out.verdict = QStringLiteral("mixed");
    else {
        // Rows that disagree are mixed: one improved row does not outweigh a worse one.
        bool improved = false, worse = false;
        // A row without a direction, or with another word, matches neither comparison and leaves
        // both marks alone.
        for (const MeasuredRow& row : out.rows) {
            improved = improved || row.direction == QLatin1String("improved");
            worse = worse || row.direction == QLatin1String("worse");
        }
        // Rows say "worse" where the verdict says "regressed". One improved and one worse row give
        // "mixed"; no rows at all give "inconclusive".
        out.verdict = improved && worse ? QStringLiteral("mixed")
                      : improved        ? QStringLiteral("improved")
                      : worse           ? QStringLiteral("regressed")
                                        : QStringLiteral("inconclusive");
    }
    // The statement may come as a plain text or as an object, where "statement" is preferred to
    // "text" whenever the key exists, even if its value turns out empty.
    const QJsonValue honest = r.value(QStringLiteral("honest"));
    if (honest.isString()) out.statement = honest.toString();
    else if (honest.isObject()) {
        const QJsonObject h = honest.toObject();
        out.statement = h.contains(QStringLiteral("statement")) ? textForm(h.value(QStringLiteral("statement")))
                                                                 : textForm(h.value(QStringLiteral("text")));
    }
    // Runs after the verdict is settled, because the substitute sentence depends on it.
    if (out.statement.isEmpty()) {
        out.statement = out.verdict == QLatin1String("inconclusive")
                            ? QStringLiteral("The measurement afterwards was inconclusive, so Vorn does not claim any improvement.")
                            : QStringLiteral("Measured by Vorn before and after the change.");
    }
    return out;
}

BeforeAfter BeforeAfter::fromJson(const QJsonObject& o) {
    BeforeAfter out;
    // A verdict that is present is kept as written, without a check against the four known words.
    out.verdict = o.contains(QStringLiteral("verdict")) ? textForm(o.value(QStringLiteral("verdict")))
                                                       : QStringLiteral("inconclusive");
    out.statement = textForm(o.value(QStringLiteral("statement")));
    const QJsonValue rows = o.value(QStringLiteral("rows"));
    // A missing list means no rows, as toArray() then gives an empty array. An explicit null is
    // refused, since it is neither undefined nor an array.
    if (!rows.isUndefined() && !rows.isArray()) throw ReplyTypeError(QStringLiteral("\"rows\" is not a list"));
    for (const QJsonValue& v : rows.toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject row = v.toObject();
        out.rows.append({textForm(row.value(QStringLiteral("name"))), optionalNumber(row, "before"),
                         optionalNumber(row, "after"), optionalText(row, "unit"), optionalText(row, "direction")});
    }
    return out;
}

// An absent number is written as null, which optionalNumber reads back as absent, so the member is
// there in every row.
QByteArray BeforeAfter::toJson() const {
    QList<QByteArray> rowTexts;
    for (const MeasuredRow& row : rows) {
        rowTexts << jsontext::object({{"name", jsontext::value(row.name)},
                                      {"before", jsontext::realOrNull(row.before)},
                                      {"after", jsontext::realOrNull(row.after)},
                                      {"unit", jsontext::textOrNull(row.unit)},
                                      {"direction", jsontext::textOrNull(row.direction)}});
    }
    return jsontext::object({{"verdict", jsontext::value(verdict)},
                             {"statement", jsontext::value(statement)},
                             {"rows", jsontext::array(rowTexts)}});
}

// The unit is not considered here: 12.34 gives "12.3" whether it counts bytes or anything else.
QString measuredValueText(const std::optional<double>& v) {
    return v ? QString::number(*v, 'f', 1) : QStringLiteral("not measured");
}

}  // namespace vorn
