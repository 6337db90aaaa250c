// The argument readers and answer builders that every cleanup operation (and the apps domain) shares:
// whole-number and text-list arguments, required texts, the user's home folder, failures that carry extra
// members, and refusal rows. Pure functions of the request (and, for the home folder, the environment and
// the file system); safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"

namespace vorn::cleanup {

// The member as a whole number from 0 up (anything else gives `fallback`), then held between 1 and `cap`.
std::uint64_t int_arg(const nlohmann::json& request, std::string_view key, std::uint64_t fallback, std::uint64_t cap);

// Absent or null: nothing. An array of texts: the texts in order, later repeats dropped. Failures
// "bad_request" "<key> must be strings" / "<key> must be an array".
std::expected<std::optional<std::vector<std::string>>, ControlError> string_list_arg(const nlohmann::json& request,
                                                                                    std::string_view key);

// The member's text; "bad_request" `missing "<key>"` otherwise.
std::expected<std::string, ControlError> required_string_arg(const nlohmann::json& request, std::string_view key);

// The user's home folder, canonical. Taken from the request's "home" text when there is one, else from
// USERPROFILE or HOME. A home that is a drive or share root (on POSIX also a single folder under "/"), or a folder
// above the operating system's own home is refused ("blocked" "home_too_broad"), so a request cannot widen
// what cleanup may offer.
std::expected<std::string, ControlError> home_dir(const nlohmann::json& request);

// The operating system's own home folder (USERPROFILE, else HOME) in canonical form, or nothing.
std::optional<std::string> os_home_dir();

// A failure reply {"error":{code,message},"ok":false} with each member of `extra` (when it is an object)
// added at the top level.
std::string item_error(std::string_view code, std::string_view message, const nlohmann::json& extra);

// Appends {"id": id, "reason": reason} to `rows`.
void blocked_row(nlohmann::json& rows, std::string_view id, std::string_view reason);

}  // namespace vorn::cleanup
