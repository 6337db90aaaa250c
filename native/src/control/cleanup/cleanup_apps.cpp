/*
 * Lists installed apps and uninstalls one of them together with the leftovers named for its bundle
 * id. A preview checks the app, measures it, saves a plan and mints a token bound to the accepted
 * items; the uninstall then loads that plan and hands the move to the shared execute step. The
 * preview must come first, since the uninstall works from a saved plan of kind "apps". File,
 * process and property list lookups go mostly through AppsEnv. The only state carried between
 * requests is what the store holds on disk.
 */
#include "control/cleanup/cleanup_apps.h"

#include <algorithm>
#include <set>

#include <blake3.h>

#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/cleanup/app_selection.h"
#include "control/cleanup/approval.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/cleanup_lock.h"
#include "control/cleanup/execute.h"
#include "control/cleanup/item_checks.h"
#include "control/cleanup/path_policy.h"
#include "control/cleanup/path_text.h"
#include "control/cleanup/plan.h"
#include "control/mod.h"
#include "os/dir_reader.h"
#include "os/file_status.h"

namespace vorn::cleanup {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultEntries = 5000000;
constexpr std::uint64_t kMaxEntries = 50000000;
constexpr std::uint64_t kAppDepth = 64;

// Follows links, so an app folder that is itself a link to a folder still counts. A path whose
// status cannot be read counts as no folder.
bool is_folder_following(const std::string& path) {
    auto st = os::file_status(path, true);
    return st && st->kind == os::StatusKind::Dir;
}

// Asks through env rather than the os call above, and treats a failed status as "not a folder".
bool is_plain_folder(const AppsEnv& env, const std::string& path) {
    auto st = env.files->status(path);
    return st && st->kind == os::NodeKind::Dir;
}

// The folders to look in: the texts of "appDirs" when it is an array, else the default folders.
std::vector<std::string> app_dirs_arg(const json& request, const std::string& home) {
    auto it = request.find("appDirs");
    // A missing or non-array "appDirs" means the default folders. An empty array is taken at its
    // word and gives no folders at all, and elements that are not text are dropped silently.
    if (it == request.end() || !it->is_array()) return default_app_dirs(home);
    std::vector<std::string> out;
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// The entries of a folder in path order; nothing when it cannot be listed.
std::vector<std::string> sorted_entries(const AppsEnv& env, const std::string& dir) {
    std::vector<std::string> out;
    auto names = env.files->list_names(dir);
    // An unlistable folder looks the same as an empty one to the callers. Sorting makes the result
    // independent of the order in which the system lists names.
    if (!names) return out;
    for (const auto& n : *names) out.push_back(os::join_path(dir, n));
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return path_order_less(a, b); });
    return out;
}

bool is_app_name(std::string_view path) { return name_extension(final_name(path)) == "app"; }

// The id depends on the path bytes alone, so the same app keeps its id from one listing to the
// next, and a moved app gets a new one. The 16 hex digits are the first 8 of the hash's 32 bytes.
std::string app_row_id(const std::string& path) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, path.data(), path.size());
    unsigned char out[32];
    blake3_hasher_finalize(&hasher, out, sizeof out);
    return "app-" + hex_lower(out, sizeof out).substr(0, 16);
}

// The last text is the fallback, so a class not named here gets the wording that warns of lost
// data.
const char* if_removed(std::string_view klass) {
    if (klass == "app") return "The app moves to the Trash. Undo puts it back until the Trash is emptied.";
    if (klass == "cache") return "Nothing you made is lost. The app rebuilds this if you reinstall it.";
    if (klass == "settings") return "If you reinstall the app, it starts with its default settings.";
    return "That saved data is gone from this PC once the Trash is emptied. Keep it if you may reinstall.";
}

void add_app_item(Plan& plan, std::string_view category, std::string_view klass, std::string_view what,
                  const std::string& path, const Measure& m) {
    // Only the class "cache" is rated "safe"; the app itself, settings and any other class need a
    // look by the user. The class is set afterwards because classify_item does not take it.
    Item item = classify_item(category, klass == "cache" ? "safe" : "review", what, path, m);
    item.klass = std::string(klass);
    plan.items.push_back(std::move(item));
}

}  // namespace

std::string list_apps(const json& request, const AppsEnv& env) {
    auto home = home_dir(request);
    if (!home) return control_error_envelope(home.error());
    const auto dirs = app_dirs_arg(request, *home);
    auto last_used_it = request.find("withLastUsed");
    const bool with_last_used = last_used_it != request.end() && last_used_it->is_boolean() && last_used_it->get<bool>();
    std::uint64_t budget = int_arg(request, "maxEntries", kDefaultEntries, kMaxEntries);

    struct Found {
        std::string path, name, bundle_id;
        std::optional<std::string> version;
        bool app_store = false;
    };
    std::vector<Found> found;
    json listed_dirs = json::array();
    std::uint64_t apple = 0, protected_count = 0, unreadable = 0;
    for (const auto& dir : dirs) {
        // A folder that is missing is left out of the answer's "appDirs" too, so the caller sees
        // which ones were really searched.
        if (!is_folder_following(dir)) continue;
        listed_dirs.push_back(dir);
        for (const auto& entry : sorted_entries(env, dir)) {
            // Entries dropped here are not counted anywhere. A name that is not valid UTF-8 is
            // skipped because the row gives the path back as JSON text, and an altered path would
            // no longer name the app.
            if (!is_app_name(entry) || !is_plain_folder(env, entry) || utf8_lossy(entry) != entry) continue;
            auto id = info_plist_value(env, entry, "CFBundleIdentifier");
            if (!id) {
                ++unreadable;
                continue;
            }
            if (auto why = app_exclusion_reason(*id)) {
                // The conditional picks which counter to raise: the reason "apple_app" goes to
                // apple, every other reason to protected_count.
                ++(*why == "apple_app" ? apple : protected_count);
                continue;
            }
            found.push_back({entry, app_display_name(entry), *id, info_plist_value(env, entry, "CFBundleShortVersionString"),
                             is_plain_folder(env, os::join_path(os::join_path(entry, "Contents"), "_MASReceipt"))});
        }
    }
    // Taken once, so that all rows are judged against the same set of running processes.
    const auto running = env.running();
    json rows = json::array();
    std::uint64_t total = 0;
    bool complete = true;
    for (const auto& app : found) {
        auto m = measure_tree(app.path, budget, kAppDepth);
        // A failed measurement counts as 0 bytes and an early stop as the bytes found so far. Both
        // clear "sizeComplete" on the row and "complete" on the answer, so with apps of 300 bytes
        // and one failure, totalBytes is 300 and is only a lower bound.
        std::uint64_t bytes = m ? m->allocated_bytes : 0;
        bool size_complete = m && !m->stop_reason;
        complete = complete && size_complete;
        total += bytes;
        json last_used = nullptr;
        if (with_last_used)
            if (auto at = last_used_date(env, app.path)) last_used = *at;
        rows.push_back(json{{"appStore", app.app_store},
                            {"bundleId", app.bundle_id},
                            {"bytes", bytes},
                            {"id", app_row_id(app.path)},
                            {"lastUsed", last_used},
                            {"name", app.name},
                            {"path", app.path},
                            {"running", app_is_running(running, app.path)},
                            {"sizeComplete", size_complete},
                            {"version", app.version ? json(*app.version) : json(nullptr)}});
    }
    // Largest first, then by name in byte order: sizes 200 "Beta", 500 "Zed", 200 "Alpha" come out
    // as Zed, Alpha, Beta. Equal names keep the order in which they were found.
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
        std::uint64_t ab = a["bytes"], bb = b["bytes"];
        if (ab != bb) return ab > bb;
        return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
    });
    return finish_ok_answer(json{{"appDirs", std::move(listed_dirs)},
                                 {"apps", std::move(rows)},
                                 {"complete", complete},
                                 {"excluded", {{"apple", apple}, {"protected", protected_count}, {"unreadable", unreadable}}},
                                 {"note", kAppsListNote},
                                 {"totalBytes", total}});
}

std::string preview_app_uninstall(const CleanupPaths& paths, const json& request, const CleanupIo& io) {
    const AppsEnv& env = io.apps;
    auto app_it = request.find("appPath");
    if (app_it == request.end() || !app_it->is_string()) return control_error_envelope("bad_request", R"(missing "appPath")");
    const std::string app_path = app_it->get<std::string>();
    const PolicyContext ctx = policy_context(paths);
    const auto dirs = app_dirs_arg(request, paths.home);

    // Folders that fail validation are dropped without an error, and repeats are merged. The app
    // must then lie in one of the folders that remain.
    std::vector<std::string> allowed;
    for (const auto& dir : dirs) {
        auto root = validate_dir_root(ctx, dir);
        if (!root) continue;
        if (std::none_of(allowed.begin(), allowed.end(), [&](const std::string& r) { return components_equal(kNativeFlavour, r, *root); }))
            allowed.push_back(*root);
    }
    auto checked = validate_target(ctx, app_path, allowed, PathScope::Apps);
    if (!checked)
        return item_error("blocked", "this app cannot be uninstalled: " + checked.error(),
                          json{{"path", app_path}, {"reason", checked.error()}});
    auto bundle_id = info_plist_value(env, app_path, "CFBundleIdentifier");
    if (!bundle_id)
        return item_error("blocked", "this app has no readable bundle id", json{{"path", app_path}, {"reason", "unreadable_bundle"}});
    // The same rule that hides apps from the listing is applied again, since a request may name
    // any path and not just a listed one.
    if (auto why = app_exclusion_reason(*bundle_id))
        return item_error("blocked", "this app is protected and cannot be uninstalled by Vorn",
                          json{{"path", app_path}, {"reason", *why}});

    auto plan = new_plan(paths, "apps");
    if (!plan) return control_error_envelope(plan.error());
    // App folders and leftover places go into one root list. category_roots later separates them
    // again by comparing each with the leftover places.
    plan->roots = allowed;
    // Only leftover places that exist: a missing one would refuse every leftover when the roots are checked.
    for (const auto& rel : app_leftover_roots()) {
        std::string root = join_relative(kNativeFlavour, paths.home, rel);
        if (is_plain_folder(env, root)) plan->roots.push_back(root);
    }

    std::uint64_t budget = int_arg(request, "maxEntries", kDefaultEntries, kMaxEntries);
    auto app_measure = measure_tree(app_path, budget, kAppDepth);
    // The listing accepts a partial size, but here it refuses the preview, because the byte total
    // becomes part of what the token approves.
    if (!app_measure || app_measure->stop_reason)
        return item_error("stale", "the app could not be measured completely", json{{"reason", "unverifiable_size"}});
    // The app must be the first item added: further down, the front item of the saved plan is read
    // back as the app.
    add_app_item(*plan, "app_bundle", "app", "The app itself", app_path, *app_measure);

    // Other copies with the same bundle id: their leftovers are shared, so none is offered.
    std::vector<std::string> search = allowed;
    // Default folders that failed validation are put back for this search, as a copy there still
    // shares the leftovers even though it could not be uninstalled from there. When the caller
    // names "appDirs", only those are searched.
    if (!request.contains("appDirs"))
        for (const auto& d : default_app_dirs(paths.home))
            if (std::none_of(search.begin(), search.end(), [&](const std::string& s) { return components_equal(kNativeFlavour, s, d); }))
                search.push_back(d);
    // Ids are compared without regard to case, so "com.Example.App" and "com.example.app" count as
    // the same app. This errs towards withholding leftovers.
    const std::string wanted = unicode_lower(*bundle_id);
    std::set<std::string> shared;
    for (const auto& dir : search)
        for (const auto& entry : sorted_entries(env, dir)) {
            if (components_equal(kNativeFlavour, entry, app_path) || !is_app_name(entry)) continue;
            auto other = info_plist_value(env, entry, "CFBundleIdentifier");
            if (other && unicode_lower(*other) == wanted) shared.insert(utf8_lossy(entry));
        }

    auto include_it = request.find("includeLeftovers");
    // Only a real boolean false turns leftovers off. A missing value, null or the text "false"
    // still includes them.
    const bool include_leftovers = !(include_it != request.end() && include_it->is_boolean() && !include_it->get<bool>());
    std::uint64_t skipped = 0;
    json withheld = nullptr;
    // Stays null when the caller did not ask for leftovers, so a reason appears only when
    // something wanted was held back.
    if (include_leftovers && !shared.empty()) withheld = "shared_bundle_id";
    if (include_leftovers && shared.empty()) {
        std::vector<std::string> leftover_roots;
        for (const auto& rel : app_leftover_roots()) leftover_roots.push_back(join_relative(kNativeFlavour, paths.home, rel));
        std::set<std::string> taken;
        for (const auto& c : find_app_leftovers(env, paths.home, *bundle_id)) {
            // The same path may be found more than once; the first find decides its class and
            // text. Missing and repeated paths are passed over without being counted as skipped.
            if (!env.files->status(c.path) || !taken.insert(c.path).second) continue;
            if (!validate_target(ctx, c.path, leftover_roots, PathScope::Apps)) {
                ++skipped;
                continue;
            }
            auto m = measure_tree(c.path, budget, kAppDepth);
            // An unmeasurable leftover is dropped and counted, while the rest of the preview goes
            // on. Only the app itself is essential.
            if (!m || m->stop_reason) {
                ++skipped;
                continue;
            }
            // Both sizes must be zero to drop it, so a file with 10 logical bytes and no allocated
            // blocks is still offered.
            if (m->allocated_bytes == 0 && m->logical_bytes == 0) continue;
            add_app_item(*plan, "app_leftover", c.klass, c.what, c.path, *m);
        }
    }

    // Saving comes before the checks and the token because both use the saved plan, whose id is
    // written into the token. The refusals above return earlier and so save no plan.
    auto saved = save_plan(paths, std::move(*plan));
    if (!saved) return control_error_envelope(saved.error());
    std::vector<std::string> ids;
    for (const auto& item : saved->items) ids.push_back(item.id);
    CheckedSelection checked_items = recheck_items(paths, *saved, ids);
    const bool running = app_is_running(env.running(), app_path);

    std::uint64_t total = 0;
    json accepted_rows = json::array();
    std::vector<std::string> accepted_ids;
    for (const auto& item : checked_items.accepted) {
        // Only accepted items count: an app of 300 bytes, an accepted leftover of 20 and a blocked
        // one of 5 give 320. The token binds this sum and these ids, so the two must be built from
        // the same items.
        total += item.bytes;
        accepted_ids.push_back(item.id);
        accepted_rows.push_back(json{{"bytes", item.bytes}, {"id", item.id}, {"path", item.path}});
    }
    const Item& app_item = saved->items.front();
    const bool app_accepted = std::find(accepted_ids.begin(), accepted_ids.end(), app_item.id) != accepted_ids.end();
    json token = nullptr;
    // Without the app itself no token is minted, so its leftovers cannot be approved on their own.
    // A running app gets none either; the rest of the answer is still given, with a null token.
    if (!running && app_accepted && !accepted_ids.empty()) {
        // With now at 1000 the token expires at 1600: it still verifies at 1600 and is refused at
        // 1601. The answer's "expiresAt" repeats this sum and must stay equal to it.
        auto minted = mint_token(paths, kExecutePurpose, saved->plan_id, accepted_ids, total, paths.now + 600);
        if (!minted) return control_error_envelope("io", "cannot mint token: " + minted.error());
        token = *minted;
    }

    json item_rows = json::array();
    for (const auto& item : saved->items) {
        json blocked_reason = nullptr;
        // An item is accepted when no blocked row carries its id. A blocked row without a reason
        // gives an empty text, which is not null, so the item still shows as blocked.
        for (const auto& row : checked_items.blocked)
            if (row.value("id", "") == item.id) blocked_reason = row.value("reason", "");
        item_rows.push_back(json{{"accepted", blocked_reason.is_null()},
                                 {"blockedReason", blocked_reason},
                                 {"bytes", item.bytes},
                                 {"category", item.category},
                                 {"class", item.klass},
                                 {"id", item.id},
                                 {"ifRemoved", if_removed(item.klass)},
                                 {"matchedBy", item.category == "app_leftover"
                                                   ? json("Named exactly for this app's bundle ID, " + *bundle_id)
                                                   : json(nullptr)},
                                 {"path", item.path},
                                 {"risk", item.risk},
                                 {"whatItIs", item.reason}});
    }
    json shared_rows = json::array();
    for (const auto& s : shared) shared_rows.push_back(s);
    return finish_ok_answer(json{
        {"accepted", std::move(accepted_rows)},
        {"app", {{"bundleId", *bundle_id}, {"bytes", app_item.bytes}, {"name", app_display_name(app_path)}, {"path", app_path}, {"running", running}}},
        {"approvalToken", std::move(token)},
        {"blocked", checked_items.blocked},
        {"expiresAt", paths.now + 600},
        {"items", std::move(item_rows)},
        {"leftoversSkipped", skipped},
        {"match", {{"bundleId", *bundle_id}, {"leftoversWithheld", withheld}, {"rule", "exact_bundle_id"},
                   {"sharedWith", std::move(shared_rows)}, {"source", "Info.plist inside the app"}}},
        {"note", running ? "The app is running. Quit it, then look again."
                         : "Nothing has been moved. Moving to the Trash frees no space until the Trash is emptied."},
        {"planId", saved->plan_id},
        {"totalBytes", total}});
}

std::string uninstall_app(const CleanupPaths& paths, const json& request, const CleanupIo& io) {
    // Held until this function returns, so loading the plan, checking it and moving the items form
    // one step against other holders of the lock.
    auto lock = take_cleanup_lock(*paths.cleanup_folder);
    if (!lock) return std::move(lock.error());
    auto plan = load_plan(paths, request);
    if (!plan) return control_error_envelope(plan.error());
    // Plans of other kinds are refused, because the running-app check below makes sense only for a
    // plan that contains an app.
    if (plan->kind != "apps") return control_error_envelope("bad_request", "planId is not an app uninstall plan");
    const Item* app = plan_app_item(*plan);
    if (!app) return control_error_envelope("bad_request", "plan has no app");
    // Asked again because the app may have been started since the preview. The empty "failed" and
    // "moved" lists tell the caller that nothing was touched.
    if (app_is_running(io.apps.running(), app->path))
        return item_error("blocked", "the app is running; quit it first",
                          json{{"failed", json::array()}, {"moved", json::array()}, {"path", app->path}, {"reason", "app_running"}});
    return execute_cleanup(paths, request, io);
}

}  // namespace vorn::cleanup

namespace vorn {

std::string apps_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs) {
    using namespace cleanup;
    const CleanupIo io = system_cleanup_io();
    // Listing writes no plan and needs no store layout, so it is answered before cleanup_paths can
    // fail. Unknown words are refused before that point as well.
    if (action == "list") return list_apps(request, io.apps);
    if (action != "preview" && action != "uninstall") return unknown_op_reply("apps", action);
    auto paths = cleanup_paths(request, static_cast<std::int64_t>(now_secs));
    if (!paths) return control_error_envelope(paths.error());
    if (action == "preview") return preview_app_uninstall(*paths, request, io);
    return uninstall_app(*paths, request, io);
}

}  // namespace vorn
