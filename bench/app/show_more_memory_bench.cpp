// The live page's memory while a set of identical files grows by "Show more": builds a tree in a temporary
// folder holding one 4 KB file and 10,000 copies of it, loads the live page headless the way the home loads
// its pages (a Loader keyed by the page), scans the tree with "Find duplicates" on, presses the set's Show more
// 40 times (50 paths each) by keyboard, then leaves the page for another one. Prints the process's resident
// memory (VmRSS) at each step, and the growth the targets speak of. A benchmark: it asserts nothing.
//
// It is meant for the default graphics path: QT_QUICK_BACKEND is left as it is, so that the scene graph takes
// OpenGL (Mesa's llvmpipe on a machine without a GPU). bench/run starts it under Xvfb when there is no display;
// the offscreen platform, its default otherwise, has no OpenGL here and falls back to software, which the
// first line says. Set QSG_INFO=1 to see the renderer picked.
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
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "bench_home.h"

using namespace vorn;
using bench::BenchHome;

namespace {


// The home's frame in small: one Loader whose component follows the page shown, so that leaving the live page
// destroys it as the home does.
constexpr char kHost[] = R"(
import QtQuick
import Vorn
Item {
    id: host
    property QtObject home
    property bool live: true
    readonly property Item page: loader.item
    Loader { id: loader; anchors.fill: parent; sourceComponent: host.live ? livePage : otherPage }
    Component { id: livePage; Dashboard { home: host.home } }
    Component { id: otherPage; ShellPage { title: "Elsewhere" } }
}
)";

double residentMb() { return bench::statusMb("VmRSS"); }

double report(const char* step) {
    const double mb = residentMb();
    std::printf("  %-34s %8.1f MB\n", step, mb);
    std::fflush(stdout);
    return mb;
}

// Lets the event loop run for `ms` (deferred deletions, timers, frames the window asks for).
void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// One frame of what the window shows, rendered by its scene graph.
void frame(QQuickWindow& window) {
    runFor(50);
    window.grabWindow();
}

QQuickItem* findNamed(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findNamed(child, name)) return found;
    return nullptr;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// One 4 KB file and 10,000 copies of it, 100 to a folder, and a few files of their own beside them.
bool buildTree(const QString& root) {
    constexpr int kCopies = 10'000, kPerFolder = 100;
    const QByteArray content(4096, 'v');
    if (!writeFile(root + QStringLiteral("/original.txt"), content)) return false;
    for (int i = 0; i < kCopies; ++i) {
        const QString folder = root + QStringLiteral("/copies-%1").arg(i / kPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kPerFolder == 0 && !QDir().mkpath(folder)) return false;
        if (!writeFile(folder + QStringLiteral("/copy-%1.txt").arg(i, 5, 10, QLatin1Char('0')), content)) return false;
    }
    for (int i = 0; i < 20; ++i)
        if (!writeFile(root + QStringLiteral("/alone-%1.txt").arg(i), QByteArray(1000 + i, char('a' + i)))) return false;
    return true;
}

const char* apiName(QSGRendererInterface::GraphicsApi api) {
    switch (api) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "OpenGL";
    case QSGRendererInterface::Vulkan: return "Vulkan";
    default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    window.requestActivate();

    QQmlComponent component(&qml);
    component.setData(kHost, QUrl(QStringLiteral("qrc:/ShowMoreHost.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "could not load the page: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::unique_ptr<QObject> hostObject(component.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(&home)}}));
    auto* host = qobject_cast<QQuickItem*>(hostObject.get());
    if (!host || !home.model) {
        std::fprintf(stderr, "could not load the page: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    host->setParentItem(window.contentItem());
    host->setSize(QSizeF(1100, 720));
    frame(window);
    std::printf("Live page: Show more on a set of 10,001 identical files (QPA %s, scene graph %s)\n",
                qPrintable(QGuiApplication::platformName()), apiName(window.rendererInterface()->graphicsApi()));

    const double before = report("page shown, before the scan:");
    home.model->setDuplicates(true);
    QFuture<void> scan = home.model->runScan();
    while (!scan.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!home.model->result() || home.model->duplicateSets()->total() < 1) {
        std::fprintf(stderr, "the scan failed: %s\n", qPrintable(home.model->scanError().value_or(QString())));
        return 1;
    }
    frame(window);
    const double scanned = report("after the scan:");

    // Each press by keyboard on the set's Show more, the page kept scrolled to it as a reader would.
    auto* page = host->property("page").value<QQuickItem*>();
    double after20 = 0, after40 = 0;
    QElapsedTimer took;
    took.start();
    for (int press = 1; press <= 40; ++press) {
        QQuickItem* more = findNamed(page, QStringLiteral("dup-group-0-more"));
        if (!more || !more->isVisible()) {
            std::fprintf(stderr, "no Show more on the set at press %d\n", press);
            return 1;
        }
        if (!more->hasActiveFocus()) more->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        QMetaObject::invokeMethod(page, "revealFocus");
        frame(window);
        if (press == 20) after20 = report("after 20 presses:");
        if (press == 40) after40 = report("after 40 presses:");
    }
    const double pressSeconds = double(took.elapsed()) / 1000.0;
    const qsizetype shown = home.model->duplicateSets()->shownPaths(0).size();

    host->setProperty("live", false);
    frame(window);
    const double left = report("right after leaving the page:");
    runFor(10'000);
    frame(window);
    const double later = report("ten seconds after leaving:");
    std::printf("  (%lld paths of the set shown; 40 presses took %.1f s)\n", qlonglong(shown), pressSeconds);
    std::printf("  presses 1-20 cost %.1f MB, presses 21-40 %.1f MB, all 40 %.1f MB (targets: 21-40 at most the first 20's, "
                "all at most 150 MB)\n",
                after20 - scanned, after40 - after20, after40 - scanned);
    std::printf("  ten seconds after leaving: %+.1f MB against before the scan (target: at most +60 MB); right after: %+.1f MB\n",
                later - before, left - before);
    return 0;
}

