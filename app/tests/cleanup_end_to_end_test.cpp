// The clean-up flow against the real engine on a fixture home in a temporary folder: scan, preview, approve,
// move, undo, move again, empty; the run history after each step and the files on disk checked after each.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "control/cleanup_controller.h"
#include "control/ffi_control_engine.h"
#include "startup/await.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The names of the files anywhere below `dir`.
QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QFileInfo(it.next()).fileName());
    out.sort();
    return out;
}

}  // namespace

TEST(CleanupEndToEnd, ScanMoveUndoMoveAgainAndEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    EnvOverride h("HOME", home.toUtf8()), u("USERPROFILE", home.toUtf8());
    const QString temp = home + "/AppData/Local/Temp";
    const QString trash = home + "/AppData/Local/Vorn/Trash";
    agedFile(temp + "/one.tmp", 1500);
    agedFile(temp + "/two.tmp", 2500);

    auto engine = std::make_shared<FfiControlEngine>(dir.filePath("data"), [] {
        return NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB));
    });
    CleanupController c(engine, {});

    qint64 planned = 0;
    // Runs made within one second have no order between them, so they are found by id.
    auto stateOf = [&c](const QString& runId) -> std::optional<RunState> {
        if (!c.runs()) return std::nullopt;
        for (const CleanupRun& r : *c.runs())
            if (r.runId == runId) return r.state;
        return std::nullopt;
    };
    auto moveAll = [&] {
        awaitFuture(c.scan());
        ASSERT_EQ(c.phase(), CleanupPhase::results) << c.error().toStdString();
        QStringList paths;
        for (const CleanupItem& i : c.plan()->items) paths.append(QFileInfo(i.path).fileName());
        paths.sort();
        ASSERT_EQ(paths, (QStringList{"one.tmp", "two.tmp"}));
        EXPECT_EQ(c.selectedCount(), 2);  // Temporary files are safe: ticked for the user
        planned = c.selectedBytes();  // as the engine measures them (allocated space)
        EXPECT_GE(planned, 4000);
        awaitFuture(c.requestPreview());
        ASSERT_EQ(c.phase(), CleanupPhase::preview) << c.error().toStdString();
        EXPECT_EQ(c.preview()->accepted.size(), 2);
        c.setApproved(true);
        ASSERT_TRUE(c.canExecute());
        awaitFuture(c.execute());
        ASSERT_EQ(c.phase(), CleanupPhase::result) << c.error().toStdString();
        EXPECT_EQ(c.execution()->moved.size(), 2);
        EXPECT_EQ(c.execution()->bytesMoved, planned);
        EXPECT_FALSE(QFile::exists(temp + "/one.tmp"));
        EXPECT_EQ(filesUnder(trash).filter(".tmp"), (QStringList{"one.tmp", "two.tmp"}));
        ASSERT_TRUE(c.runs());
        EXPECT_EQ(stateOf(c.execution()->runId), RunState::inTrash);
    };

    moveAll();
    if (HasFatalFailure()) return;
    const QString firstRun = c.execution()->runId;
    c.finish();
    EXPECT_EQ(c.phase(), CleanupPhase::idle);

    awaitFuture(c.undo(firstRun));
    ASSERT_FALSE(c.hasHistoryError()) << c.historyError().toStdString();
    EXPECT_EQ(c.restores().value(firstRun).restored.size(), 2);
    EXPECT_EQ(c.restoreLine(firstRun), "Restored 2.");
    EXPECT_TRUE(QFile::exists(temp + "/one.tmp"));
    EXPECT_TRUE(QFile::exists(temp + "/two.tmp"));
    EXPECT_TRUE(filesUnder(trash).filter(".tmp").isEmpty());
    EXPECT_EQ(stateOf(firstRun), RunState::restored);
    // Opened in History, the run lists its files at their own places, put back.
    awaitFuture(c.openRun(firstRun));
    ASSERT_TRUE(c.openRunItems());
    QStringList opened;
    for (const RunItem& i : *c.openRunItems()) opened.append(QFileInfo(i.from).fileName() + " " + i.state + " " + QFileInfo(i.from).path());
    opened.sort();
    EXPECT_EQ(opened, (QStringList{"one.tmp restored " + temp, "two.tmp restored " + temp}));
    awaitFuture(c.openRun(firstRun));

    // The files put back keep their old times, so a new scan offers them again.
    moveAll();
    if (HasFatalFailure()) return;
    const QString secondRun = c.execution()->runId;
    EXPECT_NE(secondRun, firstRun);
    c.finish();
    ASSERT_EQ(c.runs()->size(), 2);

    awaitFuture(c.startPurge(secondRun));
    ASSERT_FALSE(c.hasHistoryError()) << c.historyError().toStdString();
    ASSERT_TRUE(c.purgePreviewModel());
    EXPECT_EQ(c.purgePreviewModel()->items.size(), 2);
    EXPECT_EQ(c.purgePreviewModel()->totalBytes, planned);
    // The emptying card names them where they came from; where they are held is the detail.
    for (const QVariant& row : c.purgePreviewView()["items"].toList()) {
        EXPECT_TRUE(row.toMap()["place"].toString().remove(QChar(0x200B)).startsWith(temp + "/"));
        EXPECT_TRUE(row.toMap()["held"].toString().remove(QChar(0x200B)).startsWith(trash + "/"));
    }
    awaitFuture(c.confirmPurge());  // not approved yet: nothing happens
    EXPECT_EQ(filesUnder(trash).filter(".tmp").size(), 2);
    c.setPurgeApproved(true);
    awaitFuture(c.confirmPurge());
    ASSERT_FALSE(c.hasHistoryError()) << c.historyError().toStdString();
    EXPECT_EQ(c.purgedRunId(), secondRun);
    EXPECT_TRUE(filesUnder(trash).filter(".tmp").isEmpty());
    EXPECT_FALSE(QFile::exists(temp + "/one.tmp"));
    EXPECT_EQ(stateOf(secondRun), RunState::purged);
    EXPECT_EQ(stateOf(firstRun), RunState::restored);

    // A purged run has nothing left to empty.
    awaitFuture(c.startPurge(secondRun));
    if (c.purgePreviewModel()) EXPECT_TRUE(c.purgePreviewModel()->items.isEmpty());
}

// A put-back lists its files again without a new scan, and the same scan can move them again; the run history
// says what the run holds after each step.
TEST(CleanupEndToEnd, APutBackListsItsFilesAgainAndTheScanCanMoveThemAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    EnvOverride h("HOME", home.toUtf8()), u("USERPROFILE", home.toUtf8());
    const QString temp = home + "/AppData/Local/Temp";
    agedFile(temp + "/tmp2", 1500);
    agedFile(temp + "/tmp10", 2500);
    auto engine = std::make_shared<FfiControlEngine>(dir.filePath("data"), [] {
        return NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB));
    });
    CleanupController c(engine, {});
    auto runOf = [&c](const QString& runId) -> std::optional<CleanupRun> {
        if (c.runs())
            for (const CleanupRun& r : *c.runs())
                if (r.runId == runId) return r;
        return std::nullopt;
    };
    auto moveTicked = [&] {
        awaitFuture(c.requestPreview());
        ASSERT_EQ(c.phase(), CleanupPhase::preview) << c.error().toStdString();
        ASSERT_EQ(c.preview()->accepted.size(), 2);
        c.setApproved(true);
        awaitFuture(c.execute());
        ASSERT_EQ(c.phase(), CleanupPhase::result) << c.error().toStdString();
        ASSERT_EQ(c.execution()->moved.size(), 2);
    };

    awaitFuture(c.scan());
    ASSERT_EQ(c.phase(), CleanupPhase::results) << c.error().toStdString();
    const QString planId = c.plan()->planId;
    const qint64 planned = c.selectedBytes();
    moveTicked();
    if (HasFatalFailure()) return;
    const QString run = c.execution()->runId;
    c.finish();
    EXPECT_FALSE(c.plan());  // the move took the whole list
    ASSERT_TRUE(runOf(run));
    EXPECT_EQ(runOf(run)->held, 2);
    EXPECT_EQ(runOf(run)->bytesHeld, planned);

    awaitFuture(c.undo(run));
    ASSERT_FALSE(c.hasHistoryError()) << c.historyError().toStdString();
    ASSERT_TRUE(c.plan());
    EXPECT_EQ(c.plan()->planId, planId);
    EXPECT_EQ(c.phase(), CleanupPhase::results);
    QStringList listed;
    for (const QVariant& card : c.categoryView("all", false)["cards"].toList())
        for (const QVariant& row : card.toMap()["items"].toList()) listed << QFileInfo(row.toMap()["path"].toString()).fileName();
    EXPECT_EQ(listed, (QStringList{"tmp2", "tmp10"}));
    EXPECT_EQ(c.categoryView("all", false)["movedNote"].toString(),
              "2 items from this scan were put back from the holding folder, so they are listed here again.");
    ASSERT_TRUE(runOf(run));
    EXPECT_EQ(runOf(run)->held, 0);
    EXPECT_EQ(runOf(run)->restored, 2);
    EXPECT_EQ(runOf(run)->bytesRestored, planned);
    EXPECT_FALSE(c.runRows().toList().value(0).toMap()["actionable"].toBool());

    // Opened, the run lists its files in the order people read names.
    awaitFuture(c.openRun(run));
    QStringList files;
    for (const QVariant& f : c.runRows().toList().value(0).toMap()["files"].toList())
        files << QFileInfo(f.toMap()["place"].toString().remove(QChar(0x200B))).fileName();
    EXPECT_EQ(files, (QStringList{"tmp2", "tmp10"}));

    c.setCategory("user_temp", true);
    moveTicked();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(QFile::exists(temp + "/tmp2"));
    EXPECT_FALSE(QFile::exists(temp + "/tmp10"));

    // Put back a second time: the line counts what is listed again now, not every put-back of the scan.
    const QString again = c.execution()->runId;
    c.finish();
    awaitFuture(c.undo(again));
    ASSERT_FALSE(c.hasHistoryError()) << c.historyError().toStdString();
    EXPECT_EQ(c.categoryView("all", false)["movedNote"].toString(),
              "2 items from this scan were put back from the holding folder, so they are listed here again.");
    // One of them moved a third time: one is listed again.
    c.setCategory("user_temp", false);
    for (const CleanupItem& i : c.plan()->items)
        if (i.path.endsWith("/tmp2")) c.toggle(i.id);
    awaitFuture(c.requestPreview());
    ASSERT_EQ(c.phase(), CleanupPhase::preview) << c.error().toStdString();
    c.setApproved(true);
    awaitFuture(c.execute());
    ASSERT_EQ(c.phase(), CleanupPhase::result) << c.error().toStdString();
    c.finish();
    EXPECT_EQ(c.categoryView("all", false)["movedNote"].toString(),
              "1 item from this scan was put back from the holding folder, so it is listed here again.");
}
