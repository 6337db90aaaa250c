/*
 * Decides whether a path may be touched, judging its text first and the disk second. The text
 * classifier folds the path, the home folders and the data folder to one lowered form and runs its
 * rules in a fixed order; the first match gives the code. The validators for existing paths check
 * the spelling, refuse links, resolve the path, require the resolved form to have the same
 * components as the given one, and then classify it. The restore validator does the same for a
 * path that must not exist yet, working from its nearest existing ancestor.
 */
#include "control/cleanup/path_policy.h"

#include <array>

#include "base/json_out.h"
#include "os/file_status.h"

namespace vorn::cleanup {
namespace {

// Entries must be lower case, since they are compared for equality with a folded name. The drive
// plays no part: "D:\Boot" is refused just as "C:\Boot" is.
constexpr std::array<std::string_view, 11> kWindowsSystemNames = {
    "windows", "program files", "program files (x86)", "programdata", "$recycle.bin", "system volume information",
    "recovery", "boot", "perflogs", "windows.old", "$windows.~bt"};
// The folders right under "/" that belong to the system on a POSIX machine (home folders and temporary
// folders are not among them).
constexpr std::array<std::string_view, 19> kPosixSystemNames = {
    "bin", "boot", "dev", "efi", "etc", "lib", "lib32", "lib64", "libx32", "lost+found",
    "opt", "proc", "run", "sbin", "snap", "srv", "sys", "usr", "var"};

// Refused in every scope, together with all that lies below. Entries are written with "/" in both
// flavours, because `join_relative` splits them there and puts in the flavour's own separator.
constexpr std::array<std::string_view, 11> kProtectedHomePlaces = {
    "AppData/Roaming", "AppData/LocalLow", "AppData/Local/Packages", "AppData/Local/Microsoft/Credentials",
    "AppData/Local/Microsoft/Vault", "AppData/Local/Vorn", ".ssh", ".gnupg", ".aws", ".azure", "NTUSER.DAT"};
// Outside the personal scope these are refused with their contents; the personal scope skips this
// list.
constexpr std::array<std::string_view, 7> kUserFolders = {"Documents", "Desktop",  "Pictures",   "Videos",
                                                          "Music",     "Contacts", "Saved Games"};
// Also refused with their contents, except that the apps scope passes over "Library/Application
// Support".
constexpr std::array<std::string_view, 6> kFurtherHomePlaces = {
    "Library/Application Support", "Library/Mobile Documents", "Library/Keychains", ".ssh", ".gnupg", ".Trash"};
// The scope decides how far these reach: in the personal scope just the folder itself is refused,
// in the others everything below it too.
constexpr std::array<std::string_view, 5> kPersonalFolders = {"Documents", "Desktop", "Pictures", "Movies", "Music"};
constexpr std::array<std::string_view, 3> kMediaEndings = {".photoslibrary", ".musiclibrary", ".photolibrary"};

bool ends_with(std::string_view s, std::string_view end) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Lowered, normalised text: the form every rule below compares.
std::string fold(PathFlavour f, std::string_view path) { return lowered_text(normalized_path_text(f, path)); }

// The lists hold ASCII names, so lowering them is plain ASCII lowering.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string home_place(PathFlavour f, const std::string& home, std::string_view entry) {
    return join_relative(f, home, ascii_lower(entry));
}

// The text rule on texts that are already folded.
bool within_folded(PathFlavour f, const std::string& p, std::string r) {
    char sep = path_separator(f);
    while (!r.empty() && r.back() == sep) r.pop_back();
    if (p == r) return true;
    // The character after the root must be a separator, so "/home/ann/.sshkeys" does not count as
    // lying in "/home/ann/.ssh".
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == sep;
}

// Runs the rules that depend on one home folder. `p`, `home` and `data` must all be folded; an
// empty `home` or `data` switches off the rules that need it. The order of the rules decides which
// code a path gets when several would match.
std::optional<Refusal> classify_against_home(PathFlavour f, const std::string& p, const std::string& home,
                                             const std::string& data, PathScope scope) {
    char sep = path_separator(f);
    // 4-5: the home folder itself, the data folder, and any folder that holds the data folder.
    if (!home.empty() && p == home) return "home_dir";
    if (!data.empty()) {
        std::string stripped = p;
        while (!stripped.empty() && stripped.back() == sep) stripped.pop_back();
        // The added separator makes the prefix test stop at a whole name. With data in
        // "/home/ann/.local/vorn", the path "/home/ann/.local" becomes "/home/ann/.local/" and is
        // refused because it holds the data folder, while "/home/ann/.loc" is not.
        stripped.push_back(sep);
        if (within_folded(f, p, data) || data.rfind(stripped, 0) == 0) return "vorn_data_dir";
    }
    if (!home.empty()) {
        for (auto entry : kProtectedHomePlaces)
            if (within_folded(f, p, home_place(f, home, entry))) return "protected_location";
        // The first name below home is tested by its beginning, so "OneDrive - Work" is caught as
        // well as "OneDrive". The size test keeps the index valid when `p` is no deeper than home.
        if (component_starts_with(f, p, home)) {
            auto pc = path_components(f, p);
            auto hc = path_components(f, home);
            if (pc.size() > hc.size() && pc[hc.size()].kind == ComponentKind::Name &&
                pc[hc.size()].text.rfind("onedrive", 0) == 0)
                return "protected_location";
        }
        // The personal scope is let through here so that items inside these folders can be reached
        // at all.
        if (scope != PathScope::Personal)
            for (auto entry : kUserFolders)
                if (within_folded(f, p, home_place(f, home, entry))) return "protected_location";
        if (components_equal(f, p, home)) return "home_dir";
    }
    // Both directions count: a path inside the data folder, and a path that contains it.
    if (!data.empty() && (component_starts_with(f, p, data) || component_starts_with(f, data, p)))
        return "vorn_data_dir";
    if (!home.empty()) {
        for (auto entry : kFurtherHomePlaces) {
            if (scope == PathScope::Apps && entry == "Library/Application Support") continue;
            if (component_starts_with(f, p, home_place(f, home, entry))) return "protected_location";
        }
        if (scope == PathScope::Personal) {
            // Places such as "Library/Keychains" have been answered by the loop above with
            // "protected_location"; the rest of "Library" gets its own code here.
            if (component_starts_with(f, p, home_place(f, home, "Library"))) return "library_path";
            for (auto entry : kPersonalFolders)
                if (components_equal(f, p, home_place(f, home, entry))) return "protected_location";
        } else {
            for (auto entry : kPersonalFolders)
                if (component_starts_with(f, p, home_place(f, home, entry))) return "protected_location";
        }
    }
    return std::nullopt;
}

bool is_link(const os::FileStatus& s) { return s.kind == os::StatusKind::Link; }

// The canonical form of a path that may not exist yet: its nearest existing ancestor resolved, the missing
// names appended again. Nothing when no ancestor resolves.
std::optional<std::string> canonical_or_nearest(const std::string& path) {
    PathFlavour f = kNativeFlavour;
    std::vector<std::string> missing;
    std::string current = path;
    // Each round drops one name, and `parent_path_text` gives nothing once no name is left, so the
    // loop ends. If "/home/ann/link" leads to "/data/x", then "/home/ann/link/new/f" collects "f"
    // and "new" and comes out as "/data/x/new/f".
    for (;;) {
        if (auto c = os::canonical_path(current)) {
            std::string out = *c;
            // The names were collected from the leaf upwards, so they are put back in reverse.
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = join_relative(f, out, *it);
            return out;
        }
        auto name = last_name(f, current);
        auto parent = parent_path_text(f, current);
        if (!name || !parent) return std::nullopt;
        missing.push_back(*name);
        current = *parent;
    }
}

// The canonical form the validators judge and hand back; a failure, or one with a name Win32 would strip, is
// "unresolvable".
std::expected<std::string, Refusal> resolved(PathFlavour f, const std::string& path) {
    auto canonical = os::canonical_path(path);
    // The component parser drops trailing dots and spaces from plain Windows names. A canonical
    // path with such a name would therefore be judged as a different path from the one on disk, so
    // it is refused.
    if (!canonical || has_name_win32_strips(f, *canonical)) return std::unexpected("unresolvable");
    return *canonical;
}

// The first allowed root that `path` lies strictly below (for `Apps`, whose direct child it is).
const std::string* containing_root(const std::string& path, const std::vector<std::string>& roots, PathScope scope) {
    PathFlavour f = kNativeFlavour;
    for (const auto& root : roots) {
        if (!strictly_below(f, path, root)) continue;
        // With the root "/Applications", "/Applications/A.app" passes and
        // "/Applications/A.app/Contents" does not. Going on to the next root, instead of giving
        // up, lets a deeper root in the list still match.
        if (scope == PathScope::Apps) {
            auto parent = parent_path_text(f, path);
            if (!parent || !components_equal(f, *parent, root)) continue;
        }
        // Points into the caller's vector, so it is valid only while that vector lives unchanged.
        return &root;
    }
    return nullptr;
}

}  // namespace

// Hands the text back as given, not normalised. "/a/./b" passes, because the parser drops a plain
// "."; a Windows name made only of dots, such as "...", is refused because the parser turns it
// into a parent step.
std::expected<std::string, Refusal> check_path_text(PathFlavour flavour, std::string_view path) {
    if (!is_valid_utf8(path)) return std::unexpected("non_utf8_path");
    if (path.find('\0') != std::string_view::npos) return std::unexpected("embedded_nul");
    if (!path_is_absolute(flavour, path)) return std::unexpected("not_absolute");
    for (const auto& c : path_components(flavour, path))
        if (c.kind == ComponentKind::ParentDir || c.kind == ComponentKind::CurDir)
            return std::unexpected("path_traversal");
    return std::string(path);
}

// Splits the raw text once more, because the "." names to be refused here no longer show in the
// parsed components.
std::expected<std::string, Refusal> check_item_path_text(PathFlavour flavour, std::string_view path) {
    auto checked = check_path_text(flavour, path);
    if (!checked) return checked;
    const bool windows = flavour == PathFlavour::Windows;
    // Verbatim paths keep their "." names as components, which the text check has refused already; the "."
    // of a device prefix ("\\.\") is no name.
    if (windows && (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0)) path.remove_prefix(4);
    auto separator = [&](char c) { return c == path_separator(flavour) || (windows && c == '/'); };
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is tested too: "/a/." yields
    // "", "a" and ".", and the last one is refused.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !separator(path[i])) continue;
        if (path.substr(start, i - start) == ".") return std::unexpected("path_traversal");
        start = i + 1;
    }
    return checked;
}

// Touches no disk, so it can judge either flavour on any machine. A path with no matching rule is
// allowed, which is why the validators also demand that it lies below home or an allowed root.
std::optional<Refusal> classify_protected_text(const PolicyContext& ctx, std::string_view path, PathScope scope) {
    PathFlavour f = ctx.flavour;
    // Folding comes before every rule: "C:/Windows./Temp" becomes "c:\windows\temp", and its first
    // name then matches the list.
    std::string p = fold(f, path);
    auto comps = path_components(f, p);
    // 1-3: absolute, not a root, not a system folder.
    if (!path_is_absolute(f, p)) return "not_absolute";
    // A ".." cannot be judged from the text: where it leads depends on links on the way.
    for (const auto& c : comps)
        if (c.kind == ComponentKind::ParentDir) return "path_traversal";
    // A Windows path has a prefix and a root before its first name, a POSIX path just a root. So
    // "C:\" with two components and "/" with one are both "root_dir", and the index below is
    // always in range.
    std::size_t first_name = f == PathFlavour::Windows ? 2 : 1;
    if (comps.size() <= first_name) return "root_dir";
    if (comps[first_name].kind == ComponentKind::Name) {
        const std::string& name = comps[first_name].text;
        if (f == PathFlavour::Windows) {
            for (auto s : kWindowsSystemNames)
                if (name == s) return "system_path";
        } else {
            for (auto s : kPosixSystemNames)
                if (name == s) return "system_path";
        }
    }
    std::string data = ctx.data_dir.empty() ? std::string() : fold(f, ctx.data_dir);
    std::vector<std::string> homes;
    // The main home gets an entry even when it is empty, so the data folder rules run at least
    // once.
    homes.push_back(ctx.home.empty() ? std::string() : fold(f, ctx.home));
    for (const auto& h : ctx.other_homes)
        if (!h.empty()) homes.push_back(fold(f, h));
    for (const auto& home : homes)
        if (auto r = classify_against_home(f, p, home, data, scope)) return r;
    // 13: inside a media library, or (personal scope) inside an application bundle.
    for (const auto& c : comps) {
        // Every component is tested, not just the last, so "Trip.photoslibrary/originals/1.jpg" is
        // refused for the library it lies in.
        for (auto e : kMediaEndings)
            if (ends_with(c.text, e)) return "media_library";
        if (scope == PathScope::Personal && ends_with(c.text, ".app")) return "app_bundle";
    }
    return std::nullopt;
}

std::optional<Refusal> classify_protected_path(const PolicyContext& ctx, std::string_view path, PathScope scope) {
    if (auto r = classify_protected_text(ctx, path, scope)) return r;
    // Comes after the text rules, so a path they already refuse keeps its more telling code. What
    // is left is stopped before the disk is asked; an embedded NUL shares this code.
    if (!is_valid_utf8(path) || path.find('\0') != std::string_view::npos) return "non_utf8_path";
    // The same place may be spelled through a link, a short name or a "./": the resolved form is judged too.
    if (auto canonical = canonical_or_nearest(std::string(path)))
        if (*canonical != path) return classify_protected_text(ctx, *canonical, scope);
    return std::nullopt;
}

// Accepts a root of any file type, unlike the two validators below, and judges it in the standard
// scope.
std::expected<std::string, Refusal> validate_root(const PolicyContext& ctx, const std::string& path) {
    PathFlavour f = kNativeFlavour;
    if (auto t = check_path_text(f, path); !t) return std::unexpected(t.error());
    auto st = os::file_status(path, false);
    if (!st) return std::unexpected("missing_root");
    if (is_link(*st)) return std::unexpected("symlink_root");
    auto canonical = resolved(f, path);
    if (!canonical) return std::unexpected(canonical.error());
    // A link in a parent folder changes the components of the resolved path and is caught here;
    // the link test above sees just the last name. Letter case counts, except in a drive letter.
    if (!components_equal(f, *canonical, path)) return std::unexpected("root_not_canonical");
    if (!strictly_below(f, *canonical, ctx.home)) return std::unexpected("root_outside_home");
    if (auto r = classify_protected_text(ctx, *canonical, PathScope::Standard)) return std::unexpected(*r);
    return *canonical;
}

// Judged in the apps scope, so a folder below "Library/Application Support" can be a root here,
// which `validate_root` refuses.
std::expected<std::string, Refusal> validate_dir_root(const PolicyContext& ctx, const std::string& path) {
    PathFlavour f = kNativeFlavour;
    if (auto t = check_path_text(f, path); !t) return std::unexpected(t.error());
    auto st = os::file_status(path, false);
    if (!st) return std::unexpected("missing_root");
    if (is_link(*st)) return std::unexpected("symlink_root");
    if (st->kind != os::StatusKind::Dir) return std::unexpected("not_a_directory");
    auto canonical = resolved(f, path);
    if (!canonical) return std::unexpected(canonical.error());
    if (!components_equal(f, *canonical, path)) return std::unexpected("root_not_canonical");
    if (!strictly_below(f, *canonical, ctx.home)) return std::unexpected("root_outside_home");
    if (auto r = classify_protected_text(ctx, *canonical, PathScope::Apps)) return std::unexpected(*r);
    return *canonical;
}

std::expected<std::string, Refusal> validate_home_root(const PolicyContext& ctx, const std::string& path) {
    PathFlavour f = kNativeFlavour;
    if (auto t = check_path_text(f, path); !t) return std::unexpected(t.error());
    auto st = os::file_status(path, false);
    if (!st) return std::unexpected("missing_root");
    if (is_link(*st)) return std::unexpected("symlink_root");
    if (st->kind != os::StatusKind::Dir) return std::unexpected("not_a_directory");
    auto canonical = resolved(f, path);
    if (!canonical) return std::unexpected(canonical.error());
    // Home itself passes this test, so it is the classifier that refuses it, as "home_dir". In the
    // personal scope a folder inside "Documents" can be a root, but "Documents" itself cannot.
    if (!component_starts_with(f, *canonical, ctx.home)) return std::unexpected("root_outside_home");
    if (auto r = classify_protected_text(ctx, *canonical, PathScope::Personal)) return std::unexpected(*r);
    return *canonical;
}

std::expected<std::string, Refusal> validate_target(const PolicyContext& ctx, const std::string& path,
                                                    const std::vector<std::string>& roots, PathScope scope) {
    PathFlavour f = kNativeFlavour;
    if (auto t = check_item_path_text(f, path); !t) return std::unexpected(t.error());
    auto st = os::file_status(path, false);
    // Only a definite "not found" is reported as "missing"; any other failure says nothing about
    // whether the item exists.
    if (!st) return std::unexpected(st.error().kind == os::ErrorKind::NotFound ? "missing" : "unreadable");
    if (is_link(*st)) return std::unexpected("symlink");
    auto canonical = resolved(f, path);
    if (!canonical) return std::unexpected(canonical.error());
    if (!components_equal(f, *canonical, path)) return std::unexpected("path_not_canonical");
    // The classifier runs even for a path below an allowed root, so a root never opens up a
    // protected place inside it.
    if (auto r = classify_protected_text(ctx, *canonical, scope)) return std::unexpected(*r);
    const std::string* root = containing_root(*canonical, roots, scope);
    if (!root) return std::unexpected("outside_allowed_roots");
    auto root_st = os::file_status(*root, true);
    if (!root_st) return std::unexpected("unreadable");
    // A drive letter never differs from its root's; a mount inside the root does show as another volume.
    if (path_prefix(f, *canonical) != path_prefix(f, *root) || root_st->volume != st->volume)
        return std::unexpected("cross_volume");
    // The canonical text can still differ from `path` in doubled or trailing separators, which the
    // component comparison ignores.
    return *canonical;
}

std::expected<std::string, Refusal> validate_restore(const PolicyContext& ctx, const std::string& path,
                                                     const std::vector<std::string>& roots, PathScope scope) {
    PathFlavour f = kNativeFlavour;
    if (auto t = check_item_path_text(f, path); !t) return std::unexpected(t.error());
    std::vector<std::string> missing;
    std::string current = path;
    // Climbs to the nearest path whose status can be read. For "/home/ann/.cache/a/b" with only
    // ".cache" present, `missing` becomes "b", "a" and `current` ends at "/home/ann/.cache".
    while (!os::file_status(current, false)) {
        auto name = last_name(f, current);
        auto parent = parent_path_text(f, current);
        if (!name || !parent) return std::unexpected("not_absolute");
        missing.push_back(*name);
        current = *parent;
    }
    // No name was collected, so something already stands at the path and the restore would collide
    // with it.
    if (missing.empty()) return std::unexpected("original_path_exists");
    auto ancestor = resolved(f, current);
    if (!ancestor) return std::unexpected(ancestor.error());
    std::string restore = *ancestor;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) restore = join_relative(f, restore, *it);
    // Only the existing part was resolved, so a difference means that a link or another spelling
    // lies on the way.
    if (!components_equal(f, restore, path)) return std::unexpected("path_not_canonical");
    if (auto r = classify_protected_text(ctx, restore, scope)) return std::unexpected(*r);
    const std::string* root = containing_root(restore, roots, scope);
    if (!root) return std::unexpected("outside_allowed_roots");
    // The text may lie below the root while the root itself is gone. With the root
    // "/home/ann/.cache" deleted, the ancestor is "/home/ann", and the restore is refused instead
    // of building the root anew.
    if (!component_starts_with(f, *ancestor, *root)) return std::unexpected("restore_parent_outside_root");
    return restore;
}

bool same_volume(const std::string& a, const std::string& b) {
    // `a` must exist itself; only `b` is followed up to an ancestor.
    auto sa = os::file_status(a, false);
    if (!sa) return false;
    PathFlavour f = kNativeFlavour;
    std::string current = b;
    for (;;) {
        if (auto sb = os::file_status(current, true)) return sb->volume == sa->volume;
        auto parent = parent_path_text(f, current);
        // Nothing on the way up could be read, so the volumes count as different.
        if (!parent) return false;
        current = *parent;
    }
}

}  // namespace vorn::cleanup
