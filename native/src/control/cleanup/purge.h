// "cleanup.purge_preview" and "cleanup.purge": emptying a run's items from the holding folder for good, with
// its own preview and approval. The preview offers exactly the entries still there as the run moved them (same
// identity, same sizes) and a token for those; purge checks the token (single use) and deletes only them.
//
// A "purging" line is forced to storage before each deletion; a deletion that stops half way leaves the entry
// "purging", which undo refuses and a later preview offers again, so a half-deleted folder is never put back
// as if whole and can always be finished. Deletions never follow links or enter another volume, and on
// Windows clear read-only attributes and use long paths. Only an item that is really absent from a present
// holding folder is journalled "gone"; a failure to read it changes nothing.
//
// The preview runs without the cleanup lock, purge under it. Safe from any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_io.h"
#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

enum class PurgeStep { Preview, Purge };

std::string purge_cleanup(const CleanupPaths& paths, const nlohmann::json& request, PurgeStep step,
                          const CleanupIo& io);

}  // namespace vorn::cleanup
