/*
 * Judges an open handle by a series of checks and returns the first reason against writing to it,
 * or success when none applies.
 */
#include "os/windows/in_place_file.h"

#include "os/windows/wide_text.h"

namespace vorn::os {

std::expected<void, InPlaceRefusal> check_in_place(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK)
        return std::unexpected(InPlaceRefusal{
            IoKind::InvalidInput, 0, "something other than a plain file (a pipe or device) stands at its name"});
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h, &fi)) {
        // Kept before the message is built, which may change the last error.
        DWORD code = GetLastError();
        return std::unexpected(InPlaceRefusal{io_kind_from_win32(code), code, windows_error_text(code)});
    }
    // Comes before the folder check because a junction has both attributes.
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return std::unexpected(
            InPlaceRefusal{IoKind::FilesystemLoop, 0, "a link stands at its name, which is never followed"});
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::unexpected(InPlaceRefusal{IoKind::IsADirectory, 0, "a folder stands at its name"});
    // Writing in place would change what the other names show as well.
    if (fi.nNumberOfLinks != 1)
        return std::unexpected(InPlaceRefusal{
            IoKind::TooManyLinks, 0, "the file has another name too (a hard link), so it is not written in place"});
    return {};
}

}  // namespace vorn::os
