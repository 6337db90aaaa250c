// Starting the updater with the app: it stands on the app's data folder, so it starts here rather than in the
// updater's own area.
#pragma once

#include <QObject>

#include "updates/update_controller.h"

namespace vorn {

// Builds and starts the updater unless `stayOff` (a test mode) or the build has no update service: recovers
// an interrupted update, starts the controller and confirms a healthy start 30 s later.
UpdateController* startUpdates(bool stayOff, QObject* parent);

}  // namespace vorn
