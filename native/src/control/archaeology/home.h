// The home folder that a snapshot walks and the leftovers search reads: the request's "home", else HOME, else
// USERPROFILE, checked as text, made canonical, and refused when it is not a folder, is a root in any
// spelling, or lies outside the signed-in user's own home (a request can narrow the places, never widen them).
//
// Reads the environment and the file system; keeps nothing; safe from several threads while nothing changes
// the environment.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/cleanup/path_policy.h"
#include "control/pro/pro_system.h"

namespace vorn::archaeology {

struct ArchaeologyHome {
    std::string home;
    // The signed-in user's canonical home when the request named a folder inside it.
    std::optional<std::string> own_home;
};

// The home, or the finished control failure reply.
std::expected<ArchaeologyHome, std::string> archaeology_home(const nlohmann::json& request, pro::ProSystem& system);

// True when the path names a root alone, however spelled ("/", "C:\", "\\?\C:\", "\\server\share\"): it has
// no name component.
bool is_root_path(cleanup::PathFlavour flavour, std::string_view path);

// The path-safety context of a walk or search: the home, the data folder, and the user's own home beside it.
cleanup::PolicyContext policy_context(const ArchaeologyHome& home, const std::string& data_dir);

// The data folder in canonical form, or as given when that fails.
std::string canonical_data_dir(const std::string& data_dir, pro::ProSystem& system);

}  // namespace vorn::archaeology
