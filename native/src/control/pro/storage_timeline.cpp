/*
 * Keeps a history of byte counts per key as one JSON file in the data folder. In memory each
 * snapshot carries its full map; on disk the first is written whole and the later ones as changes,
 * and parse_storage_timeline and serialize_storage_timeline convert between the two. The overloads
 * that take a path open the folder and hand over to those that take a StateFolder. None of the
 * read, write or remove functions takes the TimelineLock, so a caller that reads, changes and
 * writes back must hold it across all the steps.
 */
#include "control/pro/storage_timeline.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/int64.h"
#include "base/json_compact.h"
#include "base/json_strict.h"
#include "control/mod.h"

namespace vorn::pro {
namespace {

using nlohmann::json;

constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kSixtyDays = 5184000;
constexpr std::int64_t kYear = 31536000;
// Keeps week numbers apart from day numbers in apply_timeline_retention. Time 1728000000 is day
// 20000 but week 2857, stored as 1000002857, so a week is not mistaken for the day with the same
// number.
constexpr std::int64_t kWeekBucketBase = 1000000000;
// How long TimelineLock::take waits for another holder before it gives up.
constexpr auto kLockWait = std::chrono::seconds(5);
// Windows refuses to rename over a file that a reader has open at that moment; such a refusal passes
// quickly, so the write is tried again for about a second.
#ifdef _WIN32
constexpr int kWriteAttempts = 40;
#else
// A single attempt: the first failure is returned at once, without a pause.
constexpr int kWriteAttempts = 1;
#endif

// Rounds down where plain division rounds toward zero. For -1 and 86400 the quotient 0 is lowered
// to -1, so the second before 1970 does not share a bucket with the first day after it. `b` must
// not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Nothing comes back for a negative, fractional or non-numeric value. The parser relies on this: a
// null in a "d" object is no count and so removes the key.
std::optional<std::uint64_t> byte_count(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

// One queue for the whole process, created on first use, so that every take() lines up in the same
// place.
os::LockQueue& timeline_queue() {
    static os::LockQueue queue;
    return queue;
}

}  // namespace

// Stops at the limits instead of overflowing. A subtraction can overflow only when the two signs
// differ, so comparing the values tells which limit applies.
std::int64_t seconds_between(std::int64_t later, std::int64_t earlier) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(later, earlier, &out)) return out;
    return later > earlier ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// One malformed snapshot rejects the whole text, because later "d" entries build on the earlier
// ones. Errors count snapshots from 1.
std::expected<std::vector<TimelineSnapshot>, std::string> parse_storage_timeline(std::string_view text) {
    auto parsed = parse_json_depth_limited(text);
    if (!parsed) return std::unexpected("not JSON: " + parsed.error());
    if (!parsed->is_object()) return std::unexpected("not a JSON object");
    auto snaps = parsed->find("snaps");
    if (snaps == parsed->end() || !snaps->is_array()) return std::unexpected(R"(no "snaps" array)");
    std::vector<TimelineSnapshot> out;
    // The state after the snapshots read so far. {"a":5,"b":3} as "e" followed by {"a":7,"b":null}
    // as "d" leaves only a = 7.
    std::map<std::string, std::uint64_t> running;
    for (std::size_t i = 0; i < snaps->size(); ++i) {
        const json& element = (*snaps)[i];
        const std::string where = "snapshot " + std::to_string(i + 1);
        if (!element.is_object()) return std::unexpected(where + " is not an object");
        auto t = element.find("t");
        std::optional<std::int64_t> time = t == element.end() ? std::nullopt : json_int64(*t);
        if (!time) return std::unexpected(where + R"( has no whole-number "t")");
        auto e = element.find("e");
        auto d = element.find("d");
        // A full "e" may stand at any position and wins over a "d" in the same snapshot. Its
        // values that are no byte counts are left out.
        if (e != element.end() && e->is_object()) {
            // Without this, keys of earlier snapshots would survive into a full one that no longer
            // has them.
            running.clear();
            for (auto it = e->begin(); it != e->end(); ++it)
                if (auto n = byte_count(it.value())) running[it.key()] = *n;
        } else if (d != element.end() && d->is_object()) {
            for (auto it = d->begin(); it != d->end(); ++it) {
                if (auto n = byte_count(it.value())) running[it.key()] = *n;
                else running.erase(it.key());
            }
        } else {
            return std::unexpected(where + R"( has neither "e" nor "d")");
        }
        // Copies the map, since the following snapshots go on changing `running`.
        out.push_back(TimelineSnapshot{*time, running});
    }
    return out;
}

// A data folder that does not exist is treated like a missing file: an empty result with no
// problem text. Any other failure to open it is unreadable, not damaged, as nothing is known about
// the file.
LoadedTimeline read_storage_timeline(const std::filesystem::path& data_dir) {
    auto data = os::StateFolder::open_data_folder(os::default_file_ops(), os::path_to_utf8(data_dir));
    if (!data) {
        LoadedTimeline out;
        if (data.error().kind == os::IoKind::NotFound) return out;
        out.state = TimelineFileState::unreadable;
        out.problem = os::folder_open_refusal(data.error(), os::path_to_utf8(data_dir));
        return out;
    }
    return read_storage_timeline(*data);
}

// A missing file leaves the result at its defaults. Damaged means that what lies under the name is
// no usable timeline; unreadable means the read failed for another reason, so the file may still
// be good.
LoadedTimeline read_storage_timeline(const os::StateFolder& data) {
    LoadedTimeline out;
    auto text = data.read(kTimelineFileName, kStateFileMaxBytes);
    if (!text) {
        const os::IoKind kind = text.error().kind;
        if (kind == os::IoKind::NotFound) return out;
        // A link, FIFO, folder or oversized file under the name is no timeline: set aside like a damaged one.
        const bool refused = kind == os::IoKind::FilesystemLoop || kind == os::IoKind::IsADirectory ||
                             kind == os::IoKind::InvalidInput || kind == os::IoKind::FileTooLarge;
        out.state = refused ? TimelineFileState::damaged : TimelineFileState::unreadable;
        out.problem = text.error().message;
        return out;
    }
    // Set before parsing, so a damaged file still reports its size.
    out.bytes_on_disk = text->size();
    auto parsed = parse_storage_timeline(*text);
    if (!parsed) {
        out.state = TimelineFileState::damaged;
        out.problem = parsed.error();
        return out;
    }
    out.state = TimelineFileState::ok;
    out.snapshots = std::move(*parsed);
    return out;
}

// Missing, damaged and unreadable files all give an empty list here; a caller that must tell them
// apart needs read_storage_timeline.
std::vector<TimelineSnapshot> load_storage_timeline(const std::filesystem::path& data_dir) {
    return read_storage_timeline(data_dir).snapshots;
}

// Compares each snapshot with the one before it in the list, so the list may be thinned or cut
// beforehand and the changes still come out right. From {a:5,b:3} to {a:7} it writes
// {"a":7,"b":null}.
std::string serialize_storage_timeline(const std::vector<TimelineSnapshot>& snapshots) {
    json snaps = json::array();
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        const auto& snap = snapshots[i];
        if (i == 0) {
            json e = json::object();
            for (const auto& [key, value] : snap.entries) e[key] = value;
            snaps.push_back(json{{"e", std::move(e)}, {"t", snap.t}});
            continue;
        }
        const auto& before = snapshots[i - 1].entries;
        json d = json::object();
        for (const auto& [key, value] : snap.entries) {
            auto it = before.find(key);
            if (it == before.end() || it->second != value) d[key] = value;
        }
        // Keys that are gone must be written as null; a key simply left out of "d" reads back as
        // unchanged.
        for (const auto& [key, value] : before)
            if (!snap.entries.count(key)) d[key] = nullptr;
        snaps.push_back(json{{"d", std::move(d)}, {"t", snap.t}});
    }
    return dump_compact(json{{"snaps", std::move(snaps)}, {"v", 1}});
}

// Keeps all snapshots up to a week old, the last of each day up to sixty days and the last of each
// week up to a year, before the two size limits apply. Days and weeks are counted from 1970 in
// UTC. Snapshots dated after `now` have a negative age and count as recent.
std::vector<TimelineSnapshot> apply_timeline_retention(std::vector<TimelineSnapshot> snapshots, std::int64_t now) {
    // The bucket test below looks only at the snapshot kept just before, so it needs ascending
    // times. Equal times keep their given order.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const TimelineSnapshot& a, const TimelineSnapshot& b) { return a.t < b.t; });
    std::vector<TimelineSnapshot> kept;
    std::int64_t last_bucket = 0;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        const std::int64_t t = snapshots[i].t;
        const std::int64_t age = seconds_between(now, t);
        // The newest snapshot stays however old it is, so input that is not empty never comes back
        // empty.
        if (i + 1 < snapshots.size() && age > kYear) continue;
        std::int64_t bucket = t;
        if (age > kSixtyDays) bucket = floor_div(t, kWeek) + kWeekBucketBase;
        else if (age > kWeek) bucket = floor_div(t, kDay);
        // The later snapshot replaces the earlier one of the same bucket: of two taken ten days
        // ago at 08:00 and 20:00 UTC, the 20:00 one stays.
        if (age > kWeek && !kept.empty() && last_bucket == bucket) kept.pop_back();
        kept.push_back(std::move(snapshots[i]));
        last_bucket = bucket;
    }
    // Both limits drop the oldest first. The byte limit has to serialize again after each removal,
    // because the new first snapshot is then written in full; a single snapshot stays even when it
    // is over the limit.
    if (kept.size() > kMaxTimelineSnapshots) kept.erase(kept.begin(), kept.end() - kMaxTimelineSnapshots);
    while (kept.size() > 1 && serialize_storage_timeline(kept).size() > kMaxTimelineBytes) kept.erase(kept.begin());
    return kept;
}

namespace {

// The data folder of a path-taking call.
std::expected<os::StateFolder, std::string> open_for_call(const std::filesystem::path& data_dir,
                                                          os::FileOps& ops = os::default_file_ops()) {
    const std::string path = os::path_to_utf8(data_dir);
    auto data = os::StateFolder::open_data_folder(ops, path);
    if (!data) return std::unexpected(os::folder_open_refusal(data.error(), path));
    return std::move(*data);
}

}  // namespace

std::expected<void, std::string> write_state_file(const os::StateFolder& data, std::string_view name,
                                                  std::string_view text) {
    if (name != kTimelineFileName) return std::unexpected("state file not allowed");
    // Ends only through a return. Forty attempts have 39 pauses of 25 ms between them, about one
    // second.
    for (int attempt = 1;; ++attempt) {
        auto written = data.write(std::string(name), text);
        if (written) return {};
        // A folder moved or replaced stays so: only a file held by a reader is waited for.
        if (attempt >= kWriteAttempts || written.error().kind == os::IoKind::NotFound || !data.still_in_place())
            return std::unexpected(written.error().message);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::expected<void, std::string> write_state_file(const std::filesystem::path& data_dir, std::string_view name,
                                                  std::string_view text, os::FileOps& ops) {
    // Checked here as well, so that a refused name does not even open the folder.
    if (name != kTimelineFileName) return std::unexpected("state file not allowed");
    auto data = open_for_call(data_dir, ops);
    if (!data) return std::unexpected(data.error());
    return write_state_file(*data, name, text);
}

// True means the file was removed and false that there was none; other failures are errors.
std::expected<bool, std::string> remove_state_file(const os::StateFolder& data, std::string_view name) {
    if (name != kTimelineFileName) return std::unexpected("state file not allowed");
    if (auto removed = data.remove(std::string(name)); !removed) {
        if (removed.error().kind == os::IoKind::NotFound) return false;
        return std::unexpected(removed.error().message);
    }
    return true;
}

std::expected<bool, std::string> remove_state_file(const std::filesystem::path& data_dir, std::string_view name) {
    if (name != kTimelineFileName) return std::unexpected("state file not allowed");
    auto data = open_for_call(data_dir);
    if (!data) return std::unexpected(data.error());
    return remove_state_file(*data, name);
}

// Tries the plain name first, then the endings -2 to -999. With `now` 1000 and two names taken,
// the file ends in ".damaged-1000-3". Only a taken name leads to another try, so damaged files set
// aside earlier are kept.
std::expected<std::string, std::string> set_aside_timeline(const os::StateFolder& data, std::int64_t now) {
    const std::string base = std::string(kTimelineFileName) + ".damaged-" + std::to_string(now);
    for (int n = 1; n <= 999; ++n) {
        const std::string to = n == 1 ? base : base + "-" + std::to_string(n);
        auto moved = data.set_aside(kTimelineFileName, to);
        if (moved) return to;
        if (moved.error().kind != os::IoKind::AlreadyExists) return std::unexpected(moved.error().message);
    }
    return std::unexpected("no free name to set the damaged timeline aside");
}

std::expected<std::string, std::string> set_aside_timeline(const std::filesystem::path& data_dir, std::int64_t now) {
    auto data = open_for_call(data_dir);
    if (!data) return std::unexpected(data.error());
    return set_aside_timeline(*data, now);
}

// Tells a lock still held by someone else, which gets the fixed busy message, from a failure to
// lock at all, which keeps its own message.
std::expected<TimelineLock, std::string> TimelineLock::take(const os::StateFolder& data) {
    const std::string busy = "another snapshot of the storage timeline is being saved";
    auto lock = data.lock(timeline_queue(), "storage-timeline.lock", kLockWait, std::chrono::milliseconds(10));
    if (lock) return TimelineLock(std::move(*lock));
    if (lock.error().held_elsewhere) return std::unexpected(busy);
    return std::unexpected(lock.error().message);
}

std::expected<TimelineLock, std::string> TimelineLock::take(const std::filesystem::path& data_dir) {
    auto data = open_for_call(data_dir);
    if (!data) return std::unexpected(data.error());
    return take(*data);
}

}  // namespace vorn::pro
