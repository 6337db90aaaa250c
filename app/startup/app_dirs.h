// The data folder of the app, computed anew at every call and never created here.
#pragma once

#include <QString>

namespace vorn {

// VORN_DATA_DIR when set and not empty; else APPDATA followed by "Vorn"; else, off Windows, the XDG data
// home (XDG_DATA_HOME when it is an absolute path, else ~/.local/share) followed by "Vorn".
QString appDataDirectory();

}  // namespace vorn
