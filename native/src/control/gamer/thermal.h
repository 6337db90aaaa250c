// The thermal lab domain: the processor limits the operating system reports, observed once or under load.
// Only macOS can answer them; this build has no thermal reader, so every platform word answers without one.
// Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// `platform` is the build's platform word. Returns the complete control reply text.
std::string thermal_request(std::string_view platform, std::string_view action, const nlohmann::json& request);

}  // namespace vorn
