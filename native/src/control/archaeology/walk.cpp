/*
 * Walks a home folder through directory handles and returns a JSON document of sized places. `run`
 * hands the folders it finds to `visit`, which refuses, totals or expands a place; `expand` calls
 * `visit` again for child folders, while `measure_total` walks a whole tree with its own stack.
 * Byte and entry counts travel up as return values, and finished rows collect in `places_` until
 * `run` sorts them. The methods share one set of counters, stop flags and hard-link identities, so
 * a `Walk` object serves a single run. A spent budget still yields a partial document; a cancel
 * yields none.
 */
#include "control/archaeology/walk.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/int64.h"
#include "base/utf8_lossy.h"
#include "control/archaeology/run_gate.h"
#include "control/cleanup/path_policy.h"

namespace vorn::archaeology {
namespace {

using nlohmann::json;

// Paths relative to home. The two `Library` entries are met as children of `Library`, which is
// expanded, so the check has to run at each depth and not just directly under home.
constexpr std::array<std::string_view, 4> kCredentialPlaces = {".ssh", ".gnupg", "Library/Keychains",
                                                               "Library/Mobile Documents"};
// Matched by exact relative path: `Documents` directly under home is personal, a `Documents`
// folder deeper down is not.
constexpr std::array<std::string_view, 5> kPersonalFolders = {"Documents", "Desktop", "Pictures", "Movies", "Music"};
// The places that are broken down into child places; any other accepted place becomes one total. A
// nested entry is reached only when its parents are listed too: `Library/Developer/Xcode` needs
// both `Library` and `Library/Developer`, and without them it would vanish into a parent's total.
constexpr std::array<std::string_view, 17> kKnownPlaces = {
    "Library",         "Library/Application Support",     "Library/Caches",
    "Library/Containers", "Library/Group Containers",     "Library/Developer",
    "Library/Developer/Xcode", "Library/Developer/CoreSimulator", "Library/Logs",
    "Downloads",       ".cache",                          ".cargo",
    ".npm",            ".local",                          ".local/share",
    ".gradle",         ".docker"};
// How many names a listing collects between two looks at the clock and the cancel flag.
constexpr std::size_t kNamesPerClockCheck = 1024;

template <std::size_t N>
bool is_one_of(std::string_view rel, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), rel) != list.end();
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The character after the prefix must be a slash, so `.ssh` and `.ssh/keys` match but `.sshfoo`
// does not.
bool is_credential_place(std::string_view rel) {
    for (auto place : kCredentialPlaces)
        if (rel == place || (starts_with(rel, place) && rel.size() > place.size() && rel[place.size()] == '/'))
            return true;
    return false;
}

// Adds without wrapping: the test subtracts from the maximum because `a + b` itself could overflow
// before it is compared. A sum too large stays at the maximum.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Subtracts but stops at 0, where an unsigned difference would wrap to a huge number: 3 minus 5
// gives 0.
std::uint64_t sub_floor(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Reads one limit. The clamp runs after the fallback is chosen, so a given 0 becomes 1 and a value
// above `cap` becomes `cap`: with a cap of 256, 1000 gives 256.
std::uint64_t capped(const json& request, const char* key, std::uint64_t fallback, std::uint64_t cap) {
    auto it = request.find(key);
    if (it == request.end()) return fallback;
    return std::clamp<std::uint64_t>(json_uint64(*it).value_or(fallback), 1, cap);
}

// One row of the answer. `bytes` covers the whole place including its child places; `own_bytes` is
// the part no child row shows. `entries` includes the folder itself.
struct PlaceRecord {
    std::string rel;
    std::string kind;
    std::uint64_t bytes = 0, own_bytes = 0, entries = 0, depth = 0;
    bool is_protected = false, expanded = false, complete = true;
};

// What a measured folder hands to its parent. `complete` turns false when a budget or a cancel cut
// the measuring short, and an expanded parent takes that over from its children.
struct PlaceMeasure {
    std::uint64_t bytes = 0, entries = 0;
    bool complete = true;
};

// An entry kept after its listing has moved on. `name` stays as the listing gave it, because paths
// are joined and folders opened with it; the text made by `utf8_lossy` goes only into the report
// and the place names.
struct Listed {
    std::string name;
    os::EntryInfo info;
};

// Hash for the (volume, file id) pairs, which the standard library does not hash by itself. The
// multiplication makes the order of the two numbers matter: a plain exclusive-or would give 3 for
// both (1, 2) and (2, 1).
struct IdentityHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
        return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ULL ^ id.second);
    }
};

class Walk {
public:
    // `env` is kept by reference and must outlive the walk. The time budget starts here, at
    // construction, not at the first entry.
    Walk(const ArchaeologyHome& home, const std::string& data_dir, const WalkLimits& limits, const ArchaeologyEnv& env)
        : home_(home.home),
          system_(env.machine()),
          data_(canonical_data_dir(data_dir, system_)),
          ctx_(policy_context(home, data_dir)),
          limits_(limits),
          env_(env),
          start_ms_(system_.monotonic_ms()) {}

    std::expected<json, WalkCancelled> run() {
        // A cancel that is already pending ends the walk before the home folder is opened.
        if (!check_clock()) return std::unexpected(WalkCancelled{0});
        std::uint64_t loose_bytes = 0, loose_count = 0;
        if (auto listing = system_.dir_reader().open_dir(home_)) {
            // Sorted order makes the result repeatable: a file with names in two top-level folders
            // is charged to the one that sorts first.
            for (const auto& entry : sorted_entries(**listing)) {
                if (!step()) break;
                std::string path = os::join_path(home_, entry.name);
                switch (entry.info.kind) {
                case os::EntryKind::Link:
                    // A link directly under home is only counted as skipped and adds no bytes,
                    // unlike a link inside a place, whose own size is added.
                    ++symlinks_;
                    break;
                case os::EntryKind::Dir:
                    // The data folder is tested here and again in `expand` and `measure_total`,
                    // since it may lie at any depth.
                    if (!inside_data(path)) visit(utf8_lossy(entry.name), path, 0, **listing, entry);
                    break;
                default:
                    loose_bytes = add_sat(loose_bytes, entry_bytes(entry.info, path));
                    ++loose_count;
                }
            }
        }
        // This test comes before any row is built, so a cancelled walk returns just its entry
        // count, while one stopped by a budget goes on to report what it has.
        if (cancelled_) return std::unexpected(WalkCancelled{entries_});
        // Files lying directly in home share one row named `.` at depth 0, so they are part of the
        // total below. It is left out when there are none.
        if (loose_count > 0) places_.push_back(PlaceRecord{".", "loose_files", loose_bytes, loose_bytes, loose_count, 0});
        // Places were added children first, because `visit` records a folder after its contents;
        // sorting by path puts `Library` ahead of `Library/Caches`.
        std::sort(places_.begin(), places_.end(), [](const PlaceRecord& a, const PlaceRecord& b) { return a.rel < b.rel; });

        std::uint64_t total = 0;
        json rows = json::array();
        for (const auto& p : places_) {
            // Only depth 0 is summed, because a place's bytes already contain its children:
            // `Library` with 100 bytes, 60 of them in `Library/Caches`, adds 100 and not 160.
            if (p.depth == 0) total = add_sat(total, p.bytes);
            rows.push_back(json{{"rel", p.rel},
                                {"kind", p.kind},
                                {"bytes", p.bytes},
                                {"ownBytes", p.own_bytes},
                                {"entries", p.entries},
                                {"depth", p.depth},
                                {"protected", p.is_protected},
                                {"expanded", p.expanded},
                                {"complete", p.complete}});
        }
        // Null means the walk ran to its end, and `complete` is derived from that. A spent entry
        // or time budget takes precedence over the depth budget, which only cuts off branches and
        // lets the rest of the walk continue.
        json stopped = nullptr;
        if (stop_) stopped = *stop_;
        else if (depth_limited_) stopped = "depth_budget";
        std::int64_t elapsed = system_.monotonic_ms() - start_ms_;
        return json{{"version", 1},
                    {"home", utf8_lossy(home_)},
                    {"complete", stopped.is_null()},
                    {"stoppedBy", stopped},
                    {"totalBytes", total},
                    {"entriesVisited", entries_},
                    {"elapsedMs", static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0))},
                    {"unreadable", unreadable_},
                    {"symlinksSkipped", symlinks_},
                    {"crossVolumeSkipped", 0},
                    {"skipped", std::move(skipped_)},
                    {"places", std::move(rows)}};
    }

private:
    // Once true this stays true, since neither flag is ever reset; that is how a stop deep in the
    // tree unwinds through the callers.
    bool stopped() const { return stop_.has_value() || cancelled_; }

    // Cancellation and the time budget.
    bool check_clock() {
        // Cancellation is tested before the time, so a walk that is both cancelled and late ends
        // as cancelled.
        if ((env_.cancel && env_.cancel->load()) || archaeology_runs().cancel_requested()) {
            cancelled_ = true;
            return false;
        }
        // The limit is held to the signed maximum before the cast; a larger value would turn
        // negative and end the walk at once. Exactly `max_millis` elapsed is still within the
        // budget.
        if (system_.monotonic_ms() - start_ms_ <= static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                      limits_.max_millis, std::numeric_limits<std::int64_t>::max())))
            return true;
        if (!stop_) stop_ = "time_budget";
        return false;
    }

    // Counts one entry; false once the walk must stop.
    bool step() {
        if (stopped()) return false;
        ++entries_;
        // The entry that breaks the budget is counted but not measured: with a budget of 10 the
        // eleventh entry stops the walk and `entriesVisited` reads 11.
        if (entries_ > limits_.max_entries) {
            stop_ = "entry_budget";
            return false;
        }
        // Progress is reported every 256 entries and the clock read every 64, which keeps both
        // cheap and still lets a cancel take effect within 64 counted entries.
        if (entries_ % 256 == 0 && env_.progress) env_.progress(entries_);
        if (entries_ % 64 == 0) return check_clock();
        return true;
    }

    bool inside_data(const std::string& path) const {
        return cleanup::component_starts_with(cleanup::kNativeFlavour, path, data_);
    }

    // The entries of a listing sorted by name. No more are held than the entry budget can still count (one
    // more shows that it ran out), so a huge folder costs no more memory than the budget allows.
    std::vector<Listed> sorted_entries(os::DirListing& listing) {
        std::vector<Listed> out;
        // With a budget of 10 and 4 entries counted, room is 7: six entries can still be counted
        // and the seventh makes `step` report the spent budget. Without that extra one, a cut
        // listing would look finished.
        const std::uint64_t room = sub_floor(limits_.max_entries, entries_) + 1;
        os::DirEntry entry;
        while (out.size() < room && listing.next_readable(entry)) {
            out.push_back(Listed{std::string(entry.name), entry.info});
            if (out.size() % kNamesPerClockCheck == 0 && !check_clock()) break;
        }
        // Sorting comes after the cut, so when a listing exceeds the room, the entries kept are
        // the first ones read, not the first by name.
        std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
        return out;
    }

    // The rounded size an entry adds: 0 for a further name of a file already counted in this walk.
    std::uint64_t entry_bytes(const os::EntryInfo& info, const std::string& path) {
        // Only files whose link count is not 1 cost the extra status call. The volume belongs to
        // the identity because file ids are unique only within one volume. When the status cannot
        // be read, the file counts in full. Two names of a 5,000-byte file add 8,192 and then 0.
        if (info.kind == os::EntryKind::File && info.links != 1) {
            if (auto st = system_.status(path, false); st && st->kind == os::StatusKind::File && st->link_count > 1)
                if (!identities_.insert({st->volume, st->file_id}).second) return 0;
        }
        return rounded_size(info.size);
    }

    void skip(const std::string& path, std::string reason) {
        skipped_.push_back(json{{"path", utf8_lossy(path)}, {"reason", std::move(reason)}});
    }

    // Measures one folder place; nothing when it is left out.
    std::optional<PlaceMeasure> visit(const std::string& rel, const std::string& path, std::uint64_t depth,
                                      os::DirListing& parent, const Listed& entry) {
        // Nothing is returned only for a folder left out; a folder that cannot be opened still
        // gets a row and a measure.
        if (entry.info.kind != os::EntryKind::Dir) return std::nullopt;
        if (is_credential_place(rel)) {
            skip(path, "protected_location");
            return std::nullopt;
        }
        // Two policy codes do not exclude a folder here. Credential places were already refused by
        // relative path just above, and the data folder is kept out by the callers' `inside_data`
        // test.
        if (auto code = cleanup::classify_protected_path(ctx_, path, cleanup::PathScope::Standard);
            code && *code != "vorn_data_dir" && *code != "protected_location") {
            skip(path, *code);
            return std::nullopt;
        }
        PlaceRecord record{rel, std::string(place_kind(rel)), 0, 0, 0, depth};
        // Opened by name through the parent's handle, not by path. On failure the place keeps only
        // its own folder size and one entry, and `unreadable` grows by one.
        auto opened = parent.open_child(entry.name);
        if (!opened) ++unreadable_;
        PlaceMeasure m;
        if (is_one_of(rel, kPersonalFolders) || !is_one_of(rel, kKnownPlaces)) {
            m = measure_total(path, entry.info, opened ? opened->get() : nullptr);
            record.own_bytes = m.bytes;
            record.is_protected = is_one_of(rel, kPersonalFolders);
        } else {
            std::vector<std::pair<std::string, std::uint64_t>> children;
            // The recursion adds the rows of the child places to `places_` before this place adds
            // its own, so trimming below finds them there.
            m = expand(rel, path, depth, entry.info, opened ? opened->get() : nullptr, children);
            record.own_bytes = m.bytes;
            if (children.size() > limits_.max_children) {
                // Largest first, with ties broken by name so that equal sizes give the same choice
                // on each run.
                std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
                    return a.second != b.second ? a.second > b.second : a.first < b.first;
                });
                // Must run before the resize, since it reads the names of the children about to be
                // cut off.
                drop_trimmed_places(children, limits_.max_children);
                children.resize(limits_.max_children);
            }
            // Only the kept children are subtracted, so trimmed ones fall into the place's own
            // bytes. A 4,096-byte folder with children of 40,960 and 8,192 and room for one child
            // has 53,248 in all and 12,288 of its own.
            for (const auto& child : children) record.own_bytes = sub_floor(record.own_bytes, child.second);
            record.expanded = true;
        }
        record.bytes = m.bytes;
        record.entries = m.entries;
        record.complete = m.complete;
        places_.push_back(std::move(record));
        return m;
    }

    // Breaks a known place down one level: child folders go through `visit` and are listed in
    // `children`, while files and links are added to the place itself. The measure starts with the
    // folder's own size and one entry.
    PlaceMeasure expand(const std::string& rel, const std::string& path, std::uint64_t depth, const os::EntryInfo& own,
                        os::DirListing* listing, std::vector<std::pair<std::string, std::uint64_t>>& children) {
        PlaceMeasure m{rounded_size(own.size), 1, true};
        if (!listing) return m;
        for (const auto& entry : sorted_entries(*listing)) {
            if (!step()) {
                m.complete = false;
                break;
            }
            std::string child_path = os::join_path(path, entry.name);
            if (entry.info.kind == os::EntryKind::Dir) {
                if (inside_data(child_path)) continue;
                std::string child_rel = rel + "/" + utf8_lossy(entry.name);
                auto child = visit(child_rel, child_path, depth + 1, *listing, entry);
                if (!child) {
                    if (stopped()) {
                        m.complete = false;
                        break;
                    }
                    // A refused child adds no bytes and no entry to its parent; `visit` has noted
                    // it in `skipped_`.
                    continue;
                }
                children.emplace_back(std::move(child_rel), child->bytes);
                m.bytes = add_sat(m.bytes, child->bytes);
                m.entries = add_sat(m.entries, child->entries);
                m.complete = m.complete && child->complete;
                continue;
            }
            if (entry.info.kind == os::EntryKind::Link) ++symlinks_;
            m.bytes = add_sat(m.bytes, entry_bytes(entry.info, child_path));
            ++m.entries;
        }
        return m;
    }

    // The place's whole tree as one total, depth first. Open listings are held one per level, so the folders
    // are entered by handle (a folder swapped for a link after it was listed is not followed) and the number
    // of open folders stays within the depth budget.
    PlaceMeasure measure_total(const std::string& path, const os::EntryInfo& own, os::DirListing* top) {
        PlaceMeasure m{rounded_size(own.size), 1, true};
        if (!top) return m;
        struct Frame {
            std::unique_ptr<os::DirListing> owned;
            os::DirListing* listing;
            std::string path;
            std::uint64_t level;
        };
        // An explicit stack in place of recursion, so a deep tree does not use up the thread's
        // call stack.
        std::vector<Frame> stack;
        // The top listing belongs to the caller, so its frame owns nothing; deeper frames own
        // theirs, and popping one closes its folder.
        stack.push_back(Frame{nullptr, top, path, 0});
        while (!stack.empty()) {
            os::DirEntry entry;
            os::DirError error;
            auto next = stack.back().listing->next(entry, error);
            if (next == os::DirListing::Next::End) {
                stack.pop_back();
                continue;
            }
            if (next == os::DirListing::Next::EntryFailed) {
                ++unreadable_;
                continue;
            }
            if (!step()) {
                m.complete = false;
                return m;
            }
            Frame& frame = stack.back();
            std::string child = os::join_path(frame.path, entry.name);
            // Counted before the checks below, so a subfolder that is too deep or cannot be opened
            // still adds its own size and one entry.
            m.bytes = add_sat(m.bytes, entry_bytes(entry.info, child));
            ++m.entries;
            if (entry.info.kind == os::EntryKind::Link) ++symlinks_;
            if (entry.info.kind != os::EntryKind::Dir || inside_data(child)) continue;
            // The place itself is level 0. With a depth budget of 1 its subfolders are entered,
            // but folders inside those are only counted as entries. The loop goes on with the
            // siblings.
            if (frame.level + 1 > limits_.max_depth) {
                depth_limited_ = true;
                m.complete = false;
                continue;
            }
            auto opened = frame.listing->open_child(entry.name);
            if (!opened) {
                ++unreadable_;
                continue;
            }
            // The plain pointer and the level are taken first: the move empties `opened`, and
            // adding to the stack may relocate the frame that `frame` refers to. The listing
            // itself does not move, so the pointer stays valid.
            os::DirListing* raw = opened->get();
            std::uint64_t level = frame.level + 1;
            stack.push_back(Frame{std::move(*opened), raw, std::move(child), level});
        }
        return m;
    }

    // Removes the places of the children beyond the first `keep` (and everything below them); their bytes
    // stay in the parent.
    void drop_trimmed_places(const std::vector<std::pair<std::string, std::uint64_t>>& children, std::size_t keep) {
        std::set<std::string> dropped;
        // `children` must already be sorted with the ones to keep in front.
        for (std::size_t i = keep; i < children.size(); ++i) dropped.insert(children[i].first);
        std::erase_if(places_, [&](const PlaceRecord& p) {
            if (dropped.count(p.rel)) return true;
            // Tests each parent path of a row: for `a/b/c` that is `a` and then `a/b`. Comparing
            // whole parts keeps `ab` in place when `a` is dropped.
            for (std::size_t cut = p.rel.find('/'); cut != std::string::npos; cut = p.rel.find('/', cut + 1))
                if (dropped.count(p.rel.substr(0, cut))) return true;
            return false;
        });
    }

    std::string home_;
    // Must stay declared before `data_` and `start_ms_`: members are initialised in declaration
    // order and both are computed from it.
    pro::ProSystem& system_;
    std::string data_;
    cleanup::PolicyContext ctx_;
    WalkLimits limits_;
    const ArchaeologyEnv& env_;
    std::int64_t start_ms_;
    std::vector<PlaceRecord> places_;
    // Starts as an empty array so that the answer holds `[]` and not null when nothing was
    // skipped. `run` moves it out.
    json skipped_ = json::array();
    std::uint64_t entries_ = 0, symlinks_ = 0;
    std::uint32_t unreadable_ = 0;
    std::optional<std::string> stop_;
    bool cancelled_ = false, depth_limited_ = false;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, IdentityHash> identities_;
};

}  // namespace

WalkLimits walk_limits(const json& request) {
    WalkLimits limits;
    if (!request.is_object()) return limits;
    limits.max_entries = capped(request, "maxEntries", limits.max_entries, 100'000'000);
    limits.max_millis = capped(request, "maxMillis", limits.max_millis, 3'600'000);
    limits.max_depth = capped(request, "maxDepth", limits.max_depth, 256);
    limits.max_children = capped(request, "maxChildren", limits.max_children, 5'000);
    return limits;
}

std::uint64_t rounded_size(std::uint64_t length) {
    constexpr std::uint64_t kBlock = 4096;
    // Guards the addition below, which would wrap for lengths near the maximum and give a tiny
    // size.
    if (length > std::numeric_limits<std::uint64_t>::max() - (kBlock - 1)) return std::numeric_limits<std::uint64_t>::max();
    // The division drops the remainder: 1 gives 4,096, 4,096 stays as it is, 4,097 gives 8,192 and
    // 0 stays 0.
    return (length + kBlock - 1) / kBlock * kBlock;
}

// The first match wins, so order matters where rules could overlap. The trailing slash in the
// application support rule makes `Library/Application Support` itself a `folder` and only what
// lies below it `app_support`.
std::string_view place_kind(std::string_view rel) {
    if (is_one_of(rel, kPersonalFolders)) return "personal";
    if (rel == ".Trash") return "trash";
    if (rel == ".cache" || rel == ".npm" || starts_with(rel, "Library/Caches")) return "cache";
    for (std::string_view p : {"Library/Developer", ".cargo", ".rustup", ".gradle", ".docker", ".m2"})
        if (starts_with(rel, p)) return "developer";
    if (starts_with(rel, "Library/Application Support/")) return "app_support";
    if (starts_with(rel, "Library/Containers") || starts_with(rel, "Library/Group Containers")) return "app_container";
    if (starts_with(rel, "Library/Logs")) return "logs";
    if (rel == "Downloads") return "downloads";
    return "folder";
}

std::expected<json, WalkCancelled> walk_places(const ArchaeologyHome& home, const std::string& data_dir,
                                               const WalkLimits& limits, const ArchaeologyEnv& env) {
    // A new `Walk` for each call keeps counters, rows and hard-link identities apart between walks
    // running at once.
    return Walk(home, data_dir, limits, env).run();
}

// The texts repeat facts fixed elsewhere in this code, such as the 4,096-byte block and the names
// of the personal and credential folders, so a change there has to be made here too.
json archaeology_limitations() {
    return json::array({
        "Sizes are file lengths rounded up to whole 4,096-byte blocks, not the blocks the file system allocated. "
        "Clones and copy-on-write copies are counted in full in every place, so deleting one copy may free less "
        "than its size.",
        "A hard-linked file is counted once per snapshot, at the first place the walk meets it (places are walked "
        "in sorted order); creating a link therefore shows no growth.",
        "Symlinks, junctions and mount points are never followed: inside a place their own tiny size is counted, "
        "directly in the home folder they are counted in no place. Directories on another volume are not entered.",
        "Only allow-listed places are measured: home folders, ~/Library subfolders, caches and developer folders. "
        "System volumes, other users, local Time Machine snapshots and purgeable space are not seen.",
        "Personal folders (Documents, Desktop, Pictures, Movies, Music) are measured as one total and never broken "
        "down; credential folders (.ssh, .gnupg, Keychains, Mobile Documents) are not measured.",
        "Vorn's own data folder is excluded so its snapshots do not count as growth.",
        "Files change while the walk runs; sizes are not an instant in time. Unreadable folders (permissions) "
        "understate their place and are counted in `unreadable`.",
        "Free space is read from the volume once per snapshot; other writers (system caches, snapshots, other "
        "volumes' purge) make part of any free-space change `unattributed`.",
    });
}

}  // namespace vorn::archaeology
