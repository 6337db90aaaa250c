// How the storage map folds the subfolders of one folder: the largest `kShownSubfolders` one by one and every
// other one, the engine's own folded stand-ins included, as one "N smaller folders" entry. The treemap and
// the list both take their entries from here, so the two views show the same folders and the same figures.
// Plain functions; any thread.
#pragma once

#include <QList>
#include <QString>

#include "engine/models.h"

namespace vorn {

inline constexpr int kShownSubfolders = 28;

struct SubfolderFold {
    QList<TreeNode> shown;  // largest first; equal sizes keep the engine's order
    qint64 restCount = 0;   // folders not shown one by one
    qint64 restBytes = 0;   // their allocated bytes
    qint64 subfolderBytes = 0;  // all subfolders', shown or not
};

SubfolderFold foldSubfolders(const TreeNode& folder, int shown = kShownSubfolders);

// "1 smaller folder", "12 smaller folders".
QString smallerFoldersText(qint64 count);

// The engine's stand-in for the subfolders it folded away: no path, named "(N smaller items)".
bool isEngineFold(const TreeNode& node);

}  // namespace vorn
