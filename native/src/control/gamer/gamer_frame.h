// What every game-mode operation that plans or makes a change shares: the gamer lock, the request's data
// folder, and the JSON writers whose output the answers show and the saved before-state stores.
//
// The gamer lock has two layers: a process-wide mutex that makes the threads of one engine wait for each
// other, and a cross-process lock on "gamer.lock" in the data folder, so that two app windows never change one
// machine's settings at once. The file lock dies with its holder; a lock left by a crash is simply free.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "control/gamer/power_readers.h"
#include "os/file_lock.h"
#include "os/file_ops.h"
#include "os/file_system.h"
#include "os/state_folder.h"

namespace vorn {

// What a game-mode operation runs against: the tools, the file system of the data folder and the wall clock
// (whole seconds since 1970), each replaceable in tests.
struct GamerEnv {
    WindowsToolRunner& runner;
    // The operations on the data folder's files, through the folder the request holds.
    os::FileOps& ops;
    std::function<std::uint64_t()> clock;
};

// Held by "gamer.preview", "gamer.apply" and "gamer.revert" for their whole run.
std::mutex& gamer_process_lock();

inline constexpr const char* kGamerBusyMessage =
    "Another Vorn window is changing the game mode settings right now. Wait for it to finish, then try again.";

// The cross-process lock of the data folder: the held lock, or "busy" (another holder, with
// kGamerBusyMessage) or "io" with the system's text.
struct GamerLockError {
    std::string code;
    std::string message;
};
std::expected<os::FileLock, GamerLockError> lock_gamer_folder(const os::StateFolder& data);

struct GamerDataDir {
    std::filesystem::path path;
    std::string text;  // the path as UTF-8, as the request spelled it: what approval tokens bind
    // The folder's canonical path (or `text` when it cannot be resolved): what generations are kept by, so every
    // spelling of one folder shares one.
    std::string key;
    // The folder held open: every read, write and lock of game mode's files goes through it.
    os::StateFolder folder;
};
// The request's "dataDir" (absolute, created when missing) held open, or the failure text of `parse_data_dir`
// or of the open ("dataDir: " and what stands there).
std::expected<GamerDataDir, std::string> gamer_data_dir(const nlohmann::json& request,
                                                        os::FileOps& ops = os::default_file_ops());

// {"gameMode","planGuid","planName","processor"}.
nlohmann::json gamer_state_json(const GamerState& state);
// {"appliesTo","cooling","cpuBoost","cpuMax"}.
nlohmann::json processor_status_json(const GamerState& state);
// {"planGuid","setting","value"}.
nlohmann::json processor_entry_row(std::size_t setting, const std::string& plan_guid, std::uint32_t value);

}  // namespace vorn
