// The data folder of the app, computed anew at every call and never created here.
#pragma once

#include <QString>

namespace vorn {

// Always an absolute path: VORN_DATA_DIR when set and not empty (a relative value is taken from the working
// folder); else APPDATA followed by "Vorn" when APPDATA is an absolute path; else the operating system's
// application-data folder followed by "Vorn" (the roaming application-data known folder on Windows, the XDG
// data home elsewhere). Empty only when none of these can be found, which start-up reports as an error.
QString appDataDirectory();

// Test modes (smoke test, self-test, screenshots) work in a fresh temporary data folder unless
// VORN_DATA_DIR names one, so they never read or change the user's history or settings. Sets VORN_DATA_DIR
// for the rest of the process and gives the folder; the folder is removed when the process ends. Without a
// test mode, or with VORN_DATA_DIR set, gives nothing and changes nothing.
QString useTemporaryDataDirectoryForTestModes(bool testMode);

}  // namespace vorn
