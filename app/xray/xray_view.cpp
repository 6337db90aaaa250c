#include "xray/xray_view.h"

#include <QVariantList>

#include <algorithm>

#include "control/cleanup_models.h"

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

// The engine's stand-in for the subfolders it folded away: no path, named "(N smaller items)".
bool isFold(const TreeNode& n) { return n.path.isEmpty(); }

qint64 foldedCount(const TreeNode& fold) {
    qsizetype i = fold.name.startsWith(u'(') ? 1 : 0;
    qsizetype j = i;
    while (j < fold.name.size() && fold.name[j].isDigit()) ++j;
    bool ok = false;
    const qint64 n = fold.name.mid(i, j - i).toLongLong(&ok);
    return ok && n > 0 ? n : 1;
}

QString smallerFolders(qint64 n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" smaller folder") : QStringLiteral(" smaller folders"));
}

}  // namespace

QVariantMap xrayFolderView(const XRayReport& report, const TreeNode& folder, bool atRoot) {
    QList<TreeNode> subs;
    qint64 foldedFolders = 0, foldedBytes = 0;
    for (const TreeNode& c : folder.children) {
        if (isFold(c)) {
            foldedFolders += foldedCount(c);
            foldedBytes += c.allocatedBytes;
        } else {
            subs.append(c);
        }
    }
    std::stable_sort(subs.begin(), subs.end(),
                     [](const TreeNode& a, const TreeNode& b) { return a.allocatedBytes > b.allocatedBytes; });
    const qint64 total = std::max<qint64>(report.totalAllocatedBytes, 1);
    const qint64 folderBytes = folder.allocatedBytes;

    QVariantList tiles;
    qint64 subSum = foldedBytes;
    for (const TreeNode& s : subs) subSum += s.allocatedBytes;
    for (int i = 0; i < subs.size() && i < 28; ++i) {
        const TreeNode& s = subs[i];
        const bool opens = !s.children.isEmpty();
        tiles.append(QVariantMap{{"id", s.path}, {"label", s.name}, {"valueText", formatDecimal(s.allocatedBytes)},
                                 {"value", static_cast<double>(s.allocatedBytes)}, {"openable", opens},
                                 {"detail", QString::number(s.files) + QStringLiteral(" files") +
                                                (opens ? QStringLiteral(" · click to open") : QString())}});
    }
    // Every folder not drawn on its own, those the engine folded away included, in one tile.
    qint64 restCount = foldedFolders, restBytes = foldedBytes;
    for (int i = 28; i < subs.size(); ++i) {
        ++restCount;
        restBytes += subs[i].allocatedBytes;
    }
    if (restCount > 0) {
        tiles.append(QVariantMap{{"id", kOtherFoldersKey}, {"label", smallerFolders(restCount)},
                                 {"valueText", formatDecimal(restBytes)}, {"value", static_cast<double>(restBytes)}, {"openable", false},
                                 {"detail", QString()}});
    }
    if (folderBytes > subSum) {
        tiles.append(QVariantMap{{"id", kOwnFilesKey}, {"label", QStringLiteral("Files in this folder")},
                                 {"valueText", formatDecimal(folderBytes - subSum)},
                                 {"value", static_cast<double>(folderBytes - subSum)}, {"openable", false}, {"detail", QString()}});
    }

    QVariantList rows;
    const double largest = std::max<double>(subs.isEmpty() ? 1.0 : static_cast<double>(subs.first().allocatedBytes), 1.0);
    const double folderForShare = std::max<double>(static_cast<double>(folderBytes), 1.0);
    auto row = [&](const QString& name, const QString& path, qint64 bytes, bool openable, bool rest) {
        rows.append(QVariantMap{
            {"name", name}, {"path", path}, {"size", formatDecimal(bytes)},
            {"fraction", std::clamp(static_cast<double>(bytes) / largest, 0.0, 1.0)},
            {"openable", openable}, {"rest", rest},
            {"spoken", name + QStringLiteral(", ") + formatDecimal(bytes) + QStringLiteral(", ") +
                           QString::number(static_cast<double>(bytes) * 100.0 / folderForShare, 'f', 1) +
                           QStringLiteral(" percent")}});
    };
    for (int i = 0; i < subs.size() && i < 40; ++i) row(subs[i].name, subs[i].path, subs[i].allocatedBytes, !subs[i].children.isEmpty(), false);
    // The folders not listed one by one come last, as one line that is not a folder of its own.
    qint64 unlistedCount = foldedFolders, unlistedBytes = foldedBytes;
    for (int i = 40; i < subs.size(); ++i) {
        ++unlistedCount;
        unlistedBytes += subs[i].allocatedBytes;
    }
    if (unlistedCount > 0) row(smallerFolders(unlistedCount), QString(), unlistedBytes, false, true);

    QVariantList files;
    const QList<XRayFile> below = filesBelow(report, folder.path, enginePathSeparator());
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
            {"summary", QString::number(folder.files) + QStringLiteral(" files · ") + shareText + QStringLiteral("% of this scan")},
            {"truncated", report.truncated},
            {"errors", report.errorCount >= 1 ? QString::number(report.errorCount) + QStringLiteral(" items could not be read and are not counted.")
                                              : QString()},
            {"tiles", tiles},
            {"rows", rows},
            {"files", files},
            {"kinds", kinds},
            {"kindsSubtitle", atRoot ? QStringLiteral("Measured from file extensions")
                                     : QStringLiteral("The whole scan of ") + (report.tree.name.isEmpty() ? report.root : report.tree.name) +
                                           QStringLiteral(", measured from file extensions")}};
}

}  // namespace vorn
