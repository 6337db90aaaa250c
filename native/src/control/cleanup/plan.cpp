/*
 * Builds, saves, reloads and prunes the JSON record of one cleanup search, and walks file trees to
 * size what it found. measure_tree supplies the figures, classify_item turns them into an item,
 * and save_plan writes the plan under its id so that load_plan can hand it to a later request. The
 * writing and reading halves mirror each other: a member renamed on one side must be renamed on
 * the other, or saved plans no longer load. Byte sums stop at the largest 64-bit value instead of
 * wrapping.
 */
#include "control/cleanup/plan.h"

#include <blake3.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/json_out.h"
#include "base/json_strict.h"
#include "base/utf8_lossy.h"
#include "control/mod.h"
#include "os/dir_reader.h"
#include "os/file_status.h"
#include "os/file_system.h"
#include "os/listing_cursor.h"

namespace vorn::cleanup {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The test subtracts instead of adding, so it cannot overflow itself: with a = kMax - 1 and b = 2,
// a is above kMax - 2 and the result is kMax.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
// Rounds up to a multiple of 4096: 0 stays 0, 1 gives 4096, 4096 stays, 4097 gives 8192.
std::uint64_t rounded(std::uint64_t n) {
    std::uint64_t r = n % 4096 == 0 ? n : n + (4096 - n % 4096);
    // Close to the top the addition wraps to a small number, which shows as r < n: kMax leaves
    // 4095, adds 1 and wraps to 0, so kMax is returned.
    return r < n ? kMax : r;
}
// Unknown times and times before 1970 both become 0, so they never raise the newest time in
// measure_tree.
std::int64_t seconds_or_zero(const std::optional<std::int64_t>& t) { return t && *t > 0 ? *t : 0; }

// Readers of the strict plan form: a missing optional member gives the default, a wrong type fails.
struct Reader {
    // Held by reference: the JSON value must outlive the reader.
    const nlohmann::json& obj;
    // Once false it stays false, so a caller may read many members and test it once at the end.
    // Until that test, a returned default may stand for a failed read.
    bool ok = true;

    // Null means the member is absent. A member holding JSON null is present, so the typed readers
    // below refuse it instead of giving the default.
    const nlohmann::json* find(const char* key, bool required) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            if (required) ok = false;
            return nullptr;
        }
        return &*it;
    }
    std::string text(const char* key, bool required = true) {
        const auto* v = find(key, required);
        if (!v) return {};
        if (!v->is_string()) return ok = false, std::string();
        return v->get<std::string>();
    }
    // A null pointer gives 0 and leaves `ok` alone, because find has already judged the absence.
    // The library may hold a non-negative integer as signed or unsigned, and both are taken; -1
    // and 1.0 clear `ok`.
    std::uint64_t u64(const nlohmann::json* v) {
        if (!v) return 0;
        if (v->is_number_unsigned()) return v->get<std::uint64_t>();
        if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
        ok = false;
        return 0;
    }
    std::uint64_t u64(const char* key, bool required = true) { return u64(find(key, required)); }
    std::int64_t i64(const char* key, bool required = true) {
        const auto* v = find(key, required);
        if (!v) return 0;
        // Unsigned must be tested first, since is_number_integer is also true for unsigned values.
        // Without the range check, 9223372036854775808 would turn into a negative number.
        if (v->is_number_unsigned()) {
            if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return ok = false, 0;
            return static_cast<std::int64_t>(v->get<std::uint64_t>());
        }
        if (v->is_number_integer()) return v->get<std::int64_t>();
        ok = false;
        return 0;
    }
    bool boolean(const char* key) {
        const auto* v = find(key, false);
        if (!v) return false;
        if (!v->is_boolean()) return ok = false, false;
        return v->get<bool>();
    }
    // Null covers both an absent member and one of the wrong type; only `ok` tells them apart, so
    // callers must still test it.
    const nlohmann::json* array(const char* key, bool required) {
        const auto* v = find(key, required);
        if (v && !v->is_array()) return ok = false, nullptr;
        return v;
    }
};

// On failure the item may be partly filled, and the caller has to drop it. Members with unknown
// names are ignored.
bool read_item(const nlohmann::json& v, Item& item) {
    if (!v.is_object()) return false;
    Reader r{v};
    item.id = r.text("id");
    item.category = r.text("category");
    item.path = r.text("path");
    item.bytes = r.u64("bytes");
    item.logical_bytes = r.u64("logicalBytes");
    item.mtime = r.i64("mtime");
    std::uint64_t nanos = r.u64("mtimeNanos", false);
    // Checked before the narrowing cast, which would otherwise turn 4294967296 into 0.
    if (nanos > std::numeric_limits<std::uint32_t>::max()) return false;
    item.mtime_nanos = static_cast<std::uint32_t>(nanos);
    item.newest = r.i64("newest", false);
    item.risk = r.text("risk");
    item.reason = r.text("reason");
    item.preselected = r.boolean("preselected");
    item.is_dir = r.boolean("isDir");
    item.klass = r.text("class", false);
    return r.ok;
}

// Writes every member, defaults included, under the names read_item looks for. The order of the
// calls is the order in the saved text.
void write_item(JsonOut& w, const Item& item) {
    w.begin_object()
        .member("id", item.id)
        .member("category", item.category)
        .member("path", item.path)
        .member("bytes", item.bytes)
        .member("logicalBytes", item.logical_bytes)
        .member("mtime", item.mtime)
        .member("mtimeNanos", item.mtime_nanos)
        .member("newest", item.newest)
        .member("risk", item.risk)
        .member("reason", item.reason)
        .member("preselected", item.preselected)
        .member("isDir", item.is_dir)
        .member("class", item.klass)
        .end_object();
}

// Skips a run of separators, then returns the text up to the next one and leaves `pos` there. An
// empty result therefore means the end: "a//b/" gives "a", "b", then empty. The view points into
// `s`.
std::string_view next_component(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && (s[pos] == '/' || (kNativeFlavour == PathFlavour::Windows && s[pos] == '\\'))) ++pos;
    std::size_t start = pos;
    while (pos < s.size() && !(s[pos] == '/' || (kNativeFlavour == PathFlavour::Windows && s[pos] == '\\'))) ++pos;
    return s.substr(start, pos - start);
}

// load_plan makes a file name out of the id, so dots and separators are refused: "../x" fails at
// its first character.
bool is_plan_id(std::string_view id) {
    if (id.empty() || id.size() > 80) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

// Plain byte order would put "a-b" before "a/b", because "-" sorts below "/". Here "a" is compared
// with "a-b" first, so "a/b" comes first and a folder's contents stay next to it. Paths that
// differ only in repeated or trailing separators rank as equal.
bool path_order_less(std::string_view a, std::string_view b) {
    std::size_t pa = 0, pb = 0;
    for (;;) {
        std::string_view ca = next_component(a, pa);
        std::string_view cb = next_component(b, pb);
        // The path that runs out first is the lesser, so "a" precedes "a/b". When both run out the
        // answer is false, as a strict ordering for sorting requires.
        if (ca.empty() || cb.empty()) return ca.empty() && !cb.empty();
        if (int c = ca.compare(cb); c != 0) return c < 0;
    }
}

// The plan has no items or totals yet; save_plan computes the totals from whatever items the
// caller adds.
std::expected<Plan, ControlError> new_plan(const CleanupPaths& paths, std::string_view kind) {
    auto id = new_id("plan");
    if (!id) return std::unexpected(ControlError{"io", "cannot save plan: " + id.error()});
    Plan plan;
    plan.plan_id = *id;
    plan.created_at = paths.now;
    plan.kind = std::string(kind);
    plan.home = utf8_lossy(paths.home);
    return plan;
}

// The id depends only on the category and the converted path, so a later search that finds the
// same place gives it the same id, whatever its size or risk. `klass` is left empty for the
// caller.
Item classify_item(std::string_view category, std::string_view risk, std::string_view reason, std::string_view path,
                   const Measure& m) {
    Item item;
    item.path = utf8_lossy(path);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, category.data(), category.size());
    // The zero byte marks where the category ends. Without it, category "ab" with path "c" would
    // hash the same bytes as "a" with "bc".
    const unsigned char zero = 0;
    blake3_hasher_update(&hasher, &zero, 1);
    blake3_hasher_update(&hasher, item.path.data(), item.path.size());
    unsigned char digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
    item.id = hex_lower(digest, 8);
    item.category = std::string(category);
    item.risk = std::string(risk);
    item.reason = std::string(reason);
    item.bytes = m.allocated_bytes;
    item.logical_bytes = m.logical_bytes;
    item.mtime = m.mtime;
    item.mtime_nanos = m.mtime_nanos;
    item.newest = m.newest;
    item.is_dir = m.is_dir;
    // Duplicates are never preselected, even at risk "safe": revalidate_items refuses a request
    // that covers every copy of a group.
    item.preselected = risk == "safe" && category != "duplicates";
    return item;
}

std::string plan_to_json(const Plan& plan) {
    std::string out;
    JsonOut w(out);
    w.begin_object().member("planId", plan.plan_id).member("createdAt", plan.created_at).member("kind", plan.kind);
    w.member("home", plan.home).key("items").begin_array();
    for (const auto& item : plan.items) write_item(w, item);
    w.end_array().key("groups").begin_array();
    for (const auto& g : plan.groups) {
        w.begin_object().member("hash", g.hash).member("bytes", g.bytes).key("ids").begin_array();
        for (const auto& id : g.ids) w.value(id);
        w.end_array().end_object();
    }
    w.end_array().key("roots").begin_array();
    for (const auto& r : plan.roots) w.value(r);
    w.end_array().key("totals").begin_object();
    for (const auto& [k, v] : plan.totals) w.member(k, v);
    w.end_object().key("skipped").begin_array();
    for (const auto& s : plan.skipped) w.begin_object().member("path", s.path).member("reason", s.reason).end_object();
    w.end_array().member("truncated", plan.truncated).end_object();
    return out;
}

// Wrongly shaped nested values fail at once, while wrong members of the plan itself only clear
// `r.ok`, which is tested at the end. "items" and "totals" must be present; "groups", "roots",
// "skipped" and "truncated" may be absent. Only shapes are checked, so a group id that names no
// item still loads.
std::optional<Plan> plan_from_json(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& v = *parsed;
    Reader r{v};
    Plan plan;
    plan.plan_id = r.text("planId");
    plan.created_at = r.i64("createdAt");
    plan.kind = r.text("kind");
    plan.home = r.text("home");
    if (const auto* items = r.array("items", true)) {
        for (const auto& iv : *items) {
            Item item;
            if (!read_item(iv, item)) return std::nullopt;
            plan.items.push_back(std::move(item));
        }
    }
    if (const auto* groups = r.array("groups", false)) {
        for (const auto& gv : *groups) {
            if (!gv.is_object()) return std::nullopt;
            Reader g{gv};
            Group group;
            group.hash = g.text("hash");
            group.bytes = g.u64("bytes");
            if (const auto* ids = g.array("ids", true))
                for (const auto& id : *ids) {
                    if (!id.is_string()) return std::nullopt;
                    group.ids.push_back(id.get<std::string>());
                }
            // Each group has its own reader, whose failures the outer `r.ok` does not see, so it
            // must be tested here.
            if (!g.ok) return std::nullopt;
            plan.groups.push_back(std::move(group));
        }
    }
    if (const auto* roots = r.array("roots", false))
        for (const auto& rv : *roots) {
            if (!rv.is_string()) return std::nullopt;
            plan.roots.push_back(rv.get<std::string>());
        }
    if (const auto* totals = r.find("totals", true)) {
        if (!totals->is_object()) return std::nullopt;
        for (auto it = totals->begin(); it != totals->end(); ++it) {
            // The pointer is never null here, so a total of JSON null counts as a wrong type and
            // fails the plan, instead of reading as 0.
            std::uint64_t n = r.u64(&it.value());
            plan.totals[it.key()] = n;
        }
    }
    if (const auto* skipped = r.array("skipped", false))
        for (const auto& sv : *skipped) {
            if (!sv.is_object()) return std::nullopt;
            Reader s{sv};
            Skip skip{s.text("path"), s.text("reason")};
            if (!s.ok) return std::nullopt;
            plan.skipped.push_back(std::move(skip));
        }
    plan.truncated = r.boolean("truncated");
    if (!r.ok) return std::nullopt;
    return plan;
}

nlohmann::json item_to_json(const Item& item) {
    return {{"id", item.id},           {"category", item.category},       {"path", item.path},
            {"bytes", item.bytes},     {"logicalBytes", item.logical_bytes}, {"mtime", item.mtime},
            {"mtimeNanos", item.mtime_nanos}, {"newest", item.newest},    {"risk", item.risk},
            {"reason", item.reason},   {"preselected", item.preselected}, {"isDir", item.is_dir},
            {"class", item.klass}};
}

nlohmann::json skip_to_json(const Skip& skip) { return {{"path", skip.path}, {"reason", skip.reason}}; }

// Works on its own copy of the plan and returns that copy. Older plans are pruned only after the
// write succeeded, so a failed save removes nothing.
std::expected<Plan, ControlError> save_plan(const CleanupPaths& paths, Plan plan) {
    plan.totals.clear();
    // A category's first item starts from the 0 the map creates: two items of 4096 and 8192 bytes
    // in one category total 12288.
    for (const auto& item : plan.items) plan.totals[item.category] = add_capped(plan.totals[item.category], item.bytes);
    if (!paths.plans_folder) return std::unexpected(ControlError{"io", "cannot save plan: the plans folder is not open"});
    std::string name = plan.plan_id + ".json";
    if (auto written = paths.plans_folder->write(name, plan_to_json(plan)); !written)
        return std::unexpected(ControlError{"io", "cannot save plan: " + written.error().message});
    // Ages are measured against file times, so the system clock is read here instead of using
    // `paths.now`. Passing `name` keeps the plan just written out of the judging.
    prune_plans(*paths.plans_folder, name,
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
    return plan;
}

namespace {
// Names of the plans folder looked at per prune.
constexpr std::size_t kPrunedNames = 128;
}  // namespace

// The first pass removes by age and gathers the younger plans; the second removes the oldest of
// those beyond 39. `keep` is skipped before counting, which makes 40 files in all.
void prune_plans(const os::StateFolder& plans, const std::string& keep, std::int64_t now_nanos) {
    // Listed, judged and removed through the held folder: a plans folder swapped for a link meanwhile never
    // leads a removal elsewhere, and each removal first checks that the folder still stands at its place.
    // A bounded part of the listing per call, the next going on where this one stopped: the newest 39 of a
    // part include every one of the folder's newest 39 that lies in it, so nothing the whole rule keeps is
    // removed, and a folder of ordinary size is judged whole every time.
    auto names = os::next_names(plans.ops(), plans.folder(), "plans", kPrunedNames);
    if (!names) return;
    using Nanos = std::int64_t;  // since 1970
    const Nanos now = now_nanos;
    constexpr Nanos kSecond = 1000000000LL;
    struct Candidate {
        std::string name;
        Nanos mtime;
    };
    std::vector<Candidate> candidates;
    for (const auto& name : *names) {
        if (name == keep) continue;
        bool is_json = name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0;
        // Names of neither kind are never judged, so never looked at.
        if (!is_json && name.find(".tmp") == std::string::npos) continue;
        // A file that vanished since the listing, or a folder or link with a matching name, is
        // passed over.
        auto st = plans.status(name);
        if (!st || st->kind != os::NodeKind::File) continue;
        Nanos mtime = st->mtime_secs * kSecond + st->mtime_nanos;
        // A file time ahead of the clock counts as age 0, so such a file is treated as new.
        Nanos age = now > mtime ? now - mtime : 0;
        if (is_json) {
            // A plan exactly one day old is still a candidate. A failed removal alone does not end
            // the pass; it ends when the folder is also no longer in its place.
            if (age <= 86400 * kSecond) candidates.push_back({name, mtime});
            else if (!plans.remove(name) && !plans.still_in_place()) return;
        } else if (name.find(".tmp") != std::string::npos) {
            // A younger temporary may belong to a save still running in another thread or process.
            // A name that ends in ".json" never gets here, even if it contains ".tmp".
            if (age > 3600 * kSecond && !plans.remove(name) && !plans.still_in_place()) return;
        }
    }
    if (candidates.size() <= 39) return;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.mtime < b.mtime; });
    // Candidates are sorted oldest first, so with 42 of them i takes 0, 1 and 2 and the newest 39
    // remain. Adding to i, instead of subtracting from the size, keeps the unsigned arithmetic
    // from wrapping.
    for (std::size_t i = 0; i + 39 < candidates.size(); ++i)
        if (!plans.remove(candidates[i].name) && !plans.still_in_place()) return;
}

std::expected<Plan, ControlError> load_plan(const CleanupPaths& paths, const nlohmann::json& request) {
    std::string id;
    if (request.is_object()) {
        auto it = request.find("planId");
        if (it == request.end() || !it->is_string())
            return std::unexpected(ControlError{"bad_request", "missing \"planId\""});
        id = it->get<std::string>();
    } else {
        return std::unexpected(ControlError{"bad_request", "missing \"planId\""});
    }
    // Must come before the read below, which uses the id as part of a file name.
    if (!is_plan_id(id)) return std::unexpected(ControlError{"bad_request", "bad_plan_id"});
    if (!paths.plans_folder) return std::unexpected(ControlError{"bad_request", "unknown_plan"});
    auto text = paths.plans_folder->read(id + ".json", kLargeStateFileMaxBytes);
    // Any failed read gives the same answer as a plan that was never saved.
    if (!text) return std::unexpected(ControlError{"bad_request", "unknown_plan"});
    auto plan = plan_from_json(*text);
    if (!plan) return std::unexpected(ControlError{"bad_request", "corrupt_plan"});
    return std::move(*plan);
}

// Keeps its own stack of folders, so a deep tree costs heap memory and not call depth. The sums
// include `path` itself. When a budget runs out the result still counts as a success but holds
// partial sums, so callers must look at `stop_reason` before using them. One budget variable can
// be shared by several calls.
std::expected<Measure, std::string> measure_tree(const std::string& path, std::uint64_t& budget,
                                                 std::uint64_t depth_budget) {
    auto st = os::file_status(path, false);
    if (!st) return std::unexpected(st.error().kind == os::ErrorKind::NotFound ? "missing" : "unreadable");
    Measure m;
    m.allocated_bytes = rounded(st->size);
    m.logical_bytes = st->size;
    m.entries = 1;
    // An unknown or negative time leaves both fields at 0; `unchanged` in preview.cpp applies the
    // same rule when it compares.
    if (st->mtime_known && st->mtime_secs >= 0) {
        m.mtime = st->mtime_secs;
        m.mtime_nanos = st->mtime_nanos;
    }
    m.newest = m.mtime;
    m.is_dir = st->kind == os::StatusKind::Dir;
    if (!m.is_dir) return m;

    auto reader = os::system_dir_reader();
    struct Pending {
        std::string path;
        std::uint64_t depth;
    };
    std::vector<Pending> stack{{path, 0}};
    os::DirEntry entry;
    os::DirError error;
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        auto listing = reader->open_dir(folder.path);
        // The folder itself was counted when its parent was listed, or at the start; only its
        // contents are missing from the sums, and the walk goes on.
        if (!listing) {
            ++m.unreadable;
            continue;
        }
        for (;;) {
            auto next = (*listing)->next(entry, error);
            if (next == os::DirListing::Next::End) break;
            if (next == os::DirListing::Next::EntryFailed) {
                ++m.unreadable;
                continue;
            }
            // Tested before the decrement, which would wrap at 0. A budget of 3 counts three
            // entries and stops only if a fourth turns up.
            if (budget == 0) {
                m.stop_reason = "entry_budget";
                return m;
            }
            --budget;
            m.allocated_bytes = add_capped(m.allocated_bytes, rounded(entry.info.size));
            m.logical_bytes = add_capped(m.logical_bytes, entry.info.size);
            ++m.entries;
            m.newest = std::max(m.newest, seconds_or_zero(entry.info.mtime));
            // Links, junctions and folders of other file systems (reported as links) are counted, never entered.
            if (entry.info.kind == os::EntryKind::Dir) {
                // `path` has depth 0. With a depth budget of 1, a folder directly below it is
                // entered, and meeting a folder inside that one ends the walk, even if it is
                // empty.
                if (folder.depth + 1 > depth_budget) {
                    m.stop_reason = "depth_budget";
                    return m;
                }
                stack.push_back({os::join_path(folder.path, entry.name), folder.depth + 1});
            }
        }
    }
    return m;
}

}  // namespace vorn::cleanup
