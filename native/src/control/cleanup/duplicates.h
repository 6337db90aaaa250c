// "cleanup.duplicates": files of identical content under folders the user names inside the home folder,
// saved as the duplicate groups of a plan (kind "duplicates") whose items are the copies, none preselected.
//
// Only files that share their length are read; of those only the first and last 64 KiB until two agree on
// length and both ends; only then whole files (BLAKE3, the group's recorded hash). Hashing runs on several
// threads. A file's identity (volume, file id, size, modification time) is read before and after hashing
// and a file that changed in between is dropped; hard links to one file count as one candidate. Walks never
// follow links or enter other file systems, and one entry budget bounds all roots.
//
// Also offers `full_hash_hex`, the plain BLAKE3 of a file's content, for checking a group again later.
// No lock; writes only the new plan file. Safe from several threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

// The complete reply text.
std::string find_duplicates(const CleanupPaths& paths, const nlohmann::json& request);
// The same, calling `between_passes` after the ends of the files were compared and before they are read
// whole (tests change files there).
std::string find_duplicates(const CleanupPaths& paths, const nlohmann::json& request,
                            const std::function<void()>& between_passes);

// 64 lower-case hexadecimal digits of the file's BLAKE3 hash; the error text when it cannot be read.
std::expected<std::string, std::string> full_hash_hex(const std::string& path);

// The hash of the length and of up to 64 KiB from the start and from the end (as hex), as the search
// compares files of one length before reading them whole.
std::expected<std::string, std::string> partial_hash_hex(const std::string& path);

}  // namespace vorn::cleanup
