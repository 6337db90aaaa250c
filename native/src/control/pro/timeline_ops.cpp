/*
 * Answers requests to take, list, forget and compare storage snapshots kept in one file of the
 * request's data folder. A request is checked first, then the folder is held open and the file
 * read through that handle. Taking measures without the lock, then locks, reads the file again and
 * writes the old snapshots plus the new one; listing and comparing read without a lock. Failures
 * travel as ControlError and become the reply's error envelope. The functions at the end supply
 * the default system and pass the request on.
 */
#include "control/pro/timeline_ops.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "base/int64.h"
#include "control/cleanup/path_text.h"
#include "control/mod.h"
#include "control/pro/pro_home.h"
#include "control/pro/storage_timeline.h"
#include "control/pro/timeline_measure.h"
#include "os/file_system.h"

namespace vorn::pro {
namespace {

using nlohmann::json;

constexpr std::int64_t kDefaultInterval = 3600;
constexpr std::int64_t kLongestInterval = 2592000;
constexpr std::uint64_t kDefaultMaxEntries = 400000;
constexpr std::uint64_t kMostEntries = 20000000;
constexpr std::int64_t kCompareGap = 86400;
// Applies separately to the folders that grew and those that shrank, so a comparison can carry up
// to 24 rows.
constexpr std::size_t kChangeRows = 12;

ControlError bad_request(std::string message) { return ControlError{"bad_request", std::move(message)}; }

// Only a take makes the folder: listing, comparing and forgetting leave a missing one missing.
enum class MakeFolder { no, yes };

std::expected<std::filesystem::path, ControlError> read_pro_data_dir(const json& request, MakeFolder make) {
    auto it = request.find("dataDir");
    if (it == request.end() || !it->is_string()) return std::unexpected(bad_request(R"(missing "dataDir")"));
    const auto& text = it->get_ref<const std::string&>();
    // A NUL inside the text is refused because system calls end a path there and would act on a
    // shorter path than the one given. A relative path is refused because its meaning would depend
    // on the process's working directory.
    if (text.find('\0') != std::string::npos || !cleanup::path_is_absolute(cleanup::kNativeFlavour, text))
        return std::unexpected(bad_request("dataDir must be absolute"));
    auto path = os::path_from_utf8(text);
    if (make == MakeFolder::no) return path;
    if (auto made = os::default_file_system().create_directories(path); !made)
        return std::unexpected(ControlError{"io", "dataDir: " + made.error().message});
    return path;
}

// The data folder held open for the request; nothing when it does not exist (and is not made).
std::expected<std::optional<os::StateFolder>, ControlError> hold_data_dir(const std::filesystem::path& data) {
    // The result has two layers: an error, or success with an optional that is empty for a missing
    // folder. Callers must test both before they dereference twice.
    const std::string path = os::path_to_utf8(data);
    auto held = os::StateFolder::open_data_folder(os::default_file_ops(), path);
    if (held) return std::optional<os::StateFolder>(std::move(*held));
    if (held.error().kind == os::IoKind::NotFound) return std::optional<os::StateFolder>{};
    return std::unexpected(ControlError{"io", "dataDir: " + os::folder_open_refusal(held.error(), path)});
}

// What a missing data folder reads as: no timeline.
LoadedTimeline read_held(const std::optional<os::StateFolder>& data) {
    return data ? read_storage_timeline(*data) : LoadedTimeline{};
}

// The home to measure: the request's (the signed-in user's home or a folder in it) or the signed-in user's.
std::expected<std::string, ControlError> take_home(const json& request, ProSystem& system) {
    std::optional<std::string> text;
    bool from_request = false;
    // A "home" that is not a string counts as absent, so the signed-in user's own home is measured
    // instead of the request being refused.
    if (auto it = request.find("home"); it != request.end() && it->is_string()) {
        text = it->get<std::string>();
        from_request = true;
    } else {
        text = own_home_text();
    }
    if (!text) return std::unexpected(bad_request("no home directory"));
    // The checks below run on the canonical path, so a link is judged by the folder it leads to
    // and not by where it lies.
    auto canonical = system.canonical(*text);
    if (!canonical) return std::unexpected(bad_request("home is not readable: " + canonical.error().message));
    auto st = system.status(*canonical, false);
    // Counts the real name parts of the path. The root folder has none and is refused as too
    // broad, as is anything that is not a folder.
    std::size_t names = 0;
    for (const auto& c : cleanup::path_components(cleanup::kNativeFlavour, *canonical))
        if (c.kind == cleanup::ComponentKind::Name) ++names;
    if (!st || st->kind != os::StatusKind::Dir || names == 0)
        return std::unexpected(ControlError{"blocked", "home_too_broad"});
    if (from_request)
        if (auto confined = confine_to_own_home(*canonical, system); !confined)
            return std::unexpected(bad_request(confined.error()));
    return *canonical;
}

std::optional<std::int64_t> integer_arg(const json& request, const char* key) {
    auto it = request.find(key);
    if (it == request.end()) return std::nullopt;
    // Unsigned is tested first because the library's is_number_integer also accepts unsigned
    // values, and reading one above the signed maximum as int64 would turn it negative. Fractions
    // and strings give no value, so the callers use their defaults.
    if (it->is_number_unsigned()) return saturate_i64(it->get<std::uint64_t>());
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::int64_t interval_arg(const json& request) {
    auto v = integer_arg(request, "minIntervalSecs");
    if (!v) return kDefaultInterval;
    // Out-of-range values are pulled in, not refused: -5 becomes 0, which lets a take through at
    // any time, and anything above 2,592,000 seconds (30 days) becomes that.
    return std::clamp<std::int64_t>(*v, 0, kLongestInterval);
}

std::uint64_t max_entries_arg(const json& request) {
    auto v = integer_arg(request, "maxEntries");
    // A negative budget means the default here, unlike the interval, where it means 0. A budget of
    // 0 is raised to 1 by the clamp below.
    if (!v || *v < 0) return kDefaultMaxEntries;
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(*v), 1, kMostEntries);
}

// A last snapshot that lies in the future (the clock was set back) does not hold takes off.
bool too_soon(const std::vector<TimelineSnapshot>& snapshots, std::int64_t now, std::int64_t interval) {
    if (snapshots.empty()) return false;
    std::int64_t elapsed = seconds_between(now, snapshots.back().t);
    // With a last snapshot at 1000 and an interval of 3600, a take at 4599 is too soon and one at
    // 4600 goes ahead.
    return elapsed >= 0 && elapsed < interval;
}

json too_soon_answer(const std::vector<TimelineSnapshot>& snapshots) {
    return json{{"taken", false}, {"reason", "too_soon"}, {"count", snapshots.size()}, {"last", snapshots.back().t}};
}

// Identifiers stay unique: a new snapshot comes after every one already kept, even within one second or after
// the clock went back.
std::int64_t next_snapshot_time(const std::vector<TimelineSnapshot>& snapshots, std::int64_t now) {
    // With snapshots at 100 and 105 and a clock reading 103, the first leaves 103 alone and the
    // second raises it to 106. At the 64-bit maximum the value is held, since adding 1 would
    // overflow.
    std::int64_t t = now;
    for (const auto& s : snapshots)
        if (s.t >= t) t = s.t == std::numeric_limits<std::int64_t>::max() ? s.t : s.t + 1;
    return t;
}

std::uint64_t tracked_bytes(const TimelineSnapshot& s) {
    std::uint64_t sum = 0;
    for (auto place : kTimelinePlaces)
        if (auto it = s.entries.find(std::string(place)); it != s.entries.end()) sum += it->second;
    return sum;
}

json entry_or_null(const TimelineSnapshot& s, const char* key) {
    // Null tells the reader that the value was not recorded, which a 0 could not.
    auto it = s.entries.find(key);
    return it == s.entries.end() ? json() : json(it->second);
}

std::int64_t signed_change(std::uint64_t before, std::uint64_t after) {
    // The subtraction is done in 128 bits because the difference of two unsigned 64-bit values may
    // not fit a signed one; going from 5 to 3 gives -2, and a change beyond the range is held at
    // its end.
    __int128 d = static_cast<__int128>(after) - static_cast<__int128>(before);
    if (d > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (d < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

void note_damage(json& answer, const LoadedTimeline& loaded) {
    // Puts the reason into an otherwise successful answer, so an empty list caused by a bad file
    // can be told from a timeline that was not started yet.
    if (loaded.state == TimelineFileState::damaged || loaded.state == TimelineFileState::unreadable)
        answer["damaged"] = loaded.problem;
}

bool is_named_entry(const std::string& key) {
    if (key.empty() || key[0] == '_') return false;
    for (auto place : kTimelinePlaces)
        if (key == place) return false;
    return !(key.size() >= 2 && key.compare(key.size() - 2, 2, "/*") == 0);
}

// The index of the first snapshot whose t is the member's integer; none when absent or not an integer;
// failure when no snapshot has it.
std::expected<std::optional<std::size_t>, ControlError> snapshot_arg(const json& request, const char* key,
                                                                   const std::vector<TimelineSnapshot>& snapshots) {
    auto it = request.find(key);
    if (it == request.end() || !it->is_number_integer()) return std::optional<std::size_t>{};
    std::optional<std::int64_t> wanted = json_int64(*it);
    // An integer that does not convert to int64 skips the search and ends in the same "unknown
    // snapshot" refusal as one that matches nothing.
    if (wanted)
        for (std::size_t i = 0; i < snapshots.size(); ++i)
            if (snapshots[i].t == *wanted) return std::optional<std::size_t>{i};
    return std::unexpected(bad_request("unknown snapshot \"" + std::string(key) + "\""));
}

}  // namespace

std::string take_timeline_snapshot(const json& request, std::int64_t now, ProSystem& system) {
    auto home = take_home(request, system);
    auto data = read_pro_data_dir(request, MakeFolder::yes);
    if (!home) return control_error_envelope(home.error());
    if (!data) return control_error_envelope(data.error());
    const std::int64_t interval = interval_arg(request);
    // Force needs the JSON value true; 1 or "true" compares unequal and leaves the interval in
    // charge.
    const bool force = request.value("force", json()) == json(true);
    const std::uint64_t max_entries = max_entries_arg(request);
    auto held = hold_data_dir(*data);
    if (!held) return control_error_envelope(held.error());
    if (!*held) return control_error_envelope("io", "dataDir: " + os::path_to_utf8(*data) + " is gone");
    const os::StateFolder& folder = **held;

    // This first read is made without the lock and serves to turn away an early request before the
    // long walk. Its result is not what gets written back: the file is read again under the lock.
    LoadedTimeline loaded = read_storage_timeline(folder);
    if (loaded.state == TimelineFileState::unreadable)
        return control_error_envelope("io", "cannot read timeline: " + loaded.problem);
    if (!force && too_soon(loaded.snapshots, now, interval)) return finish_ok_answer(too_soon_answer(loaded.snapshots));

    // Read before the walk starts, since the same value drives the walk's time limit and the
    // reported scanMs.
    const std::int64_t started = system.monotonic_ms();
    TimelineMeasurement measured = measure_timeline(*home, max_entries, started, system);
    const std::int64_t scan_ms = std::max<std::int64_t>(system.monotonic_ms() - started, 0);
    // A partial measurement is dropped, because a later comparison would show the folders not
    // reached as having shrunk. At this point the file has not been touched, and a damaged one has
    // not been moved.
    if (measured.incomplete)
        return finish_ok_answer(
            json{{"taken", false}, {"reason", "incomplete"}, {"count", loaded.snapshots.size()}, {"scanMs", scan_ms}});

    // Taken after the measurement so that a walk of many seconds does not keep other writers
    // waiting. It is held until the function returns and so covers the second read, the setting
    // aside and the write; releasing it earlier would let another take's snapshot be overwritten.
    auto lock = TimelineLock::take(folder);
    if (!lock) return control_error_envelope("busy", lock.error());
    // What another take wrote meanwhile counts.
    loaded = read_storage_timeline(folder);
    // Going on would replace snapshots that are there but could not be read, so the take ends
    // here.
    if (loaded.state == TimelineFileState::unreadable)
        return control_error_envelope("io", "cannot read timeline: " + loaded.problem);
    std::optional<std::string> set_aside;
    if (loaded.state == TimelineFileState::damaged) {
        // The damaged file must be moved before the write below, which would otherwise replace it.
        // If the move fails, the take stops and the file stays where it is.
        auto moved = set_aside_timeline(folder, now);
        if (!moved) return control_error_envelope("io", "cannot set the damaged timeline aside: " + moved.error());
        set_aside = *moved;
    }
    // Asked again because two takes can both pass the first check while they measure. The one that
    // gets the lock second now sees the other's snapshot and adds none of its own.
    if (!force && too_soon(loaded.snapshots, now, interval)) return finish_ok_answer(too_soon_answer(loaded.snapshots));

    std::vector<TimelineSnapshot> snapshots = std::move(loaded.snapshots);
    // The time is worked out from the list as read under the lock; one based on the earlier read
    // could repeat the identifier of a snapshot added since.
    snapshots.push_back(TimelineSnapshot{next_snapshot_time(snapshots, now), std::move(measured.entries)});
    snapshots = apply_timeline_retention(std::move(snapshots), now);
    std::string text = serialize_storage_timeline(snapshots);
    if (auto written = write_state_file(folder, kTimelineFileName, text); !written)
        return control_error_envelope("io", "cannot save timeline: " + written.error());
    // The count is taken after retention, so it need not be one higher than before; bytesOnDisk is
    // the length of the text just written.
    json answer = {{"taken", true},
                   {"count", snapshots.size()},
                   {"bytesOnDisk", text.size()},
                   {"entries", snapshots.back().entries.size()},
                   {"scanMs", scan_ms}};
    if (set_aside) answer["setAside"] = *set_aside;
    return finish_ok_answer(std::move(answer));
}

std::string list_timeline_snapshots(const json& request, ProSystem&) {
    auto data = read_pro_data_dir(request, MakeFolder::no);
    if (!data) return control_error_envelope(data.error());
    auto held = hold_data_dir(*data);
    if (!held) return control_error_envelope(held.error());
    // A missing folder gives an empty list and a successful answer, not an error.
    LoadedTimeline loaded = read_held(*held);
    json rows = json::array();
    for (const auto& s : loaded.snapshots)
        rows.push_back(json{{"t", s.t},
                            {"trackedBytes", tracked_bytes(s)},
                            {"diskUsed", entry_or_null(s, "_disk/used")},
                            {"diskFree", entry_or_null(s, "_disk/free")}});
    json answer = {{"snapshots", std::move(rows)},
                   {"count", loaded.snapshots.size()},
                   {"bytesOnDisk", loaded.bytes_on_disk},
                   {"maxSnapshots", kMaxTimelineSnapshots},
                   {"maxBytes", kMaxTimelineBytes}};
    note_damage(answer, loaded);
    return finish_ok_answer(std::move(answer));
}

std::string forget_timeline_snapshots(const json& request, ProSystem&) {
    auto data = read_pro_data_dir(request, MakeFolder::no);
    if (!data) return control_error_envelope(data.error());
    auto held = hold_data_dir(*data);
    if (!held) return control_error_envelope(held.error());
    // Answered before the lock is asked for, since the lock file lives in this folder and there is
    // nothing to delete without it.
    if (!*held) return finish_ok_answer(json{{"forgotten", false}});
    // Without the lock, a take that had already read the old snapshots could write them back just
    // after the removal.
    auto lock = TimelineLock::take(**held);
    if (!lock) return control_error_envelope("busy", lock.error());
    // The file is removed without being parsed, so a damaged timeline can be forgotten as well.
    // The reply says false when there was no file.
    auto removed = remove_state_file(**held, kTimelineFileName);
    if (!removed) return control_error_envelope("io", "cannot forget timeline: " + removed.error());
    return finish_ok_answer(json{{"forgotten", *removed}});
}

std::string compare_timeline_snapshots(const json& request, ProSystem&) {
    auto data = read_pro_data_dir(request, MakeFolder::no);
    if (!data) return control_error_envelope(data.error());
    auto held = hold_data_dir(*data);
    if (!held) return control_error_envelope(held.error());
    LoadedTimeline loaded = read_held(*held);
    const auto& snaps = loaded.snapshots;
    // Also the way out for a missing folder or file. Past this point the list holds at least two
    // snapshots, which the index arithmetic below relies on.
    if (snaps.size() < 2) {
        json answer = {{"ready", false}, {"count", snaps.size()}, {"note", "Vorn needs at least two snapshots to compare."}};
        note_damage(answer, loaded);
        return finish_ok_answer(std::move(answer));
    }
    auto to_arg = snapshot_arg(request, "to", snaps);
    if (!to_arg) return control_error_envelope(to_arg.error());
    const std::size_t to = to_arg->value_or(snaps.size() - 1);
    auto from_arg = snapshot_arg(request, "from", snaps);
    if (!from_arg) return control_error_envelope(from_arg.error());
    std::size_t from = 0;
    if (*from_arg) {
        from = **from_arg;
    } else {
        // Without a "from", picks the newest snapshot at least 86,400 seconds (a day) older than
        // "to", or the first one if none is that old. For times 0, 50000, 100000 and 140000 the
        // limit is 53600, so 50000 is chosen.
        const std::int64_t limit = seconds_between(snaps[to].t, kCompareGap);
        for (std::size_t i = snaps.size(); i-- > 0;)
            if (snaps[i].t <= limit) {
                if (i < to) from = i;
                break;
            }
    }
    // Compares positions in the file, not times. It also catches a "to" that names the first
    // snapshot, where from stays 0 and nothing older exists.
    if (from >= to) return control_error_envelope("bad_request", R"("from" must be older than "to")");

    const auto& before = snaps[from].entries;
    const auto& after = snaps[to].entries;
    struct Row {
        std::string name;
        std::uint64_t before, after;
        std::int64_t change;
    };
    std::vector<Row> rows;
    auto value_in = [](const std::map<std::string, std::uint64_t>& m, const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? std::uint64_t{0} : it->second;
    };
    // Gathers the keys of both snapshots, so a subfolder recorded in just one of them still gets a
    // row, with 0 standing for the other side.
    std::set<std::string> keys;
    for (const auto& [k, v] : before) keys.insert(k);
    for (const auto& [k, v] : after) keys.insert(k);
    for (const auto& key : keys) {
        if (!is_named_entry(key)) continue;
        std::uint64_t b = value_in(before, key), a = value_in(after, key);
        if (a != b) rows.push_back(Row{key, b, a, signed_change(b, a)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        // Ranks by the unsigned distance and not by the change field, which is held at the signed
        // limits and could make different large changes look equal. Ties go by name, so the order
        // is the same on each call.
        std::uint64_t dx = x.after > x.before ? x.after - x.before : x.before - x.after;
        std::uint64_t dy = y.after > y.before ? y.after - y.before : y.before - y.after;
        if (dx != dy) return dx > dy;
        return x.name < y.name;
    });
    json grew = json::array(), shrank = json::array();
    for (const auto& r : rows) {
        json row = {{"name", r.name}, {"before", r.before}, {"after", r.after}, {"change", r.change}};
        // Rows with equal sizes were left out above, so whatever did not grow has shrunk. The rows
        // come largest change first, so the cap drops the smallest ones.
        if (r.after > r.before) {
            if (grew.size() < kChangeRows) grew.push_back(std::move(row));
        } else if (shrank.size() < kChangeRows) {
            shrank.push_back(std::move(row));
        }
    }
    const std::uint64_t tracked_before = tracked_bytes(snaps[from]), tracked_after = tracked_bytes(snaps[to]);
    // Stays null unless both snapshots recorded the used bytes; treating a missing value as 0
    // would report the whole volume as a change.
    json disk_change;
    auto ub = before.find("_disk/used"), ua = after.find("_disk/used");
    if (ub != before.end() && ua != after.end()) disk_change = signed_change(ub->second, ua->second);
    json answer = {{"ready", true},
                   {"from", snaps[from].t},
                   {"to", snaps[to].t},
                   {"trackedBefore", tracked_before},
                   {"trackedAfter", tracked_after},
                   {"trackedChange", signed_change(tracked_before, tracked_after)},
                   {"diskUsedChange", disk_change},
                   {"grew", std::move(grew)},
                   {"shrank", std::move(shrank)}};
    return finish_ok_answer(std::move(answer));
}

}  // namespace vorn::pro

namespace vorn {
std::string take_timeline_snapshot(const nlohmann::json& request, std::uint64_t now_secs) {
    // Clock values above the signed 64-bit maximum are held there, so the snapshot arithmetic does
    // not start from a negative time.
    auto now = saturate_i64(now_secs);
    return pro::take_timeline_snapshot(request, now, pro::default_pro_system());
}
std::string list_timeline_snapshots(const nlohmann::json& request) {
    return pro::list_timeline_snapshots(request, pro::default_pro_system());
}
std::string forget_timeline_snapshots(const nlohmann::json& request) {
    return pro::forget_timeline_snapshots(request, pro::default_pro_system());
}
std::string compare_timeline_snapshots(const nlohmann::json& request) {
    return pro::compare_timeline_snapshots(request, pro::default_pro_system());
}
}  // namespace vorn
