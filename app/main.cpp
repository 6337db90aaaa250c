#include "main.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "startup/alpha.h"
#include "startup/alpha_check.h"
#include "startup/app_dirs.h"
#include "startup/app_root.h"
#include "startup/await.h"
#include "startup/folder_chooser.h"
#include "startup/screenshot_mode.h"
#include "engine/engine_errors.h"
#include "updates/update_controller.h"
#include "design/theme.h"

namespace vorn {
namespace {

bool smokeRequested() { return qEnvironmentVariable("VORN_SMOKE_TEST") == QLatin1String("1"); }

void printLine(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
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

void showStartupError(QQuickView* window, const QString& text) {
    window->setInitialProperties({{QStringLiteral("errorText"), text}});
    window->setSource(QUrl(QStringLiteral("qrc:/Vorn/startup/StartupError.qml")));
}

}  // namespace

int startApp(QQuickView* window, const QStringList& arguments) {
    Q_UNUSED(arguments);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->engine()->addImportPath(QStringLiteral("qrc:/"));
    QPixmapCache::setCacheLimit(24 * 1024);  // in KiB: 25,165,824 bytes
    try {
        std::shared_ptr<FfiDiagnosticsEngine> engine = FfiDiagnosticsEngine::open();
        if (smokeRequested()) registerSmokeTest(window, engine);
        if (alphaCheckRequested()) runAlphaCheck(engine);

        const QString dataDir = appDataDirectory();
        HistoryOpenResult history = openHistoryResult(dataDir);
        // The screenshot mode answers a fixed folder and keeps its preferences in memory only.
        const bool screenshots = screenshotRequested();
        std::unique_ptr<FolderChooser> chooser;
        if (screenshots) chooser = std::make_unique<FixedFolderChooser>(screenshotScanFolder());
        else chooser = std::make_unique<DialogFolderChooser>(window->engine(), window);
        std::unique_ptr<AppPrefs> prefs;
        if (screenshots) prefs = std::make_unique<MemoryAppPrefs>(true);
        else prefs = FileAppPrefs::inDirectory(dataDir);
        // The updater stays off in every test mode; it recovers an interrupted update before anything else.
        UpdateController* updates =
            startUpdates(screenshots || alphaCheckRequested() || smokeRequested(), QCoreApplication::instance());
        auto control = std::make_shared<FfiControlEngine>(dataDir);

        auto* root = new AppRoot(engine, control, std::move(history), std::move(prefs), std::move(chooser), dataDir, window);
        auto* theme = new ThemeController(root);
        VornTheme::instance()->follow(theme);  // the design system's tokens follow the user's choice
        ScreenshotDriver* driver = screenshots ? new ScreenshotDriver(root) : nullptr;
        root->attach(theme, driver);
        root->setUpdates(updates);
        if (driver) {
            afterFirstFrame(window, [driver, engine, theme, window] { runScreenshotSession(driver, engine, theme, window); });
        }
        // Asked to close: history is closed first (the engine stops its recorder), then the window goes.
        window->installEventFilter(new CloseWatcher([root] { root->closeHistory(); }, root));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, root, [root] { root->closeHistory(); });

        window->setInitialProperties({{QStringLiteral("root"), QVariant::fromValue<QObject*>(root)}});
        window->setSource(QUrl(QStringLiteral("qrc:/Vorn/Main.qml")));
        if (window->status() == QQuickView::Error) {
            QStringList lines;
            for (const QQmlError& e : window->errors()) lines << e.toString();
            throw VornError(lines.join(u'\n'));
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (smokeRequested()) {
            printLine(QStringLiteral("VORN_SMOKE_FAIL ") + text);
            return 1;
        }
        showStartupError(window, text);
    }
    return -1;
}

}  // namespace vorn

extern "C" int vorn_app_main(QQuickView* window, const QStringList* arguments) {
    return vorn::startApp(window, arguments ? *arguments : QStringList());
}
