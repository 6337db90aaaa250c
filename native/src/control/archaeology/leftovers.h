// "archaeology.leftovers": folders (and preference files) directly in six Library places of the home folder
// whose bundle identifier belongs to no installed application, each with its size, why it is listed, how sure
// the engine is, and whether the cleanup engine would accept its location today. Only reports: nothing is
// written or moved, and "archaeology.cancel" does not stop it. One entry budget bounds the size walks of all
// candidates together. Runs on the calling thread; keeps nothing between requests.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "control/archaeology/env.h"

namespace vorn::archaeology {

// Returns the complete control reply text.
std::string find_leftovers(const std::filesystem::path& data_dir, const nlohmann::json& request,
                           const ArchaeologyEnv& env);

// Larger "bytes" first (a row without them last); then "path" in byte order (a row without one first).
bool bytes_then_path_before(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace vorn::archaeology
