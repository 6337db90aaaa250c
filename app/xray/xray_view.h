// What the storage map shows of one folder of an X-Ray report: the treemap's tiles, the largest subfolders
// and files below it, the kinds at the root and the summary lines. Plain functions over the report, so the
// page only lays them out.
#pragma once

#include <QChar>
#include <QString>
#include <QVariantMap>

#include "engine/models.h"

namespace vorn {

// The separator of the engine's paths on this platform.
QChar enginePathSeparator();

// The tiles' keys of the two summary tiles. A subfolder's tile is keyed by its path, which is absolute, so
// these can never equal one.
inline const QString kOtherFoldersKey = QStringLiteral("::other");
inline const QString kOwnFilesKey = QStringLiteral("::files");

// The folder level from which the engine's tree keeps no children: the map asks with the engine's default.
inline constexpr int kMapTreeDepth = 3;

// `folder` lies in `report` at `depth` levels below its root (0: the root itself).
QVariantMap xrayFolderView(const XRayReport& report, const TreeNode& folder, int depth);

// What a user reads when `folder`, a subfolder of `report` at `level` below its root, has no children to
// open: holding no files, holding only files, or as deep as the map goes.
QString closedFolderText(const XRayReport& report, const TreeNode& folder, int level);

// The report's top files that lie below `folder`, as paths relative to it, in the report's order.
QList<XRayFile> filesBelow(const XRayReport& report, const QString& folder, QChar separator);

}  // namespace vorn
