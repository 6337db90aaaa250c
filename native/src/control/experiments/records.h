// The experiment records and their store: one "<id>.json" per experiment in <dataDir>/experiments, the
// identifier form, loading and saving by a checked identifier, the public view that answers show, the list
// row and order, and the small records that the baseline and the verdict keep (a measurement's compact copy,
// the verdict's four members, the sample total, one process's row).
//
// Files are written whole through a temporary file and a rename, so a reader sees the old or the new record.
// Every change of a record runs under `ExperimentsLock`; readers take no lock. Safe from several threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/mod.h"
#include "os/file_lock.h"

namespace vorn::experiments {

using Result = std::expected<nlohmann::json, ControlError>;

// The member of an object, or a null value (also when `value` is no object).
const nlohmann::json& member(const nlohmann::json& value, const char* key);
// The value when it is a non-negative JSON integer (however it was stored), else nothing.
std::optional<std::uint64_t> unsigned_value(const nlohmann::json& value);
// The member as a signed 64-bit integer, or nothing when it is missing, no integer or out of range.
std::optional<std::int64_t> signed_member(const nlohmann::json& value, const char* key);

// The compact baseline entry of one measurement: "at", "samples", "intervalMs", "metrics", "topProcesses"
// copied as they are and "pressure" from "memory"."pressure"; null for what the measurement lacks.
nlohmann::json measurement_record(const nlohmann::json& measurement);
// A copy of `base` with "verdict", "reason", "numbers" and "comparable" set.
nlohmann::json verdict_record(nlohmann::json base, std::string_view verdict, std::string_view reason,
                              nlohmann::json numbers, nlohmann::json comparable);
// The sum of the measurements' unsigned "samples"; any other value adds nothing.
std::uint64_t samples_total(const nlohmann::json& measurements);
// The first row with that unsigned "pid" and that exact "name", searching the measurements from the last.
std::optional<nlohmann::json> find_process_row(const nlohmann::json& measurements, std::uint64_t pid,
                                               std::string_view name);

// The request's value under `key` when it is a non-negative JSON integer, else `fallback`; then clamped.
std::uint64_t int_arg_clamped(const nlohmann::json& request, const char* key, std::uint64_t fallback,
                              std::uint64_t low, std::uint64_t high);

// "exp-" followed by ASCII letters, digits and "-" only, at most 40 bytes: always one plain file name.
bool is_experiment_id(std::string_view id);
std::filesystem::path experiments_folder(const std::filesystem::path& data_dir);
std::filesystem::path experiment_path(const std::filesystem::path& data_dir, std::string_view id);
// The file name of an experiment's record in the store folder.
std::string experiment_file(std::string_view id);

// A request's way to the experiments: its data folder held open and the "experiments" folder in it (mod.h).
// The functions below that take a data folder's path open it for that one call, made when missing.
std::expected<StoreDir, ControlError> open_experiments_dir(const std::filesystem::path& data_dir);

// The stored record of an accepted id. Failures: "bad_request" `missing or invalid experiment "id"` (nothing
// is read), "bad_request" "unknown experiment", "io" with the reading error, and "io" when the file holds a
// record of another id.
Result load_experiment(const StoreDir& dir, std::string_view id);
Result load_experiment(const std::filesystem::path& data_dir, std::string_view id);
// Writes the record to the file of `id`, the identifier it was loaded or created under, never a name taken
// from its content. Failure "io" with the error's text.
std::expected<void, ControlError> save_experiment(const StoreDir& dir, std::string_view id,
                                                  const nlohmann::json& record);
std::expected<void, ControlError> save_experiment(const std::filesystem::path& data_dir, std::string_view id,
                                                  const nlohmann::json& record);

// A copy without the top-level members whose names begin with "_".
nlohmann::json experiment_public_view(const nlohmann::json& record);
// {"id", "kind", "state", "createdAt", "verdict" (of "result"), "actionId"}, null where missing.
nlohmann::json experiment_summary(const nlohmann::json& record);
// Newest "createdAt" first (records without one last), then ascending "id".
bool experiment_order(const nlohmann::json& a, const nlohmann::json& b);

// Sets "state" and "updatedAt", appends {"state", "at", "note"} to "history" when it is an array (a missing
// "history" becomes null), and saves the record under `id`.
std::expected<void, ControlError> set_experiment_state(const StoreDir& dir, std::string_view id,
                                                       nlohmann::json& record, std::string_view state,
                                                       std::int64_t at, std::string_view note);
std::expected<void, ControlError> set_experiment_state(const std::filesystem::path& data_dir, std::string_view id,
                                                       nlohmann::json& record, std::string_view state,
                                                       std::int64_t at, std::string_view note);

// The experiments lock: a turn among this process's threads, then the system's lock on
// <dataDir>/experiments/.lock, so threads and processes that change one data folder's experiments take turns.
class ExperimentsLock {
public:
    // Fails with "io" when the folder or the lock file cannot be made, "busy" when the lock is not had within a
    // few seconds (one wait for this process's turn and the file lock).
    static std::expected<ExperimentsLock, ControlError> take(const StoreDir& dir);
    static std::expected<ExperimentsLock, ControlError> take(const std::filesystem::path& data_dir);

private:
    explicit ExperimentsLock(os::QueuedFileLock lock) : lock_(std::move(lock)) {}
    os::QueuedFileLock lock_;
};

}  // namespace vorn::experiments
