// The live page's identical files over a large answer: a scan reply holding a set of 10,000 copies is listed a
// page at a time, more on request, and dropping the result or leaving the page frees the sets and their rows.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "design/folder_chooser.h"
#include "design/theme.h"
#include "history/dashboard.h"
#include "history/duplicate_sets.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "startup/await.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// A files scan that answers at once with a fixed reply.
class FixtureScanJob : public ScanJob<FilesScanResult> {
public:
    explicit FixtureScanJob(FilesScanResult r) : result_(QtFuture::makeReadyFuture(std::move(r))) {}
    QFuture<FilesScanResult> result() const override { return result_; }
    JobProgress progress() override { return {}; }
    void cancel() override {}
    void dispose() override { ++disposes; }
    int disposes = 0;

private:
    QFuture<FilesScanResult> result_;
};

// An engine that only scans files: the rest of its answers are empty.
class FilesOnlyEngine : public DiagnosticsEngine {
public:
    QFuture<Snapshot> sample() override { return QtFuture::makeReadyFuture(Snapshot{}); }
    std::shared_ptr<ScanJob<XRayReport>> startXRay(const QString&) override { return nullptr; }
    QString engineVersion() override { return {}; }
    quint32 abiVersion() override { return 1; }
};

class FixtureScanEngine : public FilesOnlyEngine {
public:
    explicit FixtureScanEngine(QByteArray reply) : reply_(std::move(reply)) {}
    std::shared_ptr<ScanJob<FilesScanResult>> startFilesScan(const QStringList&, bool) override {
        job = std::make_shared<FixtureScanJob>(FilesScanResult::fromJson(QJsonDocument::fromJson(reply_).object()));
        return job;
    }
    std::shared_ptr<FixtureScanJob> job;

private:
    QByteArray reply_;
};

// A files scan that runs until it is answered, its progress growing at each poll.
class HeldScanJob : public ScanJob<FilesScanResult> {
public:
    HeldScanJob() { promise_.reportStarted(); }
    QFuture<FilesScanResult> result() const override { return promise_.future(); }
    JobProgress progress() override { return {++polls * 100, polls * 4096, 0, false, false}; }
    void cancel() override {}
    void dispose() override {}
    void answer(const QByteArray& reply) {
        promise_.reportResult(FilesScanResult::fromJson(QJsonDocument::fromJson(reply).object()));
        promise_.reportFinished();
    }
    int polls = 0;

private:
    mutable QFutureInterface<FilesScanResult> promise_;
};

// Answers its first scan at once and holds each later one until the test answers it.
class HeldScanEngine : public FilesOnlyEngine {
public:
    explicit HeldScanEngine(QByteArray first) : first_(std::move(first)) {}
    std::shared_ptr<ScanJob<FilesScanResult>> startFilesScan(const QStringList&, bool) override {
        if (!first_.isEmpty())
            return std::make_shared<FixtureScanJob>(FilesScanResult::fromJson(QJsonDocument::fromJson(std::exchange(first_, {})).object()));
        held = std::make_shared<HeldScanJob>();
        return held;
    }
    std::shared_ptr<HeldScanJob> held;

private:
    QByteArray first_;
};

class LiveHome : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool historyOpen READ historyOpen CONSTANT)
public:
    LiveHome(std::shared_ptr<DiagnosticsEngine> engine, FolderChooser* chooser) : engine_(std::move(engine)), chooser_(chooser) {}
    bool historyOpen() const { return false; }
    Q_INVOKABLE QObject* newDashboard(QObject* owner) {
        model = new DashboardModel(nullptr, engine_, chooser_, owner);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        return model;
    }
    Q_INVOKABLE void go(const QString&) {}
    Q_INVOKABLE void scanStorage() {}
    QPointer<DashboardModel> model;

private:
    std::shared_ptr<DiagnosticsEngine> engine_;
    FolderChooser* chooser_;
};

// A scan reply as the engine writes it: one set of 10,000 copies of a 3 MB photo, twelve pairs of smaller
// files, and a file alone.
QByteArray largeReply() {
    QJsonArray entries;
    auto add = [&](const QString& path, qint64 bytes, const QString& hash) {
        entries.append(QJsonObject{{"path", path}, {"bytes", bytes}, {"kind", "jpg"}, {"hash", hash}});
    };
    for (int i = 0; i < 10'000; ++i) add(QStringLiteral("/home/user/Pictures/import/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')), 3'000'000, QString(64, 'a'));
    for (int s = 0; s < 12; ++s)
        for (int c = 0; c < 2; ++c)
            add(QStringLiteral("/home/user/Documents/pair-%1-%2.jpg").arg(s).arg(c), 1000 - s, QString(63, 'b') + QString::number(s, 16));
    add(QStringLiteral("/home/user/alone.jpg"), 500, QString(64, 'c'));
    return QJsonDocument(QJsonObject{{"entries", entries}, {"total_bytes", 30'000'000'000.0 + 500}, {"skipped", 0}, {"truncated", false},
                                     {"cancelled", false}})
        .toJson(QJsonDocument::Compact);
}

int countItems(QQuickItem* from, const QString& name) {
    if (!from) return 0;
    int n = from->objectName() == name ? 1 : 0;
    for (QQuickItem* child : from->childItems()) n += countItems(child, name);
    return n;
}

QString textOf(QQuickItem* page, const QString& name) {
    QQuickItem* item = findItem(page, name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

// The live page made for `home`; null, with the component's errors reported, when it cannot be made.
std::unique_ptr<QObject> livePage(LiveHome& home) {
    QQmlComponent component(&qml(), QUrl(QStringLiteral("qrc:/Vorn/history/Dashboard.qml")));
    std::unique_ptr<QObject> page(component.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(&home)}}));
    if (!page) ADD_FAILURE() << component.errorString().toStdString();
    return page;
}

void click(QQuickItem* page, const QString& name) {
    QQuickItem* item = findItem(page, name);
    ASSERT_TRUE(item) << name.toStdString();
    QMetaObject::invokeMethod(item, "clicked");
}

}  // namespace

TEST(LiveDuplicates, ASetOfTenThousandCopiesIsListedAPageAtATime) {
    auto engine = std::make_shared<FixtureScanEngine>(largeReply());
    FixedFolderChooser chooser(QStringLiteral("/home/user"));
    LiveHome home(engine, &chooser);
    std::unique_ptr<QObject> owner = livePage(home);
    auto* page = qobject_cast<QQuickItem*>(owner.get());
    ASSERT_TRUE(page && home.model);
    page->setSize(QSizeF(1100, 720));
    click(page, "duplicates-chip");
    awaitFuture(home.model->runScan());
    ASSERT_TRUE(home.model->result());

    // The biggest set shows its first copies and the count of the rest; only the first sets are listed.
    QQuickItem* first = findItem(page, "dup-group-0");
    ASSERT_TRUE(first);
    EXPECT_EQ(countItems(first, "dup-path"), 5);
    EXPECT_EQ(textOf(page, "dup-group-0-rest"), "and 9995 more");
    EXPECT_TRUE(findItem(page, "dup-group-0-more")->isVisible());
    EXPECT_EQ(countItems(page, "dup-path"), 5 + 9 * 2);
    EXPECT_EQ(textOf(page, "dup-more"), "Showing the 10 sets that take the most space, of 13.");
    EXPECT_EQ(home.model->scanView().value("dupSubtitle").toString(), "13 sets of identical files · 27.9 GB in extra copies");
    // The largest-files card lists its 200 rows of all the files counted; the model keeps no more than those.
    EXPECT_EQ(home.model->scanView().value("subtitle").toString(), "across 10025 files");
    EXPECT_EQ(home.model->largestFiles()->count(), 200);
    EXPECT_EQ(countItems(page, "largest-file"), 200);
    EXPECT_EQ(home.model->result()->entries.size(), 200);

    // With VORN_CARE_SHOTS set to a folder, the page is written there in both themes for a person to look at.
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        QQuickWindow window;
        window.resize(1100, 1800);
        page->setParentItem(window.contentItem());
        page->setHeight(1800);
        window.show();
        for (const char* mode : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(mode));
            QTest::qWait(400);
            window.grabWindow().save(shots + "/live_duplicates_large_" + mode + ".png");
        }
        page->setParentItem(nullptr);
        VornTheme::instance()->setMode(QStringLiteral("system"));
    }
    // Show more, pressed by keyboard, adds a bounded page of copies to that set alone and keeps the focus.
    {
        QQuickWindow window;
        window.resize(1100, 720);
        page->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
        QQuickItem* more = findItem(page, "dup-group-0-more");
        more->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(more->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Space);
        // The set lists 55 copies (rows are made for those near the view, which the test below follows).
        EXPECT_EQ(findItem(page, "dup-group-0-paths")->property("rows").toInt(), 55);
        EXPECT_EQ(home.model->duplicateSets()->shownPaths(0).size(), 55);
        EXPECT_EQ(textOf(page, "dup-group-0-rest"), "and 9945 more");
        for (int set = 1; set < 10; ++set) EXPECT_EQ(findItem(page, QStringLiteral("dup-group-%1-paths").arg(set))->property("rows").toInt(), 2);
        EXPECT_TRUE(more->hasActiveFocus());
        page->setParentItem(nullptr);
    }
    // Show more sets lists the remaining three pairs, and then there is nothing more to show.
    click(page, "dup-more-sets");
    for (int set = 10; set < 13; ++set) EXPECT_EQ(home.model->duplicateSets()->shownPaths(set).size(), 2);
    EXPECT_TRUE(findItem(page, "dup-group-12"));
    EXPECT_FALSE(findItem(page, "dup-more")->parentItem()->isVisible());
    EXPECT_FALSE(findItem(page, "dup-group-1-more")->parentItem()->isVisible());

    // Turning "Find duplicates" off drops the sets and their rows; the largest files stay.
    QPointer<DuplicateSets> sets = home.model->duplicateSets();
    click(page, "duplicates-chip");
    EXPECT_EQ(sets->rowCount(), 0);
    EXPECT_EQ(sets->total(), 0);
    EXPECT_EQ(countItems(page, "dup-path"), 0);
    EXPECT_FALSE(findItem(page, "dup-group-0"));
    EXPECT_FALSE(findItem(page, "dup-card")->isVisible());
    // A line says where they went, on again too, until a new scan compares the files.
    EXPECT_TRUE(findItem(page, "dup-let-go")->isVisible());
    click(page, "duplicates-chip");
    EXPECT_TRUE(findItem(page, "dup-let-go")->isVisible());
    click(page, "duplicates-chip");
    EXPECT_TRUE(home.model->scanView().value("hasEntries").toBool());
    for (const ScanEntry& e : home.model->result()->entries) ASSERT_FALSE(e.hash.has_value());
    EXPECT_EQ(engine->job->disposes, 1);

    // Leaving the page frees its model and everything it listed.
    click(page, "duplicates-chip");
    awaitFuture(home.model->runScan());
    ASSERT_EQ(sets->total(), 13);
    EXPECT_FALSE(findItem(page, "dup-let-go")->isVisible());
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.model.isNull());
    EXPECT_TRUE(sets.isNull());
}

// A scan reply of sets of the given numbers of copies, the largest first.
QByteArray setsReply(const QList<int>& copies) {
    QJsonArray entries;
    for (qsizetype s = 0; s < copies.size(); ++s)
        for (int c = 0; c < copies[s]; ++c)
            entries.append(QJsonObject{{"path", QStringLiteral("/home/user/set-%1/copy-%2.jpg").arg(s).arg(c)},
                                       {"bytes", 100'000 - s},
                                       {"kind", "jpg"},
                                       {"hash", QString(60, 'd') + QStringLiteral("%1").arg(s, 4, 10, QLatin1Char('0'))}});
    return QJsonDocument(QJsonObject{{"entries", entries}, {"total_bytes", 1'000'000'000.0}, {"skipped", 0}, {"truncated", false},
                                     {"cancelled", false}})
        .toJson(QJsonDocument::Compact);
}

TEST(LiveDuplicates, TheFocusStaysWhenAShowMoreHasNothingLeft) {
    // A set of 7 copies (5 shown, one page more ends it) and ten pairs (a second page of sets ends them).
    QList<int> copies{7};
    for (int i = 0; i < 10; ++i) copies.append(2);
    auto engine = std::make_shared<FixtureScanEngine>(setsReply(copies));
    FixedFolderChooser chooser(QStringLiteral("/home/user"));
    LiveHome home(engine, &chooser);
    std::unique_ptr<QObject> owner = livePage(home);
    auto* page = qobject_cast<QQuickItem*>(owner.get());
    ASSERT_TRUE(page && home.model);
    QQuickWindow window;
    window.resize(1100, 720);
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1100, 720));
    window.show();
    window.requestActivate();
    click(page, "duplicates-chip");
    awaitFuture(home.model->runScan());
    ASSERT_EQ(home.model->duplicateSets()->total(), 11);

    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        VornTheme::instance()->setMode(QString::fromLatin1(mode));
        // Off and on again: a fresh scan lists the first page once more.
        click(page, "duplicates-chip");
        click(page, "duplicates-chip");
        awaitFuture(home.model->runScan());
        ASSERT_TRUE(findItem(page, "dup-group-0"));

        // The set's Show more brings its last copies and hides: the focus moves to that set's heading, drawn.
        QQuickItem* more = findItem(page, "dup-group-0-more");
        more->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        EXPECT_EQ(countItems(findItem(page, "dup-group-0"), "dup-path"), 7);
        EXPECT_FALSE(more->isVisible());
        // Not left on the hidden button, where nothing shows it.
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_TRUE(window.activeFocusItem()->isVisible()) << window.activeFocusItem()->objectName().toStdString();
        EXPECT_TRUE(findItem(page, "dup-group-0")->isAncestorOf(window.activeFocusItem()));
        QQuickItem* heading = findItem(page, "dup-group-0-heading");
        ASSERT_TRUE(heading);
        EXPECT_EQ(window.activeFocusItem(), heading);
        EXPECT_TRUE(findItem(heading, "dup-focus-ring")->isVisible());

        // Show more sets lists the last one and hides: the focus moves to the first set it added.
        QQuickItem* moreSets = findItem(page, "dup-more-sets");
        moreSets->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        ASSERT_TRUE(findItem(page, "dup-group-10"));
        EXPECT_FALSE(moreSets->isVisible());
        // Not left on the hidden button, where nothing shows it.
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_TRUE(window.activeFocusItem()->isVisible()) << window.activeFocusItem()->objectName().toStdString();
        EXPECT_TRUE(findItem(page, "dup-group-10")->isAncestorOf(window.activeFocusItem()));
        EXPECT_EQ(window.activeFocusItem(), findItem(page, "dup-group-10-heading"));
        EXPECT_FALSE(findItem(heading, "dup-focus-ring")->isVisible());
    }
    VornTheme::instance()->setMode(QStringLiteral("system"));
    page->setParentItem(nullptr);
}

QList<QQuickItem*> itemsNamed(QQuickItem* from, const QString& name) {
    QList<QQuickItem*> found;
    if (!from) return found;
    if (from->objectName() == name) found.append(from);
    for (QQuickItem* child : from->childItems()) found += itemsNamed(child, name);
    return found;
}

// The copies' rows a set's list shows, top to bottom (a row made for a copy the set does not show is hidden).
QList<QQuickItem*> shownRows(QQuickItem* page, int set) {
    QList<QQuickItem*> shown;
    for (QQuickItem* row : itemsNamed(findItem(page, QStringLiteral("dup-group-%1-paths").arg(set)), QStringLiteral("dup-path")))
        if (row->isVisible()) shown.append(row);
    std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return shown;
}

TEST(LiveDuplicates, ShowMorePressedFortyTimesBySpaceKeepsItsButtonInView) {
    // A set of 5,000 copies: every press adds 50 rows above the button, which the page follows.
    auto engine = std::make_shared<FixtureScanEngine>(setsReply({5000, 2}));
    FixedFolderChooser chooser(QStringLiteral("/home/user"));
    LiveHome home(engine, &chooser);
    std::unique_ptr<QObject> owner = livePage(home);
    auto* page = qobject_cast<QQuickItem*>(owner.get());
    ASSERT_TRUE(page && home.model);
    QQuickWindow window;
    window.resize(1100, 720);
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1100, 720));
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    click(page, "duplicates-chip");
    awaitFuture(home.model->runScan());
    QQuickItem* more = findItem(page, "dup-group-0-more");
    ASSERT_TRUE(more);
    more->forceActiveFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QRectF view = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    double lastY = page->property("contentY").toDouble();
    for (int press = 1; press <= 40; ++press) {
        SCOPED_TRACE(press);
        QTest::keyClick(&window, Qt::Key_Space);
        ASSERT_TRUE(drawFrames(window));
        ASSERT_EQ(home.model->duplicateSets()->shownPaths(0).size(), 5 + 50 * press);
        ASSERT_TRUE(more->hasActiveFocus());
        const QRectF r = more->mapRectToScene(QRectF(0, 0, more->width(), more->height()));
        EXPECT_GE(r.top(), view.top() - 0.5);
        EXPECT_LE(r.bottom(), view.bottom() + 0.5);
        // The page went down with the rows added.
        const double y = page->property("contentY").toDouble();
        EXPECT_GT(y, lastY);
        lastY = y;
    }
    page->setParentItem(nullptr);
}

TEST(LiveDuplicates, ShowMoreAddsRowsAndKeepsTheRowsShown) {
    // A set of 2,005 copies (5 shown, 50 more a press) and a pair.
    auto engine = std::make_shared<FixtureScanEngine>(setsReply({2005, 2}));
    FixedFolderChooser chooser(QStringLiteral("/home/user"));
    LiveHome home(engine, &chooser);
    std::unique_ptr<QObject> owner = livePage(home);
    auto* page = qobject_cast<QQuickItem*>(owner.get());
    ASSERT_TRUE(page && home.model);
    QQuickWindow window;
    window.resize(1100, 720);
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(1100, 720));
    window.show();
    click(page, "duplicates-chip");
    awaitFuture(home.model->runScan());
    ASSERT_EQ(home.model->duplicateSets()->total(), 2);
    QQuickItem* box = findItem(page, "dup-group-0-paths");
    ASSERT_TRUE(box);
    // The page scrolled to the set, as a reader pressing its Show more sees it.
    page->setProperty("contentY", box->mapToItem(page->property("contentItem").value<QQuickItem*>(), QPointF()).y());

    // The rows made, by object: a press may add rows after them but never makes them anew.
    auto rowsOf = [&](int set) {
        QList<QPointer<QQuickItem>> rows;
        for (QQuickItem* item : shownRows(page, set)) rows.append(item);
        return rows;
    };
    auto textsOf = [](const QList<QPointer<QQuickItem>>& rows) {
        QStringList texts;
        for (const QPointer<QQuickItem>& r : rows) texts.append(r ? r->property("text").toString() : QStringLiteral("<deleted>"));
        return texts;
    };
    auto firstPaths = [&](qsizetype n) { return home.model->duplicateSets()->shownPaths(0).mid(0, n); };
    QList<QPointer<QQuickItem>> made = rowsOf(0);
    ASSERT_EQ(made.size(), 5);
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        const QStringList before = textsOf(made);
        click(page, "dup-group-0-more");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(box->property("rows").toInt(), 5 + 50 * press);
        // Every row made before is the same object with the same path.
        EXPECT_EQ(textsOf(made), before);
        const QList<QPointer<QQuickItem>> now = rowsOf(0);
        for (const QPointer<QQuickItem>& r : made) EXPECT_TRUE(now.contains(r));
        // The rows made are the set's first copies, in order, as far as the view reaches.
        QStringList texts = textsOf(now);
        if (press == 1) EXPECT_GT(texts.size(), before.size());
        EXPECT_EQ(texts, firstPaths(texts.size()));
        made = now;
    }
    EXPECT_EQ(textsOf(rowsOf(1)), home.model->duplicateSets()->shownPaths(1));

    // Pressed to the end, the set lists all its copies, yet rows are made only for those near the view: moving
    // down the page makes the rows that come into view and lets go of those left far behind.
    while (findItem(page, "dup-group-0-more")->isVisible()) click(page, "dup-group-0-more");
    ASSERT_EQ(box->property("rows").toInt(), 2005);
    const int bound = int(3 * 720 / box->property("rowHeight").toReal()) + 2;
    EXPECT_LE(rowsOf(0).size(), bound);
    // The largest files, now far below the view, are not drawn, and are when the page reaches them.
    const QList<QQuickItem*> files = itemsNamed(page, QStringLiteral("largest-file"));
    ASSERT_EQ(files.size(), 200);
    QTest::qWait(50);  // the page's layouts settle as they would before a frame
    page->setProperty("contentY", 0);
    EXPECT_FALSE(files.first()->isVisible());
    page->setProperty("contentY", page->property("contentHeight").toReal() - page->height());
    EXPECT_TRUE(files.first()->isVisible());
    EXPECT_TRUE(files.last()->isVisible());
    const qreal boxTop = box->mapToItem(page->property("contentItem").value<QQuickItem*>(), QPointF()).y();

    // Moved down through the set a few rows at a time and back, as a reader scrolls: every view shows the
    // right copies, and its rows are the few made, each taking the copy that comes into view.
    const QStringList all = home.model->duplicateSets()->shownPaths(0);
    const qreal step = box->property("rowHeight").toReal() + box->property("rowSpacing").toReal();
    QSet<QQuickItem*> seen;
    int rowsMade = 0, destroyed = 0;
    QObject counting;  // goes first, and with it the counting of rows the page lets go of later
    auto look = [&](qreal y) {
        page->setProperty("contentY", y);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QQuickItem* row : itemsNamed(box, QStringLiteral("dup-path"))) {
            if (seen.contains(row)) continue;
            seen.insert(row);
            ++rowsMade;
            QObject::connect(row, &QObject::destroyed, &counting, [&seen, &destroyed, row] {
                seen.remove(row);
                ++destroyed;
            });
        }
        const QList<QQuickItem*> shown = shownRows(page, 0);
        if (shown.isEmpty()) return;
        const qsizetype first = all.indexOf(shown.first()->property("text").toString());
        ASSERT_GE(first, 0) << y;
        for (qsizetype i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i]->property("text").toString(), all.value(first + i)) << y;
    };
    const qreal end = boxTop + box->implicitHeight();
    for (qreal y = boxTop; y < end; y += 3 * step) look(y);
    for (qreal y = end; y > boxTop; y -= 7 * step) look(y);
    EXPECT_GT(rowsMade, 20);
    EXPECT_LE(rowsMade, bound) << destroyed << " destroyed";

    page->setProperty("contentY", boxTop + box->implicitHeight() - 300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList atTheEnd = textsOf(rowsOf(0));
    EXPECT_LE(atTheEnd.size(), bound);
    EXPECT_TRUE(atTheEnd.contains(QStringLiteral("/home/user/set-0/copy-2004.jpg")));
    EXPECT_FALSE(atTheEnd.contains(QStringLiteral("/home/user/set-0/copy-0.jpg")));

    // Leaving the page lets go of the set's list and of every row made for it.
    QPointer<DuplicatePaths> paths = home.model->duplicateSets()->pathsOf(0);
    const QList<QPointer<QQuickItem>> last = rowsOf(0);
    ASSERT_TRUE(paths);
    ASSERT_FALSE(last.isEmpty());
    page->setParentItem(nullptr);
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(paths.isNull());
    for (const QPointer<QQuickItem>& r : last) EXPECT_TRUE(r.isNull());
}

TEST(LiveDuplicates, TheLargestFilesKeepTheirRowsThroughALaterScan) {
    auto engine = std::make_shared<HeldScanEngine>(largeReply());
    FixedFolderChooser chooser(QStringLiteral("/home/user"));
    LiveHome home(engine, &chooser);
    std::unique_ptr<QObject> owner = livePage(home);
    auto* page = qobject_cast<QQuickItem*>(owner.get());
    ASSERT_TRUE(page && home.model);
    page->setSize(QSizeF(1100, 720));
    awaitFuture(home.model->runScan());
    QList<QPointer<QQuickItem>> rows;
    for (QQuickItem* row : itemsNamed(page, QStringLiteral("largest-file"))) rows.append(row);
    ASSERT_EQ(rows.size(), 200);
    RowList* files = home.model->largestFiles();
    QSignalSpy reset(files, &QAbstractItemModel::modelReset), removed(files, &QAbstractItemModel::rowsRemoved),
        inserted(files, &QAbstractItemModel::rowsInserted), changed(files, &QAbstractItemModel::dataChanged);

    // While a second scan runs, its progress polls change the page's texts and not one row of the list.
    QSignalSpy texts(home.model.data(), &DashboardModel::scanChanged);
    QFuture<void> second = home.model->runScan();
    ASSERT_TRUE(engine->held);
    while (engine->held->polls < 3) QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_GE(texts.size(), 3);
    for (const QPointer<QQuickItem>& r : rows) ASSERT_TRUE(r);
    EXPECT_EQ(reset.size() + removed.size() + inserted.size() + changed.size(), 0);

    // Its answer of fewer files changes the rows in place and drops the rest.
    engine->held->answer(setsReply({3}));
    awaitFuture(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 3);
    EXPECT_EQ(removed[0][2].toInt(), 199);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rows[i]);
        EXPECT_EQ(rows[i]->childItems().first()->property("text").toString(),
                  QStringLiteral("/home/user/set-0/copy-%1.jpg").arg(i));
    }
    EXPECT_EQ(countItems(page, "largest-file"), 3);
}

TEST(LiveDuplicates, RowListChangesRowsInPlace) {
    const QVariantList abc{QVariantMap{{"path", "/a"}, {"size", "1 KB"}}, QVariantMap{{"path", "/b"}, {"size", "2 KB"}},
                           QVariantMap{{"path", "/c"}, {"size", "3 KB"}}};
    struct Case {
        const char* name;
        QVariantList next;
        QList<int> changedRows;  // each with the roles that differ
        QList<QList<int>> changedRoles;
        int inserted, removed;   // rows at the end
    };
    const int path = Qt::UserRole + 1, size = Qt::UserRole + 2;
    QVariantList oneSize = abc;
    oneSize[1] = QVariantMap{{"path", "/b"}, {"size", "9 KB"}};
    const Case cases[] = {
        {"the same rows", abc, {}, {}, 0, 0},
        {"one size", oneSize, {1}, {{size}}, 0, 0},
        {"a row more", abc + QVariantList{QVariantMap{{"path", "/d"}, {"size", "4 KB"}}}, {}, {}, 1, 0},
        {"two rows fewer, the first changed", QVariantList{QVariantMap{{"path", "/z"}, {"size", "1 KB"}}}, {0}, {{path}}, 0, 2},
        {"none", QVariantList{}, {}, {}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowList list({"path", "size"});
        list.setRows(abc);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset), changed(&list, &QAbstractItemModel::dataChanged),
            inserted(&list, &QAbstractItemModel::rowsInserted), removed(&list, &QAbstractItemModel::rowsRemoved);
        list.setRows(c.next);
        EXPECT_EQ(reset.size(), 0);
        ASSERT_EQ(changed.size(), c.changedRows.size());
        for (qsizetype i = 0; i < changed.size(); ++i) {
            EXPECT_EQ(changed[i][0].toModelIndex().row(), c.changedRows[i]);
            EXPECT_EQ(changed[i][2].value<QList<int>>(), c.changedRoles[i]);
        }
        EXPECT_EQ(inserted.size(), c.inserted > 0 ? 1 : 0);
        EXPECT_EQ(removed.size(), c.removed > 0 ? 1 : 0);
        ASSERT_EQ(list.rowCount(), c.next.size());
        for (int i = 0; i < list.rowCount(); ++i)
            EXPECT_EQ(list.data(list.index(i), path).toString(), c.next[i].toMap().value("path").toString());
    }
}

TEST(LiveDuplicates, ShowMoreInsertsRowsIntoTheSetsPaths) {
    IdenticalFiles big{100, QStringLiteral("a"), {}}, pair{50, QStringLiteral("b"), {QStringLiteral("/p0"), QStringLiteral("/p1")}};
    for (int i = 0; i < 70; ++i) big.paths.append(QStringLiteral("/f%1").arg(i));
    DuplicateSets sets;
    sets.reset({big, pair});
    QPointer<DuplicatePaths> paths = sets.pathsOf(0);
    ASSERT_TRUE(paths);
    EXPECT_EQ(sets.data(sets.index(0), DuplicateSets::PathsRole).value<QObject*>(), paths.data());
    EXPECT_EQ(paths->rowCount(), 5);
    EXPECT_EQ(paths->data(paths->index(4), DuplicatePaths::PathRole).toString(), "/f4");

    QSignalSpy inserted(paths.data(), &QAbstractItemModel::rowsInserted);
    QSignalSpy pathsReset(paths.data(), &QAbstractItemModel::modelReset);
    QSignalSpy pathsChanged(paths.data(), &QAbstractItemModel::dataChanged);
    QSignalSpy setChanged(&sets, &QAbstractItemModel::dataChanged);
    QSignalSpy setsReset(&sets, &QAbstractItemModel::modelReset);
    QSignalSpy setsRemoved(&sets, &QAbstractItemModel::rowsRemoved);
    struct Step {
        int first, last;
        const char* rest;
    };
    for (const Step& step : {Step{5, 54, "and 15 more"}, Step{55, 69, ""}}) {
        SCOPED_TRACE(step.first);
        inserted.clear();
        setChanged.clear();
        sets.showMoreCopies(0);
        // The new copies are rows inserted after the shown ones, in the same model.
        ASSERT_EQ(inserted.size(), 1);
        EXPECT_EQ(inserted[0][1].toInt(), step.first);
        EXPECT_EQ(inserted[0][2].toInt(), step.last);
        EXPECT_EQ(sets.pathsOf(0), paths.data());
        EXPECT_EQ(paths->data(paths->index(step.last), DuplicatePaths::PathRole).toString(), QStringLiteral("/f%1").arg(step.last));
        // Of the set's own row only the count of the rest changes.
        ASSERT_EQ(setChanged.size(), 1);
        EXPECT_EQ(setChanged[0][0].toModelIndex().row(), 0);
        EXPECT_EQ(setChanged[0][2].value<QList<int>>(), QList<int>{DuplicateSets::RestRole});
        EXPECT_EQ(sets.data(sets.index(0), DuplicateSets::RestRole).toString(), step.rest);
    }
    // Nothing left: a press changes nothing.
    inserted.clear();
    setChanged.clear();
    sets.showMoreCopies(0);
    sets.showMoreCopies(1);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(setChanged.size(), 0);
    EXPECT_EQ(pathsReset.size(), 0);
    EXPECT_EQ(pathsChanged.size(), 0);
    EXPECT_EQ(setsReset.size(), 0);
    EXPECT_EQ(setsRemoved.size(), 0);

    // Dropping the sets lets their paths models go.
    sets.clear();
    EXPECT_EQ(sets.pathsOf(0), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(paths.isNull());
}

TEST(LiveDuplicates, ShowMoreStopsAtTheLastCopy) {
    struct Case {
        int copies, clicks, shown;
        const char* rest;
    };
    const Case cases[] = {
        {2, 0, 2, ""},          // a small set is whole at once
        {5, 0, 5, ""},
        {6, 0, 5, "and 1 more"},
        {56, 1, 55, "and 1 more"},
        {56, 2, 56, ""},
        {56, 5, 56, ""},        // clicking past the end changes nothing
    };
    for (const Case& c : cases) {
        IdenticalFiles set{100, QStringLiteral("h"), {}};
        for (int i = 0; i < c.copies; ++i) set.paths.append(QStringLiteral("/f%1").arg(i));
        DuplicateSets sets;
        sets.reset({set});
        for (int i = 0; i < c.clicks; ++i) sets.showMoreCopies(0);
        SCOPED_TRACE(testing::Message() << c.copies << " copies, " << c.clicks << " clicks");
        EXPECT_EQ(sets.shownPaths(0).size(), c.shown);
        EXPECT_EQ(sets.shownPaths(0).first(), "/f0");
        EXPECT_EQ(sets.data(sets.index(0), DuplicateSets::RestRole).toString(), c.rest);
        EXPECT_EQ(sets.extraBytes(), 100 * (c.copies - 1));
    }
    // Out-of-range rows are refused, not read.
    DuplicateSets none;
    none.showMoreCopies(0);
    none.showMoreSets();
    EXPECT_TRUE(none.shownPaths(-1).isEmpty());
    EXPECT_EQ(none.rowCount(), 0);
}

#include "live_duplicates_test.moc"

// Copies of one size listed by name go in the order people read them, in the set and in the largest files,
// whatever order the scan gave them in.
TEST(LiveDuplicates, NamesAreListedInNaturalOrder) {
    const QStringList scanned{"/d/copy1", "/d/copy10", "/d/copy100", "/d/copy1000", "/d/copy2", "/d/Copy3"};
    QJsonArray entries;
    for (const QString& p : scanned) entries.append(QJsonObject{{"path", p}, {"bytes", 4096}, {"kind", "bin"}, {"hash", QString(64, 'e')}});
    entries.append(QJsonObject{{"path", "/d/small"}, {"bytes", 10}, {"kind", "bin"}, {"hash", QString(64, 'f')}});
    const QByteArray reply = QJsonDocument(QJsonObject{{"entries", entries}, {"total_bytes", 6 * 4096 + 10}, {"skipped", 0},
                                                       {"truncated", false}, {"cancelled", false}})
                                 .toJson(QJsonDocument::Compact);
    FixedFolderChooser chooser(QStringLiteral("/d"));
    DashboardModel model(nullptr, std::make_shared<FixtureScanEngine>(reply), &chooser);
    model.setDuplicates(true);
    awaitFuture(model.runScan());
    ASSERT_EQ(model.duplicateSets()->total(), 1);
    const QStringList natural{"/d/copy1", "/d/copy2", "/d/Copy3", "/d/copy10", "/d/copy100", "/d/copy1000"};
    model.duplicateSets()->showMoreCopies(0);
    EXPECT_EQ(model.duplicateSets()->shownPaths(0), natural);
    QStringList largest;
    for (int i = 0; i < model.largestFiles()->count(); ++i) largest.append(model.largestFiles()->row(i).value("path").toString());
    EXPECT_EQ(largest, natural + QStringList{"/d/small"});
}
