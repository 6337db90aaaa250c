#include "control/cleanup_models.h"

#include <QJsonArray>

#include <cmath>

#include "design/format.h"
#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

using namespace reply;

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
    c.title = o[QLatin1String("title")].isString() ? o[QLatin1String("title")].toString() : c.id;
    c.description = str(o[QLatin1String("description")]);
    c.risk = riskFrom(o[QLatin1String("risk")]);
    const QJsonValue roots = o[QLatin1String("roots")];
    if (!roots.isUndefined())
        for (const QJsonValue& r : castArray(roots)) c.roots.append(text(r));
    const QJsonValue exists = o[QLatin1String("exists")];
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
    return i;
}

CleanupPlan CleanupPlan::fromJson(const QJsonObject& o) {
    CleanupPlan p;
    p.planId = str(o[QLatin1String("planId")]);
    p.createdAt = intOrNull(o[QLatin1String("createdAt")]);
    for (const QJsonObject& i : list(o[QLatin1String("items")])) p.items.append(CleanupItem::fromJson(i));
    const QJsonObject totals = map(o[QLatin1String("totals")]);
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
    p.totalBytes = toInt(o[QLatin1String("totalBytes")]);
    p.approvalToken = str(o[QLatin1String("approvalToken")]);
    p.expiresAt = intOrNull(o[QLatin1String("expiresAt")]);
    return p;
}

CleanupExecution CleanupExecution::fromJson(const QJsonObject& o) {
    CleanupExecution e;
    e.runId = str(o[QLatin1String("runId")]);
    for (const QJsonObject& m : list(o[QLatin1String("moved")])) e.moved.append(str(m[QLatin1String("id")]));
    e.failed = failedList(o[QLatin1String("failed")]);
    e.bytesMoved = toInt(o[QLatin1String("bytesMoved")]);
    e.freeBefore = intOrNull(o[QLatin1String("freeBefore")]);
    e.freeAfter = intOrNull(o[QLatin1String("freeAfter")]);
    e.reclaimedNow = intOrNull(o[QLatin1String("reclaimedNow")]);
    e.note = str(o[QLatin1String("note")]);
    return e;
}

PurgePreview PurgePreview::fromJson(const QJsonObject& o) {
    PurgePreview p;
    p.items = pathBytes(o[QLatin1String("accepted")]);
    if (p.items.isEmpty()) p.items = pathBytes(o[QLatin1String("items")]);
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
    return r;
}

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
    if (risk == CleanupRisk::review)
        return QStringLiteral("Probably fine, but check it first: something may need to be set up or downloaded again.");
    return QStringLiteral("Nothing you made is lost; it is rebuilt when needed.");
}

QString formatDecimal(qint64 bytes) { return formatBytes(bytes); }

QString formatWhen(std::optional<qint64> unixSecs) {
    if (!unixSecs) return QStringLiteral("time not recorded");
    return formatClockTime(*unixSecs * 1000, true);
}

bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Compare the two digit runs by value: without their leading zeros, the longer is larger.
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == u'0') ++si;
            while (sj < b.size() && b[sj] == u'0') ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a[i].toLower(), y = b[j].toLower();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;
}

QString pluralize(qint64 count, const QString& word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace vorn
