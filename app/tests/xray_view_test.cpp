// The storage map's folder view: tiles, keys, rows and the largest files below a folder, over made-up
// reports and over the real walk of a fixture tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "engine/ffi_engine.h"
#include "fake_diagnostics.h"
#include "startup/await.h"
#include "design/folder_chooser.h"
#include "xray/xray_controller.h"
#include "xray/subfolder_fold.h"
#include "xray/xray_view.h"

using namespace vorn;

namespace {

TreeNode node(const QString& path, qint64 bytes, QList<TreeNode> children = {}) {
    return test::folderNode(path, bytes, 1, std::move(children));
}

QStringList keys(const QVariantMap& view) {
    QStringList out;
    for (const QVariant& t : view["tiles"].toList()) out.append(t.toMap()["id"].toString());
    return out;
}

}  // namespace

TEST(XRayView, SummaryTilesCannotCollideWithRealFolders) {
    // Real subfolders named "other" and "files" sit beside the summary tiles.
    QList<TreeNode> subs;
    subs << node("/r/other", 100, {node("/r/other/x", 100)}) << node("/r/files", 90);
    for (int i = 0; i < 27; ++i) subs << node(QString("/r/d%1").arg(i), 10);
    XRayReport report;
    report.tree = node("/r", 100 + 90 + 270 + 40, subs);
    report.totalAllocatedBytes = report.tree.allocatedBytes;
    const QVariantMap view = xrayFolderView(report, report.tree, 0);
    const QStringList k = keys(view);
    EXPECT_EQ(k.size(), 30);  // 28 subfolders, the smaller folders and the folder's own files
    EXPECT_EQ(QSet<QString>(k.begin(), k.end()).size(), k.size());
    EXPECT_TRUE(k.contains("/r/other"));
    EXPECT_TRUE(k.contains("/r/files"));
    EXPECT_EQ(view["tiles"].toList()[28].toMap()["label"].toString(), "1 smaller folder");
    EXPECT_EQ(view["summary"].toString(), "1 file · 100% of this scan");
}

TEST(XRayView, FoldedFoldersCountAsFoldersAndComeLast) {
    // 30 folders kept by the engine and its stand-in for 5 more, which is larger than some of the kept ones.
    QList<TreeNode> subs;
    for (int i = 0; i < 30; ++i) subs << node(QString("/r/d%1").arg(i), 100 - i);
    TreeNode fold;
    fold.name = "(5 smaller items)";
    fold.allocatedBytes = 95;
    fold.files = 5;
    subs.insert(3, fold);
    XRayReport report;
    qint64 sum = 0;
    for (const TreeNode& s : subs) sum += s.allocatedBytes;
    report.tree = node("/r", sum, subs);
    report.totalAllocatedBytes = sum;
    const QVariantMap view = xrayFolderView(report, report.tree, 0);
    const QVariantList tiles = view["tiles"].toList();
    ASSERT_EQ(tiles.size(), 29);  // 28 folders and one for the 2 not drawn and the 5 folded; no own files
    EXPECT_EQ(tiles[28].toMap()["label"].toString(), "7 smaller folders");
    EXPECT_EQ(tiles[28].toMap()["value"].toDouble(), 95 + 71 + 72);
    for (int i = 0; i < 28; ++i) EXPECT_FALSE(tiles[i].toMap()["label"].toString().startsWith("(")) << i;
    // The list folds where the treemap does: the same 28 folders one by one, then the same 7 as one line.
    const QVariantList rows = view["rows"].toList();
    ASSERT_EQ(rows.size(), 29);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(rows[i].toMap()["name"].toString(), QString("d%1").arg(i));
        EXPECT_FALSE(rows[i].toMap()["rest"].toBool());
    }
    const QVariantMap last = rows[28].toMap();
    EXPECT_EQ(last["name"].toString(), "7 smaller folders");
    EXPECT_EQ(last["size"].toString(), tiles[28].toMap()["valueText"].toString());
    EXPECT_TRUE(last["rest"].toBool());
    EXPECT_FALSE(last["openable"].toBool());
    EXPECT_EQ(view["kindsSubtitle"].toString(), "Measured from file extensions");
}

TEST(XRayView, ExactlyTwentyEightAndNoOwnBytes) {
    QList<TreeNode> subs;
    for (int i = 0; i < 28; ++i) subs << node(QString("/r/d%1").arg(i), 10);
    XRayReport report;
    report.tree = node("/r", 280, subs);
    report.totalAllocatedBytes = 560;
    const QVariantMap view = xrayFolderView(report, report.tree, 1);
    EXPECT_EQ(keys(view).size(), 28);
    EXPECT_EQ(view["summary"].toString(), "1 file · 50.0% of this scan");
    EXPECT_TRUE(view["kinds"].toList().isEmpty());
    const XRayReport empty{};
    EXPECT_TRUE(xrayFolderView(empty, empty.tree, 0)["tiles"].toList().isEmpty());
}

// The one fold both views take: where it cuts, what it counts (the engine's stand-ins by the folders they
// hold) and the order of what it keeps.
TEST(SubfolderFold, CutsOnceAndCountsEveryFolderNotShown) {
    const struct { int folders; int engineFolded; int shown; qsizetype kept; qint64 restCount; } cases[] = {
        {0, 0, 28, 0, 0},   {28, 0, 28, 28, 0}, {29, 0, 28, 28, 1}, {60, 20, 28, 28, 52},
        {3, 5, 28, 3, 5},   {4, 0, 0, 0, 4},    {4, 0, -1, 0, 4},
    };
    for (const auto& c : cases) {
        QList<TreeNode> subs;
        qint64 restBytes = 0, all = 0;
        for (int i = 0; i < c.folders; ++i) {
            subs << node(QString("/r/d%1").arg(i), 1000 - i);
            if (i >= std::max(c.shown, 0)) restBytes += 1000 - i;
            all += 1000 - i;
        }
        if (c.engineFolded > 0) {
            TreeNode stand;
            stand.name = QString("(%1 smaller items)").arg(c.engineFolded);
            stand.allocatedBytes = 5000;  // larger than any folder kept: it still comes last
            subs.prepend(stand);
            restBytes += 5000;
            all += 5000;
        }
        const SubfolderFold fold = foldSubfolders(node("/r", all + 7, subs), c.shown);
        const std::string at = std::to_string(c.folders) + "+" + std::to_string(c.engineFolded) + "/" + std::to_string(c.shown);
        ASSERT_EQ(fold.shown.size(), c.kept) << at;
        for (qsizetype i = 0; i < fold.shown.size(); ++i) EXPECT_EQ(fold.shown[i].name, QString("d%1").arg(i)) << at;
        EXPECT_EQ(fold.restCount, c.restCount) << at;
        EXPECT_EQ(fold.restBytes, restBytes) << at;
        EXPECT_EQ(fold.subfolderBytes, all) << at;
    }
}

TEST(SubfolderFold, LargestFirstAndEqualSizesKeepTheEngineOrder) {
    // The engine gives equal sizes in natural name order; the fold must not undo it.
    const TreeNode folder = node("/r", 100, {node("/r/small1", 5), node("/r/big", 1), node("/r/small3", 5), node("/r/small10", 5),
                                            node("/r/huge", 50)});
    QStringList names;
    for (const TreeNode& n : foldSubfolders(folder).shown) names << n.name;
    EXPECT_EQ(names, (QStringList{"huge", "small1", "small3", "small10", "big"}));
    EXPECT_EQ(smallerFoldersText(1), "1 smaller folder");
    EXPECT_EQ(smallerFoldersText(2), "2 smaller folders");
}

// The treemap's tile for the smaller folders and the list's last line are one thing: same count, same size.
TEST(XRayView, TheTreemapAndTheListFoldAlike) {
    QList<TreeNode> subs;
    for (int i = 0; i < 60; ++i) subs << node(QString("/r/small%1").arg(i), 420000);
    TreeNode stand;
    stand.name = "(20 smaller items)";
    stand.allocatedBytes = 1600000;
    subs << stand;
    XRayReport report;
    report.tree = node("/r", 60 * 420000 + 1600000, subs);
    report.totalAllocatedBytes = report.tree.allocatedBytes;
    const QVariantMap view = xrayFolderView(report, report.tree, 0);
    QVariantMap tile;
    for (const QVariant& t : view["tiles"].toList())
        if (t.toMap()["id"] == kOtherFoldersKey) tile = t.toMap();
    const QVariantList rows = view["rows"].toList();
    ASSERT_FALSE(tile.isEmpty());
    ASSERT_FALSE(rows.isEmpty());
    const QVariantMap rest = rows.last().toMap();
    EXPECT_TRUE(rest["rest"].toBool());
    EXPECT_EQ(tile["label"].toString(), "52 smaller folders");
    EXPECT_EQ(rest["name"].toString(), tile["label"].toString());
    EXPECT_EQ(rest["size"].toString(), tile["valueText"].toString());
    EXPECT_EQ(rows.size() - 1, view["tiles"].toList().size() - 1);  // one row per folder tile
}

// A subfolder without children of its own: its tile and row say why, and open() answers with the sentence
// and the offer to map it, for a folder the depth cut left closed and for one that holds only files.
TEST(XRayView, AFolderThatCannotOpenSaysWhy) {
    TreeNode deepest = node("/r/a/b/c", 40);
    deepest.files = 4;
    TreeNode onlyFiles = node("/r/a/b2", 30);
    onlyFiles.files = 2;
    TreeNode empty = node("/r/a/none", 0);
    empty.files = 0;
    const TreeNode b = node("/r/a/b", 40, {deepest});
    const TreeNode a = node("/r/a", 70, {b, onlyFiles, empty});
    XRayReport report;
    report.root = "/r";
    report.tree = node("/r", 70, {a});
    report.totalAllocatedBytes = 70;

    auto engine = std::make_shared<test::FakeDiagnostics>();
    XRayController x(engine);
    FixedFolderChooser chooser("/r");
    QFuture<void> done = x.run(chooser);
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine->job);
    engine->job->promise.reportResult(report);
    engine->job->promise.reportFinished();
    awaitFuture(done);
    ASSERT_TRUE(x.open("/r/a"));

    const struct { QString path; QString reason; QString sentence; bool mappable; } cases[] = {
        {"/r/a/b2", "only files inside", QString::fromUtf8("\u201Cb2\u201D holds only files"), true},
        {"/r/a/none", "no files inside", QString::fromUtf8("\u201Cnone\u201D holds no files"), false},
    };
    for (const auto& c : cases) {
        QString detail, closed;
        for (const QVariant& t : x.folderView()["tiles"].toList())
            if (t.toMap()["id"] == c.path) detail = t.toMap()["detail"].toString();
        for (const QVariant& r : x.folderView()["rows"].toList())
            if (r.toMap()["path"] == c.path) closed = r.toMap()["closed"].toString();
        EXPECT_TRUE(detail.endsWith(" · " + c.reason)) << detail.toStdString();
        EXPECT_EQ(closed, c.reason);
        EXPECT_FALSE(x.open(c.path));
        EXPECT_TRUE(x.closedFolder()["text"].toString().startsWith(c.sentence)) << x.closedFolder()["text"].toString().toStdString();
        EXPECT_EQ(x.closedFolder()["mappable"].toBool(), c.mappable);
    }
    // An empty folder is not mapped again.
    x.mapClosedFolder();
    EXPECT_EQ(engine->roots, QStringList{"/r"});

    // At the depth the engine keeps children to, the folder is closed by the cut, not by what it holds.
    ASSERT_TRUE(x.open("/r/a/b"));
    EXPECT_TRUE(x.closedFolder().isEmpty());  // a move forgets the last answer
    const QVariantMap rowC = x.folderView()["rows"].toList().first().toMap();
    EXPECT_EQ(rowC["closed"].toString(), "as deep as this map goes");
    EXPECT_FALSE(rowC["openable"].toBool());
    EXPECT_FALSE(x.open("/r/a/b/c"));
    EXPECT_EQ(x.closedFolder()["path"].toString(), "/r/a/b/c");
    EXPECT_TRUE(x.closedFolder()["text"].toString().contains("as deep as this map goes")) << x.closedFolder()["text"].toString().toStdString();
    // Mapping it starts a new run rooted there, as a folder picked in the chooser does.
    x.mapClosedFolder();
    EXPECT_EQ(engine->roots, (QStringList{"/r", "/r/a/b/c"}));
    EXPECT_TRUE(x.running());
    EXPECT_EQ(x.root(), "/r/a/b/c");
    x.mapClosedFolder();  // one run at a time
    EXPECT_EQ(engine->roots.size(), 2);
    x.dispose();
}

TEST(XRayView, FilesBelowAFolderAndBelowARoot) {
    XRayReport report;
    report.topFiles = {XRayFile{"/big.iso", 9, 9}, XRayFile{"/home/a/b.bin", 5, 5}, XRayFile{"/homework", 4, 4}};
    auto paths = [](const QList<XRayFile>& files) {
        QStringList out;
        for (const XRayFile& f : files) out.append(f.path);
        return out;
    };
    EXPECT_EQ(paths(filesBelow(report, "/", '/')), (QStringList{"big.iso", "home/a/b.bin", "homework"}));
    EXPECT_EQ(paths(filesBelow(report, "/home", '/')), QStringList{"a/b.bin"});
    report.topFiles = {XRayFile{"C:\\pagefile.sys", 9, 9}, XRayFile{"C:\\Users\\x.dat", 3, 3}, XRayFile{"D:\\y", 1, 1}};
    EXPECT_EQ(paths(filesBelow(report, "C:\\", '\\')), (QStringList{"pagefile.sys", "Users\\x.dat"}));
    EXPECT_EQ(paths(filesBelow(report, "C:\\Users", '\\')), QStringList{"x.dat"});
}

TEST(XRayView, RealWalkOfAFixtureTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("tree");
    auto write = [](const QString& path, int size) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    write(root + "/other/inner/a.bin", 200000);
    write(root + "/files/b.bin", 100000);
    write(root + "/top.bin", 300000);
    auto engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)));
    XRayController x(engine);
    FixedFolderChooser chooser(root);
    awaitFuture(x.run(chooser));
    ASSERT_TRUE(x.hasReport()) << x.error().toStdString();
    QVariantMap view = x.folderView();
    const QStringList k = keys(view);
    EXPECT_EQ(QSet<QString>(k.begin(), k.end()).size(), k.size());
    EXPECT_TRUE(k.contains(kOwnFilesKey));
    QStringList files;
    for (const QVariant& f : view["files"].toList()) files.append(f.toMap()["path"].toString());
    EXPECT_TRUE(files.contains("top.bin"));
    EXPECT_TRUE(files.contains("other/inner/a.bin"));
    // Drill down through "other"; "files" has no subfolders and does not open.
    EXPECT_FALSE(x.open(root + "/files"));
    ASSERT_TRUE(x.open(root + "/other"));
    EXPECT_TRUE(x.canGoUp());
    view = x.folderView();
    EXPECT_EQ(view["name"].toString(), "other");
    // The kinds cover the whole scan, and say so below the root.
    EXPECT_FALSE(view["kinds"].toList().isEmpty());
    EXPECT_EQ(view["kindsSubtitle"].toString(), "The whole scan of tree, measured from file extensions");
    files.clear();
    for (const QVariant& f : view["files"].toList()) files.append(f.toMap()["path"].toString());
    EXPECT_EQ(files, QStringList{"inner/a.bin"});
    EXPECT_EQ(x.crumbs().size(), 2);
    x.up();
    EXPECT_FALSE(x.canGoUp());
    x.up();  // at the root: nothing changes
    EXPECT_EQ(x.crumbs().size(), 1);
}

// The largest files below a folder: largest first, equal sizes in the order people read names, whatever
// order the report holds them in.
TEST(XRayView, LargestFilesOfOneSizeInNaturalOrder) {
    XRayReport report;
    report.root = "/r";
    report.tree = node("/r", 100);
    for (const char* name : {"copy1", "copy10", "copy100", "copy1000", "copy2", "big"})
        report.topFiles.append(XRayFile{QStringLiteral("/r/") + name, name == QLatin1String("big") ? 50 : 10, 10});
    QStringList listed;
    for (const QVariant& f : xrayFolderView(report, report.tree, 0)["files"].toList()) listed.append(f.toMap()["path"].toString());
    EXPECT_EQ(listed, (QStringList{"big", "copy1", "copy2", "copy10", "copy100", "copy1000"}));
}
