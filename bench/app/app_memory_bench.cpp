// The app's memory as users run it: the runner (build/runner/vorn) with its real pages on the default graphics
// path (no QT_QUICK_BACKEND: OpenGL, Mesa's llvmpipe without a GPU, threaded render loop), under an Xvfb of its
// own, driven by keyboard with xdotool. Its home is a temporary folder holding one 4 KB file and 10,000 copies of
// it. At each scale (1x, then QT_SCALE_FACTOR=2): Live details, "Find duplicates", a scan of the home, the set's
// Show more pressed 40 times, then Care, ten seconds; and the same visit again. VmRSS of the runner at each step,
// and its malloc arenas where gdb can ask it (malloc_stats). Beside it, at the same scale and on the same path,
// a bare Qt Quick window (this program with --bare) doing the same rows: 2,000 rows of a path and a size added
// 50 at a time, then cleared for a small page. One table. A benchmark: it asserts nothing.
//
//   app_memory_bench [--runner PATH] [--scales 1,2] [--shots DIR]
// --shots writes the screen after each step as PNG (to see that the keys did what they should).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app_fixture.h"

namespace {

using vorn::bench::statusMb;

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// What the screen shows where the window is (its top left corner), at half size.
QImage grabScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    QImage all = screen->grabWindow(0).toImage();
    int w = 1, h = 1;
    for (int x = 0; x < all.width(); ++x) if (qGray(all.pixel(x, 40)) > 0) w = x + 1;
    for (int y = 0; y < all.height(); ++y) if (qGray(all.pixel(40, y)) > 0) h = y + 1;
    return all.copy(0, 0, w, h).scaledToWidth(std::max(1, w / 2), Qt::SmoothTransformation);
}

// ---------------------------------------------------------------------------------------------------------
// The bare window: a Repeater of path and size rows in a page that scrolls, 2,000 rows added 50 at a time and
// the page kept at its end, then cleared. Each step's VmRSS on standard output, malloc_stats on standard error.

constexpr char kBarePage[] = R"(
import QtQuick
Flickable {
    id: page
    contentHeight: column.height
    function addRows(from, count) {
        for (let i = from; i < from + count; ++i)
            rowsModel.append({ path: "/tmp/home/copies-" + String(Math.floor(i / 100)).padStart(3, "0") + "/copy-" +
                                     String(i).padStart(5, "0") + ".txt", size: "4.0 KB" })
    }
    function clearRows() { rowsModel.clear() }
    ListModel { id: rowsModel }
    Column {
        id: column
        width: page.width
        spacing: 2
        Repeater {
            model: rowsModel
            delegate: Row {
                required property string path
                required property string size
                spacing: 10
                Text { width: page.width - 90; elide: Text.ElideMiddle; font.pixelSize: 12; text: parent.path }
                Text { width: 72; horizontalAlignment: Text.AlignRight; font.pixelSize: 12; text: parent.size }
            }
        }
    }
}
)";

void bareStep(const char* name) {
    std::printf("STEP %s %.1f\n", name, statusMb(QStringLiteral("/proc/self/status"), "VmRSS"));
    std::fflush(stdout);
#if defined(__GLIBC__)
    std::fprintf(stderr, "STATS %s\n", name);
    std::fflush(stderr);
    malloc_stats();
    std::fflush(stderr);
#endif
}

int runBare(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 720);
    QQmlComponent component(view.engine());
    component.setData(kBarePage, QUrl(QStringLiteral("qrc:/BarePage.qml")));
    auto* page = qobject_cast<QQuickItem*>(component.create());
    if (!page) {
        std::fprintf(stderr, "the bare page does not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, page);
    view.show();
    waitMs(1500);
    bareStep("before");
    for (int added = 0; added < 2000; added += 50) {
        QMetaObject::invokeMethod(page, "addRows", Q_ARG(QVariant, added), Q_ARG(QVariant, 50));
        page->setProperty("contentY", std::max(0.0, page->property("contentHeight").toReal() - page->height()));
        waitMs(120);
    }
    waitMs(1000);
    bareStep("rows");
    QMetaObject::invokeMethod(page, "clearRows");
    page->setProperty("contentY", 0);
    waitMs(10'000);
    bareStep("cleared");
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    waitMs(500);
    bareStep("trimmed");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The runner, driven.

struct Arena {
    double systemMb = -1, inUseMb = -1;
};
struct Arenas {
    Arena main, largestOther;  // the render thread's is the largest but the main one after drawing many rows
    bool read = false;
};

// The arenas of a malloc_stats report, from its last "Arena 0:" on.
Arenas parseMallocStats(const QString& text) {
    Arenas a;
    const qsizetype from = text.lastIndexOf(QStringLiteral("Arena 0:"));
    if (from < 0) return a;
    static const QRegularExpression block(QStringLiteral("Arena (\\d+):\\s*system bytes\\s*=\\s*(\\d+)\\s*in use bytes\\s*=\\s*(\\d+)"));
    for (auto it = block.globalMatch(text.mid(from)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const Arena one{m.captured(2).toDouble() / 1048576.0, m.captured(3).toDouble() / 1048576.0};
        if (m.captured(1) == QLatin1String("0")) a.main = one;
        else if (one.systemMb > a.largestOther.systemMb) a.largestOther = one;
        a.read = true;
    }
    return a;
}

struct Visit {
    double before = -1, scanned = -1, pressed = -1, left = -1;
    Arenas leftArenas;
};

class Runner {
public:
    Runner(QString program, QProcessEnvironment env, QString shots, QString label)
        : program_(std::move(program)), env_(std::move(env)), shots_(std::move(shots)), label_(std::move(label)) {}
    ~Runner() { stop(); }

    bool start() {
        process_.setProcessEnvironment(env_);
        process_.setProgram(program_);
        process_.start();
        if (!process_.waitForStarted(10'000)) return false;
        pid_ = process_.processId();
        // The window, once it is there: keys go to it.
        for (int i = 0; i < 100 && windowId_.isEmpty(); ++i) {
            waitMs(200);
            const QString found = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid_)}).trimmed();
            windowId_ = found.section(u'\n', 0, 0);
        }
        if (windowId_.isEmpty()) return false;
        xdotool({"windowfocus", "--sync", windowId_});
        settle(20'000);
        return true;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }

    // Keys pressed as a keyboard would (XTEST, to the window that has the focus), then until the app is idle.
    void keys(const QStringList& keys, int settleMs = 8000) {
        if (keys.isEmpty()) return;
        xdotool(QStringList{"key", "--delay", "80"} + keys);
        settle(settleMs);
    }

    double rss() const { return statusMb(QStringLiteral("/proc/%1/status").arg(pid_), "VmRSS"); }

    // malloc_stats() called in the runner by gdb; it writes to the runner's standard error.
    Arenas arenas() {
        if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()) return {};
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"), {"-nx", "-batch", "-p", QString::number(pid_), "-ex", "call (void) malloc_stats()"});
        gdb.waitForFinished(60'000);
        waitMs(300);
        errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return parseMallocStats(errors_);
    }

    // The log of the runner so far (QSG_INFO says the graphics path).
    QString log() {
        errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return errors_;
    }

    void shot(const QString& name) {
        if (shots_.isEmpty()) return;
        grabScreen().save(shots_ + u'/' + label_ + u'-' + name + QStringLiteral(".png"));
    }

    bool running() const { return process_.state() == QProcess::Running; }

private:
    static QString xdotool(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(30'000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // Until the runner has used under 3 % of a processor for 800 ms (it draws and works no more), at most `ms`.
    void settle(int ms) {
        QElapsedTimer t;
        t.start();
        qint64 last = cpuTicks();
        int quiet = 0;
        while (t.elapsed() < ms) {
            waitMs(200);
            const qint64 now = cpuTicks();
            quiet = now - last <= 0 ? quiet + 1 : 0;  // ticks of 10 ms: none in 200 ms
            last = now;
            if (quiet >= 4) return;
        }
    }

    qint64 cpuTicks() const {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QByteArray s = f.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 13 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
    }

    QString program_;
    QProcessEnvironment env_;
    QString shots_, label_;
    QProcess process_;
    qint64 pid_ = 0;
    QString windowId_;
    QString errors_;
};

// Keys, as xdotool names them, from the Care page to Live details, and on it to Find duplicates and to the
// folder chooser, whose accept button scans the folder it opens in (the home); set by trying them under Xvfb.
const QStringList kToLive = {"ctrl+4", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab",
                             "Return", "Tab", "shift+Tab", "Return"};
const QStringList kToDuplicates = {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"};
const QStringList kChooseAndScan = {"shift+Tab", "space", "Tab", "Tab", "Tab", "shift+Tab", "space"};
const QStringList kToShowMore = {"Tab", "Tab"};

// One visit: the page, the scan of the home with Find duplicates, 40 presses of the set's Show more (the page
// kept on the button: Tab and Shift+Tab, whose focus move scrolls to it), then Care and ten seconds.
Visit visit(Runner& app, int n) {
    Visit v;
    const QString tag = QStringLiteral("v%1").arg(n);
    app.keys(kToLive);
    app.shot(tag + QStringLiteral("-1-live"));
    v.before = app.rss();
    app.keys(kToDuplicates);
    app.keys(kChooseAndScan, 60'000);
    app.shot(tag + QStringLiteral("-2-scanned"));
    v.scanned = app.rss();
    app.keys(kToShowMore);
    for (int press = 0; press < 40; ++press) app.keys({"space", "Tab", "shift+Tab"}, 4000);
    app.shot(tag + QStringLiteral("-3-pressed"));
    v.pressed = app.rss();
    app.keys({"ctrl+1"});
    waitMs(10'000);
    app.shot(tag + QStringLiteral("-4-left"));
    v.left = app.rss();
    v.leftArenas = app.arenas();
    return v;
}

struct Bare {
    double before = -1, rows = -1, cleared = -1, trimmed = -1;
    Arenas clearedArenas;
};

Bare runBareChild(const QString& self, const QProcessEnvironment& env) {
    Bare b;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(self, {"--bare"});
    p.waitForFinished(300'000);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString& line : out.split(u'\n')) {
        const QStringList f = line.split(u' ');
        if (f.size() != 3 || f[0] != QLatin1String("STEP")) continue;
        const double mb = f[2].toDouble();
        if (f[1] == QLatin1String("before")) b.before = mb;
        else if (f[1] == QLatin1String("rows")) b.rows = mb;
        else if (f[1] == QLatin1String("cleared")) b.cleared = mb;
        else if (f[1] == QLatin1String("trimmed")) b.trimmed = mb;
    }
    const qsizetype at = err.indexOf(QStringLiteral("STATS cleared"));
    const qsizetype end = err.indexOf(QStringLiteral("STATS trimmed"));
    if (at >= 0) b.clearedArenas = parseMallocStats(err.mid(at, end > at ? end - at : -1));
    return b;
}

QString mb(double v) { return v < 0 ? QStringLiteral("—") : QString::number(v, 'f', 1); }
// A difference of two readings, signed; none when either could not be read.
QString delta(double to, double from) { return to < 0 || from < 0 ? QStringLiteral("—") : QString::asprintf("%+.1f", to - from); }
QString arenaText(const Arena& a) { return a.systemMb < 0 ? QStringLiteral("—") : QStringLiteral("%1/%2").arg(a.systemMb, 0, 'f', 1).arg(a.inUseMb, 0, 'f', 1); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--bare") == 0) return runBare(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "app_memory_bench needs an X display (bench/run starts one with xvfb-run)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    // --grab FILE: the screen as it is now, for a person to see where the keys led.
    if (argc == 3 && qstrcmp(argv[1], "--grab") == 0)
        return grabScreen().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    QString runner = QStringLiteral(VORN_RUNNER_PATH), shots;
    QStringList scales{"1", "2"};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runner")) runner = args[++i];
        else if (args[i] == QLatin1String("--scales")) scales = args[++i].split(u',');
        else if (args[i] == QLatin1String("--shots")) shots = args[++i];
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::fprintf(stderr, "app_memory_bench presses keys with xdotool, which is not installed\n");
        return 1;
    }
    if (!shots.isEmpty()) QDir().mkpath(shots);
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    if (!dir.isValid() || !vorn::bench::buildCopiesTree(home)) {
        std::fprintf(stderr, "could not build the home in a temporary folder\n");
        return 1;
    }
    // The default graphics path: no backend asked for; the rest of the session kept out of the home scanned.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_SCALE_FACTOR", "QSG_RENDER_LOOP"}) env.remove(QLatin1String(name));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home);
    env.insert("VORN_DATA_DIR", dir.path() + QStringLiteral("/data"));
    env.insert("XDG_CONFIG_HOME", dir.path() + QStringLiteral("/config"));
    env.insert("XDG_CACHE_HOME", dir.path() + QStringLiteral("/cache"));
    env.insert("QSG_INFO", "1");
    QDir().mkpath(dir.path() + QStringLiteral("/data"));

    std::printf("The app as users run it: Live details, a scan of a home of one 4 KB file and 10,000 copies with\n"
                "Find duplicates, Show more pressed 40 times, Care for 10 s; twice. VmRSS in MB.\n");
    std::printf("Bare Qt Quick window: 2,000 path and size rows added 50 at a time, then cleared.\n");
    std::printf("Arenas: system/in use MB from malloc_stats (the runner's via gdb) 10 s after leaving; \"other\" is\n"
                "the largest arena but the main one, the render thread's after drawing.\n\n");
    std::printf("%-5s %-7s %8s %8s %8s %8s %8s %8s %8s   %-13s %-13s\n", "scale", "visit", "before", "scanned", "40 press",
                "left 10s", "presses", "kept", "vs 1st", "main arena", "other arena");
    bool allMet = true;
    for (const QString& scale : scales) {
        QProcessEnvironment e = env;
        if (scale != QLatin1String("1")) e.insert("QT_SCALE_FACTOR", scale);
        Runner r(runner, e, shots, QStringLiteral("x") + scale);
        if (!r.start()) {
            std::fprintf(stderr, "the runner did not start: %s\n", qPrintable(r.log()));
            return 1;
        }
        Visit first = visit(r, 1), second = visit(r, 2);
        const QString log = r.log();
        r.stop();
        for (int n = 1; n <= 2; ++n) {
            const Visit& v = n == 1 ? first : second;
            const double presses = v.pressed - v.scanned, kept = v.left - first.before;
            std::printf("%-5s %-7d %8s %8s %8s %8s %8s %8s %8s   %-13s %-13s\n", qPrintable(scale + u'x'), n, qPrintable(mb(v.before)),
                        qPrintable(mb(v.scanned)), qPrintable(mb(v.pressed)), qPrintable(mb(v.left)), qPrintable(delta(v.pressed, v.scanned)),
                        qPrintable(delta(v.left, first.before)), n == 2 ? qPrintable(delta(second.left, first.left)) : "",
                        qPrintable(arenaText(v.leftArenas.main)), qPrintable(arenaText(v.leftArenas.largestOther)));
            allMet = allMet && presses <= 150 && kept <= 60;
        }
        allMet = allMet && second.left - first.left <= 20;
        const Bare b = runBareChild(QCoreApplication::applicationFilePath(), e);
        std::printf("%-5s %-7s %8s %8s %8s %8s %8s %8s %8s   %-13s %-13s\n", qPrintable(scale + u'x'), "bare", qPrintable(mb(b.before)),
                    qPrintable(mb(b.rows)), qPrintable(mb(b.cleared)), qPrintable(mb(b.trimmed)), qPrintable(delta(b.rows, b.before)),
                    qPrintable(delta(b.trimmed, b.before)), "", qPrintable(arenaText(b.clearedArenas.main)),
                    qPrintable(arenaText(b.clearedArenas.largestOther)));
        std::printf("      (bare: before, 2,000 rows, 10 s after clearing, after malloc_trim; its rows cost, kept after the trim)\n");
        allMet = allMet && second.left - first.before <= b.trimmed - b.before + 0.5;
        static const QRegularExpression path(QStringLiteral("(RENDERER: [^\n]*|[a-z]+ render loop)"));
        QStringList said;
        for (auto it = path.globalMatch(log); it.hasNext();) {
            const QString s = it.next().captured(1);
            if (!said.contains(s)) said << s;
        }
        std::printf("      runner's graphics path: %s\n", qPrintable(said.join(QStringLiteral("; "))));
        std::fflush(stdout);
    }
    std::printf("\nTargets: 40 presses at most 150 MB; 10 s after leaving at most 60 MB above before the first scan; the\n"
                "second visit at most 20 MB above the first; kept no more than the bare window keeps. %s\n",
                allMet ? "All met." : "Not all met.");
    return 0;
}
