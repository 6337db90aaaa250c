/*
 * Appends to a file or cuts it to a size, and reports success only once the change is flushed to
 * disk and the handle has closed cleanly. Both operations open the file through open_in_place,
 * which checks the opened handle itself, so the file checked is the one changed.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "os/append_file.h"
#include "os/windows/file_handle.h"
#include "os/windows/in_place_file.h"

namespace vorn::os {
namespace {

std::unexpected<FsError> fail(DWORD err) {
    bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return std::unexpected(FsError{missing, "system error " + std::to_string(err)});
}

std::unexpected<FsError> refused(const InPlaceRefusal& why) {
    // A nonzero code is a failed system call and is reported like one; code 0 is a refusal by
    // rule, marked by the refused flag.
    if (why.code != 0) return fail(why.code);
    FsError e{false, why.message};
    e.refused = true;
    return std::unexpected(std::move(e));
}

// The file at `path` itself (a reparse point is opened, never followed), checked to be one that may be
// written in place.
std::expected<HANDLE, FsError> open_in_place(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    FileHandle h(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) return fail(GetLastError());
    if (auto checked = check_in_place(h.get()); !checked) return refused(checked.error());
    return h.release();
}

}  // namespace

std::expected<void, FsError> append_durable(const std::filesystem::path& path, std::string_view data) {
    // With append access and no general write access, each write lands at the current end of the
    // file, whatever the file pointer says.
    auto opened = open_in_place(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
    if (!opened) return std::unexpected(std::move(opened.error()));
    FileHandle h(*opened);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!WriteFile(h.get(), p, chunk, &wrote, nullptr)) return fail(GetLastError());
        // Without this, a write that succeeds with no progress would loop forever.
        if (wrote == 0) return std::unexpected(FsError{false, "write returned zero"});
        p += wrote;
        left -= wrote;
    }
    if (!FlushFileBuffers(h.get())) return fail(GetLastError());
    // The destructor would drop a close error, so the close is made and checked here.
    if (!h.close_now()) return fail(GetLastError());
    return {};
}

std::expected<void, FsError> truncate_durable(const std::filesystem::path& path, std::uint64_t size) {
    // OPEN_EXISTING makes an absent file an error with missing set, instead of creating it.
    auto opened = open_in_place(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (!opened) return std::unexpected(std::move(opened.error()));
    FileHandle h(*opened);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &end, sizeof end) || !FlushFileBuffers(h.get()))
        return fail(GetLastError());
    if (!h.close_now()) return fail(GetLastError());
    return {};
}

}  // namespace vorn::os
