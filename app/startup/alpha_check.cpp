/*
 * Runs one straight line of steps against the engine: a live sample, a file scan and an x-ray of a
 * folder it fills itself, then a history database that is recorded to, queried, emptied and
 * closed. The order matters, since each history step needs what the one before left behind. A step
 * fails by throwing, and alphaCheck turns whatever was thrown into a reason text. runAlphaCheck
 * supplies the real history opener and the printer, and turns that reason into the last line and
 * the exit code.
 */
#include "startup/alpha_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "startup/await.h"
#include "engine/engine_errors.h"
#include "history/history_models.h"

namespace vorn {
namespace {

// This is 2^53 - 1, up to which a double holds every integer exactly, so the number survives JSON.
// It serves as the far end of the time ranges, which start at 0.
constexpr qint64 kMaxSafeInteger = 9007199254740991;

// A step that ran but gave a wrong result. It is caught apart from other exceptions, so its reason
// is returned word for word.
struct StepFailure {
    QString reason;
};

QJsonObject op(const char* name) { return QJsonObject{{QStringLiteral("op"), QLatin1String(name)}}; }

// Fills the file with `size` copies of one byte. A short write counts as a failure too, because
// the later steps rely on the files being there.
void writeFile(const QString& path, qint64 size, char value) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QByteArray(size, value)) != size)
        throw FileSystemError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

}  // namespace

// Only the exact value "1" asks for the test; "true" or "0" does not.
bool alphaCheckRequested() { return qEnvironmentVariable("VORN_ALPHA_CHECK") == QLatin1String("1"); }

QString alphaOkLine(const QString& step, const QString& detail) {
    // An empty detail leaves the line ending in the joining space, which the loop below cuts off:
    // "history_delete" gives "ALPHA_CHECK ok step=history_delete".
    QString line = QStringLiteral("ALPHA_CHECK ok step=") + step + u' ' + detail;
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    return line;
}

std::optional<QString> alphaCheck(DiagnosticsEngine& engine, const HistoryServiceOpener& openHistory,
                                  const std::function<void(const QString&)>& log) {
    // Both live outside the try block so that the handlers can still close a history that was open
    // when a step failed.
    std::shared_ptr<HistoryService> history;
    bool historyClosed = false;
    try {
        QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/vorn_alpha_XXXXXX"));
        if (!temp.isValid()) throw FileSystemError(QStringLiteral("Cannot make a temporary folder: ") + temp.errorString());
        temp.setAutoRemove(false);  // kept after a failure, for a look at what was left
        const QString root = temp.path();

        Snapshot snap = awaitFuture(engine.sample());
        if (snap.cpu.logicalCores < 1 || snap.memory.totalBytes < 1) throw StepFailure{QStringLiteral("live readings were empty")};
        log(alphaOkLine(QStringLiteral("live_readings"), QStringLiteral("cores=%1 mem=%2 processes_visible=%3 disks=%4")
                                                          .arg(snap.cpu.logicalCores)
                                                          .arg(snap.memory.totalBytes)
                                                          .arg(snap.topProcessesByCpu.size())
                                                          .arg(snap.disks.size())));

        const QString data = root + QStringLiteral("/data");
        if (!QDir().mkpath(data + QStringLiteral("/sub"))) throw FileSystemError(QStringLiteral("Cannot create ") + data);
        // Sizes run from 10000 to 50000 bytes, 150000 in all. With the 50000 of inner.bin the
        // folder holds 6 files and 200000 bytes; both steps below expect that count, so it must
        // change with them.
        for (int i = 0; i < 5; ++i) writeFile(data + QStringLiteral("/file%1.bin").arg(i), 10000 * (i + 1), char(i));
        writeFile(data + QStringLiteral("/sub/inner.bin"), 50000, char(9));

        {
            auto job = engine.startFilesScan({data}, false);
            FilesScanResult scan;
            // The job is disposed on both ways out, before the result is judged, so a wrong count
            // cannot leave it undisposed.
            try {
                scan = awaitFuture(job->result());
            } catch (...) {
                job->dispose();
                throw;
            }
            job->dispose();
            if (scan.entries.size() != 6) throw StepFailure{QStringLiteral("scan found %1 files, expected 6").arg(scan.entries.size())};
            log(alphaOkLine(QStringLiteral("files_scan"),
                            QStringLiteral("files=%1 bytes=%2").arg(scan.entries.size()).arg(scan.totalBytes)));
        }
        {
            auto job = engine.startXRay(data);
            XRayReport report;
            try {
                report = awaitFuture(job->result());
            } catch (...) {
                job->dispose();
                throw;
            }
            job->dispose();
            if (report.files != 6) throw StepFailure{QStringLiteral("x-ray counted %1 files, expected 6").arg(report.files)};
            log(alphaOkLine(QStringLiteral("xray"), QStringLiteral("files=%1 dirs=%2").arg(report.files).arg(report.directories)));
        }

        history = openHistory(root + QStringLiteral("/history.sqlite"));
        QJsonObject start = op("recorder_start");
        // The base interval is an hour while the loop below waits about 20 s, so the test depends
        // on a sample written soon after the start, not on a regular later one.
        start.insert(QStringLiteral("config"), QJsonObject{{QStringLiteral("base_interval_secs"), 3600}});
        awaitFuture(history->request(start));

        qint64 samples = 0;
        // Up to 200 rounds of 100 ms make the 20 s named in the failure text, plus the time the
        // requests take. The loop ends at the first sample.
        for (int attempt = 0; attempt < 200 && samples == 0; ++attempt) {
            waitMs(100);
            QJsonObject status = awaitFuture(history->request(op("status")));
            QJsonValue v = status.value(QStringLiteral("samples"));
            // isDouble holds for every JSON number, so the variant's type tells integers apart: 3
            // passes, 2.5 is refused, and so is a missing value.
            if (!v.isDouble() || v.toVariant().typeId() != QMetaType::LongLong)
                throw ReplyTypeError(QStringLiteral("type error: \"samples\" is not an integer"));
            samples = v.toVariant().toLongLong();
        }
        if (samples < 1) throw StepFailure{QStringLiteral("the recorder wrote no sample within 20 s")};

        HistoryStatus status = HistoryStatus::fromJson(awaitFuture(history->request(op("status"))));
        if (!status.recorder || !status.recorder->running)
            throw StepFailure{QStringLiteral("status says the recorder is not running")};

        QJsonObject series = op("series");
        series.insert(QStringLiteral("metric"), QStringLiteral("cpu"));
        series.insert(QStringLiteral("from"), 0);
        series.insert(QStringLiteral("to"), kMaxSafeInteger);
        series.insert(QStringLiteral("max_buckets"), 10);
        ChartData chart = ChartData::fromResponse(awaitFuture(history->request(series)));
        if (chart.rawSamples < 1) throw StepFailure{QStringLiteral("no CPU series came back")};

        // The replies to findings and detective are not looked at. These two requests pass when
        // they are answered without an exception.
        QJsonObject findings = op("findings");
        findings.insert(QStringLiteral("from"), 0);
        findings.insert(QStringLiteral("to"), kMaxSafeInteger);
        awaitFuture(history->request(findings));
        QJsonObject detective = op("detective");
        detective.insert(QStringLiteral("question"), QStringLiteral("why_slow"));
        detective.insert(QStringLiteral("from"), 0);
        detective.insert(QStringLiteral("to"), kMaxSafeInteger);
        awaitFuture(history->request(detective));
        log(alphaOkLine(QStringLiteral("history_record"),
                        QStringLiteral("samples=%1 db_bytes=%2 path=%3").arg(samples).arg(status.dbBytes).arg(status.path)));

        awaitFuture(history->request(op("clear")));
        QJsonObject after = awaitFuture(history->request(op("status")));
        // A missing or non-numeric count reads as -1, so it fails here instead of passing for an
        // empty history.
        if (after.value(QStringLiteral("samples")).toDouble(-1) != 0)
            throw StepFailure{QStringLiteral("delete history did not empty the history")};
        log(alphaOkLine(QStringLiteral("history_delete")));

        awaitFuture(history->request(op("recorder_stop")));
        // Set before the call, so that a close that throws is not tried a second time by the
        // handlers below.
        historyClosed = true;
        history->close();

        bool answered = false;
        // Here the exception is the pass: a closed service must refuse with HistoryException. Any
        // other type goes on to the outer handler and fails the test with its own text.
        try {
            awaitFuture(history->request(op("status")));
            answered = true;
        } catch (const HistoryException&) {
        }
        if (answered) throw StepFailure{QStringLiteral("history still answered after close")};
        log(alphaOkLine(QStringLiteral("clean_shutdown_of_history")));

        log(QStringLiteral("ALPHA_CHECK info home=") + qEnvironmentVariable("HOME"));
        // Reached only when every step passed. Since automatic removal is off, this is the one
        // place that deletes the folder, and it comes after history is closed, so the database
        // file is no longer in use.
        QDir(root).removeRecursively();
        return std::nullopt;
    } catch (const StepFailure& f) {
        if (history && !historyClosed) {
            // An error while closing is dropped, so the reason reported stays that of the step
            // that failed first.
            try { history->close(); } catch (...) {}
        }
        return f.reason;
    } catch (...) {
        QString reason = errorText(std::current_exception());
        if (history && !historyClosed) {
            try { history->close(); } catch (...) {}
        }
        return reason;
    }
}

void runAlphaCheck(std::shared_ptr<FfiDiagnosticsEngine> engine) {
    // Queued, because QCoreApplication::exit does nothing before the event loop runs. The lambda's
    // copy of the pointer keeps the engine alive until the test has ended.
    QTimer::singleShot(0, QCoreApplication::instance(), [engine] {
        auto print = [](const QString& line) {
            std::fprintf(stdout, "%s\n", line.toUtf8().constData());
            // Flushed line by line, so that the passed steps can be read even through a pipe when
            // a later step ends the process.
            std::fflush(stdout);
        };
        HistoryServiceOpener opener = [lib = engine->library()](const QString& path) -> std::shared_ptr<HistoryService> {
            return FfiHistoryService::open(lib, path);
        };
        std::optional<QString> failure = alphaCheck(*engine, opener, print);
        print(failure ? QStringLiteral("VORN_ALPHA_FAIL ") + *failure : QStringLiteral("VORN_ALPHA_OK"));
        QCoreApplication::exit(failure ? 1 : 0);
    });
}

}  // namespace vorn
