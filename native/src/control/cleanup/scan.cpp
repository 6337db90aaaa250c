/*
 * Builds a cleanup plan by searching the roots of the chosen categories, saves it and answers with
 * its contents. For each root a gather method lists candidate paths, and classify turns each into
 * an item, a skip with its reason, or nothing. One Scan carries the plan, the paths already
 * handled and the entry budget through all categories, so earlier categories claim a shared path
 * first. When the budget runs out, what was found so far is still saved, marked as truncated.
 */
#include "control/cleanup/scan.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/json_out.h"
#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/cleanup/categories.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/plan.h"
#include "control/mod.h"
#include "os/dir_reader.h"
#include "os/file_status.h"

namespace vorn::cleanup {
namespace {

// Both ages are compared strictly with now minus the modification time: an installer aged exactly
// 2592000 is not yet a candidate, one aged 2592001 is.
constexpr std::int64_t kInstallerAge = 2592000;
constexpr std::int64_t kLargeFileAge = 15552000;
// The root has depth 0, so folders down to depth 8 are listed and their subfolders are not. This
// bounds the search for candidates; max_depth is the separate limit given to measure_tree.
constexpr std::uint64_t kWalkDepth = 8;

// The sizes are compared first, so the subtraction cannot wrap.
bool ends_with(std::string_view s, std::string_view e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// "Setup.MSI" gives "msi" and "a.tar.gz" gives "gz"; ".msi" and "name" give nothing, since a
// leading dot starts a hidden name. Only ASCII letters are lowered.
std::string extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// scan_cleanup fills this by position, so the order of the fields must match the initializer
// there. `paths` is a reference and must outlive the scan.
struct Scan {
    const CleanupPaths& paths;
    PolicyContext ctx;
    Plan plan;
    // Entries that may still be looked at, shared by the whole request rather than renewed for
    // each category.
    std::uint64_t budget;
    std::uint64_t max_depth;
    std::uint64_t large_bytes;
    std::unordered_set<std::string> seen;

    // The path may be the very one refused for not being UTF-8, so it is converted before it goes
    // into the JSON answer.
    void skip(std::string path, std::string reason) { plan.skipped.push_back({utf8_lossy(path), std::move(reason)}); }

    // Takes the direct children of the root, whatever their kind, without charging the budget. Age
    // is not judged here: classify does so by the newest time measured in each tree.
    std::vector<std::string> gather_aged(const std::string& root) {
        std::vector<std::string> out;
        auto listing = os::system_dir_reader()->open_dir(root);
        if (!listing) {
            skip(root, listing.error().kind == os::ErrorKind::PermissionDenied ? "permission_denied" : "unreadable");
            return out;
        }
        os::DirEntry entry;
        while ((*listing)->next_readable(entry)) {
            std::string path = os::join_path(root, entry.name);
            if (!is_valid_utf8(entry.name)) {
                skip(path, "non_utf8_path");
                continue;
            }
            out.push_back(std::move(path));
        }
        return out;
    }

    // Candidates of the installer and large-file walks; `truncated` when the budget ran out during it.
    std::vector<std::string> gather_walk(const std::string& root, CategoryKind kind, bool& truncated) {
        std::vector<std::string> out;
        struct Pending {
            std::string path;
            std::uint64_t depth;
        };
        std::vector<Pending> stack{{root, 0}};
        struct Found {
            std::string name;
            os::EntryInfo info;
        };
        os::DirEntry entry;
        while (!stack.empty()) {
            Pending folder = std::move(stack.back());
            stack.pop_back();
            auto listing = os::system_dir_reader()->open_dir(folder.path);
            if (!listing) {
                skip(folder.path, "unreadable");
                continue;
            }
            std::vector<Found> found;
            while ((*listing)->next_readable(entry)) {
                // The name is copied because `entry` is reused for the next one.
                found.push_back({std::string(entry.name), entry.info});
            }
            // Sorted before the budget is charged, so a walk that gets cut reaches the same
            // entries whatever order the system lists them in.
            std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
            for (const auto& f : found) {
                // Tested before an entry is charged, so a budget that just suffices does not
                // truncate: with 3 left, three entries pass and only a fourth ends the walk.
                if (budget == 0) {
                    truncated = true;
                    return out;
                }
                --budget;
                std::string path = os::join_path(folder.path, f.name);
                // Only files become candidates and only folders are entered; another kind still
                // costs budget and is dropped.
                if (f.info.kind == os::EntryKind::File) {
                    // A missing or negative time becomes 0, which makes the file look as old as
                    // `now`. classify still applies the category's own age test to the measured
                    // tree.
                    std::int64_t mtime = f.info.mtime && *f.info.mtime > 0 ? *f.info.mtime : 0;
                    std::int64_t age = paths.now - mtime;
                    bool candidate = false;
                    if (kind == CategoryKind::installers) {
                        std::string ext = extension_of(f.name);
                        candidate = (ext == "exe" || ext == "msi" || ext == "msix" || ext == "iso") && age > kInstallerAge;
                    } else {
                        candidate = f.info.size >= large_bytes && age > kLargeFileAge;
                    }
                    if (!candidate) continue;
                    if (!is_valid_utf8(path)) skip(path, "non_utf8_path");
                    else out.push_back(std::move(path));
                } else if (f.info.kind == os::EntryKind::Dir) {
                    std::string lower = unicode_lower(utf8_lossy(f.name));
                    // Application and photo library bundles are folders on disk but belong
                    // together as one thing, so the walk does not look for single files inside
                    // them.
                    if (folder.depth < kWalkDepth && !ends_with(lower, ".app") && !ends_with(lower, ".photoslibrary"))
                        stack.push_back({std::move(path), folder.depth + 1});
                }
            }
        }
        return out;
    }

    // False when the scan must stop (the entry budget ran out).
    bool classify(const CategorySpec& spec, const std::string& root, const std::string& path) {
        std::string text = utf8_lossy(path);
        // A path is handled once, even when its first visit ended in a skip. Overlapping roots or
        // categories therefore cannot list or count it twice.
        if (!seen.insert(text).second) return true;
        auto target = validate_target(ctx, path, {root}, PathScope::Standard);
        if (!target) {
            skip(path, target.error());
            return true;
        }
        auto m = measure_tree(path, budget, max_depth);
        if (!m) {
            skip(path, m.error());
            return true;
        }
        // A stopped measurement covers only part of the tree, so its size and newest time are not
        // used. Only an exhausted budget ends the scan; another reason concerns this path alone.
        if (m->stop_reason) {
            skip(path, *m->stop_reason);
            if (*m->stop_reason == "entry_budget") {
                plan.truncated = true;
                return false;
            }
            return true;
        }
        // Nothing would be gained, so the path is left out without a skip.
        if (m->allocated_bytes == 0 && m->logical_bytes == 0) return true;
        // The limit itself qualifies: with `now` 1000000 and a minimum age of 86400, a newest time
        // of 913600 makes an item and 913601 is "recently_modified".
        if (m->newest <= paths.now - category_min_age(spec.id)) {
            std::string reason(spec.item_reason);
            if (m->unreadable != 0)
                reason += "; " + std::to_string(m->unreadable) + " unreadable entries (size may be understated)";
            plan.items.push_back(classify_item(spec.id, spec.risk, reason, text, *m));
        } else {
            skip(path, "recently_modified");
        }
        return true;
    }
};

}  // namespace

std::string scan_cleanup(const CleanupPaths& paths, const nlohmann::json& request) {
    auto chosen = string_list_arg(request, "categories");
    if (!chosen) return control_error_envelope(chosen.error());
    std::vector<const CategorySpec*> specs;
    // Without a list the whole table is scanned. One unknown id refuses the request before a plan
    // is made.
    if (*chosen) {
        for (const auto& id : **chosen) {
            const CategorySpec* spec = find_category(id);
            if (!spec) return control_error_envelope("bad_request", "unknown category: " + id);
            specs.push_back(spec);
        }
    } else {
        for (const auto& spec : category_table()) specs.push_back(&spec);
    }
    auto plan = new_plan(paths, "scan");
    if (!plan) return control_error_envelope(plan.error());
    Scan scan{paths,
              policy_context(paths),
              std::move(*plan),
              int_arg(request, "maxEntries", 2000000, 50000000),
              int_arg(request, "maxDepth", 64, 256),
              int_arg(request, "largeFileBytes", 524288000, std::numeric_limits<std::uint64_t>::max()),
              {}};

    bool stopped = false;
    for (const CategorySpec* spec : specs) {
        for (auto rel : spec->roots) {
            std::string joined = join_relative(kNativeFlavour, paths.home, rel);
            // A root whose status cannot be read is passed over without a skip, as a home need not
            // have each category's folder.
            if (!os::file_status(joined, false)) continue;
            auto root = validate_root(scan.ctx, joined);
            if (!root) {
                scan.skip(joined, root.error());
                continue;
            }
            bool walk_truncated = false;
            std::vector<std::string> candidates = spec->kind == CategoryKind::aged_folder
                                                      ? scan.gather_aged(*root)
                                                      : scan.gather_walk(*root, spec->kind, walk_truncated);
            // A cut walk leaves its candidates in walk order. They still go to classify, with a
            // budget that is already 0.
            if (walk_truncated) scan.plan.truncated = true;
            else std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
                return path_order_less(a, b);
            });
            for (const auto& candidate : candidates)
                if (!scan.classify(*spec, *root, candidate)) {
                    stopped = true;
                    break;
                }
            if (stopped) break;
        }
        if (stopped) break;
    }

    // The plan is moved away here, so the answer is built from what save_plan returns, including
    // the id and totals, which this function does not compute.
    auto saved = save_plan(paths, std::move(scan.plan));
    if (!saved) return control_error_envelope(saved.error());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : saved->items) items.push_back(item_to_json(item));
    nlohmann::json skipped = nlohmann::json::array();
    for (const auto& s : saved->skipped) skipped.push_back(skip_to_json(s));
    return finish_ok_answer({{"planId", saved->plan_id},
                             {"createdAt", saved->created_at},
                             {"items", std::move(items)},
                             {"totals", saved->totals},
                             {"skipped", std::move(skipped)},
                             {"truncated", saved->truncated}});
}

}  // namespace vorn::cleanup
