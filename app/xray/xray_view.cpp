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

QVariantMap xrayFolderView(const XRayReport& report, const TreeNode& folder, bool atRoot) {
    QList<TreeNode> subs = folder.children;
    std::stable_sort(subs.begin(), subs.end(),
                     [](const TreeNode& a, const TreeNode& b) { return a.allocatedBytes > b.allocatedBytes; });
    const qint64 total = std::max<qint64>(report.totalAllocatedBytes, 1);
    const qint64 folderBytes = folder.allocatedBytes;

    QVariantList tiles;
    qint64 subSum = 0;
    for (const TreeNode& s : subs) subSum += s.allocatedBytes;
    for (int i = 0; i < subs.size() && i < 28; ++i) {
        const TreeNode& s = subs[i];
        const bool opens = !s.children.isEmpty();
        tiles.append(QVariantMap{{"id", s.path}, {"label", s.name}, {"valueText", formatDecimal(s.allocatedBytes)},
                                 {"value", static_cast<double>(s.allocatedBytes)}, {"openable", opens},
                                 {"detail", QString::number(s.files) + QStringLiteral(" files") +
                                                (opens ? QStringLiteral(" · click to open") : QString())}});
    }
    if (subs.size() > 28) {
        qint64 rest = 0;
        for (int i = 28; i < subs.size(); ++i) rest += subs[i].allocatedBytes;
        tiles.append(QVariantMap{{"id", kOtherFoldersKey}, {"label", QString::number(subs.size() - 28) + QStringLiteral(" smaller folders")},
                                 {"valueText", formatDecimal(rest)}, {"value", static_cast<double>(rest)}, {"openable", false},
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
    for (int i = 0; i < subs.size() && i < 40; ++i) {
        const TreeNode& s = subs[i];
        rows.append(QVariantMap{
            {"name", s.name}, {"path", s.path}, {"size", formatDecimal(s.allocatedBytes)},
            {"fraction", std::clamp(static_cast<double>(s.allocatedBytes) / largest, 0.0, 1.0)},
            {"openable", !s.children.isEmpty()},
            {"spoken", s.name + QStringLiteral(", ") + formatDecimal(s.allocatedBytes) + QStringLiteral(", ") +
                           QString::number(static_cast<double>(s.allocatedBytes) * 100.0 / folderForShare, 'f', 1) +
                           QStringLiteral(" percent")}});
    }

    QVariantList files;
    const QList<XRayFile> below = filesBelow(report, folder.path, enginePathSeparator());
    for (int i = 0; i < below.size() && i < 8; ++i)
        files.append(QVariantMap{{"path", below[i].path}, {"size", formatDecimal(below[i].allocatedBytes)}});

    QVariantList kinds;
    if (atRoot)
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
            {"kinds", kinds}};
}

}  // namespace vorn
