/*
 * Lists each fixed place once, keeps the names that match the application, sorts them and measures
 * each match, walking into it when it is a folder. The caller's budget is passed by reference
 * through every walk, so what one match uses is gone for the later ones, and the order of the
 * places decides who is measured first. Whatever cannot be listed or measured at all becomes a
 * skipped row instead of failing the search.
 */
#include "control/dependency/app_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "base/json_out.h"
#include "base/text_format.h"
#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "os/dir_reader.h"
#include "os/file_status.h"

namespace vorn {
namespace {

// `plist_rule` lets a name match with ".plist" added, as preferences are files named after their
// owner and not folders.
struct Place {
    std::string_view kind, folder;
    bool plist_rule;
};

constexpr std::array<Place, 5> kPlaces = {{
    {"application_support", "Application Support", false},
    {"cache", "Caches", false},
    {"preferences", "Preferences", true},
    {"logs", "Logs", false},
    {"container", "Containers", false},
}};

// Counts directory entries read in one place, failed and unmatched ones included; it is separate
// from the caller's budget. `kFileLimit` runs across all places together.
constexpr std::size_t kPlaceEntryLimit = 20'000;
constexpr std::size_t kFileLimit = 200;

// Estimates disk use in blocks of 4096: 0 stays 0, 1 gives 4096 and 4097 gives 8192. Sizes too
// near the top of the range give the maximum instead of wrapping to a small number.
std::uint64_t rounded_up(std::uint64_t size) {
    const std::uint64_t blocks = size / 4096 + (size % 4096 != 0);
    return blocks > std::numeric_limits<std::uint64_t>::max() / 4096 ? std::numeric_limits<std::uint64_t>::max()
                                                                     : blocks * 4096;
}

struct Candidate {
    std::string name;
    std::optional<std::string> confidence, reason;
};

// Tries the strongest evidence first, so a name that fits both the id and the app name is reported
// as the id match. For id "com.a.app", "com.a.app.helper" is a "high" match while
// "com.a.application" is none, because the dot must follow the id. "com.a.app.plist" is exact
// where `plist_rule` holds and "high" elsewhere.
std::optional<Candidate> match_name(std::string_view name, const Place& place, const std::optional<std::string>& id,
                                    const std::optional<std::string>& app_name) {
    if (id) {
        if (name == *id || (place.plist_rule && name == *id + ".plist")) return Candidate{std::string(name), {}, {}};
        if (name.starts_with(*id + "."))
            return Candidate{std::string(name), "high", "name starts with the bundle id " + *id};
    }
    if (app_name) {
        // Both sides are lowered, so the app name matches in any case; the bundle id above must
        // match case for case.
        const std::string lower = unicode_lower(name), wanted = unicode_lower(*app_name);
        if (lower == wanted || (place.plist_rule && lower == wanted + ".plist"))
            return Candidate{std::string(name), "medium",
                             "folder or file name matches the app name \"" + *app_name + "\" (not the bundle id)"};
    }
    return std::nullopt;
}

// Adds the contents of `root` to `file`, which already holds the folder itself. An explicit stack
// replaces recursion, so depth costs heap and not call stack. Running out of budget or meeting a
// folder below `max_depth` ends the whole walk with `complete` false, and the sums so far stand as
// lower bounds.
void measure_folder(const std::string& root, std::uint64_t max_depth, std::uint64_t& budget, AppFile& file) {
    auto reader = os::system_dir_reader();
    std::vector<std::pair<std::string, std::uint64_t>> stack = {{root, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        auto listing = reader->open_dir(folder);
        if (!listing) {
            // An unreadable folder or entry is only counted; `complete` stays true, so a reader of
            // the totals needs both fields.
            ++file.unreadable;
            continue;
        }
        os::DirEntry entry;
        os::DirError error;
        for (;;) {
            const auto next = (*listing)->next(entry, error);
            if (next == os::DirListing::Next::End) break;
            if (next == os::DirListing::Next::EntryFailed) {
                ++file.unreadable;
                continue;
            }
            // Tested after the end of the listing, so a walk whose last entry took the last unit
            // still counts as complete.
            if (budget == 0) {
                file.complete = false;
                return;
            }
            --budget;
            ++file.entries;
            file.logical_bytes = saturating_add(file.logical_bytes, entry.info.size);
            file.bytes = saturating_add(file.bytes, rounded_up(entry.info.size));
            if (entry.info.kind == os::EntryKind::Dir) {
                // The root has depth 0. With `max_depth` 1 its direct subfolders are opened, and a
                // folder inside one of those is counted but stops the walk.
                if (depth + 1 > max_depth) {
                    file.complete = false;
                    return;
                }
                stack.emplace_back(os::join_path(folder, entry.name), depth + 1);
            }
        }
    }
}

}  // namespace

AppFiles find_app_files(const std::string& home, const std::optional<std::string>& bundle_id,
                        const std::optional<std::string>& app_name, std::uint64_t& budget, std::uint64_t max_depth) {
    std::optional<std::string> name = app_name;
    // An unusable app name is dropped and not refused, so the search goes on by bundle id alone.
    // The length is in bytes.
    if (name && (name->size() < 2 || name->size() > 200 || *name == ".." || name->find('/') != std::string::npos ||
                 name->find('\0') != std::string::npos))
        name.reset();

    AppFiles out;
    auto reader = os::system_dir_reader();
    const std::string library = os::join_path(home, "Library");
    for (const Place& place : kPlaces) {
        const std::string folder = os::join_path(library, place.folder);
        auto listing = reader->open_dir(folder);
        if (!listing) {
            // A place that exists as something other than a folder reads as "not found" to the listing.
            if (listing.error().kind != os::ErrorKind::NotFound || os::file_status(folder, true))
                out.skipped.push_back({{"path", utf8_lossy(folder)},
                                       {"reason", "cannot list (" + listing.error().message +
                                                      "); macOS may be protecting this folder"}});
            continue;
        }
        std::vector<Candidate> candidates;
        os::DirEntry entry;
        os::DirError error;
        for (std::size_t seen = 0; seen < kPlaceEntryLimit; ++seen) {
            const auto next = (*listing)->next(entry, error);
            if (next == os::DirListing::Next::End) break;
            // Such entries still use up the place's entry limit.
            if (next == os::DirListing::Next::EntryFailed || !is_valid_utf8(entry.name)) continue;
            if (auto c = match_name(entry.name, place, bundle_id, name)) candidates.push_back(std::move(*c));
        }
        // Listing order is up to the file system; sorting makes the answer repeatable and decides
        // by name which matches fit under the file limit.
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
        for (auto& c : candidates) {
            if (out.files.size() >= kFileLimit) break;
            const std::string path = os::join_path(folder, c.name);
            // Goes on to the next candidate, so each match left unmeasured gets its own skipped
            // row.
            if (budget == 0) {
                out.skipped.push_back({{"path", utf8_lossy(path)}, {"reason", "entry budget exhausted before measuring"}});
                continue;
            }
            auto status = os::file_status(path, false);
            if (!status) {
                out.skipped.push_back({{"path", utf8_lossy(path)},
                                       {"reason", status.error().kind == os::ErrorKind::NotFound ? "missing"
                                                                                                 : "unreadable"}});
                continue;
            }
            AppFile file;
            file.path = utf8_lossy(path);
            file.confidence = std::move(c.confidence);
            file.reason = std::move(c.reason);
            file.kind = std::string(place.kind);
            // The match itself counts as one entry but is not charged to the budget, so plain
            // files cost nothing.
            file.entries = 1;
            file.logical_bytes = status->size;
            file.bytes = rounded_up(status->size);
            if (status->kind == os::StatusKind::Dir) measure_folder(path, max_depth, budget, file);
            out.files.push_back(std::move(file));
        }
    }
    return out;
}

nlohmann::json file_entry_json(const AppFile& file) {
    return {{"path", file.path},       {"kind", file.kind},         {"bytes", file.bytes},
            {"logicalBytes", file.logical_bytes}, {"entries", file.entries}, {"complete", file.complete},
            {"unreadable", file.unreadable}};
}

}  // namespace vorn
