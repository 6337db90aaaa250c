// The state of an open handle as the single-path query's record: shared by that query and the pinned file
// operations, so both describe an entry alike. Safe from any thread.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

#include "os/file_status.h"

namespace vorn::os {

// With `report_links`, a name-surrogate reparse point (and one whose tag cannot be read) is a Link; without,
// it is described by its attributes.
std::expected<FileStatus, DirError> status_of_handle(HANDLE h, bool report_links);

// A security descriptor with a protected access list of one entry, full access for the current user, as
// write_owner_only_file_atomic creates secrets with; LocalFree it. Null, with GetLastError(), on failure.
PSECURITY_DESCRIPTOR owner_only_descriptor();

// Where the system says the open handle lies (its object name, "\\Device\\…\\name"); empty when it cannot
// say. Asked of the object itself rather than through GetFinalPathNameByHandleW, which Wine caps at MAX_PATH.
std::wstring object_name(HANDLE h);

// Whether the handle `h` is the entry `entry` of the folder open as `dir` itself, as the system reports both now.
bool is_entry_of(HANDLE dir, HANDLE h, std::wstring_view entry);

}  // namespace vorn::os
