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

// `folder` lies in `report` (the root or a node below it); `atRoot` says whether it is the report's root.
QVariantMap xrayFolderView(const XRayReport& report, const TreeNode& folder, bool atRoot);

// The report's top files that lie below `folder`, as paths relative to it, in the report's order.
QList<XRayFile> filesBelow(const XRayReport& report, const QString& folder, QChar separator);

}  // namespace vorn
