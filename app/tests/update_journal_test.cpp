// The update journal: interrupted-update recovery, the rollback, the healthy-start confirmation, the overlap
// rule and the confinement of the journal's folders to the updater's folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "updates/reveal_installer.h"
#include "updates/update_errors.h"
#include "updates/update_journal.h"

using namespace vorn;

namespace {

// Builds an installation, a data folder and the updater's folder inside a temporary directory, so
// recovery works on real files. A test writes a journal with pending(), calls recover() as a
// starting program would, and then looks at the outcome, the files and the journal. The installed
// program contains "new" and backups contain "old" where a test must tell which one is in place.
class JournalTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it in declaration order,
    // and the folder is deleted only after they and the journal are gone.
    QTemporaryDir root;
    QString app = root.filePath("apps/Vorn");
    QString data = root.filePath("data");
    QString updates = root.filePath("data/updates");
    UpdateJournal journal{updates};
    int relaunches = 0;
    // Returned by the relaunch callback. An empty text means the restart worked, any other text is
    // the reason it failed.
    QString relaunchError;

    void SetUp() override {
        QDir().mkpath(app);
        touch(app + "/vorn.exe", "new");
        QDir().mkpath(updates);
    }
    // Creates missing parent folders first, so tests can name deep paths directly. It returns void
    // because ASSERT_TRUE needs that, and a failed assertion leaves only this helper, not the
    // calling test.
    static void touch(const QString& path, const QByteArray& text = "x") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file reads as empty, so a comparison with the expected content fails normally.
    static QByteArray readText(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Stands for one program start: running is the version that believes it is starting, and the
    // callback counts relaunches instead of starting anything.
    RecoveryResult recover(const QString& running = "0.1.17") {
        return recoverInterruptedUpdate(app, data, running, [this] { ++relaunches; return relaunchError; }, journal);
    }
    QString backup() const { return updates + "/backup"; }
    void pending(const QJsonObject& o) { journal.update(o); }
};

}  // namespace

TEST_F(JournalTest, NothingToDoOrLeftoverStaging) {
    RecoveryResult r = recover();
    EXPECT_EQ(r.outcome, RecoveryOutcome::none);
    EXPECT_TRUE(r.message.isEmpty());
    touch(journal.stageFolder() + "/part/file");
    r = recover();
    EXPECT_EQ(r.outcome, RecoveryOutcome::cleanedStaging);
    EXPECT_EQ(r.message, "removed leftover update staging files");
    EXPECT_FALSE(QFileInfo::exists(journal.stageFolder()));
}

// The first two starts raise startAttempts to 1 and 2. The third finds 2 unconfirmed starts on
// record and restores the backup instead of counting further.
TEST_F(JournalTest, CountsStartsThenRollsBack) {
    touch(backup() + "/vorn.exe", "old");
    pending({{"from", "0.1.16"}, {"to", "0.1.17"}, {"backupPath", backup()}});
    EXPECT_EQ(recover().outcome, RecoveryOutcome::awaitingConfirmation);
    EXPECT_EQ(journal.read()->value("startAttempts").toInt(), 1);
    EXPECT_EQ(recover().outcome, RecoveryOutcome::awaitingConfirmation);
    EXPECT_EQ(journal.read()->value("startAttempts").toInt(), 2);
    const RecoveryResult r = recover();
    EXPECT_EQ(r.outcome, RecoveryOutcome::rolledBack);
    EXPECT_EQ(r.message, "version 0.1.17 did not start healthily 2 times; restored 0.1.16");
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(readText(app + "/vorn.exe"), "old");
    EXPECT_FALSE(QFileInfo::exists(app + ".broken"));
    // The journal is gone after the rollback, so the restored version does not roll back again,
    // while the failure count of the bad version outlives it.
    EXPECT_FALSE(journal.read());
    EXPECT_EQ(journal.failuresFor("0.1.17"), 1);
}

TEST_F(JournalTest, AFailedRelaunchKeepsThisCopyRunningAndSaysSo) {
    touch(backup() + "/vorn.exe", "old");
    // Starting with 2 attempts on record leads straight to the rollback. The outcome stays
    // rolledBack when the relaunch fails, because the files were restored by then.
    pending({{"from", "0.1.16"}, {"to", "0.1.17"}, {"backupPath", backup()}, {"startAttempts", 2}});
    relaunchError = "could not start vorn.exe";
    const RecoveryResult r = recover();
    EXPECT_EQ(r.outcome, RecoveryOutcome::rolledBack);
    EXPECT_TRUE(r.message.contains("could not be started (could not start vorn.exe), so this copy keeps running"))
        << r.message.toStdString();
}

TEST_F(JournalTest, JournalFoldersOutsideTheUpdaterFolderAreNeverTouched) {
    // A crafted journal naming the home folder, the data folder or a path climbing out of the updater's
    // folder: the rollback does not happen and nothing named there is deleted.
    const QString victim = root.filePath("home");
    touch(victim + "/precious.txt");
    // The updater's folder itself is refused as well, since deleting it as a backup would take the
    // journal along. The path with two steps up resolves to the victim folder, although as text it
    // begins with the permitted one.
    const QString candidates[] = {victim, data, updates, updates + "/../../home", root.path(), app};
    for (const QString& path : candidates) {
        // Five attempts lie beyond the limit of two, so the refused path is what prevents the
        // rollback here.
        pending({{"from", "0.1.16"}, {"to", "0.1.17"}, {"backupPath", path}, {"stagingPath", path}, {"startAttempts", 5}});
        const RecoveryResult r = recover();
        EXPECT_EQ(r.outcome, RecoveryOutcome::awaitingConfirmation) << path.toStdString();
        // Confirmation succeeds because the running version matches the target, but it must leave
        // the named folders alone just as recovery does.
        EXPECT_TRUE(confirmHealthyStart(journal, "0.1.17", 1000)) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(victim + "/precious.txt")) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(app + "/vorn.exe")) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(updates)) << path.toStdString();
    }
    EXPECT_EQ(relaunches, 0);

    // A link inside the updater's folder that points out of it is refused too.
    ASSERT_TRUE(QFile::link(victim, updates + "/link"));
    EXPECT_FALSE(journal.isConfined(updates + "/link"));
    // A path that passes through the link is refused too, so checking the text of the path is not
    // enough. The stage path below is accepted although this test never creates it.
    EXPECT_FALSE(journal.isConfined(updates + "/link/precious.txt"));
    EXPECT_TRUE(journal.isConfined(updates + "/stage/x"));
    EXPECT_FALSE(journal.isConfined("relative/stage"));
}

TEST_F(JournalTest, AbandonedAndUnrelatedJournals) {
    touch(updates + "/stage/a");
    touch(updates + "/staged-elsewhere/b");
    // The running version equals "from", so the update never took effect. Recovery then counts a
    // failure for the target and clears both the usual stage folder and the one named in the
    // journal.
    pending({{"from", "0.1.17"}, {"to", "0.1.18"}, {"stagingPath", updates + "/staged-elsewhere"}});
    RecoveryResult r = recover("0.1.17");
    EXPECT_EQ(r.outcome, RecoveryOutcome::abandonedFailedUpdate);
    EXPECT_EQ(r.message, "the update to 0.1.18 did not complete; still on 0.1.17");
    EXPECT_EQ(journal.failuresFor("0.1.18"), 1);
    EXPECT_FALSE(QFileInfo::exists(updates + "/stage"));
    EXPECT_FALSE(QFileInfo::exists(updates + "/staged-elsewhere"));

    // The running version is neither end of this update, so the journal says nothing about it and
    // is dropped.
    pending({{"from", "0.1.1"}, {"to", "0.1.2"}});
    r = recover("0.1.17");
    EXPECT_EQ(r.outcome, RecoveryOutcome::none);
    EXPECT_EQ(r.message, "discarded an unrelated update journal");
    EXPECT_FALSE(journal.read());

    // A version of the wrong kind raises an error instead of being taken for an unrelated journal.
    pending({{"from", 3}, {"to", "0.1.17"}});
    EXPECT_THROW(recover(), VornError);
}

TEST_F(JournalTest, OverlappingFoldersAreRefused) {
    // The data folder lies inside the installation, which a rollback replaces. The refusal comes
    // before the relaunch callback is needed, so none is passed.
    EXPECT_THROW(recoverInterruptedUpdate(app, app + "/data", "0.1.17", nullptr, journal), VornError);
    // Letter case, slash direction and a trailing slash make no difference, and a folder overlaps
    // with its own subfolder. Vorn2 merely shares the first letters with Vorn, so the comparison
    // has to respect folder boundaries.
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    } cases[] = {{"C:\\Apps\\Vorn", "c:/apps/vorn/", true},
                 {"C:\\Apps\\Vorn", "C:\\Apps\\Vorn\\data", true},
                 {"C:\\Apps\\Vorn", "C:\\Apps\\Vorn2", false}};
    for (const Case& c : cases) EXPECT_EQ(pathsOverlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
}

TEST_F(JournalTest, ConfirmsAHealthyStart) {
    touch(backup() + "/vorn.exe");
    touch(updates + "/stage/x");
    pending({{"from", "0.1.16"}, {"to", "0.1.18"}});
    // The journal expects 0.1.18, so a healthy start of 0.1.17 confirms nothing and the journal
    // stays for later.
    EXPECT_FALSE(confirmHealthyStart(journal, "0.1.17", 5));
    EXPECT_TRUE(journal.read());
    pending({{"from", "0.1.16"}, {"to", "0.1.17"}, {"backupPath", backup()}, {"stagingPath", updates + "/stage"}});
    EXPECT_TRUE(confirmHealthyStart(journal, "0.1.17", 1234));
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_FALSE(QFileInfo::exists(updates + "/stage"));
    // The finished update is recorded in a separate file before the test finds the journal gone.
    // The time is the one the caller passed in.
    const QJsonObject last = QJsonDocument::fromJson(readText(updates + "/last-update.json")).object();
    EXPECT_EQ(last.value("from").toString(), "0.1.16");
    EXPECT_EQ(last.value("to").toString(), "0.1.17");
    EXPECT_EQ(last.value("atMs").toInteger(), 1234);
    EXPECT_FALSE(journal.read());
}

TEST(RevealInstaller, StartsTheFileManagerWithOneArgument) {
    QString program;
    QStringList args;
    // The injected starter records the call instead of opening a window, and the platform name is
    // a parameter, so the Windows branch can run on other systems.
    const RevealInstaller windows([&](const QString& p, const QStringList& a) { program = p; args = a; }, "windows");
    EXPECT_EQ(windows.install("C:/Users/a/AppData/Roaming/Vorn/updates/downloads/Vorn-0.1.17-windows-x64.exe"),
              InstallResult::revealedForManualInstall);
    EXPECT_EQ(program, "explorer.exe");
#if defined(_WIN32)
    // Switch and path form one argument. The exact text with backslashes is compared only in
    // Windows builds, while other systems check just the beginning.
    EXPECT_EQ(args, QStringList{"/select,C:\\Users\\a\\AppData\\Roaming\\Vorn\\updates\\downloads\\Vorn-0.1.17-windows-x64.exe"});
#else
    ASSERT_EQ(args.size(), 1);
    EXPECT_TRUE(args[0].startsWith("/select,C:"));
#endif
    // On a platform without support the starter must not be called at all, and install() has to
    // throw rather than return a result.
    const RevealInstaller here([](const QString&, const QStringList&) { FAIL(); }, "linux");
    try {
        here.install("/tmp/x.exe");
        FAIL();
    } catch (const InstallException& e) {
        EXPECT_EQ(e.text(), "InstallException: no file manager integration on linux");
    }
}
