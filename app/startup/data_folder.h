// Whether the data folder can be held as a folder of Vorn's own. Decided once at start: a link standing at
// the folder's own name is never followed, so nothing of the app is written where it points, and every page
// that keeps state there says why it cannot.
#pragma once

#include <QString>

#include "history/open_history.h"

namespace vorn {

enum class DataFolderState { held, link, unusable };

struct DataFolderCheck {
    DataFolderState state = DataFolderState::held;
    // Empty while held.
    QString title, explanation, advice;
    bool held() const { return state == DataFolderState::held; }
    // What is wrong and what to do, as the pages say it; empty while held.
    QString sentence() const { return held() ? QString() : explanation + u' ' + advice; }
};

// Makes the folder (with its parents) when nothing stands at its name, then opens it without following a
// link and judges the opened handle: a link (on Windows any reparse point: a symbolic link or a junction)
// or anything that is not a folder is refused.
DataFolderCheck checkDataFolder(const QString& dataDir);

// The refusal of a data folder that is a folder but cannot be held (it went away as it was opened).
DataFolderCheck unusableDataFolder(const QString& dataDir);

// The history pages' card for a data folder that is not held; history is never opened there.
HistoryOpenFailure dataFolderHistoryFailure(const DataFolderCheck& check, const QString& dataDir);

}  // namespace vorn
