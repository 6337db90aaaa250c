// The data folder is judged once at start: a link at its own name (or anything that is not a folder) is never
// followed, nothing of the app is made where it points, and every page that keeps state there says so once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "main.h"
#include "pro/detective_store.h"
#include "pro/routine_store.h"
#include "startup/data_folder.h"
#include "test_support.h"

namespace vorn {
namespace {

const QString kLinkWords = QStringLiteral("is a link, and Vorn never follows a link there");

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

TEST(DataFolderCheck, HeldFoldersAndRefusedNames) {
    struct Case {
        const char* name;
        std::function<void(const QString& at, const QString& outside)> make;
        DataFolderState state;
        bool linkOnly;  // needs a symbolic link, which a Windows test run cannot make
    };
    const Case cases[] = {
        {"missing, made with its parents", [](const QString&, const QString&) {}, DataFolderState::held, false},
        {"a folder", [](const QString& at, const QString&) { QDir().mkpath(at); }, DataFolderState::held, false},
        {"a file", [](const QString& at, const QString&) {
             QDir().mkpath(QFileInfo(at).path());
             QFile f(at);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, DataFolderState::unusable, false},
        {"a link to a folder", [](const QString& at, const QString& outside) {
             QDir().mkpath(QFileInfo(at).path());
             ASSERT_TRUE(QFile::link(outside, at));
         }, DataFolderState::link, true},
        {"a dangling link", [](const QString& at, const QString& outside) {
             QDir().mkpath(QFileInfo(at).path());
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/gone"), at));
         }, DataFolderState::link, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(_WIN32)
        if (c.linkOnly) continue;
#endif
        QTemporaryDir tmp;
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString at = tmp.filePath(QStringLiteral("parent/Vorn"));
        c.make(at, outside);

        const DataFolderCheck check = checkDataFolder(at);
        EXPECT_EQ(check.state, c.state);
        EXPECT_TRUE(entriesOf(outside).isEmpty());
        if (c.state == DataFolderState::held) {
            EXPECT_TRUE(QFileInfo(at).isDir());
            EXPECT_TRUE(check.sentence().isEmpty());
            continue;
        }
        // Said with the folder's path and what to do about it; the history card says the same.
        EXPECT_TRUE(check.sentence().contains(QDir::toNativeSeparators(at)));
        EXPECT_TRUE(check.sentence().contains(QLatin1String("VORN_DATA_DIR")));
        EXPECT_EQ(check.sentence().contains(kLinkWords), c.state == DataFolderState::link);
        const HistoryOpenFailure card = dataFolderHistoryFailure(check, at);
        EXPECT_EQ(card.title, check.title);
        EXPECT_EQ(card.explanation + u' ' + card.advice, check.sentence());
        EXPECT_EQ(card.folder, at);
    }
}

// Stores without a data folder keep no file anywhere, not even beside the working folder.
TEST(DataFolderCheck, StoresWithoutAFolderKeepNothing) {
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    RoutineStore routines{QString()};
    EXPECT_FALSE(routines.save({}));
    EXPECT_TRUE(routines.load().routines.isEmpty());
    EXPECT_FALSE(routines.setAside());
    DetectiveStore detective{QString()};
    EXPECT_FALSE(detective.save({}));
    EXPECT_TRUE(detective.load().isEmpty());
    QDir::setCurrent(before);
    EXPECT_TRUE(entriesOf(work.path()).isEmpty());
}

#if !defined(_WIN32)

// Visible text items under `from` that hold `words`.
int shownTimes(QQuickItem* from, const QString& words) {
    if (!from || !from->isVisible()) return 0;
    int n = from->inherits("QQuickText") && from->property("text").toString().contains(words) ? 1 : 0;
    for (QQuickItem* child : from->childItems()) n += shownTimes(child, words);
    return n;
}

int shownTimesWhenSettled(QQuickView& view, int want) {
    int seen = -1;
    for (int i = 0; i < 100 && seen != want; ++i) {
        QTest::qWait(20);
        seen = shownTimes(view.contentItem(), kLinkWords);
    }
    return seen;
}

// The real start-up, against the real engine, with the data folder a link to an empty folder.
TEST(DataFolderStart, LinkedFolderIsSaidOnEveryPageThatUsesItAndNothingIsMadeThere) {
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("target"));
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString link = tmp.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QFile::link(target, link));
    test::EnvOverride lib("VORN_NATIVE_LIB", REAL_ENGINE_LIB);
    test::EnvOverride dataDir("VORN_DATA_DIR", QFile::encodeName(link));
    test::EnvOverride userHome("HOME", QFile::encodeName(home));
    test::EnvOverride xdg("XDG_DATA_HOME", QFile::encodeName(home));

    {
        QQuickView view;
        view.resize(1360, 900);
        ASSERT_EQ(startApp(&view, {}), -1);
        view.show();
        QObject* root = view.rootObject() ? view.rootObject()->property("root").value<QObject*>() : nullptr;
        ASSERT_NE(root, nullptr) << "the start-up error screen was shown";
        QObject* state = root->property("home").value<QObject*>();
        ASSERT_NE(state, nullptr);
        for (int i = 0; i < 250 && state->property("historyOpening").toBool(); ++i) QTest::qWait(20);
        ASSERT_FALSE(state->property("historyOpen").toBool());
        EXPECT_EQ(state->property("historyFailureTitle").toString(), QStringLiteral("Vorn's data folder is a link"));

        // The pages that keep state in the data folder or read history, each saying it once; the rest never.
        const QStringList usesFolder = {"overview",  "cleanup",      "large-files",  "gamer",     "actions",
                                        "settings",  "live",         "time-machine", "what-changed", "incidents",
                                        "detective", "slowdown",     "forecast",     "appcost"};
        const QStringList pages = state->property("pageIds").toStringList();
        for (const QString& id : usesFolder) EXPECT_TRUE(pages.contains(id)) << id.toStdString();
        for (const QString& id : pages) {
            SCOPED_TRACE(id.toStdString());
            QMetaObject::invokeMethod(state, "go", Q_ARG(QString, id));
            const int want = usesFolder.contains(id) ? 1 : 0;
            EXPECT_EQ(shownTimesWhenSettled(view, want), want);
        }
        // The hub's tools that keep files there, pushed over the home.
        QMetaObject::invokeMethod(state, "go", Q_ARG(QString, QStringLiteral("advanced")));
        for (const char* tool : {"routines", "rules", "detective", "report"}) {
            SCOPED_TRACE(tool);
            QMetaObject::invokeMethod(state, "toolRequested", Q_ARG(QString, QString::fromLatin1(tool)));
            const int want = QByteArray(tool) == "report" ? 0 : 1;
            EXPECT_EQ(shownTimesWhenSettled(view, want), want);
        }
        QMetaObject::invokeMethod(state, "toolRequested", Q_ARG(QString, QString()));
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
    }
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(entriesOf(target), QStringList());
}

#endif

}  // namespace
}  // namespace vorn
