/*
 * Wraps a directory reader so that hooks can watch entries and inject errors, and supplies the
 * default way to open a folder's files by joined path. A folder opened through the faulty reader
 * comes back as a wrapped listing, and children opened from that listing are wrapped in turn, so
 * the hooks reach every depth of a walk. The wrappers hold plain references to the reader that
 * made them, which must outlive them.
 */
#include "os/dir_reader.h"

namespace vorn::os {
namespace {

class FaultyListing : public DirListing {
public:
    FaultyListing(FaultyDirReader& owner, std::string path, std::unique_ptr<DirListing> base)
        : owner_(owner), path_(std::move(path)), base_(std::move(base)) {}

    Next next(DirEntry& entry, DirError& error) override {
        Next n = base_->next(entry, error);
        if (n != Next::Entry) return n;
        // Runs even for an entry that fail_entry then fails. Errors and the end reported by the
        // base listing reach no hook.
        if (owner_.on_entry) owner_.on_entry(path_, entry.name);
        if (owner_.fail_entry) {
            if (auto e = owner_.fail_entry(path_, entry.name)) {
                error = *e;
                return Next::EntryFailed;
            }
        }
        return n;
    }

    std::expected<std::unique_ptr<DirListing>, DirError> open_child(std::string_view name) override {
        std::string child = join_path(path_, name);
        if (owner_.fail_open)
            if (auto e = owner_.fail_open(child)) return std::unexpected(*e);
        auto opened = base_->open_child(name);
        if (!opened) return opened;
        return std::make_unique<FaultyListing>(owner_, std::move(child), std::move(*opened));
    }

private:
    FaultyDirReader& owner_;
    std::string path_;
    std::unique_ptr<DirListing> base_;
};

class JoinedFolderFiles : public FolderFiles {
public:
    JoinedFolderFiles(DirReader& reader, std::string dir) : reader_(reader), dir_(std::move(dir)) {}
    std::expected<std::unique_ptr<FileReader>, DirError> open_file(std::string_view name) override {
        return reader_.open_file(join_path(dir_, name));
    }

private:
    DirReader& reader_;
    std::string dir_;
};

}  // namespace

// Nothing is opened or checked here, so a missing folder shows up only at the first open_file.
std::expected<std::unique_ptr<FolderFiles>, DirError> DirReader::open_folder_files(const std::string& dir) {
    return std::make_unique<JoinedFolderFiles>(*this, dir);
}

std::expected<std::unique_ptr<DirListing>, DirError> FaultyDirReader::open_dir(const std::string& path) {
    if (fail_open)
        if (auto e = fail_open(path)) return std::unexpected(*e);
    auto opened = base_->open_dir(path);
    if (!opened) return opened;
    return std::make_unique<FaultyListing>(*this, path, std::move(*opened));
}

}  // namespace vorn::os
