// Judging a handle that the engine is about to write in place (a journal it appends to or cuts short): it
// must have been opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a link at the name is the handle itself,
// and only a regular file on a disk with a single name is written. Safe from any thread.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <expected>
#include <string>

#include "os/io_error.h"

namespace vorn::os {

// Why a handle is not written: FilesystemLoop for a reparse point (a link, junction or mount point),
// IsADirectory, InvalidInput for a pipe, device or console, TooManyLinks for a file with a second name (a
// hard link), each with a sentence that says what stands at the name; a failed query carries the system's
// code and text.
struct InPlaceRefusal {
    IoKind kind = IoKind::Other;
    DWORD code = 0;
    std::string message;
};

std::expected<void, InPlaceRefusal> check_in_place(HANDLE h);

}  // namespace vorn::os
