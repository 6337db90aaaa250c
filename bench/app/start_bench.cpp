// The app's start as users run it, beside a bare Qt Quick window: the runner (build/runner/vorn) with empty home
// and data folders, and this program with --bare (a compiled QQuickView showing one QtQuick.Controls Button at
// the app's window size), started in turn, interleaved, under the X display bench/run gives it. On the software
// path (QT_QUICK_BACKEND=software) and the default path (OpenGL, llvmpipe without a GPU), each program N times:
//   - the first frame: from the process's start to Qt's first rendered frame (qt.scenegraph.time.renderloop);
//   - the first frame showing live readings: the runner's "vorn.start" mark, told after its first frame;
//   - idle memory: VmRSS 10 s after the start;
// then, on the software path, the instructions of the start under callgrind (all threads, to the first frame)
// and the first opening of each page (the runner's "vorn.start.pages" marks). Medians, one table with the
// ratios to the bare window and the targets beside them. A benchmark: it asserts nothing.
//
//   start_bench [--runner PATH] [--runs 7] [--no-callgrind] [--no-pages]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <signal.h>

#include "app_fixture.h"

namespace {

constexpr int kWidth = 1360, kHeight = 850;  // the runner's window
constexpr int kIdleMs = 10'000;

constexpr char kBarePage[] = R"(
import QtQuick
import QtQuick.Controls
Item {
    Button { anchors.centerIn: parent; text: "Button" }
}
)";

int runBare(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(kWidth, kHeight);
    QQmlComponent component(view.engine());
    component.setData(kBarePage, QUrl(QStringLiteral("qrc:/BarePage.qml")));
    auto* page = qobject_cast<QQuickItem*>(component.create());
    if (!page) {
        std::fprintf(stderr, "the bare page does not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, page);
    view.show();
    return app.exec();
}

struct Run {
    std::optional<double> firstFrameMs, liveMs, idleMb;
};

// The program's standard error, line by line, each stamped with the time since the start when it came.
class Watched {
public:
    Watched(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.setProgram(program);
        process_.setArguments(args);
        process_.setStandardOutputFile(QProcess::nullDevice());
        clock_.start();
        process_.start();
        process_.waitForStarted(10'000);
    }
    ~Watched() { stop(); }

    // Reads what came until `ms` after the start or until `until` is true.
    template <typename Until>
    void readUntil(qint64 ms, Until until) {
        while (process_.state() == QProcess::Running && clock_.elapsed() < ms && !until()) {
            process_.waitForReadyRead(int(std::clamp<qint64>(ms - clock_.elapsed(), 1, 5)));
            take();
        }
        take();
    }
    void take() {
        pending_ += process_.readAllStandardError();
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            lines_.push_back({double(clock_.nsecsElapsed()) / 1e6, QString::fromLocal8Bit(pending_.left(end))});
            pending_.remove(0, end + 1);
        }
    }
    std::optional<double> firstAt(const QString& text) const {
        for (const auto& [at, line] : lines_)
            if (line.contains(text)) return at;
        return std::nullopt;
    }
    // The first frame that drew something: the software loop says "Frame rendered", the threaded one "frame
    // rendered", which it also says of an empty pass before the window is exposed ("render=0, swap=0").
    std::optional<double> firstFrameAt() const {
        for (const auto& [at, line] : lines_)
            if (line.contains(QStringLiteral("rame rendered")) && !line.contains(QStringLiteral("render=0, swap=0"))) return at;
        return std::nullopt;
    }
    const std::vector<std::pair<double, QString>>& lines() const { return lines_; }
    qint64 elapsed() const { return clock_.elapsed(); }
    qint64 pid() const { return process_.processId(); }
    void signal(int sig) { if (pid() > 0) ::kill(pid_t(pid()), sig); }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(60'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    bool waitFinished(int ms) { return process_.waitForFinished(ms); }

private:
    QProcess process_;
    QElapsedTimer clock_;
    QByteArray pending_;
    std::vector<std::pair<double, QString>> lines_;
};

const QString kLive = QStringLiteral("first frame showing live readings");

Run once(const QString& program, const QStringList& args, const QProcessEnvironment& env, bool app) {
    Run r;
    Watched w(program, args, env);
    w.readUntil(kIdleMs, [] { return false; });
    r.firstFrameMs = w.firstFrameAt();
    if (app) r.liveMs = w.firstAt(kLive);
    r.idleMb = vorn::bench::statusMb(QStringLiteral("/proc/%1/status").arg(w.pid()), "VmRSS");
    if (*r.idleMb < 0) r.idleMb.reset();
    return r;
}

std::optional<double> median(std::vector<double> v) {
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename Field>
std::vector<double> field(const std::vector<Run>& runs, Field f) {
    std::vector<double> out;
    for (const Run& r : runs)
        if (auto v = f(r)) out.push_back(*v);
    return out;
}

QString num(std::optional<double> v, int decimals = 1) { return v ? QString::number(*v, 'f', decimals) : QStringLiteral("—"); }
QString ratio(std::optional<double> a, std::optional<double> b) {
    return a && b && *b > 0 ? QString::number(*a / *b, 'f', 2) + u'x' : QStringLiteral("—");
}

// Instructions of all threads from the start to the first frame: the program under callgrind, ended by a
// signal as its first frame is told (valgrind writes its totals as the process dies).
std::optional<double> instructions(const QString& program, const QStringList& args, QProcessEnvironment env,
                                   const QString& dir, const QString& name) {
    if (QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty()) return std::nullopt;
    const QString out = dir + QStringLiteral("/callgrind.") + name;
    QStringList all{"--tool=callgrind", "--quiet", "--callgrind-out-file=" + out, program};
    all += args;
    {
        Watched w(QStringLiteral("valgrind"), all, env);
        w.readUntil(600'000, [&] { return w.firstFrameAt().has_value(); });
        w.signal(SIGTERM);
        if (!w.waitFinished(120'000)) w.stop();
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    static const QRegularExpression total(QStringLiteral("^(?:summary|totals): (\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = total.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? std::optional<double>(m.captured(1).toDouble()) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--bare") == 0) return runBare(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "start_bench needs an X display (bench/run starts one with xvfb-run)\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QString runner = QStringLiteral(VORN_RUNNER_PATH);
    int runs = 7;
    bool callgrind = true, pages = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runner") && i + 1 < args.size()) runner = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--no-callgrind")) callgrind = false;
        else if (args[i] == QLatin1String("--no-pages")) pages = false;
    }
    const QString self = QCoreApplication::applicationFilePath();

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    // Empty home and data folders; the rest of the session kept out.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_SCALE_FACTOR", "QSG_RENDER_LOOP", "QSG_INFO",
                             "QT_LOGGING_RULES", "QT_QUICK_CONTROLS_STYLE"})
        base.remove(QLatin1String(name));
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) QDir().mkpath(dir.path() + u'/' + QLatin1String(sub));
    base.insert("QT_QPA_PLATFORM", "xcb");
    base.insert("HOME", dir.path() + QStringLiteral("/home"));
    base.insert("VORN_DATA_DIR", dir.path() + QStringLiteral("/data"));
    base.insert("XDG_CONFIG_HOME", dir.path() + QStringLiteral("/config"));
    base.insert("XDG_CACHE_HOME", dir.path() + QStringLiteral("/cache"));
    base.insert("QT_LOGGING_RULES", "qt.scenegraph.time.renderloop=true;vorn.start.info=true");

    struct Path {
        const char* name;
        bool software;
        std::vector<Run> app, bare;
    };
    std::vector<Path> paths{{"software", true, {}, {}}, {"default", false, {}, {}}};
    for (Path& p : paths) {
        QProcessEnvironment env = base;
        if (p.software) env.insert("QT_QUICK_BACKEND", "software");
        for (int i = 0; i < runs; ++i) {
            // Interleaved, and each one first every other time.
            const bool appFirst = i % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == appFirst) p.app.push_back(once(runner, {}, env, true));
                else p.bare.push_back(once(self, {"--bare"}, env, false));
            }
            std::fprintf(stderr, "%s run %d of %d\n", p.name, i + 1, runs);
        }
    }

    std::optional<double> appIr, bareIr;
    if (callgrind) {
        QProcessEnvironment env = base;
        env.insert("QT_QUICK_BACKEND", "software");
        appIr = instructions(runner, {}, env, dir.path(), QStringLiteral("app"));
        bareIr = instructions(self, {"--bare"}, env, dir.path(), QStringLiteral("bare"));
    }

    std::printf("The start: the runner with empty home and data folders beside a bare QQuickView with one Controls\n"
                "Button at %dx%d, interleaved, median of %d, under Xvfb. Times in ms from the process's start.\n\n",
                kWidth, kHeight, runs);
    std::printf("%-34s %10s %10s %8s   %s\n", "", "app", "bare", "ratio", "target");
    for (const Path& p : paths) {
        const auto appFrame = median(field(p.app, [](const Run& r) { return r.firstFrameMs; }));
        const auto bareFrame = median(field(p.bare, [](const Run& r) { return r.firstFrameMs; }));
        std::vector<double> after;
        for (const Run& r : p.app)
            if (r.firstFrameMs && r.liveMs) after.push_back(std::max(0.0, *r.liveMs - *r.firstFrameMs));  // 0: in the first frame
        const auto appLive = median(field(p.app, [](const Run& r) { return r.liveMs; }));
        const auto appMb = median(field(p.app, [](const Run& r) { return r.idleMb; }));
        const auto bareMb = median(field(p.bare, [](const Run& r) { return r.idleMb; }));
        std::printf("%-34s %10s %10s %8s   %s\n", qPrintable(QStringLiteral("first frame (%1)").arg(QLatin1String(p.name))),
                    qPrintable(num(appFrame)), qPrintable(num(bareFrame)), qPrintable(ratio(appFrame, bareFrame)),
                    p.software ? "<= 1.3x" : "<= 1.5x");
        std::printf("%-34s %10s %10s %8s   %s\n", qPrintable(QStringLiteral("frame with live readings (%1)").arg(QLatin1String(p.name))),
                    qPrintable(num(appLive)), "", "", "");
        std::printf("%-34s %10s %10s %8s   %s\n", qPrintable(QStringLiteral("  after the first frame (%1)").arg(QLatin1String(p.name))),
                    qPrintable(num(median(after))), "", "", "<= 50 ms");
        std::printf("%-34s %10s %10s %8s   %s\n", qPrintable(QStringLiteral("idle memory 10 s, MB (%1)").arg(QLatin1String(p.name))),
                    qPrintable(num(appMb)), qPrintable(num(bareMb)), qPrintable(ratio(appMb, bareMb)), p.software ? "<= 1.3x" : "");
    }
    if (callgrind)
        std::printf("%-34s %10s %10s %8s\n", "instructions to first frame, M", qPrintable(num(appIr ? std::optional<double>(*appIr / 1e6) : std::nullopt, 0)),
                    qPrintable(num(bareIr ? std::optional<double>(*bareIr / 1e6) : std::nullopt, 0)), qPrintable(ratio(appIr, bareIr)));

    if (pages) {
        QProcessEnvironment env = base;
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QT_LOGGING_RULES", "vorn.start.pages.info=true");
        Watched w(runner, {}, env);
        w.readUntil(300'000, [&] { return w.firstAt(QStringLiteral("every page opened")).has_value(); });
        static const QRegularExpression page(QStringLiteral("page (\\S+) drawn ([0-9.]+) ms"));
        std::printf("\nFirst opening of each page, software path: ms from the opening to the frame that shows it "
                    "(target < 100 ms).\n");
        int over = 0, count = 0;
        double worst = 0;
        for (const auto& [at, line] : w.lines()) {
            const QRegularExpressionMatch m = page.match(line);
            if (!m.hasMatch()) continue;
            const double ms = m.captured(2).toDouble();
            ++count;
            over += ms >= 100;
            worst = std::max(worst, ms);
            std::printf("  %-22s %8.1f%s\n", qPrintable(m.captured(1)), ms, ms >= 100 ? "  (over)" : "");
        }
        std::printf("  %d pages, slowest %.1f ms, %d at or over 100 ms\n", count, worst, over);
    }
    return 0;
}
