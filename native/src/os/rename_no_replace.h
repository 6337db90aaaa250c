// Moving a file to a new name without ever replacing a file that already has that name.
// Safe to call from several threads. Paths are UTF-8 texts.
#pragma once

#include <string>
#include <system_error>

namespace vorn::os {

// Renames `from` to `to` in one step when nothing is named `to`; fails with an error (file exists) otherwise.
// Returns an empty error_code on success, the system's error otherwise.
std::error_code rename_no_replace(const std::string& from, const std::string& to);

}  // namespace vorn::os
