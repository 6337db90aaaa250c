#include "xray/xray_view.h"

#include <QVariantList>

#include <algorithm>

#include "control/cleanup_models.h"
#include "design/format.h"
#include "design/natural_order.h"
#include "xray/subfolder_fold.h"

namespace vorn {

QChar enginePathSeparator() {
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QList<XRayFile> filesBelow(const XRayReport& report, const QString& folder, QChar separator) {
    // A root such as "C:\" or "/" already ends with the separator.
    const QString prefix = folder.endsWith(separator) ? folder : folder + separator;
    QList<XRayFile> out;
    for (const XRayFile& f : report.topFiles) {
        if (f.path.size() <= prefix.size() || !f.path.startsWith(prefix)) continue;
        XRayFile rel = f;
        rel.path = f.path.mid(prefix.size());
        out.append(rel);
    }
    return out;
}

namespace {

enum class Inside { onlyFiles, folders, unknown };

// What a folder without children in the tree holds. Above the depth limit the tree lists every subfolder, so
// none means only files. At the limit the tree stops; the report's largest files tell only when they are
// all of the folder's files (none in a subfolder: only files) or when one lies in a subfolder.
Inside insideOf(const XRayReport& report, const TreeNode& sub, int level) {
    if (level < kMapTreeDepth) return Inside::onlyFiles;
    const QChar separator = enginePathSeparator();
    const QList<XRayFile> below = filesBelow(report, sub.path, separator);
    for (const XRayFile& f : below)
        if (f.path.contains(separator)) return Inside::folders;
    return below.size() == sub.files ? Inside::onlyFiles : Inside::unknown;
}

// The short reason, for a tile's tooltip and a row.
QString closedFolderReason(const XRayReport& report, const TreeNode& sub, int level) {
    if (sub.files == 0) return QStringLiteral("no files inside");
    return insideOf(report, sub, level) == Inside::onlyFiles ? QStringLiteral("only files inside")
                                                             : QStringLiteral("as deep as this map goes");
}

}  // namespace

QString closedFolderText(const XRayReport& report, const TreeNode& sub, int level) {
    const QString name = QStringLiteral("\u201C") + sub.name + QStringLiteral("\u201D");
    if (sub.files == 0) return name + QStringLiteral(" holds no files, so there is nothing inside it to open.");
    switch (insideOf(report, sub, level)) {
    case Inside::onlyFiles:
        return name + QStringLiteral(" holds only files, no folders, so there is nothing inside it to open. "
                                     "Map this folder on its own to see its largest files.");
    case Inside::folders:
        return name + QStringLiteral(" is as deep as this map goes, so the folders inside it were not measured one by "
                                     "one. Map this folder on its own to see inside it.");
    case Inside::unknown: break;
    }
    return name + QStringLiteral(" is as deep as this map goes, so what is inside it was not measured folder by folder. "
                                 "Map this folder on its own to see inside it.");
}

QVariantMap xrayFolderView(const XRayReport& report, const TreeNode& folder, int depth) {
    const SubfolderFold fold = foldSubfolders(folder);
    const QList<TreeNode>& subs = fold.shown;
    const qint64 total = std::max<qint64>(report.totalAllocatedBytes, 1);
    const qint64 folderBytes = folder.allocatedBytes;
    const int subLevel = depth + 1;


    QVariantList tiles;
    for (const TreeNode& s : subs) {
        const bool opens = !s.children.isEmpty();
        // Every folder tile answers a click: it opens, or it says why it cannot.
        tiles.append(QVariantMap{{"id", s.path}, {"label", s.name}, {"valueText", formatDecimal(s.allocatedBytes)},
                                 {"value", static_cast<double>(s.allocatedBytes)}, {"openable", true},
                                 {"detail", countText(s.files, QStringLiteral("file")) + QStringLiteral(" · ") +
                                                (opens ? QStringLiteral("click to open") : closedFolderReason(report, s, subLevel))}});
    }
    // Every folder not drawn on its own, those the engine folded away included, in one tile.
    if (fold.restCount > 0) {
        tiles.append(QVariantMap{{"id", kOtherFoldersKey}, {"label", smallerFoldersText(fold.restCount)},
                                 {"valueText", formatDecimal(fold.restBytes)}, {"value", static_cast<double>(fold.restBytes)},
                                 {"openable", false}, {"detail", QString()}});
    }
    if (folderBytes > fold.subfolderBytes) {
        tiles.append(QVariantMap{{"id", kOwnFilesKey}, {"label", QStringLiteral("Files in this folder")},
                                 {"valueText", formatDecimal(folderBytes - fold.subfolderBytes)},
                                 {"value", static_cast<double>(folderBytes - fold.subfolderBytes)}, {"openable", false},
                                 {"detail", QString()}});
    }

    QVariantList rows;
    const double largest = std::max<double>(subs.isEmpty() ? 1.0 : static_cast<double>(subs.first().allocatedBytes), 1.0);
    const double folderForShare = std::max<double>(static_cast<double>(folderBytes), 1.0);
    auto row = [&](const QString& name, const QString& path, qint64 bytes, bool openable, bool rest, const QString& closed) {
        rows.append(QVariantMap{
            {"name", name}, {"path", path}, {"size", formatDecimal(bytes)},
            {"fraction", std::clamp(static_cast<double>(bytes) / largest, 0.0, 1.0)},
            {"openable", openable}, {"rest", rest}, {"closed", closed},
            {"spoken", name + QStringLiteral(", ") + formatDecimal(bytes) + QStringLiteral(", ") +
                           QString::number(static_cast<double>(bytes) * 100.0 / folderForShare, 'f', 1) +
                           QStringLiteral(" percent")}});
    };
    for (const TreeNode& s : subs)
        row(s.name, s.path, s.allocatedBytes, !s.children.isEmpty(), false, s.children.isEmpty() ? closedFolderReason(report, s, subLevel) : QString());
    // The folders not listed one by one come last, as one line that is not a folder of its own: the same
    // folders and the same size as the treemap's tile for them.
    if (fold.restCount > 0) row(smallerFoldersText(fold.restCount), QString(), fold.restBytes, false, true, QString());

    QVariantList files;
    QList<XRayFile> below = filesBelow(report, folder.path, enginePathSeparator());
    std::stable_sort(below.begin(), below.end(), [](const XRayFile& a, const XRayFile& b) {
        return largerThenNatural(a.allocatedBytes, a.path, b.allocatedBytes, b.path);
    });
    for (int i = 0; i < below.size() && i < 8; ++i)
        files.append(QVariantMap{{"path", below[i].path}, {"size", formatDecimal(below[i].allocatedBytes)}});

    // The kinds are counted over the whole scan only, so below the root the card says what they cover.
    QVariantList kinds;
    for (int i = 0; i < report.categories.size() && i < 7; ++i)
        kinds.append(QVariantMap{{"label", report.categories[i].name},
                                 {"value", static_cast<double>(report.categories[i].allocatedBytes)},
                                 {"valueLabel", formatDecimal(report.categories[i].allocatedBytes)}});

    const double share = static_cast<double>(folderBytes) * 100.0 / static_cast<double>(total);
    const QString shareText = folderBytes == report.totalAllocatedBytes ? QString::number(share, 'f', 0) : QString::number(share, 'f', 1);
    return {{"name", folder.name},
            {"path", folder.path},
            {"size", formatDecimal(folderBytes)},
            {"summary", countText(folder.files, QStringLiteral("file")) + QStringLiteral(" · ") + shareText + QStringLiteral("% of this scan")},
            {"truncated", report.truncated},
            {"errors", report.errorCount >= 1 ? countText(report.errorCount, QStringLiteral("item")) +
                                                                  (report.errorCount == 1 ? QStringLiteral(" could not be read and is not counted.")
                                                                                          : QStringLiteral(" could not be read and are not counted."))
                                              : QString()},
            {"tiles", tiles},
            {"rows", rows},
            {"files", files},
            {"kinds", kinds},
            {"kindsSubtitle", depth == 0 ? QStringLiteral("Measured from file extensions")
                                     : QStringLiteral("The whole scan of ") + (report.tree.name.isEmpty() ? report.root : report.tree.name) +
                                           QStringLiteral(", measured from file extensions")}};
}

}  // namespace vorn
