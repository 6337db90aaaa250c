// The guardian's four files in <dataDir>/guardian: state.json (policies, pause flag, last run), policy.json
// (the copy of the policies that the care grant reads), log.json (at most 500 entries, oldest first) and
// baseline.json (the accepted count of enabled startup items). Every file is one JSON object with "version" 1,
// replaced whole through the shared atomic write, so a reader never sees half a file.
//
// Threads and processes: readers take no lock. Every change runs under `GuardianLock`, a turn among this
// process's threads and then the operating system's lock on <dataDir>/guardian/guardian.lock, so two threads or
// two processes that change one data folder's guardian take turns; the functions that write say so and expect
// the lock held.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/mod.h"
#include "control/guardian/catalogue.h"
#include "os/file_lock.h"
#include "os/state_folder.h"

namespace vorn::guardian {

struct GuardianState {
    std::optional<nlohmann::json> last_run;
    PolicyMap policies;  // catalogue ids only
    bool paused = false;
};

// A request's way to the guardian's files: the data folder held open and its "guardian" folder (mod.h).
using GuardianDir = StoreDir;
// The guardian folder of a request's data folder held open.
std::expected<GuardianDir, std::string> open_guardian_dir(const std::filesystem::path& data_dir);

// The folder of a data folder, made when missing; "cannot open <path>: <e>" otherwise.
std::expected<std::filesystem::path, std::string> ensure_guardian_dir(const std::filesystem::path& data_dir);

class GuardianLock {
public:
    // Makes the guardian folder. Fails with "io" when the folder or lock file cannot be made, and with "busy"
    // when the lock is not had within a few seconds (one wait for this process's turn and the file lock).
    static std::expected<GuardianLock, ControlError> take(const GuardianDir& dir);
    GuardianLock(GuardianLock&&) noexcept = default;
    GuardianLock& operator=(GuardianLock&&) noexcept = default;

private:
    explicit GuardianLock(os::QueuedFileLock lock) : lock_(std::move(lock)) {}
    os::QueuedFileLock lock_;
};

// The default state when state.json is absent; its read or parse error text when it cannot be used. Never
// creates the folder.
std::expected<GuardianState, std::string> load_guardian_state(const GuardianDir& dir);
GuardianState state_from_json(const nlohmann::json& document);
nlohmann::json state_document(const GuardianState& state);
nlohmann::json build_policy_document(const GuardianState& state);

// Writes state.json and policy.json (lock held). `before` is what the files held until now, or none when that
// is unknown: when the new policies grant no more than before, policy.json goes first, so a failure half way
// never leaves a grant that the change took away; otherwise state.json goes first.
std::expected<void, std::string> save_guardian_state(const GuardianDir& dir,
                                                     const GuardianState& state,
                                                     const std::optional<GuardianState>& before);

// Moves the damaged file `name` of the guardian folder to "<name>.damaged-<nowMs>" (or "-2", "-3" … when
// taken) and answers the new name.
std::expected<std::string, std::string> set_aside_damaged(const GuardianDir& dir, const std::string& name,
                                                          std::uint64_t now_ms);

// The newest `limit` entries first.
std::expected<nlohmann::json, std::string> read_guardian_log(const GuardianDir& dir,
                                                             std::size_t limit);
// Appends the entry with "atMs" set to `at_ms` (lock held). A log that cannot be read is set aside and a new
// one started: the answer is then the warning that says so. Fails only when nothing could be written.
std::expected<std::optional<std::string>, std::string> append_guardian_log(const GuardianDir& dir,
                                                                           nlohmann::json entry,
                                                                           std::uint64_t at_ms);

// baseline.json: nothing when it is missing.
std::expected<std::optional<nlohmann::json>, std::string> read_guardian_baseline(const GuardianDir& dir);
// Replaces baseline.json (lock held).
std::expected<void, std::string> write_guardian_baseline(const GuardianDir& dir, const nlohmann::json& baseline);

}  // namespace vorn::guardian
