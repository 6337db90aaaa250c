/*
 * Picks paths for items entering a run's holding subfolder, and tests or tidies the folders there.
 * A run first derives its subfolder with `run_holding_dir`, then passes that to
 * `choose_destination` once per item, adding each answer to `taken`. Nothing is reserved on disk,
 * so a chosen path is only as fresh as its last check.
 */
#include "control/cleanup/holding.h"

#include "base/utf8_lossy.h"
#include "control/cleanup/cleanup_args.h"
#include "os/dir_reader.h"

namespace vorn::cleanup {

std::string io_reason(const os::IoError& error) { return "io:" + std::string(os::io_kind_name(error.kind)); }

// `records` and `outcome` are spliced into one sentence, so the first must read as a plural or
// singular subject and the second as a clause after "so".
std::string records_refused(const os::IoError& error, std::string_view records, std::string_view outcome,
                            nlohmann::json failed) {
    std::string message = std::string(records) + " cannot be written (" + error.message + "), so " +
                          std::string(outcome) + "; the files stay in the holding folder";
    return item_error("io", message, nlohmann::json{{"failed", std::move(failed)}, {"reason", io_reason(error)}});
}

std::string run_holding_dir(const std::string& trash_dir, std::string_view run_id) {
    return os::join_path(trash_dir, run_id);
}

std::string choose_destination(os::FileOps& ops, const std::string& dir, std::string_view raw_name,
                               const std::set<std::string>& taken) {
    // Different raw names can become the same text here; the numbering below keeps them apart.
    std::string name = utf8_lossy(raw_name);
    if (name.empty()) name = "item";
    auto free = [&](const std::string& candidate) {
        // A run chooses its destinations before its folder exists, so two items named "cache"
        // collide only in `taken`, not on the disk.
        if (taken.count(candidate)) return false;
        auto st = ops.status(candidate);
        return !st;
    };
    std::string candidate = os::join_path(dir, name);
    if (free(candidate)) return candidate;
    auto dot = name.rfind('.');
    std::string stem = name, ext;
    // A leading dot starts no extension: ".cache" becomes ".cache 2", not " 2.cache".
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    for (std::uint64_t n = 2;; ++n) {
        candidate = os::join_path(dir, stem + " " + std::to_string(n) + ext);
        if (free(candidate)) return candidate;
    }
}

// A value means refusal; an empty optional means the folder can be used.
std::optional<std::string> check_in_trash(os::FileOps& ops, const std::string& trash_dir) {
    auto st = ops.status(trash_dir);
    if (!st) return "not_in_trash";
    if (st->kind != os::NodeKind::Dir) return "trash_unavailable";
    return std::nullopt;
}

bool remove_empty_held_folder(os::FileOps& ops, os::Folder& trash, const std::string& name, const os::Folder& held) {
    // The name may have been given to another folder since this one was opened: that one is left alone.
    auto now = ops.status_at(trash, name);
    const os::NodeStatus& was = held.status();
    // A file id is unique only within its volume, so both must match.
    if (!now || now->kind != os::NodeKind::Dir || now->volume != was.volume || now->file_id != was.file_id) return false;
    return ops.remove_at(trash, name, true).has_value();
}

std::string parent_of(std::string_view path) {
    auto at = path.find_last_of("/\\");
    if (at == std::string_view::npos) return {};
    // Keeps the root, so "/cache" gives "/" and not the empty text that means no separator.
    if (at == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, at));
}

}  // namespace vorn::cleanup
