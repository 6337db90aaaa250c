// The process environment as the engine reads it: variables in UTF-8 and the user's home folder. Reads only;
// safe from several threads as long as nothing changes the environment meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::os {

// The variable's value; nullopt when it is not set (an empty value is a value).
std::optional<std::string> environment_variable(std::string_view name);

// The variable that names the home folder on this platform: "HOME" (Linux) or "USERPROFILE" (Windows).
const char* home_variable();

// The user's home folder from that variable; nullopt when it is unset or empty.
std::optional<std::filesystem::path> home_folder();

// The id of the engine's own process.
std::uint32_t current_process_id();

}  // namespace vorn::os
