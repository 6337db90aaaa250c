// The dependency map of one application: its processes, launch items, files and why it keeps running. It
// reads macOS process and launch state only; this build has no reader for it. Safe from several threads at
// once.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// `platform` is the build's platform word. Returns the complete control reply text.
std::string dependency_request(std::string_view platform, std::string_view action, const nlohmann::json& request);

}  // namespace vorn
