#include "os/listing_cursor.h"

#include <list>
#include <memory>
#include <mutex>

namespace vorn::os {
namespace {

// Listings left part way, fewest kept: each holds a handle of the folder open.
constexpr std::size_t kKeptListings = 8;

struct Kept {
    std::string sweep;
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
    FolderListingPtr listing;
};

std::mutex& kept_mutex() {
    static std::mutex m;
    return m;
}

std::list<Kept>& kept() {
    static auto* list = new std::list<Kept>();  // never destroyed: a sweep may run while the process ends
    return *list;
}

}  // namespace

std::expected<std::vector<std::string>, IoError> next_names(FileOps& ops, Folder& dir, std::string_view sweep,
                                                            std::size_t limit) {
    const NodeStatus& self = dir.status();
    FolderListingPtr listing;
    {
        std::lock_guard lock(kept_mutex());
        for (auto it = kept().begin(); it != kept().end(); ++it)
            if (it->sweep == sweep && it->volume == self.volume && it->file_id == self.file_id) {
                listing = std::move(it->listing);
                kept().erase(it);
                break;
            }
    }
    if (!listing) {
        auto opened = ops.open_listing(dir);
        if (!opened) return std::unexpected(opened.error());
        listing = std::move(*opened);
    }
    auto names = listing->next(limit);
    // Kept only when it may hold more: a listing that came up short, or failed, is at its end.
    if (!names || names->size() < limit) return names;
    std::lock_guard lock(kept_mutex());
    kept().push_front(Kept{std::string(sweep), self.volume, self.file_id, std::move(listing)});
    if (kept().size() > kKeptListings) kept().pop_back();
    return names;
}

}  // namespace vorn::os
