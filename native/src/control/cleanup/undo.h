// "cleanup.undo": moves the items of an earlier run from the holding folder back to where they came from.
// No token: undo only puts back what the run itself moved, after checking that the thing in the holding
// folder is still the run's own item (same volume and file id) and that the way back passes the path-safety
// policy. A place that has been taken again meanwhile is never touched: the move back never replaces.
// Entries whose deletion began ("purging") are refused. Runs under the cleanup lock; safe from any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_io.h"
#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

std::string undo_cleanup(const CleanupPaths& paths, const nlohmann::json& request, const CleanupIo& io);

}  // namespace vorn::cleanup
