// The search for a second copy of a file in the backup places the caller names, for the safety checks'
// "only_copy" row: the BLAKE3 digest of a file, the reading of one "copyRoots" element, and a bounded walk
// of the places that never follows a link and never counts as a copy anything that is about to go too
// (another item of the same call or plan, anything inside such an item or inside the holding folder).
//
// Nothing is cached between calls; safe from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/pro/pro_system.h"

namespace vorn::pro {

inline constexpr std::uint64_t kLargestComparedFile = 536870912;  // 512 MiB
inline constexpr std::uint64_t kCopySearchBudget = 50000;         // listed entries per item, all places together

using Digest = std::array<unsigned char, 32>;

// Plain BLAKE3 of the whole file, read 65,536 bytes at a time; a final link is not followed. Nothing when the
// file cannot be opened or read.
std::optional<Digest> hash_file_blake3(const std::string& path);

// One element of "copyRoots": kept, in its canonical form, when it is a text naming an absolute path of an
// existing folder (links followed); anything else is dropped.
std::optional<std::string> parse_copy_root(const nlohmann::json& value, ProSystem& system);
// Every element of the request's "copyRoots" through `parse_copy_root`, in order; none when it is not an array.
std::vector<std::string> parse_copy_roots(const nlohmann::json& request, ProSystem& system);

// What may never vouch for an item: places (a file at or below one is passed over, a folder at or below one
// is not entered) and file identities (another name of the same file is no copy).
class CopyExclusions {
public:
    // Adds the path as given and its canonical form, and the identity of the entry it names (not followed).
    void add_item(const std::string& path, ProSystem& system);
    // Adds a folder as given and in its canonical form, whether or not it exists yet.
    void add_place(const std::string& path, ProSystem& system);

    bool excludes_path(const std::string& path) const;
    bool excludes_file(std::uint64_t volume, std::uint64_t file_id) const;

private:
    std::set<std::string> places_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> files_;
};

// The first file in the backup places (in order, each walked depth first, at most `kCopySearchBudget`
// entries listed in all) whose length equals the item file's own, that is neither `item_path` nor excluded,
// and whose digest equals the item's; its path, or nothing. The item's length is read from its entry, since
// the sizes callers pass (a scan's allocated bytes) need not be it; a file over 512 MiB is never hashed.
std::optional<std::string> find_identical_copy(const std::string& item_path,
                                               const std::vector<std::string>& copy_roots,
                                               const CopyExclusions& exclusions, ProSystem& system);

}  // namespace vorn::pro
