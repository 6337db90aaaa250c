// "cleanup.execute": after a preview and the user's confirmation, moves the approved items of a plan into the
// run's own subfolder of the holding folder under a run journal. Nothing is deleted here.
//
// The token must approve exactly the listed items and must not have been used before; every item is checked
// again against the disk and the path-safety policy; an app plan is refused while its app runs. Each move is
// announced by a journal line forced to storage before the rename, carrying the item's identity, so a crash at
// any point leaves every item either at its place or in the holding folder with the journal saying which; a
// journal line that cannot be written stops the run.
//
// Runs under the cleanup lock (taken by the caller). Safe from any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_io.h"
#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

inline constexpr const char* kExecuteNote =
    "Items were moved to Vorn's holding folder. Disk space is only reclaimed after you empty it from the History tab of Clean up.";

// The complete reply text.
std::string execute_cleanup(const CleanupPaths& paths, const nlohmann::json& request, const CleanupIo& io);

}  // namespace vorn::cleanup
