// "cleanup.scan": looks through the folders of the chosen categories under the home folder, decides for each
// thing found whether it may be offered, and saves the result as a plan (kind "scan"). Reads the disk and
// writes only the new plan file (and the pruning of old ones). One entry budget bounds the whole scan; a scan
// that reaches it stops cleanly with "truncated". No lock; safe from several threads.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

// The complete reply text.
std::string scan_cleanup(const CleanupPaths& paths, const nlohmann::json& request);

}  // namespace vorn::cleanup
