#include "control/archaeology/store.h"

#include <algorithm>

#include "base/int64.h"
#include "control/mod.h"

namespace vorn::archaeology {
namespace {

using nlohmann::json;

const json& member(const json& object, const char* key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

}  // namespace

std::filesystem::path archaeology_index_path(const std::filesystem::path& data_dir) {
    return data_dir / "archaeology" / "index.json";
}

std::filesystem::path archaeology_slot_path(const std::filesystem::path& data_dir, std::uint64_t slot) {
    std::string name = "slot-";
    if (slot < 10) name += '0';
    name += std::to_string(slot) + ".json";
    return data_dir / "archaeology" / "snapshots" / name;
}

std::int64_t entry_at(const json& entry) { return json_int64(member(entry, "at")).value_or(0); }

std::uint64_t entry_seq(const json& entry) {
    const json& seq = member(entry, "seq");
    return json_uint64(seq).value_or(0);
}

std::optional<std::uint64_t> entry_slot(const json& entry) {
    return json_uint64(member(entry, "slot"));
}

std::expected<std::vector<json>, std::string> load_archaeology_index(const std::filesystem::path& data_dir,
                                                                     os::FileSystem& fs) {
    auto index = read_json_file(archaeology_index_path(data_dir), fs);
    if (!index) return std::unexpected(index.error());
    std::vector<json> entries;
    if (!*index) return entries;
    const json& listed = member(**index, "snapshots");
    if (!listed.is_array()) return entries;
    for (const auto& entry : listed) {
        auto slot = entry_slot(entry);
        if (!slot || *slot >= kSlots) continue;
        auto stored = read_json_file(archaeology_slot_path(data_dir, *slot), fs, kLargeStateFileMaxBytes);
        if (!stored || !*stored) continue;
        if (member(**stored, "id") != member(entry, "id")) continue;
        entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
        if (entry_at(a) != entry_at(b)) return entry_at(a) < entry_at(b);
        return entry_seq(a) < entry_seq(b);
    });
    return entries;
}

std::expected<std::optional<json>, std::string> find_archaeology_slot(const std::filesystem::path& data_dir,
                                                                      const std::string& id, os::FileSystem& fs) {
    auto entries = load_archaeology_index(data_dir, fs);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
        const json& entry_id = member(entry, "id");
        if (!entry_id.is_string() || entry_id.get_ref<const std::string&>() != id) continue;
        return read_json_file(archaeology_slot_path(data_dir, entry_slot(entry).value_or(0)), fs,
                              kLargeStateFileMaxBytes);
    }
    return std::optional<json>{};
}

json snapshot_list_rows(const std::vector<json>& entries) {
    json rows = json::array();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        json row = json::object();
        for (const char* key : {"id", "at", "complete", "totalBytes", "volume"}) row[key] = member(*it, key);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vorn::archaeology
