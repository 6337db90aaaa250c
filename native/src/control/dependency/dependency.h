// The dependency map of one application ("dependency.app"): which processes, launch items and files belong
// to it, why it keeps running and what the user could do about it, each statement confirmed or inferred with
// a confidence. It reads macOS process and launchd state only, so on any other platform a valid request is
// answered "unsupported"; the request checks and the map itself are complete behind that gate. Nothing is
// changed or kept; requests run independently on their callers' threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/dependency/dependency_runner.h"
#include "control/dependency/processes.h"

namespace vorn {

struct DependencyMapRequest {
    DependencyTarget target;
    ToolRunner* runner = nullptr;
    std::string home;
    std::string system_library = "/Library";
    std::uint64_t max_entries = 200'000;
    std::uint64_t max_depth = 32;
    std::uint32_t uid = 0;
    std::uint32_t engine_pid = 0;
};

// `platform` is the build's platform word. Returns the complete control reply text.
std::string dependency_request(std::string_view platform, std::string_view action, const nlohmann::json& request,
                               ToolRunner& runner = shared_dependency_runner());

std::expected<DependencyTarget, std::string> read_dependency_target(const nlohmann::json& request);
// Absent or null: nothing. A text must be an absolute path in canonical form: no "." or ".." component, no
// empty component, no NUL.
std::expected<std::optional<std::string>, std::string> read_absolute_path_arg(const nlohmann::json& request,
                                                                              std::string_view key);
std::expected<std::uint64_t, std::string> read_bounded_count(const nlohmann::json& request, std::string_view key,
                                                             std::uint64_t minimum, std::uint64_t maximum,
                                                             std::uint64_t fallback);
// Letters, digits, "." and "-" (and "_" when allowed), 1 to 200 bytes, not beginning with "-".
bool is_valid_identifier(std::string_view text, bool underscore_allowed);

// The answer object, or a code ("io", "stale") and a message.
std::expected<nlohmann::json, ControlError> map_dependencies(const DependencyMapRequest& request);

}  // namespace vorn
