// The file system over Win32 calls. Reads open a reparse point itself (FILE_FLAG_OPEN_REPARSE_POINT) and judge
// the handle; writes create with CREATE_NEW and go through WriteFile and FlushFileBuffers; renames go through
// replace_by_handle (POSIX semantics where the system has them, write-through), so a reader of the old file
// never makes a replace fail.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "os/file_system.h"
#include "os/windows/file_handle.h"
#include "os/windows/replace_by_handle.h"

namespace vorn::os {
namespace {

// The first call only measures and the second fills a string of exactly that size. As callers pass
// an explicit length, no terminator is counted; a failed conversion gives an empty string.
std::string utf8_of(const wchar_t* text, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

FsError error_from(DWORD err) {
    wchar_t* buf = nullptr;
    DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    // System messages usually end in a full stop and a line break, which are cut from the back:
    // "Access is denied.\r\n" becomes "Access is denied".
    if (len > 0 && buf) {
        while (len > 0 && (buf[len - 1] == L'\r' || buf[len - 1] == L'\n' || buf[len - 1] == L'.')) --len;
        text = utf8_of(buf, static_cast<int>(len));
    }
    // FormatMessageW allocated this buffer itself, so it has to be released with LocalFree.
    if (buf) LocalFree(buf);
    // Covers a code the system has no text for as well as a failed conversion, so the message is
    // never empty.
    if (text.empty()) text = "system error " + std::to_string(err);
    bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return FsError{missing, text};
}

// Call this straight after the failing call, before anything else can overwrite the thread's error
// code.
std::unexpected<FsError> last_error() { return std::unexpected(error_from(GetLastError())); }

// For refusals decided here rather than by a failed call: the code is passed in because
// GetLastError() would say nothing about them.
std::unexpected<FsError> refused(DWORD err) {
    FsError e = error_from(err);
    e.refused = true;
    return std::unexpected(std::move(e));
}

std::unexpected<FsError> too_large(std::uint64_t max_bytes) {
    std::string text = "larger than the limit of " + std::to_string(max_bytes) + " bytes";
    return std::unexpected(FsError{false, std::move(text), false, true});
}

class Win32FileSystem final : public FileSystem {
public:
    // Type, size and content are all taken from one handle, so they describe the same file even if
    // the name is replaced meanwhile.
    std::expected<std::string, FsError> read_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes) override {
        // The reparse point itself is opened, never what it leads to, and a folder opens too (backup
        // semantics); the handle is judged below.
        FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
        if (h.get() == INVALID_HANDLE_VALUE) return last_error();
        // Pipes and devices are turned away first, before a size query or a read that could fail
        // or block on them.
        if (GetFileType(h.get()) != FILE_TYPE_DISK)
            return std::unexpected(FsError{false, "not a regular file", false, true});
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h.get(), &info)) return last_error();
        // Tested before the directory bit, because a junction carries both attributes and would
        // otherwise be reported as a folder.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return std::unexpected(FsError{false, "is a link, which is never followed", false, true});
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refused(ERROR_DIRECTORY);
        // The high half is widened before the shift, or its bits would be lost: high 1 and low 5
        // give 4294967301.
        const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (size > max_bytes) return too_large(max_bytes);
        std::string out;
        // Reserved only after the limit check, so an oversized file never causes a large
        // allocation.
        out.reserve(static_cast<std::size_t>(size));
        char buf[64 * 1024];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return last_error();
            // On a disk file, a successful read of zero bytes means the end.
            if (n == 0) break;
            // The file may grow while it is read.
            if (out.size() + n > max_bytes) return too_large(max_bytes);
            out.append(buf, n);
        }
        return out;
    }

    std::expected<void, FsError> write_file(const std::filesystem::path& path, std::string_view data) override {
        // CREATE_NEW fails on any existing name, a reparse point too, so nothing is ever written through one.
        FileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (h.get() == INVALID_HANDLE_VALUE) {
            // Saved before error_from runs, since the calls it makes may change the last error.
            DWORD code = GetLastError();
            FsError err = error_from(code);
            err.already_exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
            return std::unexpected(std::move(err));
        }
        const char* p = data.data();
        std::size_t left = data.size();
        while (left > 0) {
            // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB. Advancing
            // by `n` rather than `chunk` keeps the position right after a short write.
            DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
            DWORD n = 0;
            if (!WriteFile(h.get(), p, chunk, &n, nullptr)) return last_error();
            p += n;
            left -= n;
        }
        // The flush comes before the close because it needs the open handle; closing explicitly
        // lets a failed close be reported, too.
        if (!FlushFileBuffers(h.get())) return last_error();
        if (!h.close_now()) return last_error();
        return {};
    }

    std::expected<void, FsError> rename_replacing(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) override {
        auto replaced = replace_path(from.wstring(), to.wstring(), std::chrono::steady_clock::now() + kReplaceWait);
        // The code travels in the result, because replace_path closes its handle before returning
        // and GetLastError() may have changed.
        if (!replaced) return std::unexpected(error_from(replaced.error()));
        return {};
    }

    std::expected<void, FsError> create_directories(const std::filesystem::path& path) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return std::unexpected(FsError{ec == std::errc::no_such_file_or_directory, ec.message()});
        // Success also requires a folder at the path now; this query follows links, so a link to a
        // folder passes.
        if (!std::filesystem::is_directory(path, ec)) return std::unexpected(error_from(ERROR_DIRECTORY));
        return {};
    }

    // Looks at the entry itself, so a link whose target is gone still exists; a failed query of
    // any kind gives false.
    bool exists(const std::filesystem::path& path) override {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::expected<void, FsError> remove(const std::filesystem::path& path) override {
        DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
        // A link to a folder has the directory bit, so RemoveDirectoryW removes the link and
        // leaves its target alone. A real folder must be empty.
        BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
        if (!ok) return last_error();
        return {};
    }
};

}  // namespace

FileSystem& default_file_system() {
    // Built on first use, which the language makes thread-safe, and shared by all callers; the
    // class has no fields of its own.
    static Win32FileSystem instance;
    return instance;
}

}  // namespace vorn::os
