// Which applications are installed: the application bundles (entries named "*.app") found up to two folder
// levels below the application folders, each bundle's identifier read from its Contents/Info.plist, and the
// lower-cased names of bundles whose identifier cannot be read. At most 20,000 bundles are met and a property
// list larger than 4 MiB counts as unreadable. Only reads; fails towards no caller. Runs on the calling
// thread and shares nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/pro/pro_system.h"

namespace vorn::archaeology {

struct InstalledApps {
    std::vector<std::string> application_dirs;
    std::set<std::string> bundle_ids;        // lower-cased
    std::set<std::string> unreadable_names;  // lower-cased names without ".app"
    std::uint64_t bundles_seen = 0;
};

// The scan over `folders`, or over "/Applications", "<home>/Applications", "/System/Applications" and
// "/Applications/Utilities" when none are given.
InstalledApps read_installed_apps(const std::optional<std::vector<std::string>>& folders, const std::string& home,
                                  pro::ProSystem& system);

// Every readable entry of a listing with its name, sorted by name in byte order.
std::vector<std::pair<std::string, os::EntryInfo>> sorted_folder_entries(os::DirListing& listing);

// The identifier is one of `ids`, or one of them followed by "." and more (a companion of that app).
bool matches_installed_id(const std::set<std::string>& ids, std::string_view id);

}  // namespace vorn::archaeology
