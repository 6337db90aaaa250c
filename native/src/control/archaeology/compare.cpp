/*
 * Compares two stored snapshots of one home folder and attributes the change in bytes to places.
 * compare_archaeology_snapshots picks the pair from the store's index, loads both documents and
 * hands them to place_rows, which splits nested places into rows that do not overlap. Totals are
 * taken from those rows before small ones are dropped and the list is cut, so they can cover more
 * than the rows shown. Sums and differences of bytes run in signed 128 bits and are clamped when
 * written to JSON. Document fields are read through member, so an absent one reads as null.
 */
#include "control/archaeology/compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "base/int64.h"
#include "control/archaeology/store.h"
#include "control/archaeology/walk.h"
#include "control/mod.h"

namespace vorn::archaeology {
namespace {

using nlohmann::json;

constexpr const char* kOwnFilesNote = "files directly inside this folder, not inside a listed subfolder";

// Returns a reference into `object`, or to one shared null when the key is absent or `object` is
// not an object. Calls can therefore be chained without checks, but the result must not outlive
// the document it came from.
const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

struct PlaceView {
    std::uint64_t bytes = 0;
    bool complete = true;
    std::string kind = "folder";
};

using Views = std::map<std::string, PlaceView>;

// Keyed by relative path; a repeated path keeps its last record. An unreadable size counts as 0,
// while a place without a boolean "complete" is taken as complete, because `v` starts from
// PlaceView's defaults.
Views places_by_rel(const json& snapshot) {
    Views views;
    const json& places = member(snapshot, "places");
    if (!places.is_array()) return views;
    for (const auto& p : places) {
        const json& rel = member(p, "rel");
        PlaceView v;
        v.bytes = json_uint64(member(p, "bytes")).value_or(0);
        if (const json& c = member(p, "complete"); c.is_boolean()) v.complete = c.get<bool>();
        if (const json& k = member(p, "kind"); k.is_string()) v.kind = k.get<std::string>();
        views[rel.is_string() ? rel.get<std::string>() : std::string()] = std::move(v);
    }
    return views;
}

// A walk stopped by its entry or time budget may never have reached some places; one stopped only by the
// depth limit reached every place.
bool cut_short(const json& snapshot) {
    if (member(snapshot, "complete") == json(true)) return false;
    return member(snapshot, "stoppedBy") != json("depth_budget");
}

json snapshot_summary(const json& s) {
    const json& volume = member(s, "volume");
    return json{{"id", member(s, "id")},
                {"at", member(s, "at")},
                {"home", member(s, "home")},
                {"complete", member(s, "complete")},
                {"stoppedBy", member(s, "stoppedBy")},
                {"totalBytes", member(s, "totalBytes")},
                {"availableBytes", member(volume, "availableBytes")},
                {"mountPoint", member(volume, "mountPoint")}};
}

bool older(const json& a, const json& b) {
    if (entry_at(a) != entry_at(b)) return entry_at(a) < entry_at(b);
    return entry_seq(a) < entry_seq(b);
}

const json* entry_with_id(const std::vector<json>& entries, const std::string& id) {
    for (const auto& e : entries)
        if (member(e, "id") == json(id)) return &e;
    return nullptr;
}

// A value of another type counts as absent, so a numeric "fromSnapshot" leads to the automatic
// choice instead of an error.
std::optional<std::string> text_arg(const json& request, const char* key) {
    const json& v = member(request, key);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::uint64_t uint_arg(const json& request, const char* key, std::uint64_t fallback) {
    const json& v = member(request, key);
    return json_uint64(v).value_or(fallback);
}

__int128 magnitude(__int128 v) { return v < 0 ? -v : v; }

json not_comparable(std::size_t count, const json& from, const json& to) {
    return json{{"status", "not_comparable"},
                {"reason", "the snapshots were taken for different home folders"},
                {"snapshots", count},
                {"from", snapshot_summary(from)},
                {"to", snapshot_summary(to)},
                {"attributions", json::array()},
                {"growth", json::array()},
                {"unattributed", nullptr},
                {"limitations", archaeology_limitations()}};
}

json volume_comparison(const json& from, const json& to, __int128 net) {
    const json& fv = member(from, "volume");
    const json& tv = member(to, "volume");
    const json& fa = member(fv, "availableBytes");
    const json& ta = member(tv, "availableBytes");
    const auto from_available = json_uint64(fa), to_available = json_uint64(ta);
    if (!from_available || !to_available)
        return json{{"bytes", nullptr}, {"reason", "volume free space was not available in one of the snapshots"}};
    if (member(fv, "mountPoint") != member(tv, "mountPoint"))
        return json{{"bytes", nullptr},
                    {"reason", "the snapshots were taken on different volumes; free space cannot be compared"}};
    // Example: available space falls from 1000 to 700 while the places grew by 200 in net. Then
    // `used` is 300, `bytes` is 100 and the direction is
    // "more_space_used_than_the_measured_places_explain".
    const __int128 used = static_cast<__int128>(*from_available) - static_cast<__int128>(*to_available);
    const __int128 bytes = used - net;
    const char* direction = bytes == 0  ? "fully_explained"
                            : bytes > 0 ? "more_space_used_than_the_measured_places_explain"
                                        : "less_space_used_than_the_measured_places_explain";
    return json{{"bytes", clamp_i64(bytes)},
                {"freeSpaceChangeBytes", clamp_i64(-used)},
                {"usedByVolumeBytes", clamp_i64(used)},
                {"explainedByPlacesBytes", clamp_i64(net)},
                {"direction", direction},
                {"explanation",
                 "Volume space used (available-space change) minus the net change of the measured places. Positive: "
                 "bytes consumed outside the measured places (system, other users, snapshots, purgeable space, files "
                 "changing during the walk). Negative: space released elsewhere or APFS clones/hard links making "
                 "places overstate."}};
}

struct Rows {
    std::vector<AttributionRow> rows;
    json excluded = json::array();
};

// Turns two documents into rows whose deltas add up without counting a nested place twice. A place
// with no listed place below it gets a row with its full change; a place with listed ones gets a
// row only for what remains after taking out its nearest listed children.
Rows place_rows(const json& from_doc, const json& to_doc) {
    const Views from = places_by_rel(from_doc), to = places_by_rel(to_doc);
    std::set<std::string> all;
    for (const auto& [rel, v] : from) all.insert(rel);
    for (const auto& [rel, v] : to) all.insert(rel);
    std::map<std::string, std::string> parent;
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& rel : all) {
        // Cuts the path at ever earlier slashes until a listed place matches, so gaps are skipped:
        // with "a" and "a/b/c" listed but not "a/b", the parent of "a/b/c" is "a". Stopping at
        // position 0 keeps `cut - 1` from wrapping around.
        for (auto cut = rel.rfind('/'); cut != std::string::npos && cut > 0; cut = rel.rfind('/', cut - 1)) {
            std::string prefix = rel.substr(0, cut);
            if (all.count(prefix)) {
                parent[rel] = prefix;
                children[prefix].push_back(rel);
                break;
            }
        }
    }
    const bool from_short = cut_short(from_doc), to_short = cut_short(to_doc);
    auto bytes_in = [](const Views& v, const std::string& rel) -> std::uint64_t {
        auto it = v.find(rel);
        return it == v.end() ? 0 : it->second.bytes;
    };
    auto incomplete_in = [](const Views& v, const std::string& rel) {
        auto it = v.find(rel);
        return it != v.end() && !it->second.complete;
    };
    // Absent from a snapshot that stopped early, where nothing shows the walk got to it.
    auto unreached_in = [&](const Views& v, bool short_walk, const std::string& rel) {
        if (!short_walk || v.count(rel)) return false;
        // A parent that is present and complete shows that the walk covered the folder, so the
        // missing place was really absent. Without such a parent, absence says nothing.
        auto p = parent.find(rel);
        return p == parent.end() || !v.count(p->second) || incomplete_in(v, p->second);
    };
    auto delta = [&](const std::string& rel) {
        return static_cast<__int128>(bytes_in(to, rel)) - static_cast<__int128>(bytes_in(from, rel));
    };

    Rows out;
    for (const auto& rel : all) {
        const bool inner = children.count(rel) > 0;
        // This test must come first: an absent place is not marked incomplete, so the later steps
        // would read it as 0 bytes and report it as "gone" or "new".
        if (unreached_in(from, from_short, rel) || unreached_in(to, to_short, rel)) {
            out.excluded.push_back(rel + (inner ? " (own files, not measured)" : " (not measured)"));
            continue;
        }
        if (incomplete_in(from, rel) || incomplete_in(to, rel)) {
            out.excluded.push_back(inner ? rel + " (own files)" : rel);
            continue;
        }
        if (!inner) {
            AttributionRow row;
            const bool in_from = from.count(rel) > 0, in_to = to.count(rel) > 0;
            row.delta_bytes = delta(rel);
            // Presence is tested before size, so an empty place that disappeared is "gone", not
            // "unchanged", although its delta is 0.
            row.status = !in_to ? "gone" : !in_from ? "new" : row.delta_bytes > 0 ? "grew" : row.delta_bytes < 0 ? "shrank" : "unchanged";
            row.rel = rel;
            row.kind = in_to ? to.at(rel).kind : from.at(rel).kind;
            row.from_bytes = bytes_in(from, rel);
            row.to_bytes = bytes_in(to, rel);
            out.rows.push_back(std::move(row));
            continue;
        }
        // Example: a folder goes from 500 to 800 and its only child from 200 to 350. `own` becomes
        // 300 - 150 = 150, `from_rest` 300 and `to_rest` 450, so this row and the child's row of
        // 150 together cover the folder's 300.
        __int128 own = delta(rel), from_rest = bytes_in(from, rel), to_rest = bytes_in(to, rel);
        for (const auto& child : children[rel]) {
            own -= delta(child);
            from_rest -= bytes_in(from, child);
            to_rest -= bytes_in(to, child);
        }
        if (own == 0) continue;
        AttributionRow row;
        row.status = own > 0 ? "grew" : "shrank";
        row.delta_bytes = own;
        row.rel = rel;
        row.kind = "own_files";
        // The children can add up to more than the folder itself, for example 70 + 50 inside 100.
        // The remainder of -20 is written as 0, since the field is unsigned, while delta_bytes
        // keeps the exact change.
        row.from_bytes = from_rest > 0 ? static_cast<std::uint64_t>(from_rest) : 0;
        row.to_bytes = to_rest > 0 ? static_cast<std::uint64_t>(to_rest) : 0;
        row.own_files = true;
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace

std::int64_t clamp_i64(__int128 value) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (value < lo) return lo;
    if (value > hi) return hi;
    return static_cast<std::int64_t>(value);
}

// An ok reply, not an error: it carries the row lists empty and "unattributed" as null, with
// "reason" telling why no comparison was made.
std::string insufficient_data_answer(std::size_t snapshots, const std::string& reason) {
    return finish_ok_answer(json{{"status", "insufficient_data"},
                                 {"snapshots", snapshots},
                                 {"attributions", json::array()},
                                 {"growth", json::array()},
                                 {"unattributed", nullptr},
                                 {"reason", reason},
                                 {"limitations", archaeology_limitations()}});
}

std::optional<json> pick_from_snapshot(const std::vector<json>& entries, const json& to,
                                       std::optional<std::int64_t> window_secs) {
    const json* best = nullptr;
    for (const auto& e : entries) {
        if (member(e, "id") == member(to, "id") || !older(e, to)) continue;
        // Widening keeps the subtraction from overflowing with an extreme window. The lower bound
        // is inclusive: with `to` at 1000 and a window of 300, an entry at 700 qualifies and one
        // at 699 does not.
        if (window_secs && static_cast<__int128>(entry_at(e)) < static_cast<__int128>(entry_at(to)) - *window_secs)
            continue;
        if (!best || older(e, *best)) best = &e;
    }
    if (!best) return std::nullopt;
    return *best;
}

// Compares the size of a change without its sign, so a large shrink stays. A minimum of 1 drops
// just the rows with no change, and 0 keeps every row.
void keep_rows_above_min(std::vector<AttributionRow>& rows, std::uint64_t min_bytes) {
    std::erase_if(rows, [&](const AttributionRow& r) { return magnitude(r.delta_bytes) < min_bytes; });
}

json attribution_rows_json(const std::vector<AttributionRow>& rows, const std::string& home, __int128 total) {
    json out = json::array();
    for (const auto& r : rows) {
        json share = nullptr;
        // Without growth there is nothing to take shares of, and the division would be by zero.
        // Otherwise the share is rounded to four decimals: 1 of 3 gives 0.3333, and a shrink of
        // 100 against a growth of 400 gives -0.25.
        if (total > 0) {
            double x = static_cast<double>(clamp_i64(r.delta_bytes)) / static_cast<double>(total);
            share = std::round(x * 10000.0) / 10000.0;
        }
        out.push_back(json{{"path", r.rel == "." ? home : home + "/" + r.rel},
                           {"rel", r.rel},
                           {"kind", r.kind},
                           {"deltaBytes", clamp_i64(r.delta_bytes)},
                           {"fromBytes", r.from_bytes},
                           {"toBytes", r.to_bytes},
                           {"share", share},
                           {"status", r.status},
                           {"note", r.own_files ? json(kOwnFilesNote) : json(nullptr)}});
    }
    return out;
}

std::string compare_archaeology_snapshots(const ArchaeologyDir& dir, const json& request) {
    auto loaded = load_archaeology_index(dir);
    if (!loaded) return control_error_envelope("io", std::move(loaded.error()));
    const std::vector<json>& entries = *loaded;
    const auto from_id = text_arg(request, "fromSnapshot"), to_id = text_arg(request, "toSnapshot");
    // Checks both ids up front, which is what allows the dereferences of entry_with_id below.
    // Because this precedes the empty check, naming a snapshot in an empty store is a bad request,
    // not insufficient data.
    for (const auto& id : {from_id, to_id})
        if (id && !entry_with_id(entries, *id)) return control_error_envelope("bad_request", "unknown snapshot: " + *id);
    if (entries.empty()) return insufficient_data_answer(0, "no snapshots stored yet; take at least two");
    const json to = to_id ? *entry_with_id(entries, *to_id) : entries.back();

    // The window narrows just the automatic choice; a given "fromSnapshot" is used whatever its
    // age.
    const std::optional<std::int64_t> window = json_int64(member(request, "windowSecs"));
    json from;
    if (from_id) {
        from = *entry_with_id(entries, *from_id);
        // Tested before the age, because a snapshot is not older than itself either and would get
        // the less fitting reason below.
        if (member(from, "id") == member(to, "id"))
            return insufficient_data_answer(entries.size(), "from and to are the same snapshot");
        if (!older(from, to))
            return insufficient_data_answer(entries.size(),
                                            "the from snapshot is not older than the to snapshot; give the older "
                                            "one as fromSnapshot");
    } else if (auto picked = pick_from_snapshot(entries, to, window)) {
        from = std::move(*picked);
    } else {
        std::string reason = entries.size() < 2 ? "fewer than two snapshots are stored; take another one later to see what grew"
                             : window          ? "no older snapshot inside the requested window"
                                               : "no snapshot older than the chosen one is stored";
        return insufficient_data_answer(entries.size(), reason);
    }

    auto from_doc = find_archaeology_slot(dir, member(from, "id").get<std::string>());
    if (!from_doc) return control_error_envelope("io", std::move(from_doc.error()));
    auto to_doc = find_archaeology_slot(dir, member(to, "id").get<std::string>());
    // Each lookup has two layers: the outer one fails when the store cannot be read, the inner one
    // is empty when no slot holds the id. `to_doc` is tested for a value before its inner layer is
    // looked at; its own read error is reported on the next line.
    if (!*from_doc || (to_doc && !*to_doc)) return control_error_envelope("io", "a snapshot disappeared from the store");
    if (!to_doc) return control_error_envelope("io", std::move(to_doc.error()));
    const json& f = **from_doc;
    const json& t = **to_doc;
    if (member(f, "home") != member(t, "home")) return finish_ok_answer(not_comparable(entries.size(), f, t));

    json warnings = json::array();
    for (auto [doc, word] : {std::pair{&f, "from"}, std::pair{&t, "to"}}) {
        if (member(*doc, "complete") == json(true)) continue;
        const json& by = member(*doc, "stoppedBy");
        warnings.push_back(std::string("the ") + word + " snapshot is incomplete (stopped by " +
                           (by.is_string() ? by.get<std::string>() : std::string("a budget")) +
                           "); places it did not finish are excluded");
    }

    Rows built = place_rows(f, t);
    // Summed before the minimum and the cut, so "minBytes" and "top" change the rows shown but not
    // these totals or the shares. `shrunk` is kept positive, and `net` equals `grown` minus
    // `shrunk`.
    __int128 net = 0, grown = 0, shrunk = 0;
    for (const auto& r : built.rows) {
        net += r.delta_bytes;
        if (r.delta_bytes > 0) grown += r.delta_bytes;
        else shrunk -= r.delta_bytes;
    }
    keep_rows_above_min(built.rows, uint_arg(request, "minBytes", 1));
    // Ranks by size of change whatever its direction, so -500 comes before 300. Equal sizes fall
    // back to the path, which gives ties a fixed order.
    std::stable_sort(built.rows.begin(), built.rows.end(), [](const AttributionRow& a, const AttributionRow& b) {
        if (magnitude(a.delta_bytes) != magnitude(b.delta_bytes)) return magnitude(a.delta_bytes) > magnitude(b.delta_bytes);
        if (a.rel != b.rel) return a.rel < b.rel;
        return !a.own_files && b.own_files;
    });
    const std::size_t top = std::clamp<std::uint64_t>(uint_arg(request, "top", 25), 1, 500);
    std::vector<AttributionRow> rest;
    if (built.rows.size() > top) {
        rest.assign(built.rows.begin() + static_cast<std::ptrdiff_t>(top), built.rows.end());
        built.rows.resize(top);
    }
    __int128 rest_delta = 0;
    // Covers only the rows cut off by `top`; rows under the minimum were removed earlier and are
    // not counted here.
    for (const auto& r : rest) rest_delta += r.delta_bytes;

    const json& home = member(f, "home");
    json rows = attribution_rows_json(built.rows, home.is_string() ? home.get<std::string>() : std::string(), grown);
    // Takes the full `net`, so that rows hidden from the list do not show up as unexplained volume
    // use.
    json detail = volume_comparison(f, t, net);
    const std::int64_t from_at = json_int64(member(f, "at")).value_or(0), to_at = json_int64(member(t, "at")).value_or(0);
    return finish_ok_answer(json{
        {"status", "ok"},
        {"snapshots", entries.size()},
        {"fromAt", member(f, "at")},
        {"toAt", member(t, "at")},
        {"elapsedSecs", clamp_i64(static_cast<__int128>(to_at) - from_at)},
        {"from", snapshot_summary(f)},
        {"to", snapshot_summary(t)},
        {"totalDeltaBytes", clamp_i64(net)},
        {"measured",
         {{"netChangeBytes", clamp_i64(net)},
          {"grossGrowthBytes", clamp_i64(grown)},
          {"grossShrinkBytes", clamp_i64(shrunk)},
          {"shareDefinition",
           "share = deltaBytes / grossGrowthBytes (null when nothing grew); negative for places that shrank"}}},
        {"attributions", rows},
        {"growth", rows},
        {"rest", {{"count", rest.size()}, {"deltaBytes", clamp_i64(rest_delta)}}},
        {"unattributed", detail["bytes"]},
        {"unattributedDetail", detail},
        {"excludedIncomplete", std::move(built.excluded)},
        {"warnings", std::move(warnings)},
        {"limitations", archaeology_limitations()}});
}

}  // namespace vorn::archaeology
