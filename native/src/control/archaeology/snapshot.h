// "archaeology.snapshot": walks the home folder's places, adds the volume reading, the time and an id, and
// stores the document in a free slot of the store (the oldest snapshot's slot once all 30 are taken), then
// records it in the index. A cancelled walk stores nothing. The walk runs without a lock; the store step runs
// under the store lock. Safe from several threads at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/archaeology/env.h"
#include "control/archaeology/store.h"

namespace vorn::archaeology {

// Returns the complete control reply text. The walk, then the store's change through `dir`, the request's
// held folders.
std::string take_archaeology_snapshot(const std::filesystem::path& data_dir, const ArchaeologyDir& dir,
                                      const nlohmann::json& request, const ArchaeologyEnv& env);

// The volume reading of the volume that holds `path`, or null when no volume does.
nlohmann::json volume_of_path(const std::string& path, pro::ProSystem& system);

}  // namespace vorn::archaeology
