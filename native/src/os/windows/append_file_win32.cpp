#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "os/append_file.h"

namespace vorn::os {
namespace {

std::unexpected<FsError> fail(DWORD err) {
    bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return std::unexpected(FsError{missing, "system error " + std::to_string(err)});
}

}  // namespace

std::expected<void, FsError> append_durable(const std::filesystem::path& path, std::string_view data) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!WriteFile(h, p, chunk, &wrote, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            return fail(err);
        }
        p += wrote;
        left -= wrote;
    }
    if (!FlushFileBuffers(h)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        return fail(err);
    }
    CloseHandle(h);
    return {};
}

std::expected<void, FsError> truncate_durable(const std::filesystem::path& path, std::uint64_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h) || !FlushFileBuffers(h)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        return fail(err);
    }
    CloseHandle(h);
    return {};
}

}  // namespace vorn::os
