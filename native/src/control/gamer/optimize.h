// The optimize domain's operations: process control and focus periods (not offered by this build: they check
// their arguments, then answer "unsupported") and the before/after comparison of two measurement snapshots,
// a pure function of its arguments. Stateless; safe from several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// Each returns the complete control reply text.
std::string optimize_quit(const nlohmann::json& request);
std::string optimize_compare(const nlohmann::json& request);
std::string optimize_processes(const nlohmann::json& request);
std::string optimize_focus_start(const nlohmann::json& request);
std::string optimize_focus_end(const nlohmann::json& request);

// "samples" as a count from 1 to 20; 5 when absent or not an unsigned integer.
std::uint64_t sample_count_arg(const nlohmann::json& request);

// The comparison answer {"honest","metrics","rule"} of two snapshots whose "metrics" map a metric name to
// {"mean","spread","samples"}, or the reason no comparison can be made.
std::expected<nlohmann::json, std::string> compare_snapshots(const nlohmann::json& before, const nlohmann::json& after);

// The application bundle an executable path lies in: the path up to and including the ".app" of its first
// ".app/", or the whole path when it ends with ".app"; nothing for a path without "/".
std::optional<std::string> app_bundle_of(std::string_view path);

// The labels of the service manager's list of disabled items, each with whether it is disabled ("true" or
// "disabled" against "false" or "enabled"); lines of any other form are passed over, a later line wins.
std::map<std::string, bool> parse_launchctl_disabled(std::string_view text);

}  // namespace vorn
