// What the apps domain and the cleanup's app items share: an Info.plist value (read as text, else through
// the property-list tool), the rule that keeps the system's own applications and this one out of reach, the
// leftover places and the search for one bundle id's leftovers, the per-item app check, the running
// executables, the display name and the last-used date (through the metadata tool).
//
// Tools run through the tool runner with argument vectors and a time limit: a tool still running at the
// limit is killed and its answer counts as no value. Nothing here keeps state; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_ops.h"
#include "os/tool_runner.h"

namespace vorn::cleanup {

struct AppsEnv {
    os::FileOps* files = nullptr;
    os::ProcessRunner* runner = nullptr;
    // The executable paths of the running processes, read afresh on each call.
    std::function<std::vector<std::string>()> running;
    std::string plutil = "/usr/bin/plutil";
    std::string mdls = "/usr/bin/mdls";
    std::chrono::milliseconds tool_limit{5000};
};

// This machine's file system, tool runner and process list.
AppsEnv system_apps_env();

inline constexpr std::string_view kOwnBundleId = "com.pelmora.vorn";

struct LeftoverCandidate {
    std::string path;
    std::string klass;  // "cache", "settings" or "data"
    std::string what;   // the "what it is" text
};

// The value of `key` in <app>/Contents/Info.plist; nothing when it cannot be had.
std::optional<std::string> info_plist_value(const AppsEnv& env, const std::string& app_path, std::string_view key);

// "apple_app", "vorn_itself" or nothing.
std::optional<std::string> app_exclusion_reason(std::string_view bundle_id);

std::vector<LeftoverCandidate> find_app_leftovers(const AppsEnv& env, const std::string& home,
                                                  const std::string& bundle_id);

// The refusal word of the per-item app check, or nothing (also for items that are not app items).
std::optional<std::string> inspect_app_bundle(const AppsEnv& env, std::string_view category, const std::string& path);

// The lower-case bundle id a leftover's name carries (".savedState" dropped); possibly empty.
std::string leftover_bundle_id(std::string_view path);

// True when some running executable lies at or under `app_path`, by whole path components.
bool app_is_running(const std::vector<std::string>& executables, std::string_view app_path);

// The final name without its extension: "Notes.app" gives "Notes".
std::string app_display_name(std::string_view path);

// "/Applications", then the home's "Applications".
std::vector<std::string> default_app_dirs(const std::string& home);
// The ten leftover folders, relative to the home ("/"-separated).
std::vector<std::string> app_leftover_roots();

// The application's last-used date in seconds since 1970 UTC, from the metadata tool; nothing when it
// cannot be read or does not parse.
std::optional<std::int64_t> last_used_date(const AppsEnv& env, const std::string& app_path);
// The parsing of the tool's answer, "2024-01-01 00:00:00 +0000".
std::optional<std::int64_t> parse_last_used(std::string_view text);

// Days of the proleptic Gregorian calendar since 1970-01-01.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// The final name of a path (after the last separator of either kind); empty when there is none.
std::string_view final_name(std::string_view path);
// The extension of a final name ("app" for "Notes.app"); empty when there is none.
std::string_view name_extension(std::string_view name);

}  // namespace vorn::cleanup
