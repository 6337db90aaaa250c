/*
 * Judges one item by five checks, each giving a row with a status of pass, warn or block, and
 * folds the rows into one decision. The boundary check runs first because the protection check
 * uses the entry it read and whether the place was confirmed. The other three work from the item
 * and the context alone. One block decides the verdict, otherwise warnings escalate it, and only
 * five passes allow the item. Apart from the caller's context nothing is carried from one item to
 * the next.
 */
#include "control/pro/safety_checks.h"

#include <array>
#include <optional>

#include "base/utf8_lossy.h"
#include "control/cleanup/path_policy.h"

namespace vorn::pro {
namespace {

using cleanup::kNativeFlavour;
using nlohmann::json;

constexpr std::int64_t kRecentSecs = 600;
constexpr std::int64_t kWeekSecs = 604800;
constexpr std::int64_t kDaySecs = 86400;
constexpr std::size_t kShortestProcessName = 5;  // bytes; shorter names match too much

constexpr std::array<std::string_view, 8> kRegenerable = {
    "user_caches", "user_logs", "xcode_derived_data", "xcode_device_support",
    "npm_cache",   "cargo_cache", "pip_cache",        "homebrew_cache"};

json boundary_pass() {
    return safety_check_row("boundary", "pass", "Stays on this disk, no shortcuts",
                            "Not a shortcut, and on the same disk as your home folder.",
                            "not a symlink; same device as home; canonical path");
}

json protected_pass() {
    return safety_check_row("protected", "pass", "Not a protected place",
                            "Not part of the system, your documents, passwords or Vorn's own data.",
                            "outside the hard deny list");
}

// The row of the boundary check, and whether the item's place was confirmed (only then may the running
// application test run).
struct BoundaryResult {
    json row;
    // Set once the path is known to be canonical and not a link. It stays true for an item on
    // another disk, although that row only warns.
    bool confirmed = false;
    // Tells whether `entry` holds real data; while false, `entry` must not be relied on.
    bool entry_read = false;
    os::FileStatus entry;
};

// The tests run from cheap to costly and each failure returns at once, so the row names the first
// problem found. The text is checked before the file system sees the path.
BoundaryResult check_boundary(const SafetyCheckItem& item, const SafetyContext& context, ProSystem& system) {
    BoundaryResult out;
    if (auto text = cleanup::check_path_text(item.path); !text) {
        out.row = safety_check_row("boundary", "block", "Path is not safe to act on",
                                   "Vorn cannot be sure where this item really is.", text.error());
        return out;
    }
    // The final link is not followed, as otherwise a link would be described by its target and the
    // link test below could not see it.
    auto entry = system.status(item.path, false);
    if (!entry) {
        out.row = safety_check_row("boundary", "block", "Item is missing", "It is already gone or cannot be read.",
                                   "missing_or_unreadable");
        return out;
    }
    out.entry_read = true;
    out.entry = *entry;
    if (entry->kind == os::StatusKind::Link) {
        out.row = safety_check_row("boundary", "block", "It is a shortcut (symlink)",
                                   "Vorn never moves shortcuts, because they point somewhere else.", "symlink");
        return out;
    }
    // Resolves the links in the parent folders too. With `/h/a` linking to `/d`, the item `/h/a/f`
    // resolves to `/d/f`, which differs from the path given and blocks.
    auto canonical = system.canonical(item.path);
    if (!canonical || !cleanup::components_equal(kNativeFlavour, *canonical, item.path)) {
        out.row = safety_check_row("boundary", "block", "Path goes through a shortcut",
                                   "Part of the path is a shortcut, so the real location is different.",
                                   "path_not_canonical");
        return out;
    }
    out.confirmed = true;
    // The pass row says the item shares the home folder's disk, so that is looked at.
    auto home = system.status(context.home, true);
    if (!home || home->volume != entry->volume) {
        out.row = safety_check_row("boundary", "warn", "On another disk than your home folder",
                                   "This item is not on the same disk as your home folder, so Vorn cannot set it "
                                   "aside the usual way.",
                                   home ? "different device from home" : "device of home unknown");
        return out;
    }
    out.row = boundary_pass();
    return out;
}

// Looks for a process name inside the item's last name, not the other way round: a process "notes"
// matches the item "Notes-cache", while "node" is skipped because four bytes is under the limit.
// The first match in system order is the one named, and the process list is read again for each
// item that gets this far.
std::optional<json> running_application(const SafetyCheckItem& item, ProSystem& system) {
    auto last = cleanup::last_name(kNativeFlavour, item.path);
    if (!last) return std::nullopt;
    // Both names go through the same lossy conversion before lowering, so bytes that are not valid
    // UTF-8 cannot break the comparison or the JSON text made from it.
    const std::string name = cleanup::lowered_text(utf8_lossy(*last));
    for (const auto& process : system.process_names()) {
        std::string lowered = cleanup::lowered_text(utf8_lossy(process));
        if (lowered.size() < kShortestProcessName || name.find(lowered) == std::string::npos) continue;
        return safety_check_row("protected", "warn", "An app that uses this is running",
                                process + " looks like it is open and may be using this. Quit it first.",
                                "process name matches item name (heuristic)");
    }
    return std::nullopt;
}

json check_protected(const SafetyCheckItem& item, const SafetyContext& context, const BoundaryResult& boundary,
                     ProSystem& system) {
    // An entry that was not read has already earned a block in the boundary row, so passing here
    // cannot turn the verdict into allow.
    if (!boundary.entry_read) return protected_pass();
    // The policy needs the further homes as well, or a request naming a folder inside the home
    // would lose the protection of the places beside it.
    cleanup::PolicyContext policy;
    policy.home = context.home;
    policy.data_dir = context.data_dir;
    policy.other_homes = context.other_homes;
    if (auto refusal = cleanup::classify_protected_path(policy, item.path, cleanup::PathScope::Standard))
        return safety_check_row("protected", "block", "Protected place",
                                "This is somewhere Vorn will never touch (system, personal folders, passwords or "
                                "Vorn's own data).",
                                *refusal);
    if (boundary.entry.read_only)
        return safety_check_row("protected", "block", "Locked item",
                                "It is marked read-only, which usually means something wants it left alone.",
                                "readonly");
    // Comes after the two blocking tests because it can only warn; a heuristic match must not hide
    // a firm refusal.
    if (context.check_running_apps && boundary.confirmed)
        if (auto row = running_application(item, system)) return *row;
    return protected_pass();
}

// The age picks the row at two limits: 599 seconds blocks, 600 warns, 604799 still warns, and
// 604800 passes.
json check_recent(const SafetyCheckItem& item, std::int64_t now) {
    // Zero is the caller's mark for an unknown time. Without this test it would count as a change
    // in 1970 and pass as long unused.
    if (item.mtime == 0)
        return safety_check_row("recent", "warn", "Last use unknown", "Vorn could not tell when this was last changed.",
                                "no modification time");
    // A modification time ahead of the clock makes the age negative, which falls under the first
    // limit and blocks.
    const std::int64_t age = now - item.mtime;
    const std::string age_text = std::to_string(age);
    if (age < kRecentSecs)
        return safety_check_row("recent", "block", "Changed in the last 10 minutes", "It is probably in use right now.",
                                age_text + "s since last change");
    // Whole days, rounded down: 200000 seconds are shown as 2 days.
    const std::string days = std::to_string(age / kDaySecs);
    if (age < kWeekSecs)
        return safety_check_row("recent", "warn", "Used in the last week",
                                "Changed " + days + " day(s) ago, so you may still need it.",
                                age_text + "s since last change; last change is the newest file inside, not last opened");
    return safety_check_row("recent", "pass", "Not used recently", "Nothing inside changed for " + days + " days.",
                            "older than 7 days (modification time, not last opened)");
}

// This check passes or warns but does not block, since a missing copy is a reason to ask the user
// and not proof of harm. The cases that need no disk access come first, and the search with its
// hashing runs only when they leave the question open.
json check_only_copy(const SafetyCheckItem& item, const SafetyContext& context, ProSystem& system) {
    // A risk of "personal" overrides the category, so an item in "npm_cache" marked that way still
    // has to show a second copy.
    if (is_regenerable_category(item.category) && item.risk != "personal")
        return safety_check_row("only_copy", "pass", "Rebuilt automatically",
                                "This kind of item is recreated by the app or tool that made it, so a second copy is "
                                "not needed.",
                                "regenerable category");
    if (item.is_dir)
        return safety_check_row("only_copy", "warn", "Vorn cannot prove a second copy exists",
                                "This is a folder, and Vorn can only compare single files. Make sure you have a backup.",
                                "directory; copy search covers files only");
    // A size of exactly 536870912 bytes is still compared; one byte more is not. The size may be
    // the caller's figure, so the search applies the same limit to the length it reads itself.
    if (item.size > kLargestComparedFile)
        return safety_check_row("only_copy", "warn", "Too big to compare automatically",
                                "Vorn could not check for a second copy of this large file. Make sure you have a "
                                "backup.",
                                "over 512 MB");
    if (context.copy_roots.empty())
        return safety_check_row("only_copy", "warn", "No backup location was given",
                                "Pick a folder or drive where a backup might be, and Vorn will look for an identical "
                                "copy.",
                                "no copyRoots");
    if (auto copy = find_identical_copy(item.path, context.copy_roots, context.exclusions, system))
        return safety_check_row("only_copy", "pass", "A second copy exists",
                                "An identical file was found at " + *copy + ".", "same size and BLAKE3 hash");
    return safety_check_row("only_copy", "warn", "This may be your only copy",
                            "No identical file was found in the places you chose. If you delete it, it may be gone for "
                            "good.",
                            "no identical file in copyRoots");
}

// The volume of the folder, or of its nearest existing ancestor when it is not made yet.
std::optional<std::uint64_t> volume_of_place(const std::string& path, ProSystem& system) {
    std::string current = path;
    for (;;) {
        // The nearest existing ancestor answers for a folder not made yet, because a new folder is
        // normally created on its parent's volume. If `/h/t/x` and `/h/t` are missing, the volume
        // of `/h` is returned.
        if (auto st = system.status(current, true)) return st->volume;
        auto parent = cleanup::parent_path_text(kNativeFlavour, current);
        // At the top there is no further parent, or the parent is the same text; without this the
        // loop would not end.
        if (!parent || *parent == current) return std::nullopt;
        current = std::move(*parent);
    }
}

json recovery_block(std::string_view detail) {
    return safety_check_row("recovery", "block", "Could not be undone",
                            "Vorn could not move this to the Trash safely, so it will not be touched.", detail);
}

// The item can be put back only when it can be moved into the holding folder in one rename: it is readable,
// lies on the holding folder's volume, and its folder lets names be taken away and put back.
json check_recovery(const SafetyCheckItem& item, const SafetyContext& context, ProSystem& system) {
    // The entry is read again instead of being taken from the boundary check, so this row rests on
    // the state at this moment and stands without the other result.
    auto entry = system.status(item.path, false);
    if (!entry) return recovery_block("unreadable");
    auto holding = volume_of_place(context.holding_folder, system);
    // A rename cannot cross volumes. An unknown volume is treated like a different one, so doubt
    // ends in a block.
    if (!holding || *holding != entry->volume) return recovery_block("different device from the holding folder");
    auto parent = cleanup::parent_path_text(kNativeFlavour, item.path);
    // Moving an item changes the folder that lists it, so the parent's permission counts here and
    // not the item's own. An item without a parent, such as a root, is refused as well.
    if (!parent || !system.folder_writable(*parent)) return recovery_block("parent folder not writable");
    return safety_check_row("recovery", "pass", "You can undo this",
                            "It goes to the Trash first and Vorn can put it back, until the Trash is emptied.",
                            "same device as the holding folder; parent folder writable; journaled move");
}

}  // namespace

// Matches the whole identifier with its case, so "npm_cache" is found while "NPM_cache" and "npm"
// are not.
bool is_regenerable_category(std::string_view category) {
    for (auto id : kRegenerable)
        if (id == category) return true;
    return false;
}

json safety_check_row(std::string_view id, std::string_view status, std::string_view title, std::string_view plain,
                      std::string_view detail) {
    // The JSON library makes an object of a brace list whose elements are pairs starting with a
    // text; adding an element of another shape would turn the row into an array.
    return json{{"id", id}, {"status", status}, {"title", title}, {"plain", plain}, {"detail", detail}};
}

json run_safety_checks(const SafetyCheckItem& item, const SafetyContext& context, ProSystem& system) {
    // Must stay ahead of the protection check, which takes this result. Its row is moved out
    // below, so `boundary.row` is not to be read after that.
    BoundaryResult boundary = check_boundary(item, context, system);
    json protected_row = check_protected(item, context, boundary, system);
    json recent = check_recent(item, context.now);
    json only_copy = check_only_copy(item, context, system);
    json recovery = check_recovery(item, context, system);
    // The order of this array is also the order in which the headline is chosen, so rearranging
    // the rows changes what the user reads.
    json checks = json::array({std::move(only_copy), std::move(recent), std::move(protected_row),
                               std::move(boundary.row), std::move(recovery)});

    std::string decision = "allow";
    std::string headline = "All five safety checks passed.";
    // The first blocking row gives the headline. If both the recent and the boundary row block,
    // the text about recent use is shown, and the boundary reason stays in its own row.
    for (const auto& row : checks)
        if (row["status"] == "block") {
            decision = "block";
            headline = row["plain"].get<std::string>();
            break;
        }
    // Warnings are gathered only when nothing blocks. An unknown last use and no backup place give
    // "Last use unknown; No backup location was given" and the decision "escalate"; with no
    // warning the text about five passed checks stands.
    if (decision == "allow") {
        std::string warned;
        for (const auto& row : checks)
            if (row["status"] == "warn") {
                if (!warned.empty()) warned += "; ";
                warned += row["title"].get<std::string>();
            }
        if (!warned.empty()) {
            decision = "escalate";
            headline = std::move(warned);
        }
    }
    // The size reported as "bytes" is the one the checks worked with, which may be the caller's
    // figure and not the length on disk.
    return json{{"path", item.path},         {"category", item.category}, {"bytes", item.size},
                {"decision", decision},      {"headline", headline},      {"checks", std::move(checks)}};
}

}  // namespace vorn::pro
