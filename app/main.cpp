#include "main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QThread>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPixmapCache>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "service/build_identity.h"
#include "history/open_history.h"
#include "startup/alpha_check.h"
#include "startup/app_dirs.h"
#include "startup/app_root.h"
#include "startup/await.h"
#include "startup/data_folder.h"
#include "design/folder_chooser.h"
#include "startup/screenshot_mode.h"
#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "startup/start_updates.h"
#include "updates/update_controller.h"
#include "design/theme.h"
#include "metrics/beta_metrics.h"
#include "shell/home_state.h"
#include "shell/navigation.h"

namespace vorn {
namespace {

QtMessageHandler previousMessageHandler = nullptr;

// Counts the toolkit's errors for the opt-in usage counters, then hands each message on unchanged.
void countCrashesThenPassOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            BetaMetrics::instance().record(QStringLiteral("crashes"));
        else if (app && type == QtCriticalMsg)
            QMetaObject::invokeMethod(app, [] { BetaMetrics::instance().record(QStringLiteral("crashes")); },
                                      Qt::QueuedConnection);
    }
    if (previousMessageHandler) previousMessageHandler(type, context, message);
}

void installCrashCounter() { previousMessageHandler = qInstallMessageHandler(countCrashesThenPassOn); }

bool smokeRequested() { return qEnvironmentVariable("VORN_SMOKE_TEST") == QLatin1String("1"); }

void printLine(const QString& line, FILE* to = stdout) {
    std::fprintf(to, "%s\n", line.toUtf8().constData());
    std::fflush(to);
}

// Runs `work` on the event loop once the window's first frame has been drawn.
void afterFirstFrame(QQuickView* window, std::function<void()> work) {
    auto fired = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [fired, work] {
        if (*fired) return;
        *fired = true;
        QTimer::singleShot(0, QCoreApplication::instance(), work);
    });
}

// Runs `done` on the render thread at the first swap after the next scene-graph sync: the frame that shows
// what the GUI thread had when that sync began.
void atNextDrawnFrame(QQuickView* window, std::function<void()> done) {
    auto synced = std::make_shared<std::atomic<bool>>(false);
    auto sync = std::make_shared<QMetaObject::Connection>();
    auto swap = std::make_shared<QMetaObject::Connection>();
    *sync = QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [synced, sync] {
        QObject::disconnect(*sync);
        synced->store(true);
    }, Qt::DirectConnection);
    *swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [synced, swap, done] {
        if (!synced->load()) return;
        QObject::disconnect(*swap);
        done();
    }, Qt::DirectConnection);
    window->update();
}

// For the start benchmark, with "vorn.start.pages.info" on: a second after the first frame, every page is
// opened once in turn, each logged with the time from its opening to the frame that shows it.
Q_LOGGING_CATEGORY(lcStartPages, "vorn.start.pages", QtWarningMsg)

void openEveryPageOnce(QQuickView* window, HomeState* home, int index) {
    const QStringList& ids = pageIds();
    if (index >= ids.size()) {
        home->go(QStringLiteral("overview"));
        qCInfo(lcStartPages, "every page opened");
        return;
    }
    const QString id = ids.at(index);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    home->go(id);
    atNextDrawnFrame(window, [window, home, index, id, clock] {
        qCInfo(lcStartPages, "page %s drawn %.1f ms", qPrintable(id), double(clock->nsecsElapsed()) / 1e6);
        QMetaObject::invokeMethod(window, [window, home, index] {
            QTimer::singleShot(300, window, [window, home, index] { openEveryPageOnce(window, home, index + 1); });
        }, Qt::QueuedConnection);
    });
}

void markPageOpenings(QQuickView* window, HomeState* home) {
    if (!lcStartPages().isInfoEnabled()) return;
    afterFirstFrame(window, [window, home] {
        QTimer::singleShot(1000, window, [window, home] { openEveryPageOnce(window, home, 0); });
    });
}

// Start-up marks for the start benchmark, off unless QT_LOGGING_RULES turns "vorn.start.info" on.
Q_LOGGING_CATEGORY(lcStart, "vorn.start", QtWarningMsg)

// Logs the first frame drawn after the first live reading has been stored.
void markFirstFrameWithReadings(QQuickView* window, LiveController* live) {
    if (!lcStart().isInfoEnabled() || !live) return;
    auto stored = std::make_shared<QMetaObject::Connection>();
    *stored = QObject::connect(live, &LiveController::changed, window, [window, live, stored] {
        if (!live->hasReading()) return;
        QObject::disconnect(*stored);
        atNextDrawnFrame(window, [] { qCInfo(lcStart, "first frame showing live readings"); });
    });
}

// Once the first frame has been drawn: one snapshot, one result line, then the end of the process.
void registerSmokeTest(QQuickView* window, std::shared_ptr<FfiDiagnosticsEngine> engine) {
    afterFirstFrame(window, [engine] {
        {
            try {
                Snapshot snap = awaitFuture(engine->sample());
                printLine(QStringLiteral("VORN_SMOKE_OK app=%1 engine=%2 abi=%3 cores=%4 mem=%5")
                              .arg(QLatin1String(kAppVersion), engine->engineVersion())
                              .arg(engine->abiVersion())
                              .arg(snap.cpu.logicalCores)
                              .arg(snap.memory.totalBytes));
                QCoreApplication::exit(0);
            } catch (...) {
                printLine(QStringLiteral("VORN_SMOKE_FAIL ") + errorText(std::current_exception()));
                QCoreApplication::exit(1);
            }
        }
    });
}

// The start-up error screen; `engineFailure` says whether binding the engine failed (a loader or interface
// version failure), the only case in which the screen speaks of the engine.
void showStartupError(QQuickView* window, const QString& text, bool engineFailure) {
    VornTheme::instance()->setMode(QStringLiteral("dark"));  // whatever the system's setting
    window->setInitialProperties({{QStringLiteral("errorText"), text}, {QStringLiteral("engineFailure"), engineFailure}});
    window->setSource(QUrl(QStringLiteral("qrc:/Vorn/startup/StartupError.qml")));
}

}  // namespace

int startApp(QQuickView* window, const QStringList& arguments) {
    Q_UNUSED(arguments);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->engine()->addImportPath(QStringLiteral("qrc:/"));
    QPixmapCache::setCacheLimit(24 * 1024);  // in KiB: 25,165,824 bytes
    // The root's QML and the page the home opens on are compiled on the engine's loader thread while this thread
    // makes the app's parts and its fonts. The loader asks this thread for a moment now and then (a plugin's
    // set-up, the end of a file), by posting it a user event: the work here goes in steps with those answered
    // between them, and nothing else is run before the event loop (a timer that ends the app would find none).
    const QUrl mainUrl(QStringLiteral("qrc:/Vorn/Main.qml"));
    QPointer<QQmlComponent> mainComponent = new QQmlComponent(window->engine(), mainUrl, QQmlComponent::Asynchronous, window);
    new QQmlComponent(window->engine(), QUrl(QStringLiteral("qrc:/Vorn/simple/OverviewPage.qml")),
                      QQmlComponent::Asynchronous, mainComponent);
    const auto answerLoader = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::User); };
    bool engineBound = false;
    try {
        std::shared_ptr<FfiDiagnosticsEngine> engine = FfiDiagnosticsEngine::open();
        answerLoader();
        engineBound = true;
        const bool screenshots = screenshotRequested();
        const bool testMode = screenshots || alphaCheckRequested() || smokeRequested();
        // A test mode never reads or writes the user's data folder unless VORN_DATA_DIR names one.
        useTemporaryDataDirectoryForTestModes(testMode);
        if (smokeRequested()) registerSmokeTest(window, engine);
        if (alphaCheckRequested()) runAlphaCheck(engine);

        const QString dataDir = appDataDirectory();
        if (dataDir.isEmpty()) {
            throw FileSystemError(QStringLiteral(
                "Vorn found no folder for its data: set APPDATA (or VORN_DATA_DIR) to an absolute folder path."));
        }
        // Judged once: a data folder that is a link (or cannot be held) gets nothing of the app written to it,
        // and the pages that keep state there say so.
        DataFolderCheck folder = checkDataFolder(dataDir);
        // Held for the whole run: every state file of the app is reached through the folder's handle, and a
        // folder moved or exchanged for a link meanwhile is said once and written no more.
        QPointer<QObject> app = QCoreApplication::instance();
        auto shownHome = std::make_shared<QPointer<HomeState>>();
        auto lost = [dataDir, app, shownHome] {
            const QString sentence = dataFolderLostSentence(dataDir);
            printLine(QStringLiteral("Vorn: ") + sentence, stderr);
            if (app) QMetaObject::invokeMethod(app, [shownHome, sentence] {
                if (*shownHome) (*shownHome)->dataFolderLost(sentence);
            }, Qt::QueuedConnection);
        };
        if (folder.held() && !holdDataFolder(dataDir, lost)) {
            folder = checkDataFolder(dataDir);
            if (folder.held() && !holdDataFolder(dataDir, lost)) folder = unusableDataFolder(dataDir);
        }
        if (!folder.held()) printLine(QStringLiteral("Vorn: ") + folder.sentence(), stderr);
        if (folder.held()) BetaMetrics::instance().attach(QDir(dataDir).filePath(QStringLiteral("beta_stats.json")));
        installCrashCounter();
        // History opens on a worker so a long check or upgrade of a large file never holds up the window.
        QFuture<HistoryOpenResult> history =
            folder.held() ? openHistoryInBackground(dataDir, processOpenHistoryEnv())
                          : QtFuture::makeReadyFuture(HistoryOpenResult{{}, dataFolderHistoryFailure(folder, dataDir), {}});
        // The updater stays off in every test mode and without a data folder of its own; it recovers an
        // interrupted update before anything else.
        UpdateController* updates = startUpdates(testMode || !folder.held(), QCoreApplication::instance());
        answerLoader();

        AppParts parts;
        parts.engine = engine;
        parts.control = std::make_shared<FfiControlEngine>(dataDir);
        parts.theme = new ThemeController;
        // The screenshot mode answers a fixed folder and keeps its preferences in memory only.
        if (screenshots) parts.chooser = std::make_unique<FixedFolderChooser>(screenshotScanFolder());
        else parts.chooser = std::make_unique<DialogFolderChooser>(window->engine(), window, QDir::homePath());
        if (screenshots) parts.prefs = std::make_unique<MemoryAppPrefs>(true);
        else if (!folder.held()) parts.prefs = std::make_unique<MemoryAppPrefs>(false);
        else parts.prefs = FileAppPrefs::inDirectory(dataDir);
        if (screenshots) {
            parts.driver = new ScreenshotDriver;
            parts.driver->dataFolderHeld = folder.held();
        }
        parts.dataDir = dataDir;
        parts.dataFolder = folder;
        parts.testMode = testMode;
        ScreenshotDriver* driver = parts.driver;
        ThemeController* theme = parts.theme;
        VornTheme::instance()->follow(theme);  // the design system's tokens follow the user's choice

        auto* root = new AppRoot(std::move(parts), window);
        *shownHome = root->home();
        root->openHistory(history);
        root->home()->watchWindow(window);
        markFirstFrameWithReadings(window, root->home()->live());
        markPageOpenings(window, root->home());
        root->setUpdates(updates);
        if (driver) {
            afterFirstFrame(window, [driver, engine, theme, window] { runScreenshotSession(driver, engine, theme, window); });
        }
        // Asked to close: history is closed first (the engine stops its recorder), then the window goes.
        window->installEventFilter(new CloseWatcher([root] { root->closeHistory(); }, root));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, root, [root] { root->closeHistory(); });

        for (int font = 0; mainComponent->isLoading() && loadStartFont(font); ++font) answerLoader();
        for (answerLoader(); mainComponent->isLoading(); answerLoader()) QThread::usleep(50);
        // Made at the window's size: a tree made at no size is laid out again, every text with it, once sized.
        QObject* rootItem = mainComponent->isReady()
                            ? mainComponent->createWithInitialProperties({{QStringLiteral("root"), QVariant::fromValue<QObject*>(root)},
                                                                          {QStringLiteral("width"), window->width()},
                                                                          {QStringLiteral("height"), window->height()}})
                            : nullptr;
        if (!rootItem || mainComponent->isError()) {
            QStringList lines;
            for (const QQmlError& e : mainComponent->errors()) lines << e.toString();
            delete rootItem;
            throw VornError(lines.join(u'\n'));
        }
        window->setContent(mainUrl, mainComponent, rootItem);
    } catch (...) {
        delete mainComponent;
        const QString text = errorText(std::current_exception());
        if (smokeRequested()) {
            printLine(QStringLiteral("VORN_SMOKE_FAIL ") + text);
            return 1;
        }
        showStartupError(window, text, !engineBound);
    }
    return -1;
}

}  // namespace vorn

extern "C" int vorn_app_main(QQuickView* window, const QStringList* arguments) {
    return vorn::startApp(window, arguments ? *arguments : QStringList());
}
