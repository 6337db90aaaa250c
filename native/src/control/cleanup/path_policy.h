// The path-safety policy: which paths the engine may ever scan, move, put back or delete.
//
// Offers:
// - `check_path_text`: the first check of a path argument's text (valid UTF-8, no NUL, absolute, no "..").
// - `check_item_path_text`: the same for the path of a plan item or a journal entry, which also refuses a "."
//   name: those paths are canonical when written, so a "." means the file was edited.
// - `classify_protected_text`: the pure classifier (system folders, drive roots, the home folder, the data
//   folder, protected places under home, user and personal folders, libraries and bundles) in either path
//   flavour; it normalises what it is given (one separator, dropped "." names, Win32 trailing dots and
//   spaces, full lower-casing) before it matches.
// - `classify_protected_path`: the same for a path of this machine, classified both as given and in its
//   canonical form (links, "./" spellings and 8.3 names resolved); for the other domains' direct checks.
// - the validators `validate_root`, `validate_dir_root`, `validate_home_root`, `validate_target` and
//   `validate_restore`, which add existence, link, canonical-form, root and volume checks and classify the
//   canonical path.
// - `same_volume`: whether two existing paths lie on one volume (st_dev / volume serial).
//
// Every check allows a path (giving the path to use) or refuses it with one fixed snake_case code. The policy
// keeps no state and reads the file system afresh on every call; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/cleanup/path_text.h"

namespace vorn::cleanup {

enum class PathScope { Standard = 0, Personal = 1, Apps = 2 };

// The two paths the classifier compares against, canonical and absolute, plus the operating system's own
// home folder when a request named another one: protected places are judged against both homes.
struct PolicyContext {
    PathFlavour flavour = kNativeFlavour;
    std::string home;
    std::string data_dir;
    std::vector<std::string> other_homes;
};

// A refusal code; always one of the fixed texts of this module.
using Refusal = std::string;

std::expected<std::string, Refusal> check_path_text(PathFlavour flavour, std::string_view path);
inline std::expected<std::string, Refusal> check_path_text(std::string_view path) {
    return check_path_text(kNativeFlavour, path);
}
std::expected<std::string, Refusal> check_item_path_text(PathFlavour flavour, std::string_view path);
inline std::expected<std::string, Refusal> check_item_path_text(std::string_view path) {
    return check_item_path_text(kNativeFlavour, path);
}

// Nothing when allowed, else the refusal code.
std::optional<Refusal> classify_protected_text(const PolicyContext& ctx, std::string_view path, PathScope scope);
std::optional<Refusal> classify_protected_path(const PolicyContext& ctx, std::string_view path, PathScope scope);

std::expected<std::string, Refusal> validate_root(const PolicyContext& ctx, const std::string& path);
std::expected<std::string, Refusal> validate_dir_root(const PolicyContext& ctx, const std::string& path);
std::expected<std::string, Refusal> validate_home_root(const PolicyContext& ctx, const std::string& path);
std::expected<std::string, Refusal> validate_target(const PolicyContext& ctx, const std::string& path,
                                                    const std::vector<std::string>& roots, PathScope scope);
std::expected<std::string, Refusal> validate_restore(const PolicyContext& ctx, const std::string& path,
                                                     const std::vector<std::string>& roots, PathScope scope);

// True when both paths exist and lie on one volume. `b` may name something not yet made: its nearest existing
// ancestor is compared.
bool same_volume(const std::string& a, const std::string& b);

}  // namespace vorn::cleanup
