/*
 * Keeps the on-disk memory of an update across restarts and acts on it at start-up. The recovery
 * reads the pending record, compares its two versions with the running one and then counts a
 * start, rolls back, or drops the record. The confirmation later deletes the backup and the
 * record, which also ends the count of starts. Both take folder paths from a file, so a path from
 * the record passes the confinement test before it is removed or renamed. The record goes late in
 * each sequence, so an error thrown before that leaves it for the next start.
 */
#include "updates/update_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

#include "engine/engine_errors.h"
#include "updates/update_state.h"

namespace vorn {
namespace {

// No text, broken JSON and a top-level array all give nullopt, so callers treat a damaged file
// like a missing one and need no error path for it.
std::optional<QJsonObject> readObject(const QString& path) {
    const StateFileText read = readStateFile(path, kSmallStateFileLimit);
    if (!read.text) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*read.text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

void writeObject(const QString& path, const QJsonObject& o) {
    writeFileAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// A text or absent; anything else is an error of the journal.
std::optional<QString> optText(const QJsonObject& o, const char* key) {
    // Only an absent key counts as "no value". An explicit JSON null is neither undefined nor a
    // string, so it throws like a number would.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString()) throw VornError(QStringLiteral("update journal: \"%1\" must be a text").arg(QLatin1String(key)));
    return v.toString();
}

// Works on the text alone: "C:\Vorn\" becomes "c:/vorn", while ".." parts and links are not
// resolved. Lower-casing on every platform makes the overlap test err towards reporting an
// overlap.
QString normalisedForOverlap(QString p) {
    p.replace(u'\\', u'/');
    while (p.endsWith(u'/')) p.chop(1);
    return p.toLower();
}

}  // namespace

bool pathsOverlap(const QString& a, const QString& b) {
    const QString x = normalisedForOverlap(a), y = normalisedForOverlap(b);
    // The added slash makes the prefix end at a folder boundary: "/opt/vorn" overlaps
    // "/opt/vorn/data" but not "/opt/vorn2".
    return x == y || x.startsWith(y + u'/') || y.startsWith(x + u'/');
}

void removeEntry(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so the link test is
    // needed to still delete such a link. A path with nothing there counts as done, which lets a
    // cleanup be repeated.
    if (!info.exists() && !info.isSymLink()) return;
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively()) throw FileSystemError(QStringLiteral("delete ") + path);
        return;
    }
    if (!QFile::remove(path)) throw FileSystemError(QStringLiteral("delete ") + path);
}

// The folder is made absolute and clean once, because isConfined compares it as a text prefix. A
// relative folder is resolved against the current directory at this moment.
UpdateJournal::UpdateJournal(QString folder) : folder_(QDir::cleanPath(QDir(folder).absolutePath())) {}

QString UpdateJournal::path(const char* name) const { return folder_ + u'/' + QLatin1String(name); }
QString UpdateJournal::stageFolder() const { return path("stage"); }

std::optional<QJsonObject> UpdateJournal::read() const { return readObject(path("pending-update.json")); }
void UpdateJournal::update(const QJsonObject& record) const { writeObject(path("pending-update.json"), record); }

void UpdateJournal::clear() const {
    const QString p = path("pending-update.json");
    if (QFileInfo::exists(p) && !QFile::remove(p)) throw FileSystemError(QStringLiteral("delete ") + p);
}

QMap<QString, qint64> UpdateJournal::failures() const {
    QMap<QString, qint64> out;
    const std::optional<QJsonObject> o = readObject(path("update-failures.json"));
    if (!o) return out;
    for (auto it = o->begin(); it != o->end(); ++it) {
        // One value that is not a usable number discards all counts, not just its own. Fractions
        // are cut (2.7 counts as 2), and the limit lies below 2^53, so each accepted whole number
        // is exact as a double.
        if (!it.value().isDouble()) return {};
        const double d = std::trunc(it.value().toDouble());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return {};
        out.insert(it.key(), qint64(d));
    }
    return out;
}

qint64 UpdateJournal::failuresFor(const QString& version) const { return failures().value(version, 0); }

void UpdateJournal::recordFailure(const QString& version) const {
    QMap<QString, qint64> counts = failures();
    // A version not yet in the map starts at 0, so its first failure stores 1. The whole file is
    // read, changed and rewritten, which relies on there being one writer at a time.
    counts[version] += 1;
    QJsonObject o;
    for (auto it = counts.begin(); it != counts.end(); ++it) o.insert(it.key(), double(it.value()));
    writeObject(path("update-failures.json"), o);
}

void UpdateJournal::recordSuccess(const std::optional<QString>& from, const QString& to, qint64 atMs) const {
    QJsonObject o{{"from", from.value_or(QStringLiteral("null"))}, {"to", to}, {"atMs", double(atMs)}};
    writeObject(path("last-update.json"), o);
}

bool UpdateJournal::isConfined(const QString& candidate) const {
    if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate)) return false;
    QString p = candidate;
    p.replace(u'\\', u'/');
    // Dot parts are refused before cleanPath runs, since cleanPath would fold "stage/../x" into
    // "x" and hide them.
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QLatin1String(".") || part == QLatin1String("..")) return false;
    const QString clean = QDir::cleanPath(p);
    const QString root = folder_;
    // Containment on the text as given: a path that reaches the folder by another spelling is refused rather
    // than guessed at.
#if defined(_WIN32)
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // The slash keeps out the folder itself and siblings: with root "/data/updates", neither
    // "/data/updates" nor "/data/updates-old" passes.
    if (!clean.startsWith(root + u'/', cs)) return false;
    const QFileInfo rootInfo(root);
    if (rootInfo.isSymLink()) return false;
    QString walk = root;
    // Checks each level from the root down, because a link in the middle would lead outside
    // although the text looks contained. The link test precedes exists(), which is false for a
    // dangling link. The walk ends at the first missing level, so a path that does not exist yet
    // can still be confined.
    for (const QString& part : clean.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts)) {
        walk += u'/' + part;
        const QFileInfo info(walk);
        if (info.isSymLink() || info.isJunction() || info.isShortcut()) return false;
        if (!info.exists()) break;
    }
    return true;
}

// The backup is checked before anything moves, and an old ".broken" folder is cleared because the
// rename needs a free name. The current folder is moved aside, not deleted, until the backup is in
// place. A missing application folder is accepted. The suffix is appended to the text, so
// appFolder must not end in a slash.
void StagedSwap::rollback(const QString& backupFolder, const QString& appFolder) {
    if (!QFileInfo(backupFolder).isDir()) throw FileSystemError(QStringLiteral("no backup to roll back to"));
    const QString broken = appFolder + QStringLiteral(".broken");
    removeEntry(broken);
    if (QFileInfo::exists(appFolder) && !QDir().rename(appFolder, broken))
        throw FileSystemError(QStringLiteral("rename ") + appFolder + QStringLiteral(" to ") + broken);
    if (!QDir().rename(backupFolder, appFolder))
        throw FileSystemError(QStringLiteral("rename ") + backupFolder + QStringLiteral(" to ") + appFolder);
    removeEntry(broken);
}

RecoveryResult recoverInterruptedUpdate(const QString& appFolder, const QString& dataFolder,
                                        const QString& runningVersion, const RelaunchAndExit& relaunchAndExit,
                                        const UpdateJournal& journal) {
    if (pathsOverlap(appFolder, dataFolder))
        throw VornError(QStringLiteral("the app bundle and the user data directory must not overlap"));
    const std::optional<QJsonObject> record = journal.read();
    const QString stage = journal.stageFolder();
    if (!record) {
        if (!QFileInfo::exists(stage)) return {};
        removeEntry(stage);
        return {RecoveryOutcome::cleanedStaging, std::nullopt, QStringLiteral("removed leftover update staging files")};
    }
    // All four texts are read before any change, so a value of the wrong kind throws while the
    // folders and the record are still untouched.
    const std::optional<QString> from = optText(*record, "from");
    const std::optional<QString> to = optText(*record, "to");
    const std::optional<QString> backup = optText(*record, "backupPath");
    const std::optional<QString> staging = optText(*record, "stagingPath");
    // Only a staging folder inside the updater's folder is deleted on the journal's word.
    auto cleanStaging = [&] {
        if (staging && !staging->isEmpty() && journal.isConfined(*staging) && !pathsOverlap(*staging, appFolder))
            removeEntry(*staging);
        // This path comes from the journal object, not from the record, so it is removed whatever
        // the record says.
        removeEntry(stage);
    };
    // The new version is running but not yet confirmed. A missing startAttempts means 0.
    if (to && *to == runningVersion) {
        qint64 n = 0;
        const QJsonValue attempts = record->value(QStringLiteral("startAttempts"));
        if (!attempts.isUndefined()) {
            const double d = attempts.toDouble(std::nan(""));
            if (!attempts.isDouble() || !std::isfinite(d) || std::fabs(d) > 9.0e15)
                throw VornError(QStringLiteral("update journal: \"startAttempts\" must be a number"));
            n = qint64(std::trunc(d));
        }
        const bool backupUsable = backup && journal.isConfined(*backup) && QFileInfo(*backup).isDir();
        // The first start stores 1 and the second stores 2; the third finds n = 2, and 3 > 2
        // triggers the rollback. Without a usable backup the starts are just counted on.
        if (n + 1 > 2 && backupUsable) {
            // The rollback comes first: if it throws, the record and its count survive and the
            // next start tries again.
            StagedSwap::rollback(*backup, appFolder);
            journal.recordFailure(*to);
            journal.clear();
            cleanStaging();
            QString message = QStringLiteral("version %1 did not start healthily 2 times; restored %2")
                                  .arg(*to, from.value_or(QStringLiteral("null")));
            const QString relaunchError = relaunchAndExit ? relaunchAndExit() : QStringLiteral("no restart available");
            if (!relaunchError.isEmpty())
                message += QStringLiteral("; it could not be started (") + relaunchError +
                           QStringLiteral("), so this copy keeps running. Close Vorn and start it again.");
            return {RecoveryOutcome::rolledBack, to, message};
        }
        QJsonObject next = *record;
        next.insert(QStringLiteral("startAttempts"), double(n + 1));
        // Saved before the start has proved healthy, so a crash after this point is still counted.
        journal.update(next);
        return {RecoveryOutcome::awaitingConfirmation, to, QString()};
    }
    // The old version is still running, so the swap did not take effect; the failure is booked on
    // the target version.
    if (from && *from == runningVersion) {
        if (to) journal.recordFailure(*to);
        journal.clear();
        cleanStaging();
        return {RecoveryOutcome::abandonedFailedUpdate, to,
                QStringLiteral("the update to %1 did not complete; still on %2").arg(to.value_or(QStringLiteral("null")), *from)};
    }
    journal.clear();
    cleanStaging();
    return {RecoveryOutcome::none, std::nullopt, QStringLiteral("discarded an unrelated update journal")};
}

bool confirmHealthyStart(const UpdateJournal& journal, const QString& runningVersion, qint64 nowMs) {
    const std::optional<QJsonObject> record = journal.read();
    if (!record) return false;
    const std::optional<QString> to = optText(*record, "to");
    if (!to || *to != runningVersion) return false;
    const std::optional<QString> from = optText(*record, "from");
    const std::optional<QString> backup = optText(*record, "backupPath");
    const std::optional<QString> staging = optText(*record, "stagingPath");
    // Once the backup is gone no rollback is possible, so call this only when the start is known
    // to be good. The record is cleared last; a second call then finds none and returns false.
    if (backup && journal.isConfined(*backup)) removeEntry(*backup);
    if (staging && !staging->isEmpty() && journal.isConfined(*staging)) removeEntry(*staging);
    journal.recordSuccess(from, runningVersion, nowMs);
    journal.clear();
    return true;
}

}  // namespace vorn
