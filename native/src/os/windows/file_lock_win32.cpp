/*
 * Takes an exclusive lock on a file without waiting and ties it to the open handle, which a
 * FileLock carries until release.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "os/file_lock.h"

namespace vorn::os {

void FileLock::release() {
    // Makes a second release harmless, since the handle is set to kNone after closing.
    if (handle_ == kNone) return;
    // Closing the handle releases the byte-range lock.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
}

std::expected<FileLock, LockError> try_lock_file(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(LockError{false, "cannot open the lock file (error " +
                                                    std::to_string(GetLastError()) + ")"});
    return lock_opened_file(reinterpret_cast<long long>(h));
}

// Takes ownership of the handle: it is closed on failure and held by the FileLock on success.
std::expected<FileLock, LockError> lock_opened_file(long long handle) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    OVERLAPPED at{};
    // Locks one byte at offset 0, which works on an empty file too, as a range may lie past the
    // end.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        // The true flag separates a lock held elsewhere from other failures.
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION)
            return std::unexpected(LockError{true, "held by another process"});
        return std::unexpected(LockError{false, "cannot lock the file (error " + std::to_string(err) + ")"});
    }
    return FileLock(handle);
}

}  // namespace vorn::os
