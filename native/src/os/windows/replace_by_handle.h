// The replacing rename of a state file on Windows, done on an open handle of the file that moves.
//
// The first choice is FileRenameInformationEx with REPLACE_IF_EXISTS | POSIX_SEMANTICS: the old file loses its
// name at once and readers that hold it open (sharing delete) go on reading it whole, as rename(2) leaves
// them. A system or file system without it (Windows before 10 1607, FAT, Wine 8) gets the plain replacing
// rename, which Windows refuses while anyone holds the old file open; a refused replace (access denied or a
// sharing violation over a plain file) is tried again after short sleeps until the caller's deadline. The
// moving handle is opened with write-through, as MoveFileExW's MOVEFILE_WRITE_THROUGH opens it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace vorn::os {

// How long a replace refused because of a reader is tried again when the caller names no deadline of its own.
inline constexpr std::chrono::milliseconds kReplaceWait{5000};

// Opens the entry at `path` itself (a reparse point is not followed, a folder opens too) for a rename, with
// write-through. INVALID_HANDLE_VALUE and GetLastError() on failure.
HANDLE open_for_replace(const std::wstring& path);

// Renames the file open as `file` (it must have DELETE access) onto `name`, replacing whatever regular file
// or link has that name (never what a link leads to). With `folder` null, `name` is a full path (a DOS form:
// "C:\…", "\\?\C:\…", "\\server\share\…"); otherwise it is one entry name inside the folder open as
// `folder`. On failure, a Win32 error code, and nothing was renamed.
std::expected<void, DWORD> replace_by_handle(HANDLE file, HANDLE folder, std::wstring_view name,
                                             std::chrono::steady_clock::time_point deadline);

// open_for_replace(from), then replace_by_handle onto the full path `to`.
std::expected<void, DWORD> replace_path(const std::wstring& from, const std::wstring& to,
                                        std::chrono::steady_clock::time_point deadline);

}  // namespace vorn::os
