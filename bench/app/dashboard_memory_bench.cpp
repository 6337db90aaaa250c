// The live page's memory around a duplicates scan: builds a tree of 50,000 files in a temporary folder (one set
// of 10,000 copies, 40 sets of 500, 20,000 files alone), loads the live page headless with the real engine,
// scans the tree with "Find duplicates" on, then leaves the page (the home keeps the result), twice. Prints
// the process's resident memory (VmRSS) and its peak (VmHWM) at each step. A benchmark: it asserts nothing
// and is never part of the tests.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "bench_home.h"

using namespace vorn;
using bench::BenchHome;

namespace {


using bench::statusMb;

void report(const char* step) {
    std::printf("%-30s VmRSS %7.1f MB   VmHWM %7.1f MB\n", step, statusMb("VmRSS"), statusMb("VmHWM"));
    std::fflush(stdout);
}

void settle(QQmlEngine& engine) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        engine.collectGarbage();
    }
}

using bench::writeFile;

// 50,000 files in 100 folders: set 0 has 10,000 copies, sets 1 to 40 have 500 each, the rest are alone.
bool buildTree(const QString& root) {
    constexpr int kFiles = 50'000, kPerFolder = 500;
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = root + QStringLiteral("/folder-%1").arg(i / kPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kPerFolder == 0 && !QDir().mkpath(folder)) return false;
        QByteArray content;
        if (i < 10'000) {
            content = QByteArray(8192, 'a');
        } else if (i < 30'000) {
            content = QByteArray(4096, 'b');
            content.replace(0, 8, QByteArray::number(1 + (i - 10'000) / 500).rightJustified(8, '0'));
        } else {
            content = QByteArray(2048, 'c');
            content.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        }
        if (!writeFile(folder + QStringLiteral("/file-%1.bin").arg(i, 5, 10, QLatin1Char('0')), content)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !buildTree(dir.path())) {
        std::fprintf(stderr, "could not build the file tree in a temporary folder\n");
        return 1;
    }
    std::shared_ptr<FfiDiagnosticsEngine> engine;
    try {
        engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(VORN_NATIVE_LIB_PATH)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not load the engine: %s\n", e.what());
        return 1;
    }
    FixedFolderChooser chooser(dir.path());
    BenchHome home(engine, &chooser);
    QQmlEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(1100, 720);
    window.show();

    std::printf("Live page, duplicates scan of 50,000 files\n");
    QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/Vorn/history/Dashboard.qml")));
    // Twice: the second visit shows whether anything of the first stayed behind.
    for (int visit = 1; visit <= 2; ++visit) {
        std::printf("visit %d\n", visit);
        std::unique_ptr<QObject> page(component.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(&home)}}));
        auto* item = qobject_cast<QQuickItem*>(page.get());
        if (!item || !home.model) {
            std::fprintf(stderr, "could not load the page: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1100, 720));
        settle(qml);
        window.grabWindow();
        report("  page shown, no scan:");

        home.model->setDuplicates(true);
        QElapsedTimer took;
        took.start();
        QFuture<void> scan = home.model->runScan();
        while (!scan.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!home.model->result()) {
            std::fprintf(stderr, "the scan failed: %s\n", qPrintable(home.model->scanError().value_or(QString())));
            return 1;
        }
        settle(qml);
        window.grabWindow();
        report("  after the scan:");
        std::printf("    (%lld files listed; the scan and its page took %.1f s)\n", qlonglong(home.model->entryCount()),
                    double(took.elapsed()) / 1000.0);

        page.reset();  // leaving the page destroys it, as the shell's page loader does; the home keeps its model
        settle(qml);
        window.grabWindow();
        report("  after leaving the page:");
    }
    return 0;
}

