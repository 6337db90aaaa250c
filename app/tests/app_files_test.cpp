// The data folder and the UI preferences file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QThread>
#include <QTemporaryDir>

#include <unistd.h>

#include "history/build_texts.h"
#include "updates/update_config.h"
#include "startup/alpha_check.h"
#include "startup/app_dirs.h"
#include "startup/app_prefs.h"
#include "startup/await.h"
#include "design/folder_chooser.h"
#include "design/format.h"
#include "design/theme.h"
#include "startup/screenshot_mode.h"
#include "quick_find.h"
#include "test_support.h"
#include "engine/engine_errors.h"
#include "engine/reply.h"
#include "history/history_controller.h"

using namespace vorn;
using vorn::test::buttonNamed;
using vorn::test::failureOf;

// Exercises the app's files and folders together with the parts of startup that depend on them:
// where data is kept, how preferences are read and replaced, how a folder is picked, when a
// screenshot is taken and what the build says about itself. Real files go into temporary folders,
// and the dialog tests drive a shown window, polling with QTest::qWaitFor because QML fills in
// over several turns of the event loop. Environment variables and the theme instance belong to the
// whole process, so a value set in one test stays for the next until it is cleared or put back.
TEST(AppDataDirectory, AlwaysAbsolute) {
    // HOME is changed for the whole process below, so its value is kept here to be put back at the
    // end.
    const QByteArray savedHome = qgetenv("HOME");
    // The rows show the order of choice. VORN_DATA_DIR wins and is used as it stands, made
    // absolute against the working folder when relative. APPDATA or XDG_DATA_HOME comes before
    // HOME and gets "/Vorn" added, but only when usable: the relative XDG "relative/path" is
    // passed over, giving /home/u/.local/share/Vorn. With nothing to build on, the answer is
    // empty.
    struct Case {
        const char* dataDir;  // nullptr: unset
        const char* appData;
        const char* xdg;
        const char* home;
        QString want;
    } cases[] = {
        {"/srv/vorn-data", "/users/u/AppData/Roaming", nullptr, "/home/u", "/srv/vorn-data"},
        {"", "/users/u/AppData/Roaming", nullptr, "/home/u", "/users/u/AppData/Roaming/Vorn"},
        {nullptr, nullptr, "/home/u/.data", "/home/u", "/home/u/.data/Vorn"},
        {nullptr, nullptr, "relative/path", "/home/u", "/home/u/.local/share/Vorn"},
        // An empty, relative or root APPDATA never makes a data folder beside the working folder or at a root.
        {nullptr, "", nullptr, "/home/u", "/home/u/.local/share/Vorn"},
        {nullptr, "AppData", nullptr, "/home/u", "/home/u/.local/share/Vorn"},
        {nullptr, "/", nullptr, "/home/u", "/home/u/.local/share/Vorn"},
        {"data", nullptr, nullptr, "/home/u", QDir::current().absoluteFilePath("data")},
        {nullptr, nullptr, nullptr, "", ""},
    };
    // Null and "" are different cases: null removes the variable, while "" leaves it set but
    // empty.
    auto set = [](const char* name, const char* value) {
        if (value) qputenv(name, value);
        else qunsetenv(name);
    };
    for (const Case& c : cases) {
        set("VORN_DATA_DIR", c.dataDir);
        set("APPDATA", c.appData);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        // The environment is read again on each call; a remembered answer would fail from the
        // second row on.
        const QString got = appDataDirectory();
        EXPECT_EQ(got, c.want) << (c.appData ? c.appData : "(unset)");
        // Empty is the one answer allowed not to be absolute: it stands for no data folder at all,
        // as in the last row.
        if (!got.isEmpty()) EXPECT_TRUE(QDir::isAbsolutePath(got));
    }
    qunsetenv("VORN_DATA_DIR");
    qunsetenv("APPDATA");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", savedHome);
}

TEST(AppDataDirectory, TestModesGetATemporaryFolderUnlessOneIsNamed) {
    // A folder named by the user is left alone even in a test mode, and the empty return says that
    // no temporary one was made.
    qputenv("VORN_DATA_DIR", "/srv/explicit");
    EXPECT_TRUE(useTemporaryDataDirectoryForTestModes(true).isEmpty());
    EXPECT_EQ(appDataDirectory(), QStringLiteral("/srv/explicit"));
    qunsetenv("VORN_DATA_DIR");
    // Outside the test modes nothing may change, so the variable must still be unset afterwards.
    EXPECT_TRUE(useTemporaryDataDirectoryForTestModes(false).isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("VORN_DATA_DIR"));
    // With a test mode on and no folder named, a new folder is made under the temporary path, and
    // from then on appDataDirectory answers it.
    const QString temp = useTemporaryDataDirectoryForTestModes(true);
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_TRUE(QDir(temp).exists());
    EXPECT_TRUE(temp.startsWith(QDir::tempPath()));
    EXPECT_EQ(appDataDirectory(), temp);
    // Cleared so that later tests do not go on using the temporary folder.
    qunsetenv("VORN_DATA_DIR");
}

TEST(UiPrefs, OnlyTheLiteralTrueCountsAndUnchangedValuesAreNotWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ui_prefs.json");
    {
        // The inner block closes the file, which flushes the text to disk before the preferences
        // are read. The first value is the string "true", not the literal, and has to read as
        // false.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"onboardingSeen":"true","carePolicyAsked":true})");
    }
    auto prefs = FileAppPrefs::inDirectory(dir.path());
    EXPECT_FALSE(prefs->onboardingSeen());
    EXPECT_TRUE(prefs->carePolicyAsked());
    // The spy has to be connected before the first setter, or a signal sent too early would go
    // unnoticed.
    QSignalSpy spy(prefs.get(), &AppPrefs::onboardingSeenChanged);
    // With the file gone, any write would bring it back, so its absence after setting the same
    // value proves that nothing was written.
    QFile::remove(path);
    prefs->setOnboardingSeen(false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(QFile::exists(path));
    // A changed value is written with one signal. carePolicyAsked comes out true although the file
    // it was read from is deleted, so the values are held in memory after loading.
    prefs->setOnboardingSeen(true);
    EXPECT_EQ(spy.count(), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Exactly the two members in their stated order, not sorted by name.
    EXPECT_EQ(f.readAll(), QByteArray(R"({"onboardingSeen":true,"carePolicyAsked":true})"));

    QTemporaryDir empty;
    // A folder that does not exist gives the defaults, not an error.
    EXPECT_FALSE(FileAppPrefs::inDirectory(empty.filePath("missing"))->onboardingSeen());
}

TEST(FolderChooser, ScreenshotModeAndTheDialog) {
    // A variable that is set but empty does not ask for screenshots.
    qputenv("VORN_SCREENSHOT_DIR", "");
    EXPECT_FALSE(screenshotRequested());
    qputenv("VORN_SCREENSHOT_DIR", "/tmp/shots");
    EXPECT_TRUE(screenshotRequested());
    // Unset and empty differ for the scan folder: unset falls back to the working folder, while
    // empty is passed on as an empty path.
    qunsetenv("VORN_SCREENSHOT_SCAN");
    EXPECT_EQ(screenshotScanFolder(), QDir::currentPath());
    qputenv("VORN_SCREENSHOT_SCAN", "");
    EXPECT_EQ(screenshotScanFolder(), QString());
    EXPECT_EQ(awaitFuture(FixedFolderChooser(QStringLiteral("/srv/x")).choose()), std::optional<QString>("/srv/x"));

    // The dialog belongs to a shown window, as the app's does.
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/"));
    window.resize(900, 700);
    window.show();
    QTemporaryDir start;
    DialogFolderChooser dialogs(window.engine(), &window, start.path());
    QFuture<std::optional<QString>> pick = dialogs.choose();
    // A dialog that could not open has already failed the future, so its reason is printed here.
    // The lines below use the dialog pointer and need this check first.
    ASSERT_TRUE(dialogs.openDialog()) << failureOf(pick).toStdString();
    EXPECT_EQ(dialogs.openDialog()->property("acceptLabel").toString(), QStringLiteral("Scan this folder"));
    EXPECT_EQ(dialogs.openDialog()->property("currentFolder").toUrl(), QUrl::fromLocalFile(start.path()));
    // The answer must stay pending while the dialog is open.
    EXPECT_FALSE(pick.isFinished());
    delete dialogs.openDialog();  // a dialog that goes without an answer counts as cancelled
    // Asserted before reading, since result() on an unfinished future would block the test. A
    // cancelled pick is a normal result without a value, not a failure.
    ASSERT_TRUE(pick.isFinished());
    EXPECT_EQ(pick.result(), std::nullopt);
}

namespace {

// The row of Qt's folder list that stands for `name`.
QQuickItem* rowNamed(QQuickItem* from, const QString& name) {
    // A null start is accepted, so a search can begin before the window has content.
    if (!from) return nullptr;
    // Both names belong to the delegate that Qt's own dialog style draws, so a Qt release that
    // renames them makes the search find nothing.
    if (from->objectName().startsWith(QLatin1String("folderDialogDelegate")) && from->property("fileName").toString() == name)
        return from;
    // Depth first through the visual children, and the first match ends the search.
    for (QQuickItem* c : from->childItems())
        if (QQuickItem* found = rowNamed(c, name)) return found;
    return nullptr;
}

// The texts drawn inside `row`, in order.
QStringList textsIn(QQuickItem* row) {
    QStringList out;
    // No row gives no texts, so the function can also be used while a row is still awaited.
    if (!row) return out;
    for (QQuickItem* c : row->childItems()) {
        // The class is matched by name because QQuickText is private to Qt; inherits also accepts
        // types derived from it. Hidden and empty texts are left out, so the list holds what a
        // person sees.
        if (c->inherits("QQuickText") && c->isVisible() && !c->property("text").toString().isEmpty())
            out << c->property("text").toString();
        // Children are searched even when the item itself was left out, and nested texts follow
        // their parent's.
        out << textsIn(c);
    }
    return out;
}

}  // namespace

// "Scan this folder" answers the folder on show, not the subfolder that the dialog highlights on entering it,
// and says so by naming it; it can be pressed in a folder without subfolders; the rows write their times in
// the app's format, and the dialog wears the theme's colours.
TEST(FolderChooser, ScanThisFolderAnswersTheFolderOnShow) {
    // The mode is set before the window and the dialog exist, so they are made with the dark
    // palette checked at the end.
    VornTheme::instance()->setMode(QStringLiteral("dark"));
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/"));
    window.resize(900, 700);
    window.show();
    QTemporaryDir start;
    // alpha gets a subfolder and beta none, which gives the second pick a folder with nothing
    // inside to select.
    ASSERT_TRUE(QDir(start.path()).mkpath("alpha/inner"));
    ASSERT_TRUE(QDir(start.path()).mkpath("beta"));
    DialogFolderChooser dialogs(window.engine(), &window, start.path());

    QFuture<std::optional<QString>> pick = dialogs.choose();
    ASSERT_TRUE(dialogs.openDialog()) << failureOf(pick).toStdString();
    QQuickItem* scan = nullptr;
    // The button names the folder it answers: the one on show, not the highlighted row.
    const QString startName = QStringLiteral("Scan \u201C") + QFileInfo(start.path()).fileName() + QStringLiteral("\u201D");
    // The lambda also stores the button it finds, so scan is ready for use once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (scan = buttonNamed(window.contentItem(), startName)) != nullptr; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }, 3000));
    // The general label from acceptLabel must have given way to the folder's name.
    EXPECT_FALSE(buttonNamed(window.contentItem(), "Scan this folder"));
    // Each row's time in the app's one format, as every page writes moments.
    for (const char* sub : {"alpha", "beta"}) {
        // The expected text is made from the time on disk by the app's own formatter, so the test
        // does not depend on the clock or the time zone.
        const QString stamp = formatClockTime(QFileInfo(start.filePath(sub)).lastModified().toMSecsSinceEpoch(), true);
        QQuickItem* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (row = rowNamed(window.contentItem(), sub)) != nullptr; }, 3000)) << sub;
        // A row can exist before its texts are filled in, so the time is awaited separately.
        ASSERT_TRUE(QTest::qWaitFor([&] { return textsIn(row).contains(stamp); }, 3000))
            << sub << ": " << textsIn(row).join(" | ").toStdString() << " wanted " << stamp.toStdString();
        // Exactly the name and then the time: a second date in Qt's own format would make the list
        // longer and fail here.
        EXPECT_EQ(textsIn(row), (QStringList{QString::fromLatin1(sub), stamp}));
    }
    // With VORN_CARE_SHOTS set to a folder, the open dialog is written there for a person to look at.
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        // Gives the window time to finish drawing before it is grabbed.
        QTest::qWait(300);
        window.grabWindow().save(shots + "/folder_chooser_dark.png");
    }
    // Emits the button's signal directly, so the test does not depend on where the button lies or
    // on mouse delivery.
    QMetaObject::invokeMethod(scan, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pick.isFinished(); }, 3000));
    // The answer is the start folder itself, although the dialog highlights a subfolder on
    // entering it.
    EXPECT_EQ(pick.result(), std::optional<QString>(start.path()));

    // Into "beta", which has no subfolders: still a folder to scan.
    pick = dialogs.choose();
    ASSERT_TRUE(dialogs.openDialog());
    // As a double click on "beta" does: the dialog Qt draws enters it.
    QObject* drawn = nullptr;
    // The drawn dialog is found by its class name, since the type is private to Qt. The visible
    // check keeps out one that is hidden, such as a dialog left from the first pick.
    for (QObject* o : window.findChildren<QObject*>())
        if (o->inherits("QQuickFolderDialogImpl") && o->property("visible").toBool()) drawn = o;
    ASSERT_TRUE(drawn);
    drawn->setProperty("currentFolder", QUrl::fromLocalFile(start.filePath("beta")));
    // The button is looked up again by its new name, which shows that the label follows the folder
    // being entered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (scan = buttonNamed(window.contentItem(), "Scan \u201Cbeta\u201D")) != nullptr; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }, 3000));
    QMetaObject::invokeMethod(scan, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pick.isFinished(); }, 3000));
    // Entering beta changes the answer from the start folder to beta, though beta has no row to
    // highlight.
    EXPECT_EQ(pick.result(), std::optional<QString>(start.filePath("beta")));

    // Dark theme: the window's palette, which the dialog draws with, is the theme's, and a selected row's text
    // is the ink, not white.
    QObject* palette = qvariant_cast<QObject*>(window.property("palette"));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->property("window").value<QColor>(), VornTokens::dark().surface);
    EXPECT_EQ(palette->property("highlightedText").value<QColor>(), VornTokens::dark().ink);
    // The theme instance is shared by the whole process, so the mode is set back for later tests.
    VornTheme::instance()->setMode(QStringLiteral("system"));
}

// The dialog Qt draws lists the folders in the order people read names, as the app's own lists do.
TEST(FolderChooser, FoldersAreListedInNaturalOrder) {
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/"));
    window.resize(900, 700);
    window.show();
    QTemporaryDir start;
    // The names are chosen so that plain text order differs: it would give tmp1, tmp10, tmp2,
    // tmp20, tmp9.
    const QStringList natural{"tmp1", "tmp2", "tmp9", "tmp10", "tmp20"};
    for (const QString& name : natural) ASSERT_TRUE(QDir(start.path()).mkpath(name));
    DialogFolderChooser dialogs(window.engine(), &window, start.path());
    QFuture<std::optional<QString>> pick = dialogs.choose();
    ASSERT_TRUE(dialogs.openDialog()) << failureOf(pick).toStdString();
    auto shownOrder = [&] {
        QList<QQuickItem*> rows;
        for (const QString& name : natural)
            if (QQuickItem* row = rowNamed(window.contentItem(), name)) rows << row;
        // The rows were collected in the expected order, so they are sorted by their height on
        // screen; without this the check would pass whatever the dialog showed. Rows not drawn yet
        // are absent, and the list stays unequal until they come.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList names;
        for (QQuickItem* row : rows) names << row->property("fileName").toString();
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOrder() == natural; }, 3000)) << shownOrder().join(", ").toStdString();
    // Nobody answers this pick, so deleting the dialog ends it as cancelled.
    delete dialogs.openDialog();
}

TEST(FolderChooser, ADialogThatCannotOpenFailsWithAReason) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray qml;
        const char* reason;
    } cases[] = {
        // Its module is missing: the component does not load.
        {"missing.qml", "import Qt.labs.nowhere\nFolderDialog {}\n", "module \"Qt.labs.nowhere\" is not installed"},
        // It loads but stays hidden when asked to open, as a dialog without its parts does.
        {"hidden.qml", "import QtQml\nQtObject { property bool visible: false; function open() {} }\n", "lacks the dialog's parts"},
    };
    for (const Case& c : cases) {
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.qml);
        // Closed before the engine loads the file, so the whole text is on disk.
        f.close();
        // A new engine for each case keeps loaded components and import errors from carrying over.
        QQmlEngine engine;
        // The last argument puts the test's own QML in place of the dialog. No window is needed,
        // since neither case gets as far as showing one.
        DialogFolderChooser dialogs(&engine, nullptr, dir.path(), QUrl::fromLocalFile(f.fileName()));
        QFuture<std::optional<QString>> pick = dialogs.choose();
        // Checked without waiting: a dialog that cannot open has to fail before choose returns,
        // not leave the caller with a future that never ends.
        ASSERT_TRUE(pick.isFinished()) << c.name;
        EXPECT_FALSE(dialogs.openDialog()) << c.name;
        const QString failure = failureOf(pick);
        // The fixed opening sentence comes first, followed by the cause, which is Qt's load error
        // in one case and the app's own explanation in the other.
        EXPECT_TRUE(failure.startsWith(QStringLiteral("The folder chooser could not open. "))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.reason))) << failure.toStdString();
    }
}

TEST(ScreenshotSession, ShotListAndWarmup) {
    QStringList names = screenshotShotNames();
    // Adding or removing a shot means changing this count, and a change near the start of the list
    // also moves the names checked by position below.
    ASSERT_EQ(names.size(), 71);
    EXPECT_EQ(names.first(), QStringLiteral("live_dark"));
    EXPECT_EQ(names.last(), QStringLiteral("slowdown_detective_dark"));
    EXPECT_TRUE(names.contains(QStringLiteral("rules_light")));
    EXPECT_TRUE(names.contains(QStringLiteral("regret_firewall_dark")));
    EXPECT_TRUE(names.contains(QStringLiteral("history_light")));
    EXPECT_TRUE(names.contains(QStringLiteral("time_machine_dark")));
    // Counted from zero, these are positions 3, 4 and 5.
    EXPECT_EQ(names.mid(3, 3), (QStringList{"xray_light", "xray_drilled_light", "xray_drilled_dark"}));
    // A value that is no number falls back to 40 seconds, but "0" is a real answer and means no
    // wait; the two must not be confused, although a failed number conversion also yields 0.
    for (auto [value, want] : {std::pair{"abc", 40}, std::pair{"0", 0}, std::pair{"7", 7}}) {
        qputenv("VORN_SCREENSHOT_WARMUP", value);
        EXPECT_EQ(screenshotWarmupSeconds(), want) << value;
    }
    qunsetenv("VORN_SCREENSHOT_WARMUP");
    EXPECT_EQ(screenshotWarmupSeconds(), 40);
}

// A shot waits for what the page is still doing: an animation, an engine call; one that never ends is taken at
// the limit.
TEST(ScreenshotSession, AShotWaitsUntilThePageHasSettled) {
    QTemporaryDir dir;
    QFile qml(dir.filePath(QStringLiteral("page.qml")));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    // The two aliases let the test start either animation from C++. One runs once for 600 ms and
    // the other repeats without end.
    qml.write("import QtQuick\n"
              "Rectangle {\n"
              "    width: 200; height: 100\n"
              "    property alias moving: move.running\n"
              "    property alias spinning: spin.running\n"
              "    Rectangle { id: box; width: 10; height: 10\n"
              "        NumberAnimation on x { id: move; running: false; from: 0; to: 150; duration: 600 }\n"
              "        RotationAnimation on rotation { id: spin; running: false; from: 0; to: 360; duration: 500;"
              " loops: Animation.Infinite }\n"
              "    }\n"
              "}\n");
    qml.close();
    QQuickView window;
    window.setSource(QUrl::fromLocalFile(qml.fileName()));
    // Without a loaded page rootObject would be null and there would be nothing to animate.
    ASSERT_EQ(window.status(), QQuickView::Ready);
    window.show();
    QQuickItem* page = window.rootObject();
    ASSERT_TRUE(page);

    // A page with nothing running must settle by itself, or the waits below would prove nothing.
    EXPECT_TRUE(waitUntilSettled(&window)) << "a still page";

    page->setProperty("moving", true);
    EXPECT_TRUE(waitUntilSettled(&window));
    // The wait returned only after the 600 ms move had ended, not between two of its frames.
    EXPECT_FALSE(page->property("moving").toBool()) << "taken while the page was still moving";

    // The page is still here, so only the running worker call can hold the shot back.
    QFuture<void> call = onWorker([] { QThread::msleep(500); });
    EXPECT_TRUE(waitUntilSettled(&window));
    EXPECT_TRUE(call.isFinished()) << "taken while an engine call was running";

    // Kept for last, because this animation never stops and would keep the page from settling
    // again.
    page->setProperty("spinning", true);
    EXPECT_FALSE(waitUntilSettled(&window)) << "an endless animation is taken at the limit";
    // The wait gives up with false and leaves the animation running; it does not stop it to get a
    // still picture.
    EXPECT_TRUE(page->property("spinning").toBool());
}

TEST(BuildTexts, WordingFollowsTheUpdateConfiguration) {
    // This build's own configuration decides, as the updater and the senders read it.
    EXPECT_EQ(updatesConfigured(), UpdateConfig::fromEnvironment().enabled());
    EXPECT_EQ(serviceConfigured(), !UpdateConfig::fromEnvironment().baseUrl.isEmpty());
    // The forms without arguments must agree with the forms that take the configuration. That lets
    // the table below check the wording for configurations this build does not have.
    EXPECT_EQ(aboutBuildText(), aboutBuildText(updatesConfigured()));
    EXPECT_EQ(reachStatement(), reachStatement(updatesConfigured(), serviceConfigured()));
    EXPECT_EQ(unavailableInThisBuild(), unavailableInThisBuild(updatesConfigured()));
    EXPECT_EQ(intelligenceStatement(), intelligenceStatement(serviceConfigured()));
    const QString reads = QStringLiteral(
        "Vorn reads the folders you choose and, for Clean up, the cache, temporary and download folders it lists. ");
    // No service; a service without the update feed (a platform the feed does not serve); both.
    const struct {
        // The about texts contain the version number, so they have to change together with it.
        bool updates, service;
        const char* about;
        const char* reachTail;
        const char* updatesLimit;
        bool sendsFeedback;
    } builds[] = {
        {false, false, "Vorn 0.1.16. This build does not check for updates: it has no update service.",
         "It makes no network connections in this alpha.",
         "Checking for, downloading and installing updates (this build has no update service)", false},
        {false, true, "Vorn 0.1.16. This build does not check for updates: it has no update service.",
         "It goes online only to send feedback or usage counts when you press Send, with exactly what their previews show.",
         "Checking for, downloading and installing updates (this build has no update service)", true},
        {true, true, "Vorn 0.1.16. Use Check now under Updates to see whether a newer version is available.",
         "It goes online only to ask the update feed whether a newer version exists, when you press Check now or switch "
         "automatic checks on, and to download that version; and to send feedback or usage counts when you press Send, "
         "with exactly what their previews show.",
         "Automatic installing of updates (Vorn checks the update list, downloads and verifies an update, and you run "
         "the installer yourself)", true},
    };
    for (const auto& b : builds) {
        const QString where = QStringLiteral("updates %1 service %2").arg(b.updates).arg(b.service);
        EXPECT_EQ(aboutBuildText(b.updates), QString::fromUtf8(b.about)) << where.toStdString();
        // The subtitle may mention updates only in a build that can check for them, so the two
        // booleans must be equal in both directions.
        EXPECT_EQ(settingsSubtitle(b.updates).contains(QStringLiteral("updates")), b.updates) << where.toStdString();
        EXPECT_EQ(reachStatement(b.updates, b.service), reads + QString::fromUtf8(b.reachTail)) << where.toStdString();
        const QStringList limits = unavailableInThisBuild(b.updates);
        // Asserted because the lines below index both entries.
        ASSERT_EQ(limits.size(), 2) << where.toStdString();
        EXPECT_EQ(limits[0], QStringLiteral("Fan, clock and voltage control (no supported interface on this PC)"));
        EXPECT_EQ(limits[1], QString::fromUtf8(b.updatesLimit)) << where.toStdString();
        // Feedback is spoken of as sent only where a service takes it.
        EXPECT_EQ(intelligenceStatement(b.service).contains(QStringLiteral("send feedback")), b.sendsFeedback)
            << where.toStdString();
        EXPECT_TRUE(intelligenceStatement(b.service).startsWith(QStringLiteral("Everything Vorn concludes is calculated")));
    }
    EXPECT_EQ(alphaOkLine(QStringLiteral("history_delete")), QStringLiteral("ALPHA_CHECK ok step=history_delete"));
    // The space at the end of the details is trimmed, so the line ends with its last value.
    EXPECT_EQ(alphaOkLine(QStringLiteral("xray"), QStringLiteral("files=6 dirs=2 ")), QStringLiteral("ALPHA_CHECK ok step=xray files=6 dirs=2"));
    // Only "1" turns the check on; "true" is not accepted.
    qputenv("VORN_ALPHA_CHECK", "true");
    EXPECT_FALSE(alphaCheckRequested());
    qputenv("VORN_ALPHA_CHECK", "1");
    EXPECT_TRUE(alphaCheckRequested());
}

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives a marker, so it is never mistaken for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// Both settings files are replaced through a temporary file and a rename, never rewritten in place: a second
// name linked to the old file keeps the old text.
TEST(SettingsFiles, AreReplacedNotRewrittenInPlace) {
    QTemporaryDir dir;
    const QString ui = dir.filePath("ui_prefs.json"), hist = dir.filePath("history_prefs.json");
    for (const QString& p : {ui, hist}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
        f.close();
        // A hard link gives the same file a second name. Writing in place would show under both
        // names, while a rename moves only the first name to the new file and leaves ".old" on the
        // old text.
        ASSERT_EQ(::link(QFile::encodeName(p).constData(), QFile::encodeName(p + ".old").constData()), 0);
    }
    // The file held only {}, so carePolicyAsked takes its default and is written out as false
    // beside the changed value.
    FileAppPrefs::inDirectory(dir.path())->setOnboardingSeen(true);
    FileHistoryPrefs(hist).writeRecording(true);
    EXPECT_EQ(contentOf(ui), QByteArray(R"({"onboardingSeen":true,"carePolicyAsked":false})"));
    EXPECT_EQ(contentOf(hist), QByteArray(R"({"recording":true})"));
    EXPECT_EQ(contentOf(ui + ".old"), QByteArray("{}"));
    EXPECT_EQ(contentOf(hist + ".old"), QByteArray("{}"));
    // A new object has to read the value from disk, so this proves the write and not a value kept
    // in memory.
    EXPECT_TRUE(FileHistoryPrefs(hist).readRecording());
    // A failed write leaves the old file whole.
    FileHistoryPrefs blocked(dir.filePath("missing-parent-is-a-file/x.json"));
    // A plain file takes the name of the parent folder, so the folder can be neither made nor
    // entered. Unlike withdrawn permissions, this also stops a test run as root.
    QFile blocker(dir.filePath("missing-parent-is-a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failure has to reach the caller as an exception and not pass as a saved setting.
    EXPECT_THROW(blocked.writeRecording(false), FileSystemError);
}
