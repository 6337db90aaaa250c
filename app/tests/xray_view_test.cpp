// The storage map's folder view: tiles, keys, rows and the largest files below a folder, over made-up
// reports and over the real walk of a fixture tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "engine/ffi_engine.h"
#include "startup/await.h"
#include "design/folder_chooser.h"
#include "xray/xray_controller.h"
#include "xray/xray_view.h"

using namespace vorn;

namespace {

TreeNode node(const QString& path, qint64 bytes, QList<TreeNode> children = {}) {
    TreeNode n;
    n.path = path;
    n.name = path.section('/', -1);
    n.allocatedBytes = bytes;
    n.files = 1;
    n.children = std::move(children);
    return n;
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
    const QVariantMap view = xrayFolderView(report, report.tree, true);
    const QStringList k = keys(view);
    EXPECT_EQ(k.size(), 30);  // 28 subfolders, the smaller folders and the folder's own files
    EXPECT_EQ(QSet<QString>(k.begin(), k.end()).size(), k.size());
    EXPECT_TRUE(k.contains("/r/other"));
    EXPECT_TRUE(k.contains("/r/files"));
    EXPECT_EQ(view["tiles"].toList()[28].toMap()["label"].toString(), "1 smaller folder");
    EXPECT_EQ(view["summary"].toString(), "1 files · 100% of this scan");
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
    const QVariantMap view = xrayFolderView(report, report.tree, true);
    const QVariantList tiles = view["tiles"].toList();
    ASSERT_EQ(tiles.size(), 29);  // 28 folders and one for the 2 not drawn and the 5 folded; no own files
    EXPECT_EQ(tiles[28].toMap()["label"].toString(), "7 smaller folders");
    EXPECT_EQ(tiles[28].toMap()["value"].toDouble(), 95 + 71 + 72);
    for (int i = 0; i < 28; ++i) EXPECT_FALSE(tiles[i].toMap()["label"].toString().startsWith("(")) << i;
    const QVariantList rows = view["rows"].toList();
    ASSERT_EQ(rows.size(), 31);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(rows[i].toMap()["name"].toString(), QString("d%1").arg(i));
        EXPECT_FALSE(rows[i].toMap()["rest"].toBool());
    }
    const QVariantMap last = rows[30].toMap();
    EXPECT_EQ(last["name"].toString(), "5 smaller folders");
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
    const QVariantMap view = xrayFolderView(report, report.tree, false);
    EXPECT_EQ(keys(view).size(), 28);
    EXPECT_EQ(view["summary"].toString(), "1 files · 50.0% of this scan");
    EXPECT_TRUE(view["kinds"].toList().isEmpty());
    const XRayReport empty{};
    EXPECT_TRUE(xrayFolderView(empty, empty.tree, true)["tiles"].toList().isEmpty());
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
