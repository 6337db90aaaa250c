// Opening local history: classifying failures, the cards, and setting an unreadable database aside.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "history/history_service.h"
#include "startup/app_dirs.h"
#include "startup/app_root.h"
#include "history/needs_history.h"
#include "history/open_history.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// A history service without a database behind it, so the tests can steer an open, a request and a
// close. Requests are kept in the order they came, and each is answered with an empty object.
// Harness hands it out as the result of an open that works, while the exit tests wrap it in a
// controller or pass it straight to the closing code. A test sets its public fields before the
// step they should affect.
class FakeService : public HistoryService {
public:
    // The future is already finished when it is returned, so a caller that waits on it cannot
    // block, and the recorded list shows what was asked even though the answer carries no data.
    QFuture<QJsonObject> request(const OrderedJson& r) override {
        requests.append(r);
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        fi.reportResult(QJsonObject{});
        fi.reportFinished();
        return fi.future();
    }
    // The hook runs before the throw, so a close that fails is still counted. The exit test relies
    // on this: it expects one close both with and without failClose.
    void close() override {
        if (onClose) onClose();
        if (failClose) throw LoaderError(QStringLiteral("Failed to lookup symbol 'vorn_history_close'"));
    }
    // May stay empty; close() checks it before the call, because calling an empty std::function
    // throws.
    std::function<void()> onClose;
    std::optional<QString> recoveredFrom() const override { return recovered; }
    std::optional<QString> backupNotKept() const override { return noBackup; }
    QList<OrderedJson> requests;
    bool failClose = false;
    std::optional<QString> recovered;
    std::optional<QString> noBackup;
};

// Replaces what the file held before. The ASSERT ends this helper alone, not the test that called
// it: a failed open is recorded as a failure, and the caller carries on without the file.
void touch(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// One temporary data folder with a scripted opener. The functions that env() returns hold a
// pointer to this object, so it must stay in place and outlive each open made with them, one on a
// worker thread included.
struct Harness {
    QTemporaryDir dir;
    QStringList opened;
    QStringList warnings;
    // How many opens throw before one succeeds. The default of 1 plays an unreadable file followed
    // by a good fresh start; 0 succeeds at once, and 2 also fails the second try.
    int failuresLeft = 1;
    // The default text is one that classifies as unreadable, which is the kind of failure that
    // leads to the file being set aside and a second open.
    QString failure = QStringLiteral("file is not a database");
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();

    OpenHistoryEnv env() {
        OpenHistoryEnv e;
        e.open = [this](const QString& path) -> std::shared_ptr<HistoryService> {
            opened << path;
            // The count is compared before it drops. Starting from 1, the first call sees 1 and
            // throws, the second sees 0 and returns the service. The path is noted before this
            // line, so failed tries count in `opened` too.
            if (failuresLeft-- > 0) throw HistoryException(failure);
            return service;
        };
        // A fixed clock, so set-aside names can be written out in the tests: this moment gives the
        // stamp 20260305-090703.
        e.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3)); };
        e.warn = [this](const QString& line) { warnings << line; };
        return e;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

// Pins both the matching and its order. The first text speaks of a newer version and of
// corruption, in mixed case, and the newer version must win: otherwise a sound history would be
// set aside as garbage. The errno cases show that the whole number counts: 1 and 13 are permission
// problems, while 17, which also begins with 1, is not. A bare "os error 5" is not read as an
// errno.
TEST(HistoryErrors, Classification) {
    struct Case {
        const char* text;
        HistoryProblem want;
    } cases[] = {
        {"History Is NEWER THAN THIS VORN and corrupt", HistoryProblem::newerVersion},
        {"open failed (OS Error: Permission denied, errno = 13)", HistoryProblem::permission},
        {"os error (errno = 1)", HistoryProblem::permission},
        {"os error (errno = 17)", HistoryProblem::other},
        {"os error 5", HistoryProblem::other},
        {"attempt to write a readonly database", HistoryProblem::permission},
        {"file is not a database", HistoryProblem::unreadable},
        {"database disk image is malformed", HistoryProblem::unreadable},
        {"quick integrity check failed", HistoryProblem::unreadable},
        {"something else", HistoryProblem::other},
    };
    // The text goes into the message because one loop checks the whole table, and the line number
    // alone would not tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(classifyHistoryError(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(HistoryErrors, CardsByProblem) {
    QTemporaryDir dir;
    // "Unable to open" does not say why, so it must end in the general card and not in the one
    // about permissions.
    HistoryOpenFailure f = describeHistoryFailure(QStringLiteral("EngineException: unable to open database file"), dir.path());
    EXPECT_EQ(f.title, QStringLiteral("History is off"));
    EXPECT_EQ(f.folder, dir.path());
    // Nothing is guessed from the folder: only the engine's word makes a refusal.
    EXPECT_EQ(describeHistoryFailure(QStringLiteral("unable to open database file"), dir.filePath("missing/below")).title,
              QStringLiteral("History is off"));
    // Describing a failure must leave the folder as it was: hidden entries are listed too, so a
    // probe file left behind would show here.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // The third argument is the engine's own code for a refusal. The text "x" matches nothing, so
    // the code alone must pick the card here and in the next check.
    EXPECT_EQ(describeHistoryFailure(QStringLiteral("x"), QStringLiteral("/d"), QStringLiteral("read_only")).title,
              QStringLiteral("Vorn cannot save history here"));
    EXPECT_EQ(describeHistoryFailure(QStringLiteral("x"), QStringLiteral("/d"), QStringLiteral("second_name")).explanation,
              QStringLiteral("A history file in Vorn's data folder, /d, also has a second name, as when a backup or "
                             "snapshot tool links the folder's files, and Vorn never writes to a file with two names."));
    // Without a code the card comes from the text, through the same classification as above.
    HistoryOpenFailure p = describeHistoryFailure(QStringLiteral("Permission denied"), QStringLiteral("/d"));
    EXPECT_EQ(p.explanation, QStringLiteral("Windows or the disk did not let Vorn write to its data folder: /d."));
    EXPECT_EQ(describeHistoryFailure(QStringLiteral("newer than this Vorn"), QStringLiteral("/d")).title,
              QStringLiteral("History was made by a newer Vorn"));
    // Month, day, hour, minute and second are padded to two digits, so 9:07:03 becomes 090703 and
    // names made from stamps sort by time.
    EXPECT_EQ(historyStamp(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3))), QStringLiteral("20260305-090703"));
}

// Three opens that succeed at once and differ in what the preferences file and the environment say
// about recording. The requests that reach the service show whether the recorder was started
// again.
TEST(OpenHistory, OpensAndRestoresRecording) {
    Harness h;
    h.failuresLeft = 0;
    touch(h.path("history_prefs.json"), R"({"recording":true})");
    HistoryOpenResult r = openHistoryResult(h.dir.path(), h.env());
    ASSERT_TRUE(r.controller);
    EXPECT_FALSE(r.failure || r.notice);
    // Exactly one open, and of this name inside the data folder: a second entry would mean a retry
    // after a success.
    EXPECT_EQ(h.opened, QStringList{h.path("history.sqlite")});
    // The two requests need not have been made when the open returns, so the event loop runs until
    // both are there, for at most two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (h.service->requests.size()) == (2); }, 2000));
    EXPECT_EQ(h.service->requests[0].toJson(), QByteArray(R"({"op":"recorder_start"})"));
    // The status is read again once the recorder is back, so nothing shows it as off while it records.
    EXPECT_EQ(h.service->requests[1].toJson(), QByteArray(R"({"op":"status"})"));

    // The stored value is the string "yes" and not the boolean true. It must count as not
    // recording, so a damaged or hand-edited file does not start the recorder.
    Harness off;
    off.failuresLeft = 0;
    touch(off.path("history_prefs.json"), R"({"recording":"yes"})");
    openHistoryResult(off.dir.path(), off.env());
    EXPECT_TRUE(off.service->requests.isEmpty());

    // A test mode never starts the user's recorder again.
    Harness test;
    test.failuresLeft = 0;
    touch(test.path("history_prefs.json"), R"({"recording":true})");
    OpenHistoryEnv env = test.env();
    env.restoreRecording = false;
    ASSERT_TRUE(openHistoryResult(test.dir.path(), env).controller);
    // Gives queued work its chance to run first; without it the list could be empty merely because
    // a restart had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(test.service->requests.isEmpty());
}

// Here the open itself succeeds and the engine reports that it moved the old file. The service
// gives a full path, but the notice must show just the file name, since it already says that the
// file is in the data folder.
TEST(OpenHistory, AFileTheEngineSetAsideIsNamedInTheNotice) {
    Harness h;
    h.failuresLeft = 0;
    h.service->recovered = QStringLiteral("/data/Vorn/history.sqlite.corrupt-1767225600000");
    HistoryOpenResult r = openHistoryResult(h.dir.path(), h.env());
    ASSERT_TRUE(r.controller);
    ASSERT_TRUE(r.notice);
    EXPECT_EQ(*r.notice, QStringLiteral("Your earlier history could not be read. It was kept as "
                                        "history.sqlite.corrupt-1767225600000 in Vorn's data folder, and a new "
                                        "history was started."));
}

// An older history that the engine upgraded without keeping a copy: the notice says so, with the reason, beside
// any other notice of the same open.
TEST(OpenHistory, AnUpgradeWithoutACopyIsSaidInTheNotice) {
    // The engine's sentence has two parts, split at the first colon. The part before it is
    // replaced by wording for the user, and the reason after it is carried over unchanged with a
    // full stop added, as `said` spells out. The reason holds a colon of its own, so cutting at
    // the last one would lose half of it.
    const QString engine = QStringLiteral(
        "no copy of the version 2 history was kept before its upgrade: the copy could not be made (history database "
        "error: database or disk is full)");
    const QString said = QStringLiteral(
        "Your history was updated for this version of Vorn, but no copy of the older history could be kept: the copy "
        "could not be made (history database error: database or disk is full).");
    struct Case {
        const char* name;
        std::optional<QString> recovered;
        QString want;
    };
    // With both events in one open, the set-aside sentence comes first and the two are joined by
    // one space; neither may push the other out.
    const Case cases[] = {
        {"alone", std::nullopt, said},
        {"after a set-aside", QStringLiteral("/data/Vorn/history.sqlite.corrupt-1767225600000"),
         historySetAsideNotice(QStringLiteral("history.sqlite.corrupt-1767225600000")) + u' ' + said},
    };
    for (const Case& c : cases) {
        Harness h;
        h.failuresLeft = 0;
        h.service->noBackup = engine;
        h.service->recovered = c.recovered;
        HistoryOpenResult r = openHistoryResult(h.dir.path(), h.env());
        ASSERT_TRUE(r.controller) << c.name;
        ASSERT_TRUE(r.notice) << c.name;
        EXPECT_EQ(*r.notice, c.want) << c.name;
    }
    // A copy kept (the engine says nothing): no notice.
    Harness kept;
    // Neither optional is set on this service, so an ordinary open must leave the notice empty
    // rather than hold an empty text.
    kept.failuresLeft = 0;
    HistoryOpenResult r = openHistoryResult(kept.dir.path(), kept.env());
    EXPECT_FALSE(r.notice);
}

// The slow part of the open belongs on a worker, but the controller is a QObject, whose events and
// timers run on the thread it belongs to. It therefore has to be handed to the caller's thread
// before the caller gets it.
TEST(OpenHistory, InTheBackgroundTheControllerComesBackOnTheAppThread) {
    Harness h;
    h.failuresLeft = 0;
    touch(h.path("history_prefs.json"), R"({"recording":true})");
    QThread* caller = QThread::currentThread();
    OpenHistoryEnv env = h.env();
    QThread* openedOn = nullptr;
    // Copied out first, because env.open is replaced just below and the wrapper still has to call
    // the scripted opener. Capturing env.open by reference would make the wrapper call itself.
    HistoryOpener inner = env.open;
    env.open = [&openedOn, inner](const QString& path) {
        openedOn = QThread::currentThread();
        return inner(path);
    };
    // The worker writes openedOn, and the test reads it only after this wait has ended, so the two
    // threads do not touch it at the same time.
    HistoryOpenResult r = awaitFuture(openHistoryInBackground(h.dir.path(), env));
    ASSERT_TRUE(r.controller);
    EXPECT_NE(openedOn, caller);
    EXPECT_EQ(r.controller->thread(), caller);
    EXPECT_TRUE(h.service->requests.isEmpty());  // restoring is left to the app's thread
}

// The whole recovery path: the first open throws, the database and its log are renamed with the
// stamp, and the second open succeeds, which gives a controller and a notice together.
TEST(OpenHistory, UnreadableDatabaseIsSetAsideWithItsLog) {
    Harness h;
    touch(h.path("history.sqlite"), "garbage");
    touch(h.path("history.sqlite-wal"), "old log");
    HistoryOpenResult r = openHistoryResult(h.dir.path(), h.env());
    ASSERT_TRUE(r.controller);
    ASSERT_TRUE(r.notice);
    EXPECT_EQ(*r.notice, QStringLiteral("Your earlier history could not be read. It was kept as "
                                        "history.sqlite.unreadable-20260305-090703 in Vorn's data folder, and a new "
                                        "history was started."));
    EXPECT_TRUE(QFile::exists(h.path("history.sqlite.unreadable-20260305-090703")));
    // The "-wal" ending goes after the complete new name. SQLite finds a log by adding that ending
    // to the database's name, so the kept copy and its log still belong together.
    EXPECT_TRUE(QFile::exists(h.path("history.sqlite.unreadable-20260305-090703-wal")));
    // There was no "-shm" file to begin with, so none may appear under the new name.
    EXPECT_FALSE(QFile::exists(h.path("history.sqlite.unreadable-20260305-090703-shm")));
    // A log left under the old name would sit beside the new database, although it belongs to the
    // old one.
    EXPECT_FALSE(QFile::exists(h.path("history.sqlite-wal")));
    // The scripted opener creates no file, so the old name stays free after the move; with a real
    // engine the new database would stand here.
    EXPECT_FALSE(QFile::exists(h.path("history.sqlite")));
    EXPECT_EQ(h.opened.size(), 2);
    // One line, although there were two opens: only the failed one is reported, with the error
    // that set off the move.
    EXPECT_EQ(h.warnings, QStringList{QStringLiteral("Vorn: local history could not be opened: EngineException: file is not a database")});
}

// The fixed clock makes the second set-aside name equal to the first, as when two happen within
// one second. The new copy then takes the ending "-1", and the earlier copy keeps its bytes.
TEST(OpenHistory, SetAsideNeverReplacesAnEarlierCopy) {
    Harness h;
    touch(h.path("history.sqlite"), "new garbage");
    touch(h.path("history.sqlite.unreadable-20260305-090703"), "earlier copy");
    HistoryOpenResult r = openHistoryResult(h.dir.path(), h.env());
    ASSERT_TRUE(r.notice);
    // The space at the end of the searched text closes the name, so "-10" or "-1-wal" would not
    // pass for "-1".
    EXPECT_TRUE(r.notice->contains(QStringLiteral("history.sqlite.unreadable-20260305-090703-1 ")));
    QFile earlier(h.path("history.sqlite.unreadable-20260305-090703"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier copy"));
    EXPECT_TRUE(QFile::exists(h.path("history.sqlite.unreadable-20260305-090703-1")));
}

#if !defined(Q_OS_WIN)
// A link, dangling or not, is an entry like any other: one at a set-aside name takes that name, and one beside
// the database (its log) moves aside as the link itself. Nothing is written where a link points.
TEST(OpenHistory, SetAsideCountsALinkAsAnEntryAndNeverWritesThroughIt) {
    Harness h;
    touch(h.path("history.sqlite"), "new garbage");
    // The folder "outside" is not created, so both links dangle. A plain existence check follows a
    // link and would call the stamped name free, which is exactly the case tested here.
    const QString planted = h.path("outside/planted");
    ASSERT_TRUE(QFile::link(planted, h.path("history.sqlite.unreadable-20260305-090703")));
    ASSERT_TRUE(QFile::link(h.path("outside/log"), h.path("history.sqlite-wal")));
    HistoryOpenResult r = openHistoryResult(h.dir.path(), h.env());
    ASSERT_TRUE(r.controller);
    ASSERT_TRUE(r.notice);
    EXPECT_TRUE(r.notice->contains(QStringLiteral("history.sqlite.unreadable-20260305-090703-1 "))) << r.notice->toStdString();
    QFile kept(h.path("history.sqlite.unreadable-20260305-090703-1"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("new garbage"));
    // Asked with isSymLink() because exists() would answer no for a dangling link, whether or not
    // the link itself is still there.
    EXPECT_TRUE(QFileInfo(h.path("history.sqlite.unreadable-20260305-090703")).isSymLink());
    EXPECT_TRUE(QFileInfo(h.path("history.sqlite.unreadable-20260305-090703-1-wal")).isSymLink());
    EXPECT_FALSE(QFileInfo(h.path("history.sqlite-wal")).isSymLink());
    // Neither the move nor the new open may create the folder that the links point into.
    EXPECT_FALSE(QFileInfo::exists(h.path("outside")));
}
#endif

TEST(OpenHistory, FailuresBecomeCards) {
    // The default text says unreadable, but the folder is empty. With nothing to move, a second
    // try would meet the same state, so there is just one open and the failure becomes the card.
    Harness missing;  // unreadable, but no file to move
    HistoryOpenResult r = openHistoryResult(missing.dir.path(), missing.env());
    EXPECT_FALSE(r.controller);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->title, QStringLiteral("History could not be read"));
    EXPECT_EQ(missing.opened.size(), 1);

    Harness twice;  // the fresh open fails too: the card comes from the second error
    touch(twice.path("history.sqlite"));
    twice.failuresLeft = 2;
    twice.failure = QStringLiteral("database disk image is malformed");
    r = openHistoryResult(twice.dir.path(), twice.env());
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->details, QStringLiteral("EngineException: database disk image is malformed"));

    // One scripted failure is left, so a second open would succeed. Getting a failure here thus
    // proves that a newer history is neither retried nor moved, and the file still stands under
    // its own name.
    Harness newer;
    newer.failure = QStringLiteral("history.sqlite is newer than this Vorn (schema 9)");
    touch(newer.path("history.sqlite"));
    r = openHistoryResult(newer.dir.path(), newer.env());
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->title, QStringLiteral("History was made by a newer Vorn"));
    EXPECT_TRUE(QFile::exists(newer.path("history.sqlite")));
}

// An exit must go on when closing fails: the exception ends inside closeHistoryForExit and leaves
// one line behind, built from the exception's own text.
TEST(OpenHistory, FailingCloseAtExitIsReportedAndSwallowed) {
    FakeService service;
    service.failClose = true;
    QStringList lines;
    EXPECT_NO_THROW(closeHistoryForExit(service, [&](const QString& l) { lines << l; }));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Vorn: local history could not be closed: Failed to lookup symbol 'vorn_history_close'")});
}

TEST(OpenHistory, ClosingTheWindowClosesHistoryAndStillCloses) {
    FakeService service;
    service.failClose = true;
    QStringList lines;
    // Declared after the service and the list, so it is destroyed before them: the watcher's
    // callback refers to both.
    QWindow window;
    window.installEventFilter(new CloseWatcher([&] { closeHistoryForExit(service, [&](const QString& l) { lines << l; }); },
                                               &window));
    window.show();
    // True means that the close went through. The watcher may look at the close event but must not
    // swallow it, even when its callback met a failing close.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(lines.size(), 1);
    EXPECT_FALSE(window.isVisible());
}

// Runs once with a close that works and once with one that throws. In both, the root must wait for
// the open still under way, close what it brings exactly once, and let no exception out.
TEST(OpenHistory, ExitWhileHistoryStillOpensWaitsThenClosesAndAFailingCloseStillLetsGo) {
    qputenv("FAKE_ENGINE_VERSION", R"({"ok":true,"data":{"engine":"9.9.9"}})");
    for (bool failClose : {false, true}) {
        auto service = std::make_shared<FakeService>();
        service->failClose = failClose;
        AppParts parts;
        parts.engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(FAKE_OK_LIB)));
        parts.control = std::make_shared<FfiControlEngine>(QStringLiteral("/data"));
        parts.prefs = std::make_unique<MemoryAppPrefs>(true);
        parts.chooser = std::make_unique<FixedFolderChooser>(QStringLiteral("/srv"));
        parts.dataDir = QStringLiteral("/data");
        parts.testMode = true;
        AppRoot root(std::move(parts));
        QThread* app = QThread::currentThread();
        // The open is still running on a worker when the exit comes.
        root.openHistory(QtConcurrent::run([service, app] {
            // Long enough for closeHistory() below to arrive while the open is still running.
            QThread::msleep(150);
            HistoryOpenResult r;
            r.controller = std::make_shared<HistoryController>(service, std::make_shared<FileHistoryPrefs>("/nonexistent/p"));
            // Has to happen here on the worker: Qt lets an object be pushed to another thread only
            // from the thread it currently belongs to.
            r.controller->moveToThread(app);
            return r;
        }));
        int closes = 0;
        // Set while the worker may still be running, but the worker does not call close(); the
        // first close comes from closeHistory() below.
        service->onClose = [&closes] { ++closes; };
        EXPECT_NO_THROW(root.closeHistory());
        EXPECT_EQ(closes, 1) << failClose;
        // A close that threw counts as done, so this second call must not try it again.
        root.closeHistory();  // once only
        EXPECT_EQ(closes, 1) << failClose;
    }
}

// A root for the exit tests: the stand-in engine for everything but history.
AppParts exitParts(const QString& dataDir) {
    qputenv("FAKE_ENGINE_VERSION", R"({"ok":true,"data":{"engine":"9.9.9"}})");
    AppParts parts;
    parts.engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(FAKE_OK_LIB)));
    parts.control = std::make_shared<FfiControlEngine>(dataDir);
    parts.prefs = std::make_unique<MemoryAppPrefs>(true);
    parts.chooser = std::make_unique<FixedFolderChooser>(QStringLiteral("/srv"));
    parts.dataDir = dataDir;
    parts.testMode = true;
    return parts;
}

// The wait at exit has a limit, but an open that outlasts it must not leave its history open. The
// test first lets the limit pass, then ends the open by hand and expects the late history to be
// closed once.
TEST(OpenHistory, ExitStopsWaitingForAnOpenThatDoesNotEndAndClosesItWhenItEnds) {
    auto service = std::make_shared<FakeService>();
    int closes = 0;
    service->onClose = [&closes] { ++closes; };
    AppRoot root(exitParts(QStringLiteral("/data")));
    // A future driven by hand: started now and finished only when the test says so, which makes
    // "does not end" exact instead of a matter of a long sleep.
    QFutureInterface<HistoryOpenResult> opening;
    opening.reportStarted();
    root.openHistory(opening.future());

    const auto started = std::chrono::steady_clock::now();
    // The limit is 50 ms, while the check below allows 30 s: it separates a wait that ends from
    // one that does not, and leaves room for a busy machine.
    root.closeHistory(std::chrono::milliseconds(50));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));  // the open never ends
    EXPECT_EQ(closes, 0);

    // The open ends after all, while the app still runs: its history is closed at once, once.
    HistoryOpenResult r;
    r.controller = std::make_shared<HistoryController>(service, std::make_shared<FileHistoryPrefs>("/nonexistent/p"));
    // The result goes in before the finish is reported, so whoever is told that the open has ended
    // finds a result to take.
    opening.reportResult(r);
    opening.reportFinished();
    // The late close arrives through the event loop, so the loop has to run here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closes != 0; }, 30000));
    EXPECT_EQ(closes, 1);
    root.closeHistory();
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    // The late history must not be shown as open, since the app had already let go of it.
    EXPECT_FALSE(root.home()->property("historyOpen").toBool());
}

#if !defined(Q_OS_WIN)
// A FIFO named like the history's journal in the data folder: opening history answers at once with a failure,
// and closing the window, which waits for that open, ends within a few seconds.
TEST(OpenHistory, AFifoBesideTheHistoryNeitherHoldsItsOpenNorTheWindowsClose) {
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("VORN_DATA_DIR");
    qputenv("VORN_DATA_DIR", dir.path().toUtf8());
    const QString dataDir = appDataDirectory();
    // Put back before the assertion below, because a failing ASSERT leaves the test at once and
    // would pass the changed variable on to the tests after it. A variable that was not set is
    // removed again, not left empty.
    if (previous.isNull()) qunsetenv("VORN_DATA_DIR");
    else qputenv("VORN_DATA_DIR", previous);
    // Guards the rest of the test: what follows writes into dataDir, which must be the temporary
    // folder and not the user's own.
    ASSERT_EQ(dataDir, QDir::cleanPath(dir.path()));

    const QString database = QDir(dataDir).filePath(QStringLiteral("history.sqlite"));
    auto engine = NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB));
    FfiHistoryService::open(engine, database)->close();  // a history with its tables, so its journal counts
    const QByteArray fifo = (database + QStringLiteral("-journal")).toLocal8Bit();
    // Opening a FIFO for reading normally blocks until a writer comes, so code that simply opened
    // the journal would hang here.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    QStringList warnings;
    OpenHistoryEnv env;
    // Captures the library by value, since this function runs on a worker thread.
    env.open = [engine](const QString& path) -> std::shared_ptr<HistoryService> { return FfiHistoryService::open(engine, path); };
    env.warn = [&warnings](const QString& line) { warnings << line; };
    {
        AppRoot root(exitParts(dataDir));
        root.openHistory(openHistoryInBackground(dataDir, env));
        QWindow window;
        window.installEventFilter(new CloseWatcher([&root] { root.closeHistory(); }, &window));
        window.show();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(window.close());
        // Short of the 10 s the close waits for an open that hangs; loose for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
        // Should the open still wait on the FIFO, writers let it go, so a fault fails here instead of hanging.
        std::atomic<bool> answered{false};
        // Without a reader, a non-blocking open for writing fails at once, so this loop cannot
        // hang. If the engine is waiting to read, the open succeeds and releases it, and closing
        // straight away gives it an end of file. The loop tries about every 10 ms until the result
        // is in.
        std::thread writers([&] {
            while (!answered.load()) {
                const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) ::close(writer);
                QThread::msleep(10);
            }
        });
        std::optional<HistoryOpenResult> result = root.historyResult();
        answered.store(true);
        // Joined before the next ASSERT: leaving the test with a thread still joinable would end
        // the whole process.
        writers.join();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->controller);
        ASSERT_TRUE(result->failure);
        EXPECT_TRUE(result->failure->details.contains(
            QStringLiteral("something other than a plain file (a FIFO, device, socket or folder) stands at "
                           "history.sqlite-journal")))
            << result->failure->details.toStdString();
        EXPECT_EQ(warnings.size(), 1);
    }
    struct stat st {};
    // lstat looks at the entry without opening it, so it cannot block, and it shows that the FIFO
    // was neither removed nor replaced.
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
#endif

#if !defined(Q_OS_WIN)
namespace {

// Runs `work` on a thread of its own without the rights that let root write anywhere: capabilities belong to
// each thread, so the rest of the test keeps them.
void withoutOverridingRights(const std::function<void()>& work) {
    std::thread t([&] {
        // A pid of 0 means the calling thread, so the change stays on this thread and disappears
        // with it.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface spreads the capability bits over two 32-bit words, so the
        // kernel needs room for two. The three dropped here are numbers 1, 2 and 3, all in the
        // first word: 2 | 4 | 8 = 14.
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
            // Only the effective set decides what is allowed right now. For an ordinary user these
            // bits are already clear, and nothing changes.
            data[0].effective &= ~dropped;
            (void)::syscall(SYS_capset, &header, data);
        }
        work();
    });
    // Waits for the thread, because the callers' work writes into their local variables by
    // reference and they read the result straight after.
    t.join();
}

// A missing file and an empty one both give an empty array. The cases below that put nothing
// outside therefore compare empty with empty, and the count of entries covers them.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A history the engine refuses for a reason it can name: the engine's text says the reason, and the card
// says what the user can do. Nothing outside the data folder is touched.
TEST(OpenHistory, EveryRefusalOfTheHistoryFileIsSaidWithWhatToDo) {
    // Each case builds one odd state in a fresh folder, opens the history with the real engine,
    // undoes what would stop the cleanup, and then compares the card. One table holds both the
    // engine's reason and the user's advice, so a change of wording on either side shows up here.
    auto engine = NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB));
    enum class Odd { secondName, link, pipe, readOnlyFolder, readOnlyMount };
    struct Case {
        const char* name;
        Odd odd;
        const char* engineText;  // after "history file error: the history is not opened: "
        const char* title;
        const char* adviceStart;
    };
    const Case cases[] = {
        {"a second name", Odd::secondName,
         "history.sqlite has a second name (a hard link, as a backup or snapshot tool makes), and a history file "
         "with two names is never written",
         "Vorn cannot save history here", "Remove the snapshot's copy, or copy the file named below"},
        {"a link", Odd::link, "a link stands at history.sqlite, which is never followed",
         "Vorn cannot save history here", "Put the file itself in place of the link"},
        {"a pipe", Odd::pipe,
         "something other than a plain file (a FIFO, device, socket or folder) stands at history.sqlite",
         "Vorn cannot save history here", "Move it out of the folder to start a new history"},
        {"a read-only folder", Odd::readOnlyFolder,
         "history.sqlite cannot be written: the permissions of the file or of its folder do not allow it",
         "Vorn cannot save history here", "Check that the disk is not full or read-only"},
        {"a read-only mount", Odd::readOnlyMount, "the disk that holds history.sqlite is read-only",
         "Vorn cannot save history here", "Check that the disk is not full or read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        // "data" and "outside" lie side by side under one temporary folder. That keeps them on one
        // file system, which the hard link needs.
        const QString data = root.filePath(QStringLiteral("data"));
        const QString outside = root.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(outside));
        const QString database = QDir(data).filePath(QStringLiteral("history.sqlite"));
        const QString other = QDir(outside).filePath(QStringLiteral("file"));
        bool mounted = false;
        switch (c.odd) {
        case Odd::secondName:
            // A real history is made and closed first, so that its second name is the only thing
            // wrong with it.
            FfiHistoryService::open(engine, database)->close();
            ASSERT_EQ(::link(QFile::encodeName(database).constData(), QFile::encodeName(other).constData()), 0);
            break;
        case Odd::link:
            touch(other, "bytes outside the data folder");
            ASSERT_TRUE(QFile::link(other, database));
            break;
        case Odd::pipe: ASSERT_EQ(::mkfifo(QFile::encodeName(database).constData(), 0600), 0); break;
        // There is no database yet, and without write permission on the folder none can be
        // created. Root would pass over these mode bits, which is why the open runs without the
        // overriding rights.
        case Odd::readOnlyFolder: ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0555), 0); break;
        case Odd::readOnlyMount: {
            const QByteArray at = QFile::encodeName(data);
            // Binding the folder onto itself makes it a mount of its own, so it can be turned
            // read-only without touching the disk around it.
            if (::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0) {
                std::printf("[ SKIPPED  ] a read-only mount needs the right to mount here\n");
                // Inside the switch, `continue` still belongs to the loop, so it goes on to the
                // next case and skips the checks for this one.
                continue;
            }
            mounted = true;
            // A second call is needed because the first bind ignores the read-only flag; only a
            // remount applies it.
            ASSERT_EQ(::mount(nullptr, at.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
            break;
        }
        }
        const QByteArray outsideBefore = fileBytes(other);
        OpenHistoryEnv env;
        env.open = [engine](const QString& path) -> std::shared_ptr<HistoryService> {
            return FfiHistoryService::open(engine, path);
        };
        env.restoreRecording = false;
        HistoryOpenResult r;
        withoutOverridingRights([&] { r = openHistoryResult(data, env); });
        // The mount and the mode are undone before the first ASSERT. Leaving the test earlier
        // would keep the temporary folder from being removed.
        if (mounted) EXPECT_EQ(::umount(QFile::encodeName(data).constData()), 0);
        ::chmod(QFile::encodeName(data).constData(), 0755);
        EXPECT_FALSE(r.controller);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->details, QStringLiteral("EngineException: history file error: the history is not opened: ") +
                                          QString::fromUtf8(c.engineText));
        EXPECT_EQ(r.failure->title, QString::fromUtf8(c.title));
        EXPECT_TRUE(r.failure->advice.startsWith(QString::fromUtf8(c.adviceStart))) << r.failure->advice.toStdString();
        EXPECT_TRUE(r.failure->advice.endsWith(QStringLiteral("Nothing was removed.")));
        EXPECT_FALSE(r.failure->explanation.isEmpty());
        EXPECT_EQ(fileBytes(other), outsideBefore);
        // The hard link and the link's target each put one file outside; the other cases put none.
        // QDir::System makes the listing include entries such as FIFOs and broken links.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                  c.odd == Odd::link || c.odd == Odd::secondName ? 1 : 0);
    }
}
#endif

// Followers are counted, and the timer that reads the status again runs while the count is above
// zero. Two follows and one unfollow leave it running, and the second unfollow stops it.
TEST(HistoryStatus, FollowedStatusIsReadAgainUntilNobodyFollows) {
    auto service = std::make_shared<FakeService>();
    HistoryController history(service, std::make_shared<FileHistoryPrefs>("/nonexistent/p"));
    history.follow();
    history.follow();
    QCoreApplication::processEvents();
    EXPECT_EQ(service->requests.size(), 1);  // one read at once, not one per follower
    EXPECT_EQ(history.followers(), 2);
    auto* timer = history.findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    history.unfollow();
    EXPECT_TRUE(timer->isActive());
    history.unfollow();
    // The count stops at 0. Were it to reach -1, the next follow would bring it only to 0 and the
    // status would not be read again.
    history.unfollow();  // more unfollows than follows change nothing
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(history.followers(), 0);
}

// The choice rests on the time between the oldest and the newest sample and, when that is too
// short, on whether the recorder runs. The number of samples only appears in the sentence.
TEST(NeedsHistory, GateFollowsTheRecordedSpan) {
    auto status = [](std::optional<qint64> oldest, std::optional<qint64> newest, bool running) {
        HistoryStatus s;
        s.samples = 12;
        s.oldestMs = oldest;
        s.newestMs = newest;
        if (running) s.recorder = RecorderState{true, 60};
        return std::optional<HistoryStatus>(s);
    };
    // Just a base: the gate looks at the difference of the two times, so another start would give
    // the same answers.
    const qint64 t0 = 1'700'000'000'000;
    // With no status at all nothing is known to be lacking, so the page is shown without a card.
    EXPECT_EQ(historyGateFor(std::nullopt), HistoryGate::pageAlone);
    // A span exactly as long as needed is enough; the next check is 60,000 ms, one minute, short
    // of it and gets the card.
    EXPECT_EQ(historyGateFor(status(t0, t0 + kNeededHistoryMs, false)), HistoryGate::pageAlone);
    EXPECT_EQ(historyGateFor(status(t0, t0 + kNeededHistoryMs - 60'000, false)), HistoryGate::recordCard);
    // Without an oldest sample there is no span to measure, which counts as too short, and the
    // running recorder turns the card into the one that asks for patience.
    EXPECT_EQ(historyGateFor(status(std::nullopt, t0, true)), HistoryGate::recordingCard);
    EXPECT_EQ(historyGateSentence(HistoryGate::recordingCard, 12),
              QStringLiteral("This page needs a few days of recorded history. Vorn is recording now (12 samples so far), "
                             "so it will fill in by itself."));
    EXPECT_TRUE(historyGateSentence(HistoryGate::pageAlone, 3).isEmpty());
}
