/*
 * Compares what lies in the user's Library places with the installed applications and reports the
 * entries that no application claims. The request is settled first (home, protected paths,
 * installed apps, limits); then each entry passes a chain of exclusions, and the survivors are
 * measured and turned into rows. The order of the chain matters, because an excluded entry is
 * counted under the first rule that matches and costs no measuring budget. Rows are sorted by size
 * and cut to the requested number at the very end, after the totals are taken.
 */
#include "control/archaeology/leftovers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <blake3.h>

#include "base/int64.h"
#include "base/utf8_lossy.h"
#include "control/archaeology/home.h"
#include "control/archaeology/installed_apps.h"
#include "control/archaeology/walk.h"
#include "control/cleanup/app_ids.h"
#include "control/cleanup/path_policy.h"
#include "control/cleanup/cleanup_store.h"
#include "control/mod.h"

namespace vorn::archaeology {
namespace {

using nlohmann::json;

// The places are visited in this order and share one entry budget, so the order decides whose
// sizes stay complete when the budget runs short.
constexpr std::array<std::string_view, 6> kLibraryPlaces = {
    "Library/Application Support", "Library/Caches", "Library/Preferences",
    "Library/Containers",          "Library/Logs",   "Library/Group Containers"};

json limitations() {
    return json::array({
        "Installed apps are read from Applications folders only (Info.plist XML). Apps kept elsewhere (external "
        "disks, Downloads, Homebrew prefixes) look removed.",
        "Apps whose Info.plist is binary or unreadable cannot be matched by bundle id; folders that share their "
        "name are treated as possibly installed and left out.",
        "A folder is a leftover candidate only because no installed app has its bundle id. It may still hold the "
        "only copy of settings or documents; review before moving anything.",
        "Sizes are file lengths rounded up to whole 4,096-byte blocks, and a hard-linked file counts once.",
    });
}

// A missing key or a value that does not read as an unsigned integer gives the fallback; the rest
// is clamped to 1..cap. For "top" (fallback 200, cap 2000), 0 becomes 1 and 5000 becomes 2000.
std::uint64_t bounded_arg(const json& request, const char* key, std::uint64_t fallback, std::uint64_t cap) {
    auto it = request.find(key);
    if (it == request.end()) return fallback;
    return std::clamp<std::uint64_t>(json_uint64(*it).value_or(fallback), 1, cap);
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The test subtracts from the maximum instead of adding first, so it cannot wrap itself; a sum
// that would overflow stays at UINT64_MAX.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

struct Size {
    std::uint64_t bytes = 0, entries = 0;
    std::int64_t newest = 0;
    bool complete = true;
};

// Measures the candidates one after another. budget_ and ran_out_ live as long as the object, so
// one instance has to serve the whole request for the limit to cover all candidates together.
class Measurer {
public:
    Measurer(pro::ProSystem& system, std::uint64_t budget) : system_(system), budget_(budget) {}
    bool out_of_budget() const { return ran_out_; }

    // One candidate's allocated size, its entries and its newest modification; the shared budget runs down.
    Size measure(const std::string& path, os::DirListing& parent, std::string_view name) {
        Size s;
        // The candidate's own entry is read first and is not charged to the budget, so a plain
        // file or an unopened folder still reports its own size, one entry and its own time.
        auto own = system_.status(path, false);
        if (!own) {
            s.complete = false;
            return s;
        }
        s.bytes = rounded_size(own->size);
        // Times before 1970 and unknown times become 0, which the maximum taken further down then
        // treats as the oldest possible value.
        s.newest = own->mtime_known ? std::max<std::int64_t>(own->mtime_secs, 0) : 0;
        s.entries = 1;
        if (own->kind != os::StatusKind::Dir) return s;
        // The folder is opened through its parent's listing and not by its full path, which is why
        // the caller must keep that listing open while it measures.
        auto top = parent.open_child(name);
        if (!top) return s;
        // Holds the volume and file id of hard-linked files already counted. The set belongs to
        // one candidate, so a file linked twice inside it counts once, while a file linked from
        // two candidates counts in both.
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        struct Frame {
            std::unique_ptr<os::DirListing> listing;
            std::string path;
        };
        // An explicit stack of open listings gives a depth-first walk whose depth does not use up
        // the call stack. An entry of the stack keeps its listing open until that folder is read
        // through, so a subfolder can be finished before its parent continues.
        std::vector<Frame> stack;
        stack.push_back(Frame{std::move(*top), path});
        os::DirEntry entry;
        while (!stack.empty()) {
            if (!stack.back().listing->next_readable(entry)) {
                stack.pop_back();
                continue;
            }
            // The check comes after an entry was fetched, so a budget that fits exactly is not
            // reported as exhausted: with 3 left, a folder of three entries is complete and a
            // fourth entry ends the walk. From then on, a later candidate folder stops at its
            // first entry and is marked incomplete as well.
            if (budget_ == 0) {
                ran_out_ = true;
                s.complete = false;
                return s;
            }
            --budget_;
            std::string child = os::join_path(stack.back().path, entry.name);
            std::uint64_t size = rounded_size(entry.info.size);
            // The extra status call is spent just on files whose link count is not 1. A repeat
            // sets the size to 0 but is still counted as an entry; if the status call fails, the
            // file counts in full.
            if (entry.info.kind == os::EntryKind::File && entry.info.links != 1)
                if (auto st = system_.status(child, false); st && st->link_count > 1 && !seen.insert({st->volume, st->file_id}).second)
                    size = 0;
            s.bytes = add_sat(s.bytes, size);
            if (entry.info.mtime) s.newest = std::max(s.newest, *entry.info.mtime);
            ++s.entries;
            if (entry.info.kind == os::EntryKind::Dir)
                if (auto opened = stack.back().listing->open_child(entry.name))
                    stack.push_back(Frame{std::move(*opened), std::move(child)});
        }
        return s;
    }

private:
    pro::ProSystem& system_;
    std::uint64_t budget_;
    bool ran_out_ = false;
};

// The id is derived from the path text alone, so the same path gets the same id in each request
// and nothing has to be stored to recognise a candidate.
std::string candidate_id(const std::string& path) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, path.data(), path.size());
    unsigned char out[32];
    blake3_hasher_finalize(&hasher, out, sizeof out);
    return "lo-" + cleanup::hex_lower(out, 8);
}

}  // namespace

// Sort predicate, so it has to stay a strict ordering: two rows that lack the same value compare
// as equal and give false both ways. For rows (10, "b"), (10, "a"), (25, "c") and one without
// bytes, the order is c, a, b, then the row without bytes.
bool bytes_then_path_before(const json& a, const json& b) {
    auto bytes = [](const json& row) -> std::optional<std::uint64_t> {
        auto it = row.find("bytes");
        if (it == row.end()) return std::nullopt;
        return json_uint64(*it);
    };
    auto path = [](const json& row) -> const std::string* {
        auto it = row.find("path");
        return it == row.end() || !it->is_string() ? nullptr : &it->get_ref<const std::string&>();
    };
    auto ab = bytes(a), bb = bytes(b);
    // Two missing sizes are equal here and fall through to the path comparison; when just one is
    // missing, the row that has a size goes first.
    if (ab != bb) {
        if (!ab || !bb) return ab.has_value();
        return *ab > *bb;
    }
    const std::string *ap = path(a), *bp = path(b);
    if (!ap || !bp) return !ap && bp;
    return *ap < *bp;
}

std::string find_leftovers(const std::filesystem::path& data_dir, const json& request, const ArchaeologyEnv& env) {
    pro::ProSystem& system = env.machine();
    auto home = archaeology_home(request, system);
    if (!home) return home.error();
    const cleanup::PolicyContext ctx = policy_context(*home, canonical_data_dir(os::path_to_utf8(data_dir), system));
    const InstalledApps apps = read_installed_apps(env.app_dirs, home->home, system);
    const std::uint64_t top = bounded_arg(request, "top", 200, 2000);
    const std::uint64_t max_entries = bounded_arg(request, "maxEntries", 2'000'000, 50'000'000);
    // With no application known, the comparison would exclude nothing and would present the data
    // of installed apps as leftovers, so the search ends here with an empty list and its own
    // status.
    if (apps.bundles_seen == 0)
        return finish_ok_answer(json{{"status", "no_applications_found"},
                                     {"candidates", json::array()},
                                     {"leftovers", json::array()},
                                     {"installedApps", 0},
                                     {"applicationDirs", apps.application_dirs},
                                     {"reason",
                                      "No installed apps could be read, so installed and removed apps cannot be told "
                                      "apart; nothing is listed."},
                                     {"limitations", limitations()}});

    std::uint64_t symlinks = 0, not_bundle = 0, apple = 0, installed = 0, unreadable_match = 0, deny = 0;
    // One application with an unreadable identifier lowers the confidence of all rows, because any
    // of them might belong to it.
    const std::string confidence = apps.unreadable_names.empty() ? "medium" : "low";
    const std::string counts = " (" + std::to_string(apps.bundles_seen) + " apps read from " +
                               std::to_string(apps.application_dirs.size()) + " Applications folders)";
    Measurer measurer(system, max_entries);
    std::vector<json> found;
    for (auto place : kLibraryPlaces) {
        const std::string dir = cleanup::join_relative(cleanup::kNativeFlavour, home->home, place);
        // A place that does not exist or cannot be opened is passed over; it adds no row and no
        // count to the answer.
        auto listing = system.dir_reader().open_dir(dir);
        if (!listing) continue;
        const bool preferences = ends_with(place, "Preferences");
        for (const auto& [raw_name, info] : sorted_folder_entries(**listing)) {
            if (info.kind == os::EntryKind::Link) {
                ++symlinks;
                continue;
            }
            const std::string name = utf8_lossy(raw_name);
            const bool is_dir = info.kind == os::EntryKind::Dir;
            // Folders qualify in all places, loose files just in Preferences and there just as
            // ".plist". What is dropped here is not counted among the exclusions.
            if (!is_dir && !(preferences && info.kind == os::EntryKind::File && ends_with(raw_name, ".plist"))) continue;
            const std::string id = cleanup::bundle_id_from_file_name(name);
            if (!cleanup::is_bundle_id_syntax(id)) {
                ++not_bundle;
                continue;
            }
            if (cleanup::is_apple_bundle_id(id)) {
                ++apple;
                continue;
            }
            if (matches_installed_id(apps.bundle_ids, id)) {
                ++installed;
                continue;
            }
            // The text after the last dot is compared with the names of unreadable apps:
            // "com.acme.notes" gives "notes", which matches an unreadable "Notes.app". Without a
            // dot, rfind returns npos, npos + 1 wraps to 0 and the whole identifier is taken.
            const std::string last_part = id.substr(id.rfind('.') + 1);
            if (apps.unreadable_names.count(last_part) || apps.unreadable_names.count(id)) {
                ++unreadable_match;
                continue;
            }
            const std::string path = os::join_path(dir, raw_name);
            auto code = cleanup::classify_protected_path(ctx, path, cleanup::PathScope::Standard);
            // No code means the cleanup policy accepts the path. "protected_location" keeps the
            // row, marked as one the engine would refuse; any other code drops the entry and
            // counts it as denied.
            if (code && *code != "protected_location") {
                ++deny;
                continue;
            }
            // Measuring comes last because it is the costly step and draws on the shared budget.
            // It needs the unconverted name, since the lossy text may no longer name the entry on
            // disk.
            Size size = measurer.measure(path, **listing, raw_name);
            const std::string text = utf8_lossy(path);
            found.push_back(json{
                {"id", candidate_id(text)},
                {"path", text},
                {"location", place},
                {"name", name},
                {"bundleId", id},
                {"bytes", size.bytes},
                {"entries", size.entries},
                {"newestModified", size.newest},
                {"sizeComplete", size.complete},
                {"isDirectory", is_dir},
                {"reason", "No installed app has the bundle id " + id + counts + "; the app may have been removed."},
                {"confidence", confidence},
                {"class", "C"},
                {"risk", "review"},
                {"preselected", false},
                {"action", nullptr},
                {"cleanupEngineWouldAllow", !code},
                {"cleanupEngineNote", code ? "the cleanup engine would refuse this location today (" + *code +
                                                 "); it can only be reviewed or removed by hand"
                                           : std::string("inside a cleanup allow-list root")}});
        }
    }
    std::stable_sort(found.begin(), found.end(), bytes_then_path_before);
    // Total and count are taken before the cut, so they describe all candidates: with 250 found
    // and a top of 200, the answer lists 200 rows but reports a candidateCount of 250 and the
    // bytes of all 250.
    std::uint64_t total = 0;
    for (const auto& c : found) total = add_sat(total, c["bytes"].get<std::uint64_t>());
    const std::size_t count = found.size();
    if (found.size() > top) found.resize(top);
    // Parentheses matter here: they turn the vector into the array itself, while braces would wrap
    // it in a second array.
    json list(found);
    return finish_ok_answer(json{{"status", "ok"},
                                 {"leftovers", list},
                                 {"candidates", list},
                                 {"candidateCount", count},
                                 {"totalBytes", total},
                                 {"installedApps", apps.bundles_seen},
                                 {"readableBundleIds", apps.bundle_ids.size()},
                                 {"unreadableApps", apps.unreadable_names.size()},
                                 {"applicationDirs", apps.application_dirs},
                                 {"complete", !measurer.out_of_budget()},
                                 {"excluded",
                                  {{"symlinks", symlinks},
                                   {"notBundleId", not_bundle},
                                   {"apple", apple},
                                   {"installedApp", installed},
                                   {"possiblyInstalledUnreadablePlist", unreadable_match},
                                   {"denyList", deny}}},
                                 {"movingNote",
                                  "Nothing was moved. To move a candidate, scan and preview it through cleanup/actions, "
                                  "which re-checks its own allow and deny lists."},
                                 {"limitations", limitations()}});
}

}  // namespace vorn::archaeology
