/*
 * Walks the backup folders for a file with the same bytes as a given item, and turns the request's
 * folder list into the roots of that walk. The caller fills the exclusions first, since the walk
 * consults them for roots, folders and candidates. A candidate must pass the cheap tests of kind,
 * length and place before it is read and hashed. Places that cannot be read are passed over, so an
 * empty answer means that no copy was proven, not that none exists.
 */
#include "control/pro/copy_search.h"

#include <memory>

#include <blake3.h>

#include "control/cleanup/path_text.h"

namespace vorn::pro {
namespace {

using cleanup::kNativeFlavour;

constexpr std::size_t kHashPiece = 65536;

// The form places are compared in: one separator, no "." names and, where names ignore case, lowered.
std::string place_key(const std::string& path) {
    std::string key = cleanup::normalized_path_text(kNativeFlavour, path);
    // Lowering is tied to the Windows flavour; elsewhere names that differ only in case stay two
    // places.
    if (kNativeFlavour == cleanup::PathFlavour::Windows) key = cleanup::lowered_text(key);
    return key;
}

}  // namespace

std::optional<Digest> hash_file_blake3(const std::string& path) {
    auto file = os::open_for_reading(path);
    if (!file) return std::nullopt;
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    auto buf = std::make_unique<char[]>(kHashPiece);
    // Runs until a read yields zero bytes, so a short read merely advances the offset by what
    // arrived: 65536 and then 100 bytes give offsets 0, 65536 and 65636. An empty file gets the
    // digest of no input, and a read that fails midway discards the partial digest.
    for (std::uint64_t offset = 0;;) {
        auto got = (*file)->read_at(offset, buf.get(), kHashPiece);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        blake3_hasher_update(&hasher, buf.get(), *got);
        offset += *got;
    }
    Digest digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return digest;
}

std::optional<std::string> parse_copy_root(const nlohmann::json& value, ProSystem& system) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // An embedded NUL would end the text early in a C-string system call, which could then look at
    // another folder than the one named.
    if (text.find('\0') != std::string::npos || !cleanup::path_is_absolute(kNativeFlavour, text)) return std::nullopt;
    auto st = system.status(text, true);
    if (!st || st->kind != os::StatusKind::Dir) return std::nullopt;
    auto canonical = system.canonical(text);
    if (!canonical) return std::nullopt;
    return *canonical;
}

std::vector<std::string> parse_copy_roots(const nlohmann::json& request, ProSystem& system) {
    std::vector<std::string> roots;
    if (!request.is_object()) return roots;
    auto it = request.find("copyRoots");
    if (it == request.end() || !it->is_array()) return roots;
    // A bad element is dropped alone and the later ones are still read, so one typing error does
    // not cost the caller the other places.
    for (const auto& element : *it)
        if (auto root = parse_copy_root(element, system)) roots.push_back(std::move(*root));
    return roots;
}

// The place is added even when the entry cannot be read. The identity covers what paths cannot: a
// hard link to the same file in an unrelated folder.
void CopyExclusions::add_item(const std::string& path, ProSystem& system) {
    add_place(path, system);
    if (auto st = system.status(path, false)) files_.insert({st->volume, st->file_id});
}

void CopyExclusions::add_place(const std::string& path, ProSystem& system) {
    if (path.empty()) return;
    places_.insert(place_key(path));
    if (auto canonical = system.canonical(path)) places_.insert(place_key(*canonical));
}

// Climbs from the path to the top, looking up each ancestor in the set. With `/b` excluded,
// `/b/x/y` is tried, then `/b/x`, then `/b`, which matches; `/b2` does not, because whole places
// are compared and not prefixes. A parent equal to its child marks the top and ends the loop.
bool CopyExclusions::excludes_path(const std::string& path) const {
    if (places_.empty()) return false;
    std::string current = path;
    for (;;) {
        if (places_.count(place_key(current))) return true;
        auto parent = cleanup::parent_path_text(kNativeFlavour, current);
        if (!parent || *parent == current) return false;
        current = std::move(*parent);
    }
}

bool CopyExclusions::excludes_file(std::uint64_t volume, std::uint64_t file_id) const {
    return files_.count({volume, file_id}) > 0;
}

std::optional<std::string> find_identical_copy(const std::string& item_path,
                                               const std::vector<std::string>& copy_roots,
                                               const CopyExclusions& exclusions, ProSystem& system) {
    auto mine = system.status(item_path, false);
    if (!mine || mine->kind != os::StatusKind::File || mine->size > kLargestComparedFile) return std::nullopt;
    const std::uint64_t size = mine->size;
    auto digest = hash_file_blake3(item_path);
    if (!digest) return std::nullopt;
    const std::string own = place_key(item_path);
    std::uint64_t budget = kCopySearchBudget;
    os::DirReader& reader = system.dir_reader();
    for (const auto& root : copy_roots) {
        if (exclusions.excludes_path(root)) continue;
        std::vector<std::string> stack{root};
        while (!stack.empty()) {
            std::string folder = std::move(stack.back());
            stack.pop_back();
            auto listing = reader.open_dir(folder);
            if (!listing) continue;
            os::DirEntry entry;
            while ((*listing)->next_readable(entry)) {
                // Each listed entry costs one, whatever its kind, and the budget is not renewed
                // for the next root. Running out ends the whole search with nothing found.
                if (budget == 0) return std::nullopt;
                --budget;
                if (entry.info.kind == os::EntryKind::Link) continue;
                std::string path = os::join_path(folder, entry.name);
                if (entry.info.kind == os::EntryKind::Dir) {
                    // Its ancestors were looked at when they were entered.
                    if (!exclusions.excludes_path(path)) stack.push_back(std::move(path));
                    continue;
                }
                if (entry.info.kind != os::EntryKind::File || entry.info.size != size) continue;
                if (place_key(path) == own || exclusions.excludes_path(path)) continue;
                auto candidate = hash_file_blake3(path);
                if (!candidate || *candidate != *digest) continue;
                // The same file under another name is no second copy.
                auto st = system.status(path, false);
                // Without an identity the candidate could be the item itself under a hard link, so
                // it is not accepted as a copy.
                if (!st || exclusions.excludes_file(st->volume, st->file_id)) continue;
                if (mine->volume == st->volume && mine->file_id == st->file_id) continue;
                return path;
            }
        }
    }
    return std::nullopt;
}

}  // namespace vorn::pro
