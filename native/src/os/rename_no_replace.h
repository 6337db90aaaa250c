// Moving a file to a new name without ever replacing a file that already has that name.
// Safe to call from several threads. Paths are UTF-8 texts.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <system_error>

namespace vorn::os {

// Renames `from` to `to` in one step when nothing is named `to`; fails with an error (file exists) otherwise.
// Returns an empty error_code on success, the system's error otherwise.
std::error_code rename_no_replace(const std::string& from, const std::string& to);

// Moves `from` to the first of `name_at(1)`, `name_at(2)`, … up to `name_at(attempts)` that nothing has, never
// replacing anything: a taken name is passed over whatever holds it (a file, a folder, a link, dangling or
// not; judged without following it). Answers the path used, or the error of a move that failed for another
// reason; std::errc::file_exists when every name was taken.
std::expected<std::string, std::error_code> rename_to_free_name(const std::string& from,
                                                                const std::function<std::string(int)>& name_at,
                                                                int attempts);

}  // namespace vorn::os
