// The app's entry point, called by the runner with the main window it made.
#pragma once

#include <QStringList>

class QQuickView;

#if defined(_WIN32)
#define VORN_APP_EXPORT __declspec(dllexport)
#else
#define VORN_APP_EXPORT __attribute__((visibility("default")))
#endif

namespace vorn {

// Start-up on the UI thread: binds the engine, starts the test modes asked for, opens local history, makes
// the control client and puts the root view (or the start-up error screen) into `window`. Gives -1 when the
// event loop should run, or the exit code when the process must end at once. The arguments are not read.
int startApp(QQuickView* window, const QStringList& arguments);

}  // namespace vorn

// The runner finds this by name in the app library.
extern "C" VORN_APP_EXPORT int vorn_app_main(QQuickView* window, const QStringList* arguments);
