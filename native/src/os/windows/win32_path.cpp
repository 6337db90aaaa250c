/*
 * Prepares paths for wide Win32 calls and sorts Win32 error codes into the listing's error kinds.
 * Both functions build on the text conversions of wide_text.h and keep no state.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "os/windows/win32_path.h"
#include "os/windows/wide_text.h"

namespace vorn::os {

std::wstring native_path(std::string_view path) {
    std::wstring w = wide_from_wtf8(path);
    // The length counts UTF-16 units, not bytes. A path that already carries the prefix is left
    // untouched, so a second pass cannot add it twice.
    if (w.size() >= 240 && w.rfind(L"\\\\?\\", 0) != 0) {
        bool drive = w.size() > 2 && w[1] == L':' && (w[2] == L'\\' || w[2] == L'/');
        bool unc = w.size() > 2 && (w[0] == L'\\' || w[0] == L'/') && (w[1] == L'\\' || w[1] == L'/');
        for (auto& ch : w)
            if (ch == L'/') ch = L'\\';
        if (w.find(L"\\.\\") == std::wstring::npos && w.find(L"\\..\\") == std::wstring::npos) {
            // C:\data becomes \\?\C:\data, and \\server\share becomes \\?\UNC\server\share, with
            // substr(2) dropping the old leading pair. A long relative path gets neither.
            if (drive) w = L"\\\\?\\" + w;
            else if (unc) w = L"\\\\?\\UNC\\" + w.substr(2);
        }
    }
    return w;
}

// Several codes fold into one kind, so the raw number is kept in e.code for callers that need to
// tell them apart.
DirError dir_error_from(unsigned long code) {
    DirError e;
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            e.kind = ErrorKind::PermissionDenied;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_NOT_READY:
            e.kind = ErrorKind::NotFound;
            break;
        default:
            e.kind = ErrorKind::Other;
    }
    e.message = windows_error_text(code);
    e.code = static_cast<std::uint32_t>(code);
    return e;
}

}  // namespace vorn::os
