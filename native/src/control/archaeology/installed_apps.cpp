/*
 * Walks the application folders and gathers the identity of the bundles it meets, so that a
 * folder's identifier can later be tested against them. One InstalledApps value is passed down the
 * recursion by reference: a bundle adds either its identifier or its name to a set, and a plain
 * folder is descended into. Folders that are missing or cannot be listed are skipped without an
 * error, so an empty result is possible and the caller has to handle it.
 */
#include "control/archaeology/installed_apps.h"

#include <algorithm>

#include "base/json_out.h"
#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/cleanup/app_ids.h"
#include "os/file_status.h"

namespace vorn::archaeology {
namespace {

constexpr std::uint64_t kMaxBundles = 20'000;
constexpr std::uint64_t kMaxPlistBytes = 4'194'304;

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The text of a regular file of at most `limit` bytes; nothing when it is missing, larger or unreadable.
std::optional<std::string> read_small_file(const std::string& path, std::uint64_t limit) {
    auto file = os::open_for_reading(path);
    if (!file) return std::nullopt;
    std::string text;
    char buf[65536];
    for (;;) {
        // The bytes gathered so far double as the next read offset. The limit is checked after
        // each chunk, so a file of exactly `limit` bytes is accepted and an oversized one is given
        // up at most one buffer late.
        auto got = (*file)->read_at(text.size(), buf, sizeof buf);
        if (!got) return std::nullopt;
        if (*got == 0) return text;
        text.append(buf, *got);
        if (text.size() > limit) return std::nullopt;
    }
}

// `level` is 0 for a starting folder and folders at level 2 are the last ones listed: below
// /Applications, A/B/X.app is found but A/B/C/X.app is not. Bundles are not descended into.
void scan_application_folder(pro::ProSystem& system, const std::string& folder, unsigned level, InstalledApps& apps) {
    auto listing = system.dir_reader().open_dir(folder);
    if (!listing) return;
    for (const auto& [name, info] : sorted_folder_entries(**listing)) {
        if (apps.bundles_seen >= kMaxBundles) return;
        const bool is_bundle = ends_with(name, ".app");
        // A link is read only as a bundle; no other link is followed.
        if (info.kind == os::EntryKind::Link && !is_bundle) continue;
        const std::string path = os::join_path(folder, name);
        if (is_bundle) {
            ++apps.bundles_seen;
            std::optional<std::string> id;
            auto plist = read_small_file(os::join_path(os::join_path(path, "Contents"), "Info.plist"), kMaxPlistBytes);
            if (plist && is_valid_utf8(*plist)) id = cleanup::bundle_id_from_info_plist(*plist);
            // The four bytes of ".app" were checked above, so the cut below cannot underflow:
            // "Notes.app" is kept as "notes".
            std::string text = utf8_lossy(name);
            if (id) apps.bundle_ids.insert(unicode_lower(*id));
            else apps.unreadable_names.insert(unicode_lower(text.substr(0, text.size() - 4)));
            continue;
        }
        if (info.kind == os::EntryKind::Dir && level <= 1) scan_application_folder(system, path, level + 1, apps);
    }
}

}  // namespace

InstalledApps read_installed_apps(const std::optional<std::vector<std::string>>& folders, const std::string& home,
                                  pro::ProSystem& system) {
    InstalledApps apps;
    // A list that is given but empty scans nothing; the default folders apply when no list is
    // given at all.
    std::vector<std::string> dirs = folders ? *folders
                                            : std::vector<std::string>{"/Applications", os::join_path(home, "Applications"),
                                                                       "/System/Applications", "/Applications/Utilities"};
    for (const auto& dir : dirs) {
        auto st = system.status(dir, true);
        if (!st || st->kind != os::StatusKind::Dir) continue;
        apps.application_dirs.push_back(utf8_lossy(dir));
        scan_application_folder(system, dir, 0, apps);
    }
    return apps;
}

std::vector<std::pair<std::string, os::EntryInfo>> sorted_folder_entries(os::DirListing& listing) {
    std::vector<std::pair<std::string, os::EntryInfo>> entries;
    os::DirEntry entry;
    while (listing.next_readable(entry)) entries.emplace_back(std::string(entry.name), entry.info);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

// Tries the whole identifier, then each prefix that ends before a dot: "com.acme.tool.helper" is
// looked up in full, then as "com", "com.acme" and "com.acme.tool". The lookup is exact and the
// scan stores lower-cased identifiers, so `id` has to be lower-cased too.
bool matches_installed_id(const std::set<std::string>& ids, std::string_view id) {
    if (ids.count(std::string(id))) return true;
    for (auto dot = id.find('.'); dot != std::string_view::npos; dot = id.find('.', dot + 1))
        if (ids.count(std::string(id.substr(0, dot)))) return true;
    return false;
}

}  // namespace vorn::archaeology
