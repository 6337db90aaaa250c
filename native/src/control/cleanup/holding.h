// The holding folder as the changing operations use it: each run moves into its own subfolder
// ("<holding folder>/<runId>"), names there are chosen so that nothing is ever replaced, and undo and purge
// check the folder's state without following links. Reason texts of failed file operations ("io:<Kind>").
// Nothing here keeps state; safe from any thread (callers hold the cleanup lock while they move).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "os/file_ops.h"

namespace vorn::cleanup {

// "io:" and the failure's kind name, for example "io:CrossesDevices".
std::string io_reason(const os::IoError& error);

// The failure of an undo or purge that changed nothing because its records could not be written: "io" with
// the system's reason in the message and as "reason" ("io:TooManyLinks"), and the rows of the items.
std::string records_refused(const os::IoError& error, std::string_view records, std::string_view outcome,
                            nlohmann::json failed);

// The run's own subfolder of the holding folder.
std::string run_holding_dir(const std::string& trash_dir, std::string_view run_id);

// A path directly inside `dir` that is neither in `taken` nor present on the disk: the name itself, then
// "stem 2.ext", "stem 3.ext", … ("cache 2", "archive.tar 2.gz"). An empty name becomes "item". The caller adds
// the answer to `taken`.
std::string choose_destination(os::FileOps& ops, const std::string& dir, std::string_view name,
                               const std::set<std::string>& taken);

// The holding folder's state, links never followed: "not_in_trash" when it cannot be read (it does not
// exist, or any other failure), "trash_unavailable" when it is not a plain folder, nothing when it is one.
std::optional<std::string> check_in_trash(os::FileOps& ops, const std::string& trash_dir);

// Removes the folder `name` of `trash` when that name still is the held folder `held` and it is empty (a
// folder removal, which fails and so keeps the folder if anything came into it meanwhile). Answers whether it
// was removed; nothing else happens when anything fails.
bool remove_empty_held_folder(os::FileOps& ops, os::Folder& trash, const std::string& name, const os::Folder& held);

// The text before the last separator (either kind); empty when there is none.
std::string parent_of(std::string_view path);

}  // namespace vorn::cleanup
