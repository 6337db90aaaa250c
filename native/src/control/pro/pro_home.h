// The home folder the pro operations work in. The home whose places path safety protects is always the
// signed-in user's own (USERPROFILE, else HOME, as the cleanup engine reads it); a request may name that home
// or a folder inside it, never another one, so a caller cannot move the protection elsewhere.
//
// Reads the environment and the file system; keeps nothing; safe from several threads while nothing changes
// the environment.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "control/pro/pro_system.h"

namespace vorn::pro {

// The refusal of a request home outside the signed-in user's home.
inline constexpr const char* kHomeOutsideOwn = "home must be your home folder or a folder inside it";

// The signed-in user's home folder as the environment names it, or nothing when unset or empty.
std::optional<std::string> own_home_text();

struct ConfinedHome {
    std::string home;
    // The signed-in user's canonical home when it is not `home` itself (the request named a folder inside it).
    std::optional<std::string> own_home;
};

// `canonical_home` when it is the signed-in user's home or lies inside it; `kHomeOutsideOwn` otherwise, and
// also when that home cannot be found.
std::expected<ConfinedHome, std::string> confine_to_own_home(const std::string& canonical_home, ProSystem& system);

}  // namespace vorn::pro
