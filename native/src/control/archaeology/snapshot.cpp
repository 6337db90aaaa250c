/*
 * Turns one walk of the home folder into a stored snapshot and answers with its summary. The walk
 * comes first and may take long, so the store lock is taken after it and covers just the choice of
 * a slot and the writes. Document and index are separate files, and the order of their writes
 * keeps an index entry from naming a slot with foreign content when a step fails. The document
 * gets its volume and time before the store step and its id within it, so the summary can be built
 * only afterwards.
 */
#include "control/archaeology/snapshot.h"

#include <algorithm>
#include <chrono>
#include <expected>
#include <set>
#include <vector>

#include "base/clock.h"
#include "base/int64.h"
#include "base/scope_exit.h"
#include "base/utf8_lossy.h"
#include "control/archaeology/home.h"
#include "control/archaeology/run_gate.h"
#include "control/archaeology/store.h"
#include "control/archaeology/walk.h"
#include "control/mod.h"
#include "control/pro/simulate.h"
#include "control/report/report.h"
#include "os/file_lock.h"
#include "os/system_info.h"

namespace vorn::archaeology {
namespace {

using nlohmann::json;

constexpr const char* kCancelledNote =
    "Cancelled before finishing. A partial snapshot is not stored because it could not be compared honestly.";

json volume_json(const std::string& mount, std::uint64_t total, std::uint64_t available) {
    // Keeps the free space from exceeding the total: a reading of 120 available out of 100 is
    // reported as 100.
    available = std::min(available, total);
    return json{{"mountPoint", mount},
                {"totalBytes", total},
                {"freeBytes", available},
                {"availableBytes", available},
                {"note", std::string(kReportSource) +
                             " reports available space (f_bavail); APFS purgeable space and local snapshots are not "
                             "included"}};
}

// Pads the sequence number to four digits and keeps longer ones whole: time 1700000000 with 7
// gives "snap-1700000000-0007", with 12345 "snap-1700000000-12345". The sequence number tells
// apart two snapshots of the same second.
std::string snapshot_id(std::int64_t at, std::uint64_t seq) {
    std::string digits = std::to_string(seq);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "snap-" + std::to_string(at) + "-" + digits;
}

json index_json(std::uint64_t next_seq, const std::vector<json>& entries) {
    return json{{"version", 1}, {"max", kSlots}, {"nextSeq", next_seq}, {"snapshots", entries}};
}

// The store's lock, waited for up to kStoreLockWait: a holder keeps it only while it reads and rewrites the
// index and one slot. Threads of this process take turns, and the wait for the turn and for another process
// has that one deadline.
constexpr auto kStoreLockWait = std::chrono::seconds(30);

// Creates the store folder when needed, since the lock file lives in it. The caller must keep the
// returned lock alive for as long as it works on the store. A lock held elsewhere past the
// deadline is reported as "busy", which invites a retry; other failures are "io".
std::expected<os::QueuedFileLock, ControlError> lock_archaeology_store(const ArchaeologyDir& dir) {
    auto folder = dir.store.folder(true);
    if (!folder) return std::unexpected(ControlError{"io", "cannot create the archaeology store: " + folder.error()});
    auto lock = (*folder)->lock(archaeology_store_lock(), "store.lock", kStoreLockWait, std::chrono::milliseconds(5));
    if (lock) return std::move(*lock);
    if (lock.error().held_elsewhere)
        return std::unexpected(
            ControlError{"busy", "another Vorn is storing an archaeology snapshot in this data folder; try again"});
    return std::unexpected(ControlError{"io", "archaeology store lock: " + lock.error().message});
}

struct Stored {
    std::uint64_t slot = 0;
    std::size_t kept = 0;
};

// Chooses the slot and writes the document and the index; the caller holds the store lock.
std::expected<Stored, std::string> store_snapshot(const ArchaeologyDir& dir, json& doc) {
    // `held` owns the folder that `snapshots` refers to, so it has to stay in scope until the
    // function ends.
    auto held = dir.snapshots(true);
    if (!held) return std::unexpected("cannot create the archaeology store: " + held.error());
    const os::StateFolder& snapshots = **held;
    // The loader returns the entries oldest first and leaves out those whose slot does not hold
    // their document, so such a slot counts as free below.
    auto entries = load_archaeology_index(dir);
    if (!entries) return std::unexpected(entries.error());
    // The index is read a second time because the loader returns the entries without "nextSeq". A
    // missing index or number starts the sequence at 0.
    auto index = dir.store.read_json(kIndexFile);
    if (!index) return std::unexpected(index.error());
    std::uint64_t seq = 0;
    if (*index && (*index)->is_object())
        if (auto it = (*index)->find("nextSeq"); it != (*index)->end()) seq = json_uint64(*it).value_or(0);

    std::set<std::uint64_t> used;
    for (const auto& e : *entries) used.insert(entry_slot(e).value_or(0));
    // Takes the lowest unused slot: with 0, 1 and 3 in use it is 2. If the loop reaches kSlots,
    // all slots are taken and the oldest entry, at the front, gives up its own.
    std::uint64_t slot = 0;
    while (slot < kSlots && used.count(slot)) ++slot;
    // A copy from before the eviction, needed to list the old snapshot again if the new document
    // cannot be written.
    const std::vector<json> before = *entries;
    bool evicting = slot == kSlots;
    if (evicting) {
        slot = entry_slot(entries->front()).value_or(0);
        entries->erase(entries->begin());
    }
    // Removes further entries that name the same slot, so that the slot ends up with one entry.
    // Without an eviction the slot is unused and nothing is removed.
    std::erase_if(*entries, [&](const json& e) { return entry_slot(e).value_or(0) == slot; });

    // The evicted snapshot leaves the index before its slot is overwritten: should a later step fail, the
    // index never names a slot that holds another snapshot, so every other snapshot stays listed.
    if (evicting)
        if (auto written = dir.store.write_json(kIndexFile, index_json(seq, *entries)); !written)
            return std::unexpected(written.error());

    // The id has to be in the document before it is written, because the loader accepts an index
    // entry just when its id equals the one in the slot.
    doc["id"] = snapshot_id(json_int64(doc["at"]).value_or(0), seq);
    if (auto written = write_json_at(snapshots, archaeology_slot_file(slot), doc); !written) {
        // The slot still holds the evicted snapshot: list it again.
        if (evicting) (void)dir.store.write_json(kIndexFile, index_json(seq, before));
        return std::unexpected(written.error());
    }
    // Copies the fields that snapshot lists show. A field the document lacks is stored as null.
    entries->push_back(json{{"slot", slot},
                            {"id", doc["id"]},
                            {"at", doc["at"]},
                            {"seq", seq},
                            {"complete", doc.value("complete", json())},
                            {"volume", doc.value("volume", json())},
                            {"totalBytes", doc.value("totalBytes", json())}});
    // The sequence number advances together with the new entry, so a failed store leaves it
    // unchanged and the next attempt uses it again.
    if (auto written = dir.store.write_json(kIndexFile, index_json(seq + 1, *entries));
        !written) {
        // An answer that failed leaves no snapshot behind: the slot no index entry names is emptied.
        (void)snapshots.remove(archaeology_slot_file(slot));
        return std::unexpected(written.error());
    }
    // Counts the new entry too: with 30 slots taken, one entry is evicted, one is added and 30 are
    // kept.
    return Stored{slot, entries->size()};
}

// Copies the headline fields, with null for those the document lacks, and replaces the list of
// places by its length to keep the answer small.
json summary(const json& doc) {
    json out = json::object();
    for (const char* key : {"id", "at", "complete", "stoppedBy", "home", "totalBytes", "entriesVisited", "elapsedMs",
                            "volume", "unreadable", "skipped"})
        out[key] = doc.value(key, json());
    auto places = doc.find("places");
    out["places"] = places != doc.end() && places->is_array() ? places->size() : 0;
    out["limitations"] = archaeology_limitations();
    return out;
}

}  // namespace

json volume_of_path(const std::string& path, pro::ProSystem& system) {
    auto disks = system.disks();
    const os::DiskInfo* disk = pro::disk_holding(disks, path);
    if (!disk) return nullptr;
    return volume_json(utf8_lossy(disk->mount_point), disk->total_bytes, disk->available_bytes);
}

std::string take_archaeology_snapshot(const std::filesystem::path& data_dir, const ArchaeologyDir& dir,
                                      const json& request, const ArchaeologyEnv& env) {
    pro::ProSystem& system = env.machine();
    auto home = archaeology_home(request, system);
    // A refused home returns before the gate is entered, so it does not count as a run.
    if (!home) return home.error();
    RunGate& gate = archaeology_runs();
    gate.begin();
    // Ends the run on all the return paths below, including cancellation and store errors; begin()
    // without a matching end() would leave the gate counting a run that is over.
    ScopeExit end_run([&] { gate.end(); });

    // The time is taken before the walk, so "at" is the start of the snapshot and not the moment
    // it was stored.
    const std::int64_t at = env.fixed_time ? *env.fixed_time : static_cast<std::int64_t>(now_unix_secs());
    auto walked = walk_places(*home, os::path_to_utf8(data_dir), walk_limits(request), env);
    // The walk's error result stands for cancellation and carries the number of entries visited so
    // far. It is answered as a success with "stored" false, and the store is not touched.
    if (!walked)
        return finish_ok_answer(json{{"cancelled", true},
                                     {"stored", false},
                                     {"entriesVisited", walked.error().entries_visited},
                                     {"note", kCancelledNote}});
    json& doc = *walked;
    if (env.volume == VolumeSource::Probe) doc["volume"] = volume_of_path(home->home, system);
    else if (env.volume == VolumeSource::Fixed)
        doc["volume"] = volume_json(utf8_lossy(home->home), env.fixed_total_bytes, env.fixed_available_bytes);
    else doc["volume"] = nullptr;
    doc["at"] = at;

    // Declared outside the block so that the result outlives the lock, which is released at the
    // closing brace, before the answer is built.
    std::expected<Stored, std::string> stored;
    {
        auto store_lock = lock_archaeology_store(dir);
        if (!store_lock) return control_error_envelope(store_lock.error());
        stored = store_snapshot(dir, doc);
    }
    if (!stored) return control_error_envelope("io", std::move(stored.error()));
    return finish_ok_answer(json{{"snapshot", summary(doc)},
                                 {"stored", true},
                                 {"slot", stored->slot},
                                 {"retention", {{"max", kSlots}, {"kept", stored->kept}}}});
}

}  // namespace vorn::archaeology
