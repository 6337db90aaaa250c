// The folder chooser with a screen reader listening. Run by reader_session.sh, which turns Qt's accessibility
// bridge on as a screen reader's session does; an in-process client reads every update as a reader reads it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "design/folder_chooser.h"
#include "quick_find.h"
#include "test_support.h"

using namespace vorn;
using vorn::test::buttonNamed;
using vorn::test::failureOf;

namespace {

int updatesRead = 0;

// Each update answered as a reader answers it: the object's name, description, role, state and place, and
// those of its parent and children.
void readAsAReaderDoes(QAccessibleEvent* event) {
    auto read = [](QAccessibleInterface* i) {
        if (!i || !i->isValid()) return;
        (void)i->text(QAccessible::Name);
        (void)i->text(QAccessible::Description);
        (void)i->role();
        (void)i->state();
        (void)i->rect();
    };
    QAccessibleInterface* it = event->accessibleInterface();
    if (!it || !it->isValid()) return;
    ++updatesRead;
    read(it);
    read(it->parent());
    for (int c = 0; c < it->childCount(); ++c) read(it->child(c));
}

// The client listens for as long as it lives.
struct ReaderListening {
    ReaderListening() { QAccessible::installUpdateHandler(readAsAReaderDoes); }
    ~ReaderListening() { QAccessible::installUpdateHandler(nullptr); }
};

}  // namespace

// A folder chosen by keyboard, a dialog cancelled by Escape and one chosen again: each dialog goes and the
// app keeps running, at the scale the session gives (1x and 2x).
TEST(FolderChooserWithAReader, ChoosingAndCancellingLeaveTheAppRunning) {
    ASSERT_EQ(qgetenv("VORN_READER_ACTIVE"), "1") << "run through reader_session.sh";
    ReaderListening reader;
    // The bridge turns itself on once it has found the session's accessibility bus.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/"));
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    EXPECT_DOUBLE_EQ(window.devicePixelRatio(), scale.isEmpty() ? 1.0 : scale.toDouble());
    QTemporaryDir start;
    ASSERT_TRUE(QDir(start.path()).mkpath("alpha"));
    ASSERT_TRUE(QDir(start.path()).mkpath("beta"));
    DialogFolderChooser dialogs(window.engine(), &window, start.path());
    const QString scanName = QStringLiteral("Scan \u201C") + QFileInfo(start.path()).fileName() + QStringLiteral("\u201D");
    const struct {
        Qt::Key key;
        std::optional<QString> answer;
    } rounds[] = {{Qt::Key_Space, start.path()}, {Qt::Key_Escape, std::nullopt}, {Qt::Key_Space, start.path()}};
    for (const auto& r : rounds) {
        const int i = int(&r - rounds);
        QFuture<std::optional<QString>> pick = dialogs.choose();
        ASSERT_TRUE(dialogs.openDialog()) << failureOf(pick).toStdString();
        QQuickItem* scan = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            scan = buttonNamed(window.contentItem(), scanName);
            return scan && scan->isVisible() && scan->isEnabled();
        }, 5000)) << i;
        scan->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, r.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pick.isFinished(); }, 5000)) << i;
        EXPECT_EQ(pick.result(), r.answer) << i;
        // The dialog and what Qt drew for it go while the reader listens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(100);
        EXPECT_FALSE(dialogs.openDialog()) << i;
        EXPECT_FALSE(buttonNamed(window.contentItem(), scanName)) << i;
    }
    // The reader was told of the dialogs, so the run proves something.
    EXPECT_GT(updatesRead, 0);
}
