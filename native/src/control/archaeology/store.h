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

#include "os/file_system.h"

namespace vorn::archaeology {

inline constexpr std::uint64_t kSlots = 30;

std::filesystem::path archaeology_index_path(const std::filesystem::path& data_dir);
std::filesystem::path archaeology_slot_path(const std::filesystem::path& data_dir, std::uint64_t slot);

// The entry's "at" (0 when missing or not a signed 64-bit integer) and "seq" (0 when not unsigned).
std::int64_t entry_at(const nlohmann::json& entry);
std::uint64_t entry_seq(const nlohmann::json& entry);
// The entry's "slot" when it is an unsigned integer.
std::optional<std::uint64_t> entry_slot(const nlohmann::json& entry);

// The valid entries, oldest first by ("at", "seq"), ties in index order; the failure texts of read_json_file.
std::expected<std::vector<nlohmann::json>, std::string> load_archaeology_index(const std::filesystem::path& data_dir,
                                                                               os::FileSystem& fs);

// The stored document of the snapshot with that id, nothing when no valid entry has it or its file is gone.
std::expected<std::optional<nlohmann::json>, std::string> find_archaeology_slot(const std::filesystem::path& data_dir,
                                                                                const std::string& id,
                                                                                os::FileSystem& fs);

// The list answer's rows: newest first, {"id", "at", "complete", "totalBytes", "volume"}.
nlohmann::json snapshot_list_rows(const std::vector<nlohmann::json>& entries);

}  // namespace vorn::archaeology
