/*
 * Holds the fixed table of cleanup categories and turns a category word into real folders under
 * the user's home. category_rows joins the table's relative roots onto home for display, while
 * category_roots returns validated roots and the path scope that goes with them. Fixed categories
 * take their roots from the table; the app categories and "duplicates" take them from the plan
 * instead. The table is built once and then only read, so pointers into it stay valid.
 */
#include "control/cleanup/categories.h"

#include "base/utf8_lossy.h"
#include "control/cleanup/app_items.h"
#include "os/file_status.h"

namespace vorn::cleanup {

// The function-local static is built on first use, and C++ makes that step thread-safe.
// find_category hands out pointers into this vector, so it must stay const and must not be
// rebuilt.
const std::vector<CategorySpec>& category_table() {
    static const std::vector<CategorySpec> table = {
        {"user_temp", "Temporary files", "safe",
         "Files programs left in your Temp folder (AppData\\Local\\Temp) and not touched for 2 days.",
         "Temporary file not touched for 2+ days", {"AppData/Local/Temp"}, {}, CategoryKind::aged_folder},
        {"crash_dumps", "Crash dumps", "safe", "Memory dumps from crashed programs (AppData\\Local\\CrashDumps).",
         "Old crash dump", {"AppData/Local/CrashDumps"}, {}, CategoryKind::aged_folder},
        {"wer_reports", "Windows error reports", "safe",
         "Archived and queued Windows Error Reporting files for your account.", "Old error report",
         {"AppData/Local/Microsoft/Windows/WER/ReportArchive", "AppData/Local/Microsoft/Windows/WER/ReportQueue"}, {},
         CategoryKind::aged_folder},
        {"inet_cache", "Internet cache", "review",
         "Cached web content kept by Windows and some apps (INetCache). Rebuilt on demand.",
         "Web cache; rebuilt on demand", {"AppData/Local/Microsoft/Windows/INetCache"}, {}, CategoryKind::aged_folder},
        {"chrome_cache", "Chrome cache", "review",
         "Cached pages and images in Chrome's default profile. Close Chrome first. Pages may load slower once. Your "
         "history, cookies and passwords are not touched.",
         "Browser cache; rebuilt on demand", {"AppData/Local/Google/Chrome/User Data/Default/Cache/Cache_Data"}, {},
         CategoryKind::aged_folder},
        {"edge_cache", "Edge cache", "review",
         "Cached pages and images in Edge's default profile. Close Edge first. Pages may load slower once. Your "
         "history, cookies and passwords are not touched.",
         "Browser cache; rebuilt on demand", {"AppData/Local/Microsoft/Edge/User Data/Default/Cache/Cache_Data"}, {},
         CategoryKind::aged_folder},
        {"npm_cache", "npm cache", "safe", "npm's download cache (AppData\\Local\\npm-cache\\_cacache).",
         "Package download cache", {"AppData/Local/npm-cache/_cacache"}, {}, CategoryKind::aged_folder},
        {"pip_cache", "pip cache", "safe", "pip's download cache (AppData\\Local\\pip\\Cache).",
         "Package download cache", {"AppData/Local/pip/Cache"}, {}, CategoryKind::aged_folder},
        {"cargo_cache", "Cargo registry cache", "safe", "Downloaded crate archives (.cargo\\registry\\cache).",
         "Package download cache", {".cargo/registry/cache"}, {}, CategoryKind::aged_folder},
        {"old_installers", "Old installers", "review",
         ".exe, .msi, .msix and .iso files in Downloads older than 30 days. Never preselected.",
         "Installer not touched for 30+ days", {"Downloads"}, {}, CategoryKind::installers},
        {"large_old_files", "Large old files", "personal",
         "Files over 500 MB in Downloads untouched for 180+ days. Your own files: review only, never preselected.",
         "Large file not touched for 180+ days", {"Downloads"}, {}, CategoryKind::large_files},
    };
    return table;
}

const CategorySpec* find_category(std::string_view id) {
    // A linear search is enough for so short a table. The match is exact and case-sensitive, so
    // "NPM_cache" gives null.
    for (const auto& spec : category_table())
        if (spec.id == id) return &spec;
    return nullptr;
}

// Ages are in seconds: 172800 is 2 * 86400, the 2 days that the "user_temp" text promises, so
// change both together. The download and browser caches wait one hour. Any other word, even one
// that is not in the table, gets 600 seconds rather than an error.
std::int64_t category_min_age(std::string_view id) {
    if (id == "user_temp" || id == "inet_cache" || id == "crash_dumps" || id == "wer_reports") return 172800;
    if (id == "npm_cache" || id == "pip_cache" || id == "edge_cache" || id == "cargo_cache" || id == "chrome_cache")
        return 3600;
    return 600;
}

nlohmann::json category_rows(const std::string& home) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& spec : category_table()) {
        nlohmann::json roots = nlohmann::json::array();
        bool exists = false;
        for (auto root : spec.roots) {
            // The status check uses the joined path as it is; only the displayed copy goes through
            // utf8_lossy, so the row holds valid text even when home does not.
            std::string joined = join_relative(kNativeFlavour, home, root);
            roots.push_back(utf8_lossy(joined));
            // One root that is present is enough for "exists". Later roots are still listed, but
            // their status is no longer asked for.
            if (!exists && os::file_status(joined, false)) exists = true;
        }
        rows.push_back({{"id", spec.id},
                        {"title", spec.title},
                        {"risk", spec.risk},
                        {"description", spec.description},
                        {"roots", std::move(roots)},
                        {"exists", exists}});
    }
    return rows;
}

std::expected<CategoryRoots, Refusal> category_roots(const CleanupPaths& paths, const std::vector<std::string>& plan_roots,
                                                     std::string_view category) {
    PolicyContext ctx = policy_context(paths);
    PathFlavour f = kNativeFlavour;
    CategoryRoots out;
    if (category == "app_leftover" || category == "app_bundle") {
        // Both app words share one plan whose roots mix app folders with leftover places, so the
        // roots are split here by comparing each with the known places.
        out.scope = PathScope::Apps;
        std::vector<std::string> places;
        for (const auto& rel : app_leftover_roots()) places.push_back(join_relative(f, paths.home, rel));
        for (const auto& root : plan_roots) {
            bool is_place = false;
            for (const auto& place : places)
                if (components_equal(f, root, place)) is_place = true;
            // For "app_leftover" only roots that are leftover places pass; for "app_bundle" only
            // the others do. A plan with one app folder and two leftover places therefore gives
            // one root for the bundle and two for leftovers.
            if (is_place != (category == "app_leftover")) continue;
            auto checked = validate_dir_root(ctx, root);
            // One root that fails validation refuses the whole category, unlike the fixed
            // categories below, which just drop it.
            if (!checked) return std::unexpected(checked.error());
            out.roots.push_back(*checked);
        }
        if (out.roots.empty()) return std::unexpected("missing_root");
        return out;
    }
    if (category == "duplicates") {
        out.scope = PathScope::Personal;
        for (const auto& root : plan_roots) {
            auto checked = validate_home_root(ctx, root);
            if (!checked) return std::unexpected(checked.error());
            out.roots.push_back(*checked);
        }
        if (out.roots.empty()) return std::unexpected("no_roots");
        return out;
    }
    const CategorySpec* spec = find_category(category);
    if (!spec) return std::unexpected("unknown_category");
    // plan_roots is ignored here, so home and the table alone decide where these items may lie. A
    // root that fails validation is skipped: if "wer_reports" has only its ReportQueue folder,
    // that one root is returned. Only when none is left is the answer "missing_root".
    for (auto rel : spec->roots)
        if (auto checked = validate_root(ctx, join_relative(f, paths.home, rel))) out.roots.push_back(*checked);
    if (out.roots.empty()) return std::unexpected("missing_root");
    return out;
}

}  // namespace vorn::cleanup
