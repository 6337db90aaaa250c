/*
 * Repairs an update that was interrupted, then builds and starts the update controller. The order
 * matters: recovery works on the app folder and may restart the program, so it runs before the
 * controller exists. The controller gets its network, clock, randomness and exit as functions in
 * its dependencies. Thirty seconds later a timer confirms the start in the same journal folder and
 * lets the controller clean its downloads.
 */
#include "startup/start_updates.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "startup/app_dirs.h"
#include "updates/update_journal.h"

namespace vorn {
namespace {

void printUpdateLine(const QString& text) {
    std::fprintf(stderr, "Vorn updates: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Starts the restored program and ends this process; when the start fails, this process keeps running and
// the error is answered so that the recovery can say so.
QString relaunchAndExit(const QString& appFolder) {
#if defined(_WIN32)
    const QString program = QDir(appFolder).filePath(QStringLiteral("vorn.exe"));
#else
    const QString program = QDir(appFolder).filePath(QStringLiteral("vorn"));
#endif
    // Returns only when the start failed. On success std::exit ends the process here, without
    // running the destructors of the callers' local objects.
    if (!QProcess::startDetached(program, {})) return QStringLiteral("could not start ") + program;
    std::exit(0);
}

}  // namespace

UpdateController* startUpdates(bool stayOff, QObject* parent) {
    const UpdateConfig config = UpdateConfig::fromEnvironment();
    // Callers must expect null. This return also comes before the recovery, so with updates off or
    // stayOff set an interrupted update is left as it is.
    if (!config.enabled() || stayOff) return nullptr;
    const QString dataDir = appDataDirectory();
    const QString updatesDir = QDir(dataDir).filePath(QStringLiteral("updates"));
    const QString appFolder = QCoreApplication::applicationDirPath();
    const UpdateJournal journal(updatesDir);
    try {
        // A failure here or in the recovery is only printed: the app still starts, and so does the
        // controller.
        if (!QDir().mkpath(dataDir)) throw VornError(QStringLiteral("cannot create ") + dataDir);
        const RecoveryResult result = recoverInterruptedUpdate(
            appFolder, dataDir, config.version, [appFolder] { return relaunchAndExit(appFolder); }, journal);
        if (!result.message.isEmpty()) printUpdateLine(result.message);
    } catch (const VornError& e) {
        printUpdateLine(QStringLiteral("recovery check failed: ") + e.text());
    } catch (const std::exception& e) {
        printUpdateLine(QStringLiteral("recovery check failed: ") + QString::fromUtf8(e.what()));
    }

    UpdateControllerDeps deps;
    deps.config = config;
    deps.statePath = QDir(dataDir).filePath(QStringLiteral("updates.json"));
    deps.updatesFolder = updatesDir;
    deps.downloadsFolder = QDir(updatesDir).filePath(QStringLiteral("downloads"));
    deps.downloader.allowLocalHttp = config.allowLocalHttp;
    deps.reveal = RevealInstaller(systemProgramRunner(), currentOperatingSystemWord());
    ManifestFetchOptions fetch;
    fetch.allowLocalHttp = config.allowLocalHttp;
    // The options are captured by value because the function is kept in the controller and called
    // after startUpdates has returned.
    deps.fetchManifest = [fetch](const QUrl& url, QObject* context, ManifestDone done) {
        httpFetchManifest(url, fetch, context, std::move(done));
    };
#if defined(_WIN32)
    // "10.0.22631": the form the feed's minimum system versions are compared with.
    deps.osVersion = QSysInfo::kernelVersion();
#else
    deps.osVersion = QSysInfo::productVersion();
#endif
    deps.exitApp = [] { QCoreApplication::exit(0); };
    deps.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The upper bound of bounded is exclusive, so the + 1 makes max itself possible: a max of 5
    // gives 0 to 5.
    deps.jitter = [](int max) { return int(QRandomGenerator::global()->bounded(max + 1)); };
    // The parent owns the controller. deps is moved from here and must not be read afterwards; the
    // version below comes from config.
    auto* controller = new UpdateController(std::move(deps), parent);
    controller->start();

    QPointer<UpdateController> self(controller);
    const QString version = config.version;
    // The controller is the timer's context, so if it is destroyed, or the process ends, within
    // the 30 seconds, the start is not confirmed. The confirmation runs first, and self is checked
    // after it, just before the controller is used.
    QTimer::singleShot(30'000, controller, [self, updatesDir, version] {
        try {
            if (confirmHealthyStart(UpdateJournal(updatesDir), version, QDateTime::currentMSecsSinceEpoch()) && self)
                self->cleanDownloads();
        } catch (const VornError& e) {
            printUpdateLine(QStringLiteral("could not confirm the update: ") + e.text());
        }
    });
    return controller;
}

}  // namespace vorn
