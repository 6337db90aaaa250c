// The snapshot store in the data folder: "archaeology/index.json" and the 30 slot files
// "archaeology/snapshots/slot-00.json" to "slot-29.json", and how every reader judges the index: an entry
// counts only when its slot is below 30 and its slot file holds the same id. Readers never repair the index.
//
// Reads whole files, each replaced by rename, so a reader sees an old or a new file, never a part. Safe from
// several threads at once; a snapshot changes the index and a slot only under the store's lock
// ("archaeology/store.lock"), so processes sharing the data folder take turns.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/mod.h"
#include "os/file_ops.h"

namespace vorn::archaeology {

inline constexpr std::uint64_t kSlots = 30;

inline constexpr const char* kIndexFile = "index.json";
// "slot-00.json" to "slot-29.json", in the "snapshots" folder of the store.
std::string archaeology_slot_file(std::uint64_t slot);

// A request's way to the store: its data folder held open, the "archaeology" folder in it (mod.h), and the
// "snapshots" folder below that, each opened through the handle above without following a link.
struct ArchaeologyDir {
    explicit ArchaeologyDir(StoreDir s) : store(std::move(s)) {}
    StoreDir store;
    // The snapshots folder, made when missing with `create`; nothing when it is missing and not made.
    std::expected<std::optional<os::StateFolder>, std::string> snapshots(bool create) const;

private:
    mutable std::optional<os::StateFolder> snapshots_;
};
std::expected<ArchaeologyDir, std::string> open_archaeology_dir(const std::filesystem::path& data_dir, os::FileOps& ops);

// The entry's "at" (0 when missing or not a signed 64-bit integer) and "seq" (0 when not unsigned).
std::int64_t entry_at(const nlohmann::json& entry);
std::uint64_t entry_seq(const nlohmann::json& entry);
// The entry's "slot" when it is an unsigned integer.
std::optional<std::uint64_t> entry_slot(const nlohmann::json& entry);

// The valid entries, oldest first by ("at", "seq"), ties in index order; the failure texts of read_json_file.
std::expected<std::vector<nlohmann::json>, std::string> load_archaeology_index(const ArchaeologyDir& dir);

// The stored document of the snapshot with that id, nothing when no valid entry has it or its file is gone.
std::expected<std::optional<nlohmann::json>, std::string> find_archaeology_slot(const ArchaeologyDir& dir,
                                                                                const std::string& id);
// The slot's document; nothing when the file or its folder is missing.
std::expected<std::optional<nlohmann::json>, std::string> read_archaeology_slot(const ArchaeologyDir& dir,
                                                                                std::uint64_t slot);

// The list answer's rows: newest first, {"id", "at", "complete", "totalBytes", "volume"}.
nlohmann::json snapshot_list_rows(const std::vector<nlohmann::json>& entries);

}  // namespace vorn::archaeology
