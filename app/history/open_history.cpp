/*
 * Opens the history database in a data folder and turns the outcome into a result value: a
 * controller, perhaps with a notice, or a failure text. A first attempt that throws is judged by
 * the engine's refusal word and then by the error text. If the text points to a damaged file and
 * there is no refusal word, the database and its companions are renamed aside under one shared
 * suffix and the opening is tried once more. The background variant takes the same path on a
 * worker and hands the controller over to the application's thread.
 */
#include "history/open_history.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {
namespace {

const QString kDatabase = QStringLiteral("history.sqlite");
// SQLite looks for its write-ahead log and shared-memory file under the database's full name plus
// these endings. When the database is renamed, the ending therefore goes after the new suffix, as
// in "history.sqlite.unreadable-<stamp>-wal", so that the three names still belong together.
const QStringList kCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm")};

// The controller, in `recovered` the name of a damaged file that the engine itself set aside, and in
// `noBackup` why it upgraded an older file without a copy.
std::shared_ptr<HistoryController> openController(const QString& dataDir, const OpenHistoryEnv& env,
                                                  std::optional<QString>* recovered,
                                                  std::optional<QString>* noBackup) {
    if (!QDir().mkpath(dataDir)) throw FileSystemError(QStringLiteral("Cannot create the data folder %1").arg(dataDir));
    // A failed opening throws from here, before either out-parameter is written. The second
    // attempt in openHistoryResult passes null for both, which is why they are tested before use.
    std::shared_ptr<HistoryService> service = env.open(QDir(dataDir).filePath(kDatabase));
    if (recovered) *recovered = service->recoveredFrom();
    if (noBackup) *noBackup = service->backupNotKept();
    auto prefs = std::make_shared<FileHistoryPrefs>(QDir(dataDir).filePath(QStringLiteral("history_prefs.json")));
    auto controller = std::make_shared<HistoryController>(service, prefs);
    if (env.restoreRecording) controller->restore();  // not awaited: the recorder comes back in the background
    return controller;
}

// Whether any entry has the name: a link counts as itself, dangling or not. Looked at through the held data
// folder, as every set-aside below moves names inside it.
bool entryThere(const QString& path) { return stateEntryThere(path); }

// A suffix ".unreadable-<stamp>" under which none of the three set-aside names exists yet, so setting aside
// never replaces an earlier copy.
QString freeSuffix(const QDir& dir, const QString& stamp) {
    // The first try has no number, later ones add "-1", "-2" and so on. One occupied name is
    // enough to reject a suffix: if just "<stamp>-wal" is left from an earlier set-aside, the
    // answer is "<stamp>-1" for all three names. The check and the rename are separate steps, so
    // moveAside still refuses a name that appears in between.
    for (int n = 0;; ++n) {
        QString suffix = QStringLiteral(".unreadable-") + stamp + (n ? QStringLiteral("-%1").arg(n) : QString());
        bool taken = entryThere(dir.filePath(kDatabase + suffix));
        for (const QString& c : kCompanions) taken = taken || entryThere(dir.filePath(kDatabase + suffix + c));
        if (!taken) return suffix;
    }
}

// Renames the entry itself, never replacing one that has the new name and never copying through a link.
void moveAside(const QString& from, const QString& to) {
    if (!renameWithoutReplacing(from, to))
        throw FileSystemError(QStringLiteral("Cannot set aside %1 as %2").arg(from, to));
}

}  // namespace

// Uses the date and time fields as `t` holds them, with no time zone conversion. Padding keeps the
// later fields at two digits, so month 3 gives "03", and with four-digit years the names sort by
// time.
QString historyStamp(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    return QStringLiteral("%1%2%3-%4%5%6")
        .arg(d.year())
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.day(), 2, 10, QChar(u'0'))
        .arg(c.hour(), 2, 10, QChar(u'0'))
        .arg(c.minute(), 2, 10, QChar(u'0'))
        .arg(c.second(), 2, 10, QChar(u'0'));
}

// The text is lowercased first, so a needle has to be written in lower case to match at all. The
// closing bracket in "errno = 1)" and "errno = 5)" keeps them from matching longer numbers such as
// 17 or 50.
HistoryProblem classifyHistoryError(const QString& errorText) {
    const QString t = errorText.toLower();
    static const std::pair<const char*, HistoryProblem> rows[] = {
        {"newer than this vorn", HistoryProblem::newerVersion},
        {"permission denied", HistoryProblem::permission},
        {"operation not permitted", HistoryProblem::permission},
        {"errno = 13", HistoryProblem::permission},
        {"errno = 1)", HistoryProblem::permission},
        {"access is denied", HistoryProblem::permission},
        {"errno = 5)", HistoryProblem::permission},
        {"being used by another process", HistoryProblem::permission},
        {"read-only file system", HistoryProblem::permission},
        {"readonly database", HistoryProblem::permission},
        {"not a database", HistoryProblem::unreadable},
        {"malformed", HistoryProblem::unreadable},
        {"corrupt", HistoryProblem::unreadable},
        {"file is encrypted", HistoryProblem::unreadable},
        {"integrity check", HistoryProblem::unreadable},
    };
    // The first matching row wins, so the table's order is part of the logic. A text with both
    // "permission denied" and "malformed" counts as a permission problem, and openHistoryResult
    // then leaves the database where it is. Rows for damage stay last for that reason.
    for (const auto& [needle, problem] : rows)
        if (t.contains(QLatin1String(needle))) return problem;
    // Unrecognised text ends up here and so does not lead to a set-aside.
    return HistoryProblem::other;
}

// Rethrows the stored exception to get its type back. A null pointer or an exception of another
// type gives an empty string, which callers take as "no refusal word".
QString historyRefusal(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const HistoryException& e) {
        return e.refused();
    } catch (...) {
    }
    return {};
}

// A refusal word that none of the comparisons knows leaves the classification by text in place.
HistoryOpenFailure describeHistoryFailure(const QString& errorText, const QString& dataDir, const QString& refused) {
    HistoryProblem p = classifyHistoryError(errorText);
    // The engine names why it refused a file; its word decides, never a guess from the text.
    if (refused == QLatin1String("second_name")) p = HistoryProblem::secondName;
    else if (refused == QLatin1String("link")) p = HistoryProblem::link;
    else if (refused == QLatin1String("not_a_file")) p = HistoryProblem::notAFile;
    else if (refused == QLatin1String("read_only")) p = HistoryProblem::permission;
    HistoryOpenFailure f;
    f.details = errorText;
    f.folder = dataDir;
    // There is no default case, so a new HistoryProblem value needs its own texts here; without
    // them the page would get an empty title, explanation and advice beside the details and
    // folder.
    switch (p) {
    case HistoryProblem::newerVersion:
        f.title = QStringLiteral("History was made by a newer Vorn");
        f.explanation = QStringLiteral("This copy of Vorn is older than the one that last used your history, so it leaves your history untouched.");
        f.advice = QStringLiteral("Update Vorn to see it. Nothing was changed or removed.");
        break;
    case HistoryProblem::unreadable:
        f.title = QStringLiteral("History could not be read");
        f.explanation = QStringLiteral("The history file looks damaged, and Vorn could not set it aside safely.");
        f.advice = QStringLiteral("Reopen Vorn. If this stays, send feedback with the details below. The file was not deleted.");
        break;
    case HistoryProblem::permission:
        f.title = QStringLiteral("Vorn cannot save history here");
        f.explanation = QStringLiteral("Windows or the disk did not let Vorn write to its data folder: ") + dataDir + u'.';
        f.advice = QStringLiteral("Check that the disk is not full or read-only and that the folder is yours, then reopen Vorn. Nothing was removed.");
        break;
    case HistoryProblem::secondName:
        f.title = QStringLiteral("Vorn cannot save history here");
        f.explanation = QStringLiteral("A history file in Vorn's data folder, ") + dataDir +
                        QStringLiteral(", also has a second name, as when a backup or snapshot tool links the "
                                       "folder's files, and Vorn never writes to a file with two names.");
        f.advice = QStringLiteral("Remove the snapshot's copy, or copy the file named below out of the folder and "
                                  "back so that it has one name, then reopen Vorn. Nothing was removed.");
        break;
    case HistoryProblem::link:
        f.title = QStringLiteral("Vorn cannot save history here");
        f.explanation = QStringLiteral("A link stands in place of a history file in Vorn's data folder, ") + dataDir +
                        QStringLiteral(", and Vorn never follows a link there.");
        f.advice = QStringLiteral("Put the file itself in place of the link, or move the link out of the folder to "
                                  "start a new history, then reopen Vorn. Nothing was removed.");
        break;
    case HistoryProblem::notAFile:
        f.title = QStringLiteral("Vorn cannot save history here");
        f.explanation = QStringLiteral("Something other than a file stands in place of a history file in Vorn's data "
                                       "folder, ") +
                        dataDir + u'.';
        f.advice = QStringLiteral("Move it out of the folder to start a new history, then reopen Vorn. Nothing was "
                                  "removed.");
        break;
    case HistoryProblem::other:
        f.title = QStringLiteral("History is off");
        f.explanation = QStringLiteral("Vorn could not open its local history on this computer.");
        f.advice = QStringLiteral("Reopen Vorn. Cleaning and the Storage map still work. Send feedback if it keeps happening.");
        break;
    }
    return f;
}

// Makes at most two attempts. Success in the first returns from inside the try; what follows it
// runs just after an exception.
HistoryOpenResult openHistoryResult(const QString& dataDir, const OpenHistoryEnv& env) {
    HistoryOpenResult result;
    QString firstError, refused;
    try {
        std::optional<QString> recovered, noBackup;
        result.controller = openController(dataDir, env, &recovered, &noBackup);
        // The engine set a damaged file aside and started afresh: the user is told, with the kept name.
        if (recovered && !recovered->isEmpty()) result.notice = historySetAsideNotice(QFileInfo(*recovered).fileName());
        // Both events can happen in one opening. The set-aside notice then comes first and this
        // one is joined to it with a space, as there is a single notice field.
        if (noBackup && !noBackup->isEmpty()) {
            QString said = historyNoBackupNotice(*noBackup);
            if (result.notice) said = *result.notice + u' ' + said;
            result.notice = said;
        }
        return result;
    } catch (...) {
        // Both strings have to be taken inside the handler, because std::current_exception() no
        // longer yields this exception once the block is left.
        firstError = errorText(std::current_exception());
        refused = historyRefusal(std::current_exception());
    }
    // Logged before the decision below, so the first error is on record even when the second
    // attempt succeeds. The callback may be unset.
    if (env.warn) env.warn(QStringLiteral("Vorn: local history could not be opened: ") + firstError);
    // Renaming needs two things: no refusal word and a text that means damage. "Malformed" without
    // a word goes on to the set-aside; the same text with the word "link" returns a failure and
    // moves nothing.
    if (!refused.isEmpty() || classifyHistoryError(firstError) != HistoryProblem::unreadable) {
        result.failure = describeHistoryFailure(firstError, dataDir, refused);
        return result;
    }
    const QDir dir(dataDir);
    const QString database = dir.filePath(kDatabase);
    // QFileInfo::exists follows links, so a dangling link counts as absent here, unlike in
    // entryThere. With no database to rename, the first error is reported as it is.
    if (!QFileInfo::exists(database)) {
        result.failure = describeHistoryFailure(firstError, dataDir);
        return result;
    }
    try {
        const QString suffix = freeSuffix(dir, historyStamp(env.now()));
        // The database goes first: if this rename throws, nothing has moved and it still lies
        // beside its own log.
        moveAside(database, database + suffix);
        for (const QString& c : kCompanions)
            if (entryThere(database + c)) moveAside(database + c, database + suffix + c);
        // A fresh database beside an old log would take that log for its own.
        for (const QString& c : kCompanions)
            if (entryThere(database + c))
                throw FileSystemError(QStringLiteral("Cannot set aside %1: it is still there").arg(database + c));
        // The notice is set after this call, so it promises a new history only once one has been
        // opened. Its text uses the name chosen here, hence the null out-parameters.
        result.controller = openController(dataDir, env, nullptr, nullptr);
        result.notice = historySetAsideNotice(kDatabase + suffix);
    } catch (...) {
        // Describes the error of the set-aside or the second opening, not the first one, with a
        // refusal word looked up afresh.
        result.failure = describeHistoryFailure(errorText(std::current_exception()), dataDir,
                                                historyRefusal(std::current_exception()));
    }
    return result;
}

QString historySetAsideNotice(const QString& setAsideName) {
    return QStringLiteral("Your earlier history could not be read. It was kept as ") + setAsideName +
           QStringLiteral(" in Vorn's data folder, and a new history was started.");
}

// For a text ending in "before its upgrade: disk full." the reason becomes "disk full". One final
// full stop is cut because the sentence adds its own, which avoids two in a row.
QString historyNoBackupNotice(const QString& engineText) {
    // The engine says what stopped the copy after its own lead-in; without one its whole text is the reason.
    static const QString lead = QStringLiteral("before its upgrade: ");
    const qsizetype at = engineText.indexOf(lead);
    QString why = at >= 0 ? engineText.mid(at + lead.size()) : engineText;
    if (why.endsWith(u'.')) why.chop(1);
    return QStringLiteral("Your history was updated for this version of Vorn, but no copy of the older history "
                          "could be kept: ") +
           why + u'.';
}

// `env` is taken by value, so switching off the restore does not reach the caller's copy. The
// target thread is worked out here, before the worker starts; without an application object it is
// the calling thread.
QFuture<HistoryOpenResult> openHistoryInBackground(const QString& dataDir, OpenHistoryEnv env) {
    env.restoreRecording = false;
    QThread* home = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
    return onWorker([dataDir, env, home]() {
        HistoryOpenResult result = openHistoryResult(dataDir, env);
        // Qt lets an object be pushed only from the thread it lives in, so the worker that created
        // the controller has to move it, and does so before the result is returned.
        if (result.controller) result.controller->moveToThread(home);
        return result;
    });
}

HistoryOpenResult openHistoryResult(const QString& dataDir) { return openHistoryResult(dataDir, processOpenHistoryEnv()); }

// The clock and the restore flag keep their defaults from the struct. The warning is flushed at
// once so that the line is out even if the process ends soon after.
OpenHistoryEnv processOpenHistoryEnv() {
    OpenHistoryEnv env;
    env.open = [](const QString& path) -> std::shared_ptr<HistoryService> { return FfiHistoryService::open(path); };
    env.warn = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    return env;
}

}  // namespace vorn
