/*
 * Takes the app through its pages and tools in both themes, saves a PNG of each and ends the
 * process with a result line and an exit code. runScreenshotSession changes the theme, page or
 * tool through the controller and the driver, then calls its shot lambda, which waits for the
 * window to settle, grabs it and writes the file. The waits spin nested event loops on the UI
 * thread, so the app goes on working between the steps. Any exception on the way ends the session
 * as failed; the manifest is written only after the last shot.
 */
#include "startup/screenshot_mode.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "startup/await.h"
#include "engine/engine_errors.h"
#include "engine/ffi_engine.h"
#include "engine/reply.h"
#include "pro/routine_store.h"
#include "startup/app_dirs.h"

namespace vorn {
namespace {

// Fixed, whatever the screen's own ratio, so the pixel size of a shot depends only on the window's
// logical size.
constexpr qreal kShotPixelRatio = 2.0;

// The pageId is what the driver is given, the name is the start of the file name: {"cleanup",
// "clean"} gives clean_light.png and clean_dark.png.
struct Shot {
    const char* pageId;
    const char* name;
};

constexpr Shot kPageShots[] = {{"overview", "overview"}, {"cleanup", "clean"}, {"large-files", "large_files"},
                               {"speed", "speed"},       {"actions", "history"}, {"settings", "settings"}};
// These need no separate name: the file name is the id with its hyphens turned into underscores,
// so "time-machine" gives time_machine_light.png.
constexpr const char* kMorePages[] = {"advanced", "time-machine", "what-changed", "incidents", "detective",
                                      "care",     "missions",     "guardian",     "capabilities", "slowdown",
                                      "forecast", "appcost",      "optimize",     "battery-lab", "thermal-lab",
                                      "xray-app", "growth",       "experiments"};

// The screens pushed over the home, by the hub's tool id.
constexpr Shot kToolShots[] = {{"hub", "pro_hub"},       {"routines", "care_routines"}, {"rules", "rules"},
                               {"report", "report"},    {"simulator", "simulator"},     {"timeline", "timeline"},
                               {"firewall", "regret_firewall"}, {"detective", "slowdown_detective"}};

// Saved care routines for the routines page to show: one with a run that was partly undone, one never run.
void writeRoutineFixture() {
    BeforeAfter measured;
    measured.verdict = QStringLiteral("improved");
    measured.statement = QStringLiteral("Measured by Vorn before and after the change.");
    measured.rows = {{QStringLiteral("Free space"), 41.5e9, 43.1e9, QStringLiteral("bytes"), std::nullopt}};
    Routine weekly;
    weekly.id = QStringLiteral("r1765000000000000");
    weekly.name = QStringLiteral("Weekly tidy");
    weekly.checks = {QStringLiteral("storage"), QStringLiteral("login")};
    weekly.onOpen = true;
    weekly.lastRun = RoutineRun{1765540800000,
                                {{QStringLiteral("Move browser caches"), QStringLiteral("completed"), QStringLiteral("act-1"), false, measured},
                                 {QStringLiteral("Turn off an updater at login"), QStringLiteral("completed"), QStringLiteral("act-2"), true, std::nullopt}}};
    Routine quick;
    quick.id = QStringLiteral("r1765000000000001");
    quick.name = QStringLiteral("Before a trip");
    quick.checks = {QStringLiteral("storage")};
    // A failed save throws and so fails the session, instead of letting the routines page be shot
    // without its data.
    if (!RoutineStore(appDataDirectory()).save({weekly, quick}))
        throw FileSystemError(QStringLiteral("Cannot write the care routines of the session"));
}

QString jsonText(const QJsonValue& v) {
    // The value is wrapped in an array of one because a QJsonDocument holds only an array or an
    // object at its top. Cutting the first and last character removes the brackets again: ["a\"b"]
    // becomes "a\"b", quoted and escaped.
    QJsonDocument d = QJsonDocument(QJsonArray{v});
    QByteArray t = d.toJson(QJsonDocument::Compact);
    return QString::fromUtf8(t.mid(1, t.size() - 2));
}

// A real number as JSON, a whole one with ".0".
QString realText(double v) {
    // 17 significant digits are enough to read the same double back. 2 becomes "2.0", while 1.25
    // and 1e+20 stay as they are; the test for 'n' keeps "nan" and "inf" from getting a ".0".
    QString t = QString::number(v, 'g', 17);
    if (!t.contains(u'.') && !t.contains(u'e') && !t.contains(u'n')) t += QStringLiteral(".0");
    return t;
}

// Renders the whole window content at `ratio` times its logical size.
QImage captureAtPixelRatio(QQuickWindow* window, qreal ratio) {
    QQuickItem* content = window->contentItem();
    if (!content || content->width() <= 0 || content->height() <= 0)
        throw VornError(QStringLiteral("the window has no content to capture"));
    // Content of 1280 by 800 at ratio 2 is rendered at 2560 by 1600 pixels, not enlarged from a
    // smaller picture.
    const QSize size(qRound(content->width() * ratio), qRound(content->height() * ratio));
    QSharedPointer<QQuickItemGrabResult> grab = content->grabToImage(size);
    if (!grab) throw VornError(QStringLiteral("the window could not be captured"));
    QEventLoop loop;
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
    // Bounds the wait for a grab that never reports ready: after ten seconds the loop ends, the
    // image is still null and the check below throws.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (grab->image().isNull()) loop.exec();
    QImage image = grab->image();
    if (image.isNull()) throw VornError(QStringLiteral("the window could not be captured"));
    // Changes no pixel; it only records that 2560 pixels stand for 1280 logical ones.
    image.setDevicePixelRatio(ratio);
    return image;
}

// A page has settled when its data has come and it has stopped drawing: no engine call is running, no QML is
// being made in the background, and the window has drawn a frame since the change and then no other for
// kQuietMs. A page that animates for ever is taken after kSettleLimitMs.
constexpr int kQuietMs = 120;
// Together with kQuietMs this sets the polls needed in a row: 120 / 10 = 12.
constexpr int kPollMs = 10;
constexpr int kSettleLimitMs = 4000;

void printProgress(const QString& line) {
    std::fprintf(stderr, "screenshots: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void printLine(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

bool waitUntilSettled(QQuickWindow* window) {
    QElapsedTimer clock;
    clock.start();
    // Frames may be drawn on a render thread.
    auto lastFrame = std::make_shared<std::atomic<qint64>>(-1);
    // A direct connection runs the lambda on the thread that draws, so it touches only the atomic
    // and its own copy of the clock. The copy is made after start, so both clocks count from the
    // same moment. The shared pointer keeps the atomic alive for as long as the lambda exists.
    QMetaObject::Connection drawn = QObject::connect(
        window, &QQuickWindow::afterRendering, window, [lastFrame, clock] { lastFrame->store(clock.elapsed()); },
        Qt::DirectConnection);
    // Asks for a frame even if nothing changed. Without one lastFrame could stay at -1, and a
    // still page would be held until the limit.
    window->update();
    qint64 lastBusy = 0;
    qint64 seenFrame = -1;
    // On a loaded machine the process may not run for longer than the quiet stretch: that gap is not quiet, so
    // the stretch also needs its number of polls, between which a running animation gets to draw.
    int quietPolls = 0;
    bool settled = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        QQmlIncubationController* incubation = window->incubationController();
        const bool busy =
            engineWorkers()->activeThreadCount() > 0 || (incubation && incubation->incubatingObjectCount() > 0);
        if (busy) lastBusy = now;
        const qint64 frame = lastFrame->load();
        // Both work and a new frame set the count back to zero. Take a last frame at 200 ms, first
        // seen by the poll at 205: the polls from 215 to 325 bring the count to 12, and 325 - 200
        // = 125 passes the 120 ms test, so the page settles there.
        quietPolls = busy || frame != seenFrame ? 0 : quietPolls + 1;
        seenFrame = frame;
        if (frame >= 0 && quietPolls >= kQuietMs / kPollMs && now - std::max(frame, lastBusy) >= kQuietMs) {
            settled = true;
            loop.quit();
        } else if (now >= kSettleLimitMs) {
            // Leaves settled false, which tells the caller that the page was still busy.
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    QObject::disconnect(drawn);
    return settled;
}

void ThemeController::setMode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged();
}

void ScreenshotDriver::setPageId(const QString& id) {
    if (id == pageId_) return;
    pageId_ = id;
    emit pageIdChanged();
}

// Repeats the order and the naming of runScreenshotSession, which takes its total from here. A
// shot added to one must be added to the other, or the progress count no longer fits.
QStringList screenshotShotNames() {
    QStringList names = {"live_dark", "xray_empty_dark", "xray_dark", "xray_light", "xray_drilled_light", "xray_drilled_dark",
                         "live_light"};
    for (const char* suffix : {"light", "dark"}) {
        for (const Shot& s : kPageShots) names << QStringLiteral("%1_%2").arg(QLatin1String(s.name), QLatin1String(suffix));
        for (const char* page : kMorePages)
            names << QStringLiteral("%1_%2").arg(QString::fromLatin1(page).replace(u'-', u'_'), QLatin1String(suffix));
        for (const Shot& t : kToolShots) names << QStringLiteral("%1_%2").arg(QLatin1String(t.name), QLatin1String(suffix));
    }
    return names;
}

int screenshotWarmupSeconds() {
    bool ok = false;
    int seconds = qEnvironmentVariable("VORN_SCREENSHOT_WARMUP").toInt(&ok);
    // "0" is accepted and means no warm-up; unset, "abc", "1.5" and "-5" all give 40.
    return ok && seconds >= 0 ? seconds : 40;
}

// Must be called while the application's event loop runs: QCoreApplication::exit only asks that
// loop to return, and does nothing without it.
void runScreenshotSession(ScreenshotDriver* driver, std::shared_ptr<DiagnosticsEngine> engine, ThemeController* theme,
                          QQuickWindow* window) {
    const QString out = qEnvironmentVariable("VORN_SCREENSHOT_DIR");
    const qsizetype total = screenshotShotNames().size();
    QElapsedTimer session;
    session.start();
    QStringList taken;
    // Progress goes to standard error: standard output holds only the result line.
    auto shot = [&](const QString& name) {
        // A page that never settles is not a failure: it is reported and captured all the same.
        if (!waitUntilSettled(window))
            printProgress(QStringLiteral("%1 was still drawing after %2 s; taken as it was")
                              .arg(name)
                              .arg(kSettleLimitMs / 1000));
        const QImage image = captureAtPixelRatio(window, kShotPixelRatio);
        const QString path = out + u'/' + name + QStringLiteral(".png");
        if (!image.save(path, "PNG")) throw FileSystemError(QStringLiteral("Cannot write %1").arg(path));
        taken << name;
        if (taken.size() % 10 == 0 || taken.size() == total)
            printProgress(QStringLiteral("%1 of %2 shots in %3 s")
                              .arg(taken.size())
                              .arg(total)
                              .arg(double(session.elapsed()) / 1000.0, 0, 'f', 1));
    };
    try {
        // Done before the warm-up, so a folder that cannot be made fails the session at once.
        if (!QDir().mkpath(out)) throw FileSystemError(QStringLiteral("Cannot create %1").arg(out));
        const QString scanFolder = qEnvironmentVariableIsSet("VORN_SCREENSHOT_SCAN")
                                       ? qEnvironmentVariable("VORN_SCREENSHOT_SCAN")
                                       : QDir::currentPath();
        // Seeded before any page is shown, so the routines are in place when their screen is
        // opened.
        if (driver->dataFolderHeld) writeRoutineFixture();
        theme->setMode(QStringLiteral("dark"));
        driver->setPageId(QStringLiteral("live"));
        const int warmup = screenshotWarmupSeconds();
        if (warmup > 0) printProgress(QStringLiteral("warming up for %1 s (VORN_SCREENSHOT_WARMUP)").arg(warmup));
        // Events keep running during the wait, so the app can collect data for the first shot; the
        // default of 40 gives 40000 ms.
        waitMs(warmup * 1000);
        shot(QStringLiteral("live_dark"));
        // This shot has to come before the scan below, as it shows the storage page still empty.
        driver->setPageId(QStringLiteral("storage"));
        shot(QStringLiteral("xray_empty_dark"));
        // Without its scan, or with a failed one, the storage shots would show an empty or error page.
        if (!driver->scan) throw VornError(QStringLiteral("the storage map scan is not available"));
        // Throws the scan's failure, which ends the session through the catch below.
        awaitFuture(driver->scan());
        shot(QStringLiteral("xray_dark"));
        theme->setMode(QStringLiteral("light"));
        shot(QStringLiteral("xray_light"));
        // One level down: the cards must follow their new content.
        if (driver->drill) driver->drill(true);
        shot(QStringLiteral("xray_drilled_light"));
        theme->setMode(QStringLiteral("dark"));
        shot(QStringLiteral("xray_drilled_dark"));
        // Back to the root before leaving the page. Drilling is optional: without a drill function
        // the drilled shots are still taken, under the same names.
        if (driver->drill) driver->drill(false);
        theme->setMode(QStringLiteral("light"));
        driver->setPageId(QStringLiteral("live"));
        shot(QStringLiteral("live_light"));
        // Light comes first, matching the theme already set for live_light. Names carry the theme
        // as suffix, so the second round does not overwrite the first.
        for (const char* suffix : {"light", "dark"}) {
            theme->setMode(QLatin1String(suffix));
            for (const Shot& s : kPageShots) {
                driver->setPageId(QLatin1String(s.pageId));
                shot(QStringLiteral("%1_%2").arg(QLatin1String(s.name), QLatin1String(suffix)));
            }
            for (const char* page : kMorePages) {
                driver->setPageId(QLatin1String(page));
                shot(QStringLiteral("%1_%2").arg(QString::fromLatin1(page).replace(u'-', u'_'), QLatin1String(suffix)));
            }
            // Unlike drill, this function is required: without it the session fails.
            if (!driver->openTool) throw VornError(QStringLiteral("the pushed screens are not available"));
            for (const Shot& t : kToolShots) {
                driver->openTool(QLatin1String(t.pageId));
                // The first wait lets the pushed screen build its button. Invoking the clicked
                // signal then starts the run without a mouse event, and the wait inside shot
                // covers the run itself. The tool has a shot name of its own because the page with
                // the same id already uses detective_light.png.
                if (QLatin1String(t.pageId) == QLatin1String("detective")) {
                    // One run over what was recorded. A page popped earlier may linger until the stack lets it
                    // go: only the one on show is pressed.
                    waitUntilSettled(window);
                    for (QQuickItem* run : window->contentItem()->findChildren<QQuickItem*>(QStringLiteral("det-run")))
                        if (run->isVisible()) QMetaObject::invokeMethod(run, "clicked");
                }
                shot(QStringLiteral("%1_%2").arg(QLatin1String(t.name), QLatin1String(suffix)));
            }
            // Closes the last pushed screen; otherwise it would still cover the home when the next
            // round takes its page shots.
            driver->openTool(QString());
        }
        Snapshot snap = awaitFuture(engine->sample());
        // The window's own ratio, which can differ from the kShotPixelRatio of the images.
        const qreal ratio = window->devicePixelRatio();
        QStringList shots;
        // Texts pass through jsonText for quoting and escaping. In the manifest below each arg
        // chain fills only its own literal before the pieces are joined, so a percent sign in a
        // path or a CPU name is not taken for a placeholder.
        for (const QString& n : taken) shots << QStringLiteral("    ") + jsonText(n);
        // Written by hand: the members keep this order, indented by two spaces.
        QString manifest = QStringLiteral("{\n  \"shots\": [\n") + shots.join(QStringLiteral(",\n")) +
                           QStringLiteral("\n  ],\n  \"logical_size\": [\n    %1,\n    %2\n  ],\n")
                               .arg(window->width())
                               .arg(window->height()) +
                           QStringLiteral("  \"device_pixel_ratio\": %1,\n").arg(realText(double(ratio))) +
                           QStringLiteral("  \"platform\": \"windows\",\n") +
                           QStringLiteral("  \"engine_version\": %1,\n").arg(jsonText(engine->engineVersion())) +
                           QStringLiteral("  \"cpu_brand\": %1,\n").arg(jsonText(snap.cpu.brand)) +
                           QStringLiteral("  \"logical_cores\": %1,\n").arg(snap.cpu.logicalCores) +
                           QStringLiteral("  \"os\": %1,\n").arg(jsonText(snap.osName + u' ' + snap.osVersion)) +
                           QStringLiteral("  \"xray_root\": %1\n}").arg(jsonText(scanFolder));
        QFile f(out + QStringLiteral("/manifest.json"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(manifest.toUtf8()) < 0)
            throw FileSystemError(QStringLiteral("Cannot write %1").arg(f.fileName()));
        f.close();
        // Printed only once the manifest is written, so a caller that reads this line can expect
        // both the images and the manifest.
        printLine(QStringLiteral("VORN_SCREENSHOTS_OK ") + taken.join(u','));
        QCoreApplication::exit(0);
    } catch (...) {
        printLine(QStringLiteral("VORN_SCREENSHOTS_FAIL ") + errorText(std::current_exception()));
        QCoreApplication::exit(1);
    }
}

}  // namespace vorn
