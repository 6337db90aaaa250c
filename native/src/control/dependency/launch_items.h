// The launchd jobs that start or keep an application alive: job files in the user's launch agents and the
// system-wide launch agents and daemons, each tied to the application (confirmed, or inferred with a
// confidence) and, for user jobs, enabled or not by the user's disabled-jobs list. Reads only; nothing here
// ends the map. Thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/dependency/plist.h"
#include "control/gamer/command_runner.h"

namespace vorn {

struct LaunchItemMatch {
    bool confirmed = false;
    std::string why;
    std::string confidence;  // inferred only: "high", "medium" or "low"
};

struct LaunchItem {
    std::string path;
    LaunchItemMatch match;
    std::expected<LaunchJob, PlistError> job = std::unexpected(PlistError{});
    std::string scope;  // "user", "system_agent" or "system_daemon"
    bool apple = false;
    std::optional<bool> enabled;  // nothing when undetermined
};

// The first two dotted parts of an identifier joined by ".".
std::string vendor_prefix(std::string_view identifier);

std::optional<LaunchItemMatch> match_launch_item(const std::expected<LaunchJob, PlistError>& job,
                                                 std::string_view file_name, const std::optional<std::string>& bundle_id,
                                                 const std::vector<std::string>& bundle_paths,
                                                 const std::vector<std::string>& candidate_names);

struct LaunchSearch {
    std::vector<LaunchItem> items;  // place order, then path order
    std::optional<std::string> limitation;  // the launchctl text, when it did not answer
};

LaunchSearch find_launch_items(ToolRunner& runner, std::uint32_t uid, const std::string& home,
                               const std::string& system_library, const std::optional<std::string>& bundle_id,
                               const std::vector<std::string>& bundle_paths,
                               const std::vector<std::string>& candidate_names);

}  // namespace vorn
