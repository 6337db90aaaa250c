// The cleanup store: where one request's state lives, and the small services the cleanup modules share.
//
// Offers:
// - `CleanupPaths` and `cleanup_paths`: the canonical home folder, the holding folder
//   (<home>/AppData/Local/Vorn/Trash), the data folder and its cleanup/plans, cleanup/runs and cleanup/key,
//   the request's now, and the cleanup, plans and runs folders held open (os/state_folder.h); `cleanup_paths`
//   creates the data folder, plans and runs (nothing else; below the data folder one folder at a time, never
//   through a link).
// - `policy_context`: the path-safety context of those paths (home, data folder, and the system's own home
//   when the request named another).
// - `check_trash_dir`: opens the holding folder from the home one folder at a time, making what is missing and
//   never following a link, and refuses one that is a link, not a folder, or reached through a link.
// - `new_id`: "plan-"/"run-" and 20 hexadecimal digits; `random_bytes`: 32 bytes from the system's secure
//   source, failing closed (never a value made from the clock or process id).
// - `write_via_temp`: replaces a file whole through a temporary file beside it, flushed and renamed.
//
// Safe from several threads: the only shared state is the identifier counter, updated atomically.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/cleanup/path_policy.h"
#include "os/file_ops.h"
#include "os/state_folder.h"

namespace vorn::cleanup {

struct CleanupPaths {
    std::string home;
    std::string trash_dir;
    std::string data_dir;
    // The store's places as text, for sentences; they are reached only through the folders held below.
    std::string plans_dir;
    std::string runs_dir;
    std::string key_file;
    std::int64_t now = 0;
    // The operating system's own home when it differs from `home` (a request named another one).
    std::optional<std::string> os_home;
    // The cleanup folder and its plans and runs folders, held from cleanup_paths on below the data folder
    // opened once: the plans, the runs' journals, the key, the spent-token markers and the lock file are
    // reached through them, never by path.
    std::optional<os::StateFolder> cleanup_folder;
    std::optional<os::StateFolder> plans_folder;
    std::optional<os::StateFolder> runs_folder;
};

// Failures are control errors: the home reader's, "bad_request" `missing "dataDir"` / "dataDir: <refusal>",
// "io" "dataDir: <what stands there, or the system text>", and for the runs folder the runs folder's own
// refusal, "io" "the runs folder cannot be read: …" (runs_folder_refusal's). The data folder is the one
// standing at the path given when the request starts: a link there is refused, as is a folder that the
// path no longer names once its canonical form was taken.
std::expected<CleanupPaths, ControlError> cleanup_paths(const nlohmann::json& request, std::int64_t now);

// The holding folder of a home: <home>/AppData/Local/Vorn/Trash.
std::string holding_folder(const std::string& home);

// The folder that holds plans, runs, the key and the lock file (the parent of `plans_dir`).
std::string cleanup_dir(const CleanupPaths& paths);

PolicyContext policy_context(const CleanupPaths& paths);

// The holding folder held open (created when missing), else "trash_unavailable".
std::expected<os::FolderPtr, std::string> check_trash_dir(os::FileOps& files, const CleanupPaths& paths);

std::expected<std::array<std::byte, 32>, std::string> random_bytes();
// "<prefix>-" and 20 lower-case hexadecimal digits; fails only when the secure random source does.
std::expected<std::string, std::string> new_id(std::string_view prefix);

// Failure: the system's error text.
std::expected<void, std::string> write_via_temp(const std::string& target, std::string_view bytes);

// Lower-case hexadecimal of bytes.
std::string hex_lower(const unsigned char* bytes, std::size_t n);

}  // namespace vorn::cleanup
