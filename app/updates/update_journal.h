// The update journal in the updater's folder ("updates" in the data folder): the pending swap, the failure
// counts and the last confirmed update; the rollback of a swapped application folder; the recovery that runs
// once at start-up and the confirmation of a healthy start. Every folder the journal names is used only when
// it lies inside the updater's folder, is not a link and has no link on its way there. UI thread only.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace vorn {

class UpdateJournal {
public:
    explicit UpdateJournal(QString folder);
    const QString& folder() const { return folder_; }
    QString stageFolder() const;

    // The pending record, or nullopt when the file is missing, unreadable, not JSON or not an object.
    std::optional<QJsonObject> read() const;
    void update(const QJsonObject& record) const;  // throws FileSystemError
    void clear() const;                             // throws FileSystemError

    void recordFailure(const QString& version) const;
    QMap<QString, qint64> failures() const;
    qint64 failuresFor(const QString& version) const;
    // Writes last-update.json: "from" (the word null when none), "to" the running version, "atMs" now.
    void recordSuccess(const std::optional<QString>& from, const QString& to, qint64 atMs) const;

    // Whether `path` may be deleted or renamed on the journal's word: an absolute path strictly inside the
    // updater's folder, with no "." or ".." part and no link from the updater's folder down to it.
    bool isConfined(const QString& path) const;

private:
    QString path(const char* name) const;
    QString folder_;
};

// Folder paths compared without case and slash kind: equal, or one inside the other.
bool pathsOverlap(const QString& a, const QString& b);
// Deletes the entry itself without following links: a folder with all its contents, anything else as such.
// Throws FileSystemError.
void removeEntry(const QString& path);

struct StagedSwap {
    // Puts the backup folder in the application folder's place; throws FileSystemError.
    static void rollback(const QString& backupFolder, const QString& appFolder);
};

enum class RecoveryOutcome { none, cleanedStaging, awaitingConfirmation, rolledBack, abandonedFailedUpdate };

struct RecoveryResult {
    RecoveryOutcome outcome = RecoveryOutcome::none;
    std::optional<QString> targetVersion;
    QString message;
};

// Restarts the restored program; answers the error text when it could not be started, an empty text when it
// was started and this process is ending.
using RelaunchAndExit = std::function<QString()>;

// Throws VornError (a journal value of the wrong kind, overlapping folders, a failed rename or delete).
RecoveryResult recoverInterruptedUpdate(const QString& appFolder, const QString& dataFolder,
                                        const QString& runningVersion, const RelaunchAndExit& relaunchAndExit,
                                        const UpdateJournal& journal);

// Throws VornError; the pending record then stays for the next start.
bool confirmHealthyStart(const UpdateJournal& journal, const QString& runningVersion, qint64 nowMs);

}  // namespace vorn
