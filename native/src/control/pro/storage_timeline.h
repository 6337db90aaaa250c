// The storage timeline file: "storage-timeline.json" in the data folder, one compact JSON text holding the
// snapshots oldest first, the first in full ("e") and each later one as its difference from the one before
// ("d", null for a key that went). Its reader, writer, retention (every snapshot of the last 7 days, the
// newest of each day up to 60 days, the newest of each week up to 365 days, at most 120 snapshots and
// 262,144 bytes), the allow-listed state-file writer and remover, setting a damaged file aside, and the lock
// under which every change of the file is made.
//
// The lock holds across threads and processes; everything else is a pure function or a single file call,
// safe from several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_lock.h"
#include "os/file_system.h"
#include "os/state_folder.h"

namespace vorn::pro {

inline constexpr const char* kTimelineFileName = "storage-timeline.json";
inline constexpr std::size_t kMaxTimelineSnapshots = 120;
inline constexpr std::size_t kMaxTimelineBytes = 262144;

struct TimelineSnapshot {
    // Whole seconds since 1970, and the snapshot's identifier: strictly increasing in a timeline written here.
    std::int64_t t = 0;
    std::map<std::string, std::uint64_t> entries;

    bool operator==(const TimelineSnapshot&) const = default;
};

enum class TimelineFileState {
    absent,
    ok,
    // There, but not a timeline: its snapshots are unknown, and it must be set aside before a new one is written.
    damaged,
    // There, but it could not be read at all.
    unreadable,
};

struct LoadedTimeline {
    std::vector<TimelineSnapshot> snapshots;  // file order
    TimelineFileState state = TimelineFileState::absent;
    std::string problem;                      // why it is damaged or unreadable
    std::uint64_t bytes_on_disk = 0;
};

// later − earlier, held within the 64-bit range instead of overflowing.
std::int64_t seconds_between(std::int64_t later, std::int64_t earlier);

// The snapshots, or why the text is not a timeline.
std::expected<std::vector<TimelineSnapshot>, std::string> parse_storage_timeline(std::string_view text);
// Read through the held data folder's handle; the path form opens the folder for this one read.
LoadedTimeline read_storage_timeline(const os::StateFolder& data);
LoadedTimeline read_storage_timeline(const std::filesystem::path& data_dir);
// The snapshots of a usable file; every problem gives the empty list.
std::vector<TimelineSnapshot> load_storage_timeline(const std::filesystem::path& data_dir);

std::string serialize_storage_timeline(const std::vector<TimelineSnapshot>& snapshots);

// Sorted by `t` (stable), thinned by age against `now`, then cut to the count and size caps from the oldest.
std::vector<TimelineSnapshot> apply_timeline_retention(std::vector<TimelineSnapshot> snapshots, std::int64_t now);

// Only "storage-timeline.json" may be named ("state file not allowed" otherwise, before anything is touched).
// The write goes through a temporary file of its own, forced to storage and renamed over the file; failures
// are the system's text and leave the file as it was.
// The write goes through the held data folder (os/state_folder.h); the path forms open the folder, through
// `ops`, for this one call.
std::expected<void, std::string> write_state_file(const os::StateFolder& data, std::string_view name,
                                                  std::string_view text);
std::expected<void, std::string> write_state_file(const std::filesystem::path& data_dir, std::string_view name,
                                                  std::string_view text, os::FileOps& ops = os::default_file_ops());
// True when the file was there and is now removed, false when there was none.
std::expected<bool, std::string> remove_state_file(const os::StateFolder& data, std::string_view name);
std::expected<bool, std::string> remove_state_file(const std::filesystem::path& data_dir, std::string_view name);

// Renames a damaged timeline file to "storage-timeline.json.damaged-<now>" (with "-2", "-3", … when taken),
// never replacing anything; the new file name, or the system's text.
std::expected<std::string, std::string> set_aside_timeline(const os::StateFolder& data, std::int64_t now);
std::expected<std::string, std::string> set_aside_timeline(const std::filesystem::path& data_dir, std::int64_t now);

// The one writer of a data folder's timeline at a time: a turn among this process's threads and a lock on
// "storage-timeline.lock" beside the file, both waited for within one deadline of a few seconds.
class TimelineLock {
public:
    // Failure: "another snapshot of the storage timeline is being saved" or the lock file's error text.
    static std::expected<TimelineLock, std::string> take(const os::StateFolder& data);
    static std::expected<TimelineLock, std::string> take(const std::filesystem::path& data_dir);

private:
    explicit TimelineLock(os::QueuedFileLock lock) : lock_(std::move(lock)) {}
    os::QueuedFileLock lock_;
};

}  // namespace vorn::pro
