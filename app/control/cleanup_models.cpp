/*
 * Turns the engine's JSON replies into the clean-up value types, and those values into the words
 * the pages show. The fromJson functions read field by field and replace unknown words with a
 * fixed fallback, while figures that may be absent stay optional so that a missing one is not
 * mistaken for zero. The text functions further down work on these values alone and keep no
 * changing state. They rely on formatBytes for sizes, and the free space helpers copy its units so
 * that two figures can be shown at a matching precision.
 */
#include "control/cleanup_models.h"

#include <QJsonArray>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "control/control_errors.h"
#include "design/format.h"
#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

using namespace reply;

// A word that is not recognised becomes review, so an item is treated as safe only when the engine
// says exactly that.
CleanupRisk riskFrom(const QJsonValue& v) {
    const QString s = str(v);
    if (s == QLatin1String("safe")) return CleanupRisk::safe;
    if (s == QLatin1String("personal")) return CleanupRisk::personal;
    return CleanupRisk::review;
}

QString riskName(CleanupRisk r) {
    switch (r) {
        case CleanupRisk::safe: return QStringLiteral("safe");
        case CleanupRisk::personal: return QStringLiteral("personal");
        default: return QStringLiteral("review");
    }
}

// An unknown state reads as inTrash, so without a held count such a run still counts as holding
// something.
RunState runStateFrom(const QJsonValue& v) {
    const QString s = str(v);
    if (s == QLatin1String("restored")) return RunState::restored;
    if (s == QLatin1String("purged")) return RunState::purged;
    if (s == QLatin1String("partial")) return RunState::partial;
    return RunState::inTrash;
}

namespace {

QList<FailedItem> failedList(const QJsonValue& v) {
    QList<FailedItem> out;
    for (const QJsonObject& o : list(v)) out.append({str(o[QLatin1String("id")]), str(o[QLatin1String("reason")])});
    return out;
}

// Shared by the preview of a move and the preview of an emptying, which list their items in the
// same form.
QList<PathBytes> pathBytes(const QJsonValue& v) {
    QList<PathBytes> out;
    for (const QJsonObject& o : list(v))
        out.append({str(o[QLatin1String("id")]), str(o[QLatin1String("path")]), toInt(o[QLatin1String("bytes")])});
    return out;
}

}  // namespace

CleanupCategory CleanupCategory::fromJson(const QJsonObject& o) {
    CleanupCategory c;
    c.id = str(o[QLatin1String("id")]);
    // The id stands in only when the title is missing or not a string; an empty title is kept as
    // it is.
    c.title = o[QLatin1String("title")].isString() ? o[QLatin1String("title")].toString() : c.id;
    c.description = str(o[QLatin1String("description")]);
    c.risk = riskFrom(o[QLatin1String("risk")]);
    const QJsonValue roots = o[QLatin1String("roots")];
    // An absent key leaves the roots empty. A JSON null is not undefined, so it still goes through
    // castArray.
    if (!roots.isUndefined())
        for (const QJsonValue& r : castArray(roots)) c.roots.append(text(r));
    const QJsonValue exists = o[QLatin1String("exists")];
    // Only an explicit false marks the category as not existing; a missing or non-boolean value
    // counts as true.
    c.exists = exists.isBool() ? exists.toBool() : true;
    return c;
}

CleanupItem CleanupItem::fromJson(const QJsonObject& o) {
    CleanupItem i;
    i.id = str(o[QLatin1String("id")]);
    i.category = str(o[QLatin1String("category")]);
    i.path = str(o[QLatin1String("path")]);
    i.reason = str(o[QLatin1String("reason")]);
    i.bytes = toInt(o[QLatin1String("bytes")]);
    i.logicalBytes = intOrNull(o[QLatin1String("logicalBytes")]);
    i.mtime = intOrNull(o[QLatin1String("mtime")]);
    i.risk = riskFrom(o[QLatin1String("risk")]);
    i.isDir = o[QLatin1String("isDir")].toBool();
    return i;
}

CleanupPlan CleanupPlan::fromJson(const QJsonObject& o) {
    CleanupPlan p;
    p.planId = str(o[QLatin1String("planId")]);
    p.createdAt = intOrNull(o[QLatin1String("createdAt")]);
    for (const QJsonObject& i : list(o[QLatin1String("items")])) p.items.append(CleanupItem::fromJson(i));
    const QJsonObject totals = map(o[QLatin1String("totals")]);
    // The totals are taken from the reply under the engine's own keys, not added up from the
    // items, so they do not follow when items are later removed from the plan.
    for (auto it = totals.begin(); it != totals.end(); ++it) p.totals.insert(it.key(), toInt(it.value()));
    for (const QJsonObject& s : list(o[QLatin1String("skipped")]))
        p.skipped.append({str(s[QLatin1String("path")]), str(s[QLatin1String("reason")])});
    return p;
}

CleanupPreview CleanupPreview::fromJson(const QJsonObject& o) {
    CleanupPreview p;
    p.accepted = pathBytes(o[QLatin1String("accepted")]);
    for (const QJsonObject& b : list(o[QLatin1String("blocked")]))
        p.blocked.append({str(b[QLatin1String("id")]), str(b[QLatin1String("path")]), str(b[QLatin1String("reason")])});
    // Taken as the engine states it, whereas PurgePreview adds up its items when the total is
    // missing.
    p.totalBytes = toInt(o[QLatin1String("totalBytes")]);
    p.approvalToken = str(o[QLatin1String("approvalToken")]);
    p.expiresAt = intOrNull(o[QLatin1String("expiresAt")]);
    return p;
}

CleanupExecution CleanupExecution::fromJson(const QJsonObject& o) {
    CleanupExecution e;
    e.runId = str(o[QLatin1String("runId")]);
    // Only the ids are kept. Whoever needs the path or size of a moved item must remember it from
    // before the move.
    for (const QJsonObject& m : list(o[QLatin1String("moved")])) e.moved.append(str(m[QLatin1String("id")]));
    e.failed = failedList(o[QLatin1String("failed")]);
    e.bytesMoved = toInt(o[QLatin1String("bytesMoved")]);
    // These three stay unset when the engine did not measure them, which is different from a
    // measured zero.
    e.freeBefore = intOrNull(o[QLatin1String("freeBefore")]);
    e.freeAfter = intOrNull(o[QLatin1String("freeAfter")]);
    e.reclaimedNow = intOrNull(o[QLatin1String("reclaimedNow")]);
    e.note = str(o[QLatin1String("note")]);
    return e;
}

PurgePreview PurgePreview::fromJson(const QJsonObject& o) {
    PurgePreview p;
    p.items = pathBytes(o[QLatin1String("accepted")]);
    // The list may come under either name; "items" is read only when "accepted" gave nothing.
    if (p.items.isEmpty()) p.items = pathBytes(o[QLatin1String("items")]);
    // A stated total wins, even zero. Without one, two items of 300 and 200 bytes give 500.
    if (auto t = intOrNull(o[QLatin1String("totalBytes")])) {
        p.totalBytes = *t;
    } else {
        for (const PathBytes& i : p.items) p.totalBytes += i.bytes;
    }
    p.approvalToken = str(o[QLatin1String("approvalToken")]);
    p.expiresAt = intOrNull(o[QLatin1String("expiresAt")]);
    return p;
}

PurgeResult PurgeResult::fromJson(const QJsonObject& o) {
    PurgeResult r;
    r.freeBefore = intOrNull(o[QLatin1String("freeBefore")]);
    r.freeAfter = intOrNull(o[QLatin1String("freeAfter")]);
    r.reclaimed = intOrNull(o[QLatin1String("reclaimed")]);
    r.bytesPurged = intOrNull(o[QLatin1String("bytesPurged")]);
    r.failed = failedList(o[QLatin1String("failed")]);
    return r;
}

RestoreResult RestoreResult::fromJson(const QJsonObject& o) {
    RestoreResult r;
    for (const QJsonObject& i : list(o[QLatin1String("restored")]))
        r.restored.append({str(i[QLatin1String("id")]), str(i[QLatin1String("to")])});
    r.failed = failedList(o[QLatin1String("failed")]);
    return r;
}

CleanupRun CleanupRun::fromJson(const QJsonObject& o) {
    CleanupRun r;
    r.runId = str(o[QLatin1String("runId")]);
    r.at = intOrNull(o[QLatin1String("at")]);
    r.moved = count(o[QLatin1String("moved")]);
    r.failed = count(o[QLatin1String("failed")]);
    r.bytesMoved = toInt(o[QLatin1String("bytesMoved")]);
    r.state = runStateFrom(o[QLatin1String("state")]);
    // The six figures from here on stay unset when absent. runLine gives the detailed account of a
    // partial run only when held, restored and emptied are all present.
    r.held = intOrNull(o[QLatin1String("held")]);
    r.bytesHeld = intOrNull(o[QLatin1String("bytesHeld")]);
    r.restored = intOrNull(o[QLatin1String("restored")]);
    r.bytesRestored = intOrNull(o[QLatin1String("bytesRestored")]);
    r.emptied = intOrNull(o[QLatin1String("emptied")]);
    r.bytesEmptied = intOrNull(o[QLatin1String("bytesEmptied")]);
    for (const QJsonObject& i : list(o[QLatin1String("items")])) r.items.append(RunItem::fromJson(i));
    return r;
}

// The exact count wins over the state: a partial run with held at 0 holds nothing. The state
// decides only when no count came.
bool CleanupRun::holdsSomething() const {
    if (held) return *held > 0;
    return state == RunState::inTrash || state == RunState::partial;
}

RunItem RunItem::fromJson(const QJsonObject& o) {
    RunItem i;
    i.id = str(o[QLatin1String("id")]);
    i.from = str(o[QLatin1String("from")]);
    i.to = str(o[QLatin1String("to")]);
    i.reason = str(o[QLatin1String("reason")]);
    i.bytes = toInt(o[QLatin1String("bytes")]);
    i.isDir = o[QLatin1String("isDir")].toBool(false);
    static const QStringList known = {"in_trash", "restored", "purged", "gone", "failed"};
    const QString state = str(o[QLatin1String("state")]);
    // Later code compares these words directly, so a state outside the list is stored as "failed"
    // and shown as not moved.
    i.state = known.contains(state) ? state : QStringLiteral("failed");
    return i;
}

QString runLine(const CleanupRun& r) {
    const QString items = pluralize(r.moved, QStringLiteral("item"));
    QString line;
    // Checked before the state, so a run that moved nothing never claims that items were put back
    // or emptied. With 3 failures it reads "Nothing moved, 3 could not be moved".
    if (r.moved == 0) line = QStringLiteral("Nothing moved");
    else if (r.state == RunState::restored) line = items + QStringLiteral(" put back");
    else if (r.state == RunState::purged) line = items + QStringLiteral(" emptied from the holding folder");
    else if (r.state == RunState::partial && r.held && r.restored && r.emptied) {
        // Zero counts are left out. Five moved with 2 put back, 1 emptied and 2 held gives "5
        // items moved: 2 put back, 1 emptied, 2 still held".
        QStringList since;
        if (*r.restored > 0) since << QString::number(*r.restored) + QStringLiteral(" put back");
        if (*r.emptied > 0) since << QString::number(*r.emptied) + QStringLiteral(" emptied");
        if (*r.held > 0) since << QString::number(*r.held) + QStringLiteral(" still held");
        line = items + QStringLiteral(" moved: ") + since.join(QStringLiteral(", "));
        // A semicolon here, since commas already separate the counts; the early return keeps the
        // comma form below from adding the failures a second time.
        if (r.failed >= 1) line += QStringLiteral("; %1 could not be moved").arg(r.failed);
        return line;
    } else if (r.state == RunState::partial) line = items + QStringLiteral(" moved, some since put back or emptied");
    else line = items + QStringLiteral(" moved");
    if (r.failed >= 1) line += QStringLiteral(", %1 could not be moved").arg(r.failed);
    return line;
}

QString runItemState(const RunItem& i) {
    if (i.state == QLatin1String("in_trash")) return QStringLiteral("In the holding folder");
    if (i.state == QLatin1String("restored")) return QStringLiteral("Put back");
    if (i.state == QLatin1String("purged")) return QStringLiteral("Emptied");
    if (i.state == QLatin1String("gone")) return QStringLiteral("No longer in the holding folder");
    if (i.reason.isEmpty()) return QStringLiteral("Not moved");
    // The engine's words read as a sentence; its free text as it came.
    const QString sentence = itemReasonSentence(i.reason);
    // A sentence equal to the trimmed reason means the words were not translated, so they follow a
    // colon as a quotation. A translated reason stands as a sentence of its own after a full stop.
    return sentence == i.reason.trimmed() ? QStringLiteral("Not moved: ") + i.reason : QStringLiteral("Not moved. ") + sentence;
}

// Adds zero-width spaces after separators so that a long path can wrap between its folders.
// "C:\\a\\b" gets two, after "C:" with its separator and after "a" with its own. The result is for
// display only: it no longer names the file on disk.
QString breakablePath(const QString& path) {
    QString out;
    // Room for about one break in eight characters; a path with more separators simply makes the
    // string grow.
    out.reserve(path.size() + path.size() / 8);
    for (qsizetype k = 0; k < path.size(); ++k) {
        out += path[k];
        // Not after the last character, nor inside a run of separators ("\\\\server").
        const bool separator = path[k] == u'\\' || path[k] == u'/';
        if (separator && k + 1 < path.size() && path[k + 1] != u'\\' && path[k + 1] != u'/') out += QChar(0x200B);
    }
    return out;
}

namespace {

// A byte count in a given unit (1024 to the power `unit`) with `decimals`, as formatBytes writes it.
QString bytesIn(qint64 bytes, int unit, int decimals) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    if (unit == 0) return QString::number(bytes) + QStringLiteral(" B");
    const double q = static_cast<double>(bytes) / std::pow(1024.0, unit);
    char buf[64];
    // to_chars writes a point as decimal sign whatever the locale is, and adds no terminating
    // zero, so the length comes from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, res.ptr - buf) + u' ' + QLatin1String(units[unit]);
}

// The unit formatBytes picks for a count.
int unitOf(qint64 bytes) {
    int unit = 0;
    double q = static_cast<double>(bytes < 0 ? -bytes : bytes);
    // Stops at 4, the last index of the units table in bytesIn, so larger counts stay in TB. 1023
    // gives 0 and 1536 gives 1.
    while (q >= 1024.0 && unit < 4) {
        q /= 1024.0;
        ++unit;
    }
    return unit;
}

}  // namespace

FreeSpaceTexts freeSpaceTexts(std::optional<qint64> before, std::optional<qint64> after, std::optional<qint64> freed) {
    const QString none = QStringLiteral("not measured");
    // Each figure starts out formatted on its own, with "not measured" for a missing one. The code
    // below replaces before and after only when both are known and differ.
    FreeSpaceTexts t{before ? formatBytes(*before) : none, after ? formatBytes(*after) : none,
                     freed ? formatBytes(*freed) : none};
    if (!before || !after || *before == *after) {
        // Equal readings beside a positive freed amount would look contradictory, so the text
        // explains them.
        if (freed && *freed > 0 && before && after) t.freed += QStringLiteral(" (too little to show in the figures above)");
        return t;
    }
    // Both in the unit of the larger, with the decimals that keep a tenth of their difference visible (at most 3).
    const int unit = unitOf(std::max(*before, *after));
    const double step = std::pow(1024.0, unit);
    const double difference = std::abs(static_cast<double>(*after - *before)) / step;
    // For 100 GB and 100.05 GB the difference is 0.05, a tenth of it 0.005. Steps of 0.1 and 0.01
    // are too coarse, so three decimals are used: "100.000 GB" and "100.050 GB". A difference of 2
    // GB stays at one decimal.
    int decimals = 1;
    while (decimals < 3 && std::pow(10.0, -decimals) > difference / 10.0) ++decimals;
    if (unit == 0) decimals = 0;
    t.before = bytesIn(*before, unit, decimals);
    t.after = bytesIn(*after, unit, decimals);
    // Three decimals can still hide a small change: 100 KB on top of 100 GB is about 0.0001 GB,
    // and both read "100.000 GB".
    if (freed && *freed > 0 && t.before == t.after) t.freed += QStringLiteral(" (too little to show in the figures above)");
    // Free space that fell meanwhile was taken by something else: this change freed none of it back.
    if (freed && *freed == 0 && *after < *before) t.freed += QStringLiteral(" (other programs used more meanwhile)");
    return t;
}

// Explains why the measured change in free space differs from the size of what was emptied. An
// empty string means there is nothing to explain: a reading is missing, nothing was emptied, or
// both figures read the same.
QString freedBesideEmptied(std::optional<qint64> before, std::optional<qint64> after, qint64 emptied) {
    if (!before || !after || emptied <= 0) return {};
    const qint64 change = *after - *before;
    // The formatted texts are compared, not the bytes, so a difference that rounding hides on
    // screen gets no explanation.
    if (change > 0 && formatBytes(change) == formatBytes(emptied)) return {};
    const QString held = formatBytes(emptied);
    if (change <= 0)
        return QStringLiteral("The emptied items held %1, yet the disk's free space did not rise: free space is measured "
                              "for the whole disk, and other programs wrote at least as much to it meanwhile.")
            .arg(held);
    // For example, 2 GB emptied while free space rose by 1.5 GB. The two-argument form of arg()
    // fills both places in one pass.
    if (change < emptied)
        return QStringLiteral("The disk's free space rose by %1, less than the %2 the emptied items held: free space is "
                              "measured for the whole disk, so what other programs wrote meanwhile counts against it, "
                              "and a file that Windows stores compressed or sparse frees less than its size.")
            .arg(formatBytes(change), held);
    // Only a change larger than the emptied size reaches this point, since equal amounts have
    // equal texts and returned above.
    return QStringLiteral("The disk's free space rose by %1, more than the %2 the emptied items held: free space is "
                          "measured for the whole disk, and other programs freed space on it meanwhile.")
        .arg(formatBytes(change), held);
}

// Looks up the category id first and falls back on the risk. A listed id gets its own sentence
// whatever risk is passed, so a new category needs an entry only when the general sentence for its
// risk is not precise enough.
QString removalConsequence(const QString& id, CleanupRisk risk) {
    static const QMap<QString, QString> byId = {
        {"user_caches", "Nothing is lost. The app rebuilds it, so it may start slower once."},
        {"user_logs", "Nothing is lost. Only old diagnostic notes are removed."},
        {"xcode_derived_data", "Nothing is lost. Xcode rebuilds it on the next build, which takes longer once."},
        {"xcode_device_support", "Xcode downloads these again the next time you connect an old device."},
        {"npm_cache", "Nothing is lost. Packages download again when a project needs them."},
        {"cargo_cache", "Nothing is lost. Packages download again when a project needs them."},
        {"pip_cache", "Nothing is lost. Packages download again when a project needs them."},
        {"homebrew_cache", "Nothing is lost. Homebrew downloads again when you install or upgrade."},
        {"old_installers", "The installer is gone. Download it again if you need to reinstall."},
        {"large_old_files", "This is your own file. Once the holding folder is emptied it is gone, so keep a copy first if unsure."},
        {"duplicates", "One identical copy stays. Check that it is the one you want to keep."},
    };
    auto it = byId.find(id);
    if (it != byId.end()) return *it;
    if (risk == CleanupRisk::personal) return QStringLiteral("This is your own file. Once the holding folder is emptied it is gone.");
    // Unknown risk words were turned into review when they were read, so they end up with this
    // advice to check first.
    if (risk == CleanupRisk::review)
        return QStringLiteral("Probably fine, but check it first: something may need to be set up or downloaded again.");
    return QStringLiteral("Nothing you made is lost; it is rebuilt when needed.");
}

// Passes straight on to formatBytes, so a size reads the same whichever of the two a caller uses.
QString formatDecimal(qint64 bytes) { return formatBytes(bytes); }

QString formatWhen(std::optional<qint64> unixSecs) {
    if (!unixSecs) return QStringLiteral("time not recorded");
    // formatClockTime is given milliseconds, while the engine's times are whole seconds.
    return formatClockTime(*unixSecs * 1000, true);
}

// Adds a plain "s" for every count but 1, so 0 gives "0 items". Words with an irregular plural do
// not fit here.
QString pluralize(qint64 count, const QString& word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace vorn
