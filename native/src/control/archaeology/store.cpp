/*
 * Reads the snapshot store: an index file that lists the snapshots and numbered slot files that
 * hold the documents. The index is treated as a claim to be checked, so the loader compares each
 * entry with its slot and returns the confirmed ones, oldest first. Lookup by id, the list rows
 * and the choice of a slot to overwrite build on that checked list. Absent files and folders count
 * as an empty store, while a failure to read the index is passed on as an error.
 */
#include "control/archaeology/store.h"

#include <algorithm>

#include "base/int64.h"
#include "control/mod.h"

namespace vorn::archaeology {
namespace {

using nlohmann::json;

// Gives a reference to a shared null for a missing key or a value that is not an object, so
// callers can read damaged entries without checks of their own. The reference otherwise points
// into `object`, which has to outlive it.
const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

}  // namespace

// Slot 7 is "slot-07.json" and slot 12 is "slot-12.json". Stored snapshots are found again by this
// name alone, so another format would lose them.
std::string archaeology_slot_file(std::uint64_t slot) {
    std::string name = "slot-";
    if (slot < 10) name += '0';
    return name + std::to_string(slot) + ".json";
}

std::expected<ArchaeologyDir, std::string> open_archaeology_dir(const std::filesystem::path& data_dir,
                                                                os::FileOps& ops) {
    auto store = StoreDir::open(data_dir, "archaeology", ops);
    if (!store) return std::unexpected(store.error());
    return ArchaeologyDir(std::move(*store));
}

std::expected<std::optional<os::StateFolder>, std::string> ArchaeologyDir::snapshots(bool create) const {
    // An opened folder is kept and reused by later calls. An absent one is not remembered, so a
    // call with `create` after a plain read still creates it.
    if (snapshots_) return snapshots_;
    auto folder = store.folder(create);
    if (!folder) return std::unexpected(folder.error());
    if (!*folder) return std::optional<os::StateFolder>{};
    auto opened = open_store_folder(**folder, "snapshots", create);
    if (!opened) return std::unexpected(opened.error());
    snapshots_ = std::move(*opened);
    return snapshots_;
}

// Tells three results apart: an error, no document (also when the snapshots folder does not
// exist), and the document.
std::expected<std::optional<json>, std::string> read_archaeology_slot(const ArchaeologyDir& dir, std::uint64_t slot) {
    auto folder = dir.snapshots(false);
    if (!folder) return std::unexpected(folder.error());
    if (!*folder) return std::optional<json>{};
    return read_json_at(**folder, archaeology_slot_file(slot), kLargeStateFileMaxBytes);
}

// An entry without a usable time counts as time 0, which sorts it as the oldest and so makes it
// the first to be evicted.
std::int64_t entry_at(const json& entry) { return json_int64(member(entry, "at")).value_or(0); }

std::uint64_t entry_seq(const json& entry) {
    const json& seq = member(entry, "seq");
    return json_uint64(seq).value_or(0);
}

// Leaves a missing slot empty instead of turning it into 0, because 0 is a real slot.
std::optional<std::uint64_t> entry_slot(const json& entry) {
    return json_uint64(member(entry, "slot"));
}

std::expected<std::vector<json>, std::string> load_archaeology_index(const ArchaeologyDir& dir) {
    auto index = dir.store.read_json(kIndexFile);
    if (!index) return std::unexpected(index.error());
    std::vector<json> entries;
    if (!*index) return entries;
    const json& listed = member(**index, "snapshots");
    if (!listed.is_array()) return entries;
    for (const auto& entry : listed) {
        auto slot = entry_slot(entry);
        // Range check before the number becomes a file name; valid slots are 0 to kSlots - 1.
        if (!slot || *slot >= kSlots) continue;
        auto stored = read_archaeology_slot(dir, *slot);
        // A slot that is unreadable or empty costs just its own entry; the other snapshots stay
        // listed.
        if (!stored || !*stored) continue;
        if (member(**stored, "id") != member(entry, "id")) continue;
        entries.push_back(entry);
    }
    // Oldest first, with the sequence number deciding between equal times. The store step relies
    // on this order when it evicts the front entry.
    std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
        if (entry_at(a) != entry_at(b)) return entry_at(a) < entry_at(b);
        return entry_seq(a) < entry_seq(b);
    });
    return entries;
}

std::expected<std::optional<json>, std::string> find_archaeology_slot(const ArchaeologyDir& dir, const std::string& id) {
    auto entries = load_archaeology_index(dir);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
        const json& entry_id = member(entry, "id");
        // Two missing ids also compare as equal in the loader, so an entry can arrive here without
        // a text id and is skipped.
        if (!entry_id.is_string() || entry_id.get_ref<const std::string&>() != id) continue;
        return read_archaeology_slot(dir, entry_slot(entry).value_or(0));
    }
    return std::optional<json>{};
}

json snapshot_list_rows(const std::vector<json>& entries) {
    json rows = json::array();
    // Walks the entries backwards, so the newest snapshot becomes the first row.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        json row = json::object();
        for (const char* key : {"id", "at", "complete", "totalBytes", "volume"}) row[key] = member(*it, key);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vorn::archaeology
