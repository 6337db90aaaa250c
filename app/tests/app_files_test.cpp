// The data folder and the UI preferences file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "startup/alpha.h"
#include "startup/alpha_check.h"
#include "startup/app_dirs.h"
#include "startup/app_prefs.h"
#include "startup/await.h"
#include "startup/folder_chooser.h"
#include "startup/screenshot_mode.h"

using namespace vorn;

TEST(AppDataDirectory, ExplicitThenAppDataThenXdg) {
    qunsetenv("APPDATA");
    qputenv("VORN_DATA_DIR", "/srv/vorn-data");
    EXPECT_EQ(appDataDirectory(), QStringLiteral("/srv/vorn-data"));
    qputenv("VORN_DATA_DIR", "");
    qputenv("APPDATA", "/users/u/AppData/Roaming");
    EXPECT_EQ(appDataDirectory(), QStringLiteral("/users/u/AppData/Roaming/Vorn"));
    qunsetenv("APPDATA");
    qputenv("XDG_DATA_HOME", "/home/u/.data");
    EXPECT_EQ(appDataDirectory(), QStringLiteral("/home/u/.data/Vorn"));
    qputenv("XDG_DATA_HOME", "relative/path");
    qputenv("HOME", "/home/u");
    EXPECT_EQ(appDataDirectory(), QStringLiteral("/home/u/.local/share/Vorn"));
}

TEST(UiPrefs, OnlyTheLiteralTrueCountsAndUnchangedValuesAreNotWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ui_prefs.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"onboardingSeen":"true","carePolicyAsked":true})");
    }
    auto prefs = FileAppPrefs::inDirectory(dir.path());
    EXPECT_FALSE(prefs->onboardingSeen());
    EXPECT_TRUE(prefs->carePolicyAsked());
    QSignalSpy spy(prefs.get(), &AppPrefs::onboardingSeenChanged);
    QFile::remove(path);
    prefs->setOnboardingSeen(false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(QFile::exists(path));
    prefs->setOnboardingSeen(true);
    EXPECT_EQ(spy.count(), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(R"({"carePolicyAsked":true,"onboardingSeen":true})"));

    QTemporaryDir empty;
    EXPECT_FALSE(FileAppPrefs::inDirectory(empty.filePath("missing"))->onboardingSeen());
}

TEST(FolderChooser, ScreenshotModeAndTheDialog) {
    qputenv("VORN_SCREENSHOT_DIR", "");
    EXPECT_FALSE(screenshotRequested());
    qputenv("VORN_SCREENSHOT_DIR", "/tmp/shots");
    EXPECT_TRUE(screenshotRequested());
    qunsetenv("VORN_SCREENSHOT_SCAN");
    EXPECT_EQ(screenshotScanFolder(), QDir::currentPath());
    qputenv("VORN_SCREENSHOT_SCAN", "");
    EXPECT_EQ(screenshotScanFolder(), QString());
    EXPECT_EQ(awaitFuture(FixedFolderChooser(QStringLiteral("/srv/x")).choose()), std::optional<QString>("/srv/x"));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    DialogFolderChooser dialogs(&engine, nullptr);
    QFuture<std::optional<QString>> pick = dialogs.choose();
    ASSERT_TRUE(dialogs.openDialog());
    EXPECT_EQ(dialogs.openDialog()->property("acceptLabel").toString(), QStringLiteral("Scan this folder"));
    EXPECT_FALSE(pick.isFinished());
    delete dialogs.openDialog();  // a dialog that goes without an answer counts as cancelled
    ASSERT_TRUE(pick.isFinished());
    EXPECT_EQ(pick.result(), std::nullopt);
}

TEST(ScreenshotSession, ShotListAndWarmup) {
    QStringList names = screenshotShotNames();
    ASSERT_EQ(names.size(), 43);
    EXPECT_EQ(names.first(), QStringLiteral("live_dark"));
    EXPECT_EQ(names.last(), QStringLiteral("optimize_dark"));
    EXPECT_TRUE(names.contains(QStringLiteral("history_light")));
    EXPECT_TRUE(names.contains(QStringLiteral("time_machine_dark")));
    for (auto [value, want] : {std::pair{"abc", 40}, std::pair{"0", 0}, std::pair{"7", 7}}) {
        qputenv("VORN_SCREENSHOT_WARMUP", value);
        EXPECT_EQ(screenshotWarmupSeconds(), want) << value;
    }
    qunsetenv("VORN_SCREENSHOT_WARMUP");
    EXPECT_EQ(screenshotWarmupSeconds(), 40);
}

TEST(BuildTexts, WordingWithoutUpdates) {
    EXPECT_EQ(aboutBuildText(), QStringLiteral("Vorn 0.1.16. This build does not check for updates; download newer "
                                               "versions from the website."));
    EXPECT_EQ(reachStatement(), QStringLiteral("Vorn reads only folders you choose. It makes no network connections in this alpha."));
    EXPECT_EQ(unavailableInThisBuild().size(), 2);
    EXPECT_EQ(alphaOkLine(QStringLiteral("history_delete")), QStringLiteral("ALPHA_CHECK ok step=history_delete"));
    EXPECT_EQ(alphaOkLine(QStringLiteral("xray"), QStringLiteral("files=6 dirs=2 ")), QStringLiteral("ALPHA_CHECK ok step=xray files=6 dirs=2"));
    qputenv("VORN_ALPHA_CHECK", "true");
    EXPECT_FALSE(alphaCheckRequested());
    qputenv("VORN_ALPHA_CHECK", "1");
    EXPECT_TRUE(alphaCheckRequested());
}
