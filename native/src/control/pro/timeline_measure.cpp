/*
 * Adds up file sizes below a fixed list of home folders into the key-to-bytes map of one snapshot.
 * measure_timeline sets up one Walk and passes it to measure_place for place after place, which
 * calls measure_child for the subfolders. The entry budget and start time sit in that shared Walk,
 * so what an early place spends is gone for later ones. A walk cut short still leaves partial sums
 * in the map, so the caller must look at incomplete first.
 */
#include "control/pro/timeline_measure.h"

#include <algorithm>
#include <vector>

#include "base/utf8_lossy.h"
#include "control/cleanup/path_text.h"
#include "control/pro/simulate.h"

namespace vorn::pro {
namespace {

constexpr std::int64_t kTimeLimitSecs = 30;
constexpr std::uint64_t kKeyedChildBytes = 1048576;
constexpr std::size_t kKeyedChildren = 40;

struct Walk {
    std::uint64_t budget;
    std::int64_t started_ms;
    ProSystem& system;
    bool incomplete = false;

    // Counts whole seconds: 30,999 ms divides to 30 and the walk goes on, 31,000 ms ends it.
    bool out_of_time() { return (system.monotonic_ms() - started_ms) / 1000 > kTimeLimitSecs; }
};

// The bytes of the files below `folder`; stops (and marks the walk incomplete) when the budget or the time
// runs out.
std::uint64_t measure_child(Walk& walk, const std::string& folder) {
    os::DirReader& reader = walk.system.dir_reader();
    std::uint64_t bytes = 0;
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        std::string current = std::move(stack.back());
        stack.pop_back();
        // Only folders that were folders when listed are pushed; one that became a link since is not entered.
        if (auto seen = reader.examine(current, false); !seen || seen->kind != os::EntryKind::Dir) continue;
        auto listing = reader.open_dir(current);
        if (!listing) continue;
        os::DirEntry entry;
        while ((*listing)->next_readable(entry)) {
            // Tested before an entry is counted: with a budget of 2, two files are measured in
            // full and a third entry marks the walk incomplete. A spent budget stays at 0, so
            // later subfolders stop at their first entry.
            if (walk.budget == 0 || walk.out_of_time()) {
                walk.incomplete = true;
                return bytes;
            }
            --walk.budget;
            if (entry.info.kind == os::EntryKind::Dir) stack.push_back(os::join_path(current, entry.name));
            else if (entry.info.kind == os::EntryKind::File) bytes += entry.info.size;
        }
    }
    return bytes;
}

struct Child {
    std::string name;
    std::uint64_t bytes = 0;
};

void measure_place(Walk& walk, const std::string& home, std::string_view place,
                   std::map<std::string, std::uint64_t>& entries) {
    os::DirReader& reader = walk.system.dir_reader();
    const std::string path = cleanup::join_relative(cleanup::kNativeFlavour, home, place);
    auto seen = reader.examine(path, false);
    // A missing place leaves no key at all, so it can be told from a place measured as 0.
    if (!seen || seen->kind != os::EntryKind::Dir) return;
    std::uint64_t loose = 0;
    std::vector<Child> children;
    if (auto listing = reader.open_dir(path)) {
        os::DirEntry entry;
        while ((*listing)->next_readable(entry)) {
            if (entry.info.kind == os::EntryKind::File) loose += entry.info.size;
            else if (entry.info.kind == os::EntryKind::Dir) children.push_back(Child{std::string(entry.name), 0});
        }
    }
    // Named by their own bytes while walked, by valid text in the keys.
    for (auto& child : children) {
        child.bytes = measure_child(walk, os::join_path(path, child.name));
        child.name = utf8_lossy(child.name);
    }
    // Equal sizes fall back to the name, so which subfolders get a key does not depend on the
    // listing order.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.name < b.name;
    });
    const std::string prefix = std::string(place) + "/";
    // The total equals the keyed subfolders plus the rest. Loose files of 10 bytes with subfolders
    // of 3 MiB and 500 bytes give a key of 3,145,728, a rest of 510 and a total of 3,146,238.
    std::uint64_t total = loose, rest = loose;
    std::size_t keyed = 0;
    for (const auto& child : children) {
        total += child.bytes;
        if (keyed < kKeyedChildren && child.bytes >= kKeyedChildBytes) {
            ++keyed;
            // Two names that read alike once made valid text share their entry.
            entries[prefix + timeline_name_key(child.name)] += child.bytes;
        } else {
            rest += child.bytes;
        }
    }
    entries[std::string(place)] = total;
    entries[prefix + "*"] = rest;
}

}  // namespace

std::string timeline_name_key(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // The percent sign is escaped too, or folders named "a%2A" and "a*" would share a key;
        // they become "a%252A" and "a%2A".
        if (c == '%') out += "%25";
        else if (c == '*') out += "%2A";
        else out.push_back(c);
    }
    return out;
}

TimelineMeasurement measure_timeline(const std::string& home, std::uint64_t max_entries, std::int64_t started_ms,
                                     ProSystem& system) {
    Walk walk{max_entries, started_ms, system};
    TimelineMeasurement out;
    for (auto place : kTimelinePlaces) measure_place(walk, home, place, out.entries);
    auto disks = system.disks();
    if (const auto* disk = disk_holding(disks, home)) {
        // Unsigned subtraction would wrap to a huge number if available exceeded total, so that
        // case is recorded as 0.
        out.entries["_disk/used"] = disk->total_bytes > disk->available_bytes ? disk->total_bytes - disk->available_bytes : 0;
        out.entries["_disk/free"] = disk->available_bytes;
    }
    out.incomplete = walk.incomplete;
    return out;
}

}  // namespace vorn::pro
