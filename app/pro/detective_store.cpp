/*
 * Keeps past investigations as a JSON array in one file, judging each entry on its own when
 * reading. load notes in damaged_ whether anything in the file could not be used, and save
 * consults that mark to move the old file away before writing a new one. A caller therefore loads
 * before it saves, because only load raises the mark. Failures come back as an empty list or
 * false.
 */
#include "pro/detective_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "pro/json_text.h"

namespace vorn {
namespace {

bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// False means only that the member has the wrong kind. A missing or null member returns true and
// leaves `out` untouched, so the caller can tell "not given" from "unusable".
bool readText(const QJsonObject& o, const char* key, std::optional<QString>& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

}  // namespace

std::optional<SavedInvestigation> SavedInvestigation::fromJson(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue at = o.value(QLatin1String("atMs"));
    // The time is the one member an entry cannot do without.
    if (!at.isDouble() || !std::isfinite(at.toDouble())) return std::nullopt;
    SavedInvestigation s;
    s.atMs = qint64(at.toDouble());
    std::optional<QString> window, confidence, summary;
    // The first member of the wrong kind ends the chain and drops the whole entry. Window,
    // confidence and summary go through local optionals because their fields are plain texts that
    // need a default when absent.
    if (!readText(o, "window", window) || !readText(o, "lead", s.lead) || !readText(o, "confidence", confidence) ||
        !readText(o, "summary", summary) || !readText(o, "actionTitle", s.actionTitle) ||
        !readText(o, "actionId", s.actionId) || !readText(o, "actionState", s.actionState))
        return std::nullopt;
    s.window = window.value_or(QString());
    s.confidence = confidence.value_or(QStringLiteral("none"));
    s.summary = summary.value_or(QString());
    const QJsonValue count = o.value(QLatin1String("signals"));
    if (!absent(count)) {
        if (!count.isDouble() || !std::isfinite(count.toDouble())) return std::nullopt;
        s.signalCount = qint64(count.toDouble());
    }
    const QJsonValue ba = o.value(QLatin1String("beforeAfter"));
    // Anything but an object, null included, means no measurement. An object is read strictly, and
    // a type error inside it rejects the entire investigation.
    if (ba.isObject()) {
        try {
            s.beforeAfter = BeforeAfter::fromJson(ba.toObject());
        } catch (const ReplyTypeError&) {
            return std::nullopt;
        }
    }
    // Only a JSON true counts; a missing member or another kind reads as not undone.
    s.undone = o.value(QLatin1String("undone")) == QJsonValue(true);
    return s;
}

QByteArray SavedInvestigation::toJson() const {
    return jsontext::object({{"atMs", QByteArray::number(atMs)},
                              {"window", jsontext::value(window)},
                              {"lead", jsontext::textOrNull(lead)},
                              {"confidence", jsontext::value(confidence)},
                              {"signals", QByteArray::number(signalCount)},
                              {"summary", jsontext::value(summary)},
                              {"actionTitle", jsontext::textOrNull(actionTitle)},
                              {"actionId", jsontext::textOrNull(actionId)},
                              {"actionState", jsontext::textOrNull(actionState)},
                              {"beforeAfter", beforeAfter ? beforeAfter->toJson() : QByteArray("null")},
                              {"undone", undone ? QByteArray("true") : QByteArray("false")}});
}

// The state is replaced even when it is empty, which clears it. The members of `changes` work the
// other way: an empty one keeps the old value, so they can set a title or a measurement but not
// remove it.
SavedInvestigation SavedInvestigation::copyWith(const std::optional<QString>& state, const Changes& changes) const {
    SavedInvestigation s = *this;
    s.actionState = state;
    if (changes.actionTitle) s.actionTitle = changes.actionTitle;
    if (changes.actionId) s.actionId = changes.actionId;
    if (changes.beforeAfter) s.beforeAfter = changes.beforeAfter;
    if (changes.undone) s.undone = *changes.undone;
    return s;
}

QString DetectiveStore::path() const {
    // The empty path is how save learns that there is no file to write.
    if (dataDir_.isEmpty()) return {};
    return QDir(dataDir_).filePath(QStringLiteral("pro/detective.json"));
}

QList<SavedInvestigation> DetectiveStore::load() {
    QList<SavedInvestigation> out;
    // Cleared first, so that the mark describes this read and not an earlier one.
    damaged_ = false;
    if (dataDir_.isEmpty()) return out;
    // Anything at the name that is not a readable file counts as damaged, and is set aside at the next save.
    const StateFileText read = readStateFile(path(), kListStateFileLimit);
    // A missing file is the normal first run, not damage.
    if (read.absent) return out;
    if (!read.text) {
        damaged_ = true;
        return out;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*read.text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        damaged_ = true;
        return out;
    }
    // With three entries of which the second lacks "atMs", two are returned and the mark is
    // raised, so the next save keeps the old file with all three.
    for (const QJsonValue& v : doc.array()) {
        if (auto s = SavedInvestigation::fromJson(v)) out.append(*s);
        else damaged_ = true;
    }
    return out;
}

bool DetectiveStore::save(const QList<SavedInvestigation>& entries) {
    const QString file = path();
    if (file.isEmpty()) return false;
    const QFileInfo entry(file);
    // exists() follows a link and is false when its target is gone, so a dangling link needs the
    // second test. If the file has vanished since the load, there is nothing to move.
    if (damaged_ && (entry.exists() || entry.isSymLink())) {
        std::optional<QString> kept = setFileAside(file);
        // Giving up here leaves the mark raised, so a later save tries the move again before it
        // writes.
        if (!kept) return false;
        setAside_ = std::move(kept);
    }
    // The damaged file is out of the way by now; a write that fails below must not cause another
    // move.
    damaged_ = false;
    QList<QByteArray> items;
    // Takes entries from the front, so the caller's order decides what is lost: of 60 entries, the
    // last ten are not written.
    for (qsizetype i = 0; i < std::min<qsizetype>(kKept, entries.size()); ++i) items << entries[i].toJson();
    try {
        writeFileAtomically(file, jsontext::array(items));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vorn
