// Opening local history at start-up: the controller, the controller with a notice that an unreadable
// database was set aside or that an older one was upgraded without a copy, or a failure for the history
// pages. Runs on the UI thread and never throws.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "history/history_controller.h"

namespace vorn {

enum class HistoryProblem { newerVersion, unreadable, permission, secondName, link, notAFile, other };

struct HistoryOpenFailure {
    QString title, explanation, advice, details, folder;
};

struct HistoryOpenResult {
    std::shared_ptr<HistoryController> controller;
    std::optional<HistoryOpenFailure> failure;
    std::optional<QString> notice;
};

// How the history database is opened; start-up uses FfiHistoryService::open on the process's library.
using HistoryOpener = std::function<std::shared_ptr<HistoryService>(const QString& databasePath)>;

struct OpenHistoryEnv {
    HistoryOpener open;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString&)> warn;  // a line for standard error
    // Whether a recorder that the saved choice says was on is started again (never in a test mode).
    bool restoreRecording = true;
};

HistoryOpenResult openHistoryResult(const QString& dataDir, const OpenHistoryEnv& env);
HistoryOpenResult openHistoryResult(const QString& dataDir);
// The engine's own opener and standard error.
OpenHistoryEnv processOpenHistoryEnv();

// The same on a background worker, so that a long quick check or an upgrade never holds up the first frame:
// the controller comes back living on the application's thread, without its recording restored (the caller
// restores it there when it wants to).
QFuture<HistoryOpenResult> openHistoryInBackground(const QString& dataDir, OpenHistoryEnv env);

// The notice for a damaged file set aside under `setAsideName` (a file name in the data folder).
QString historySetAsideNotice(const QString& setAsideName);
// The notice for an older history upgraded without a copy; `engineText` is the engine's reason.
QString historyNoBackupNotice(const QString& engineText);

HistoryProblem classifyHistoryError(const QString& errorText);
// `refused`: the engine's word for a file of the history it refused, which decides the problem when given.
HistoryOpenFailure describeHistoryFailure(const QString& errorText, const QString& dataDir,
                                          const QString& refused = {});
// The engine's word for a refused file of the history carried by `error`, or empty.
QString historyRefusal(const std::exception_ptr& error);
QString historyStamp(const QDateTime& local);  // yyyyMMdd-HHmmss, the year not padded

}  // namespace vorn
