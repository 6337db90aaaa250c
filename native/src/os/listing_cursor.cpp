#include "os/listing_cursor.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

namespace vorn::os {
namespace {

// Places of listings left part way, fewest kept: on most systems each holds a handle of the folder open.
constexpr std::size_t kKeptListings = 8;

// On Windows an open handle keeps its folder from being removed, and a folder pending removal keeps its
// parent from going too, so no listing stays open there between calls: the place kept is the count of names
// already handed out, skipped in a fresh listing. Elsewhere the listing itself is kept.
#if defined(_WIN32)
constexpr bool kKeepHandles = false;
#else
constexpr bool kKeepHandles = true;
#endif

struct Kept {
    std::string sweep;
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;
    FolderListingPtr listing;
    std::size_t handed = 0;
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
    std::size_t handed = 0;
    {
        std::lock_guard lock(kept_mutex());
        for (auto it = kept().begin(); it != kept().end(); ++it)
            if (it->sweep == sweep && it->volume == self.volume && it->file_id == self.file_id) {
                listing = std::move(it->listing);
                handed = it->handed;
                kept().erase(it);
                break;
            }
    }
    if (!listing) {
        auto opened = ops.open_listing(dir);
        if (!opened) return std::unexpected(opened.error());
        listing = std::move(*opened);
        // A fresh listing of a round under way: the names handed out already are passed over. One that ends
        // before them (names removed meanwhile, or a new folder given a removed one's id) ends the round, and a
        // new one starts here, so a folder that now fits in one part is still read whole.
        for (std::size_t skipped = 0; skipped < handed;) {
            auto part = listing->next(std::min<std::size_t>(handed - skipped, 4096));
            if (!part) return std::unexpected(part.error());
            if (part->empty()) {
                auto again = ops.open_listing(dir);
                if (!again) return std::unexpected(again.error());
                listing = std::move(*again);
                handed = 0;
                break;
            }
            skipped += part->size();
        }
    }
    auto names = listing->next(limit);
    // Kept only when it may hold more: a listing that came up short, or failed, is at its end.
    if (!names || names->size() < limit) return names;
    std::lock_guard lock(kept_mutex());
    kept().push_front(Kept{std::string(sweep), self.volume, self.file_id,
                           kKeepHandles ? std::move(listing) : FolderListingPtr{}, handed + names->size()});
    if (kept().size() > kKeptListings) kept().pop_back();
    return names;
}

}  // namespace vorn::os
