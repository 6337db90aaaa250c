// FileOps over Win32 calls. Every path is handed to the system in its long form ("\\?\C:\…", "\\?\UNC\…"),
// so paths longer than MAX_PATH work; read-only attributes are cleared before a removal.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "os/file_ops.h"
#include "os/windows/file_handle.h"
#include "os/windows/wide_text.h"

namespace vorn::os {

IoError last_io_error() {
    DWORD err = GetLastError();
    return IoError{io_kind_from_win32(err), windows_error_text(err)};
}

namespace {

std::unexpected<IoError> fail() { return std::unexpected(last_io_error()); }

std::string backslashed(std::string path) {
    for (auto& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The long form of an absolute path; a relative one is passed on as it is.
std::wstring long_form(const std::string& utf8) {
    std::string path = backslashed(utf8);
    if (path.rfind("\\\\?\\", 0) == 0) return wide_from_wtf8(path);
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return wide_from_wtf8("\\\\?\\" + path);
    if (path.rfind("\\\\", 0) == 0) return wide_from_wtf8("\\\\?\\UNC\\" + path.substr(2));
    return wide_from_wtf8(path);
}

std::int64_t unix_secs(const FILETIME& ft, std::uint32_t& nanos) {
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    constexpr std::uint64_t kEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
    if (v.QuadPart < kEpoch) {
        nanos = 0;
        return 0;
    }
    std::uint64_t ticks = v.QuadPart - kEpoch;
    nanos = static_cast<std::uint32_t>((ticks % 10000000ULL) * 100);
    return static_cast<std::int64_t>(ticks / 10000000ULL);
}

bool clear_read_only(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attrs & FILE_ATTRIBUTE_READONLY)) return true;
    return SetFileAttributesW(path.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0;
}

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('\\');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash);
}

// A drive ("C:", "C:\\"), a share ("\\\\server\\share") or nothing: where creating parents stops.
bool is_root(const std::string& p) {
    if (p.empty() || p == "\\") return true;
    if (p.size() <= 3 && p.size() >= 2 && p[1] == ':') return true;
    if (p.rfind("\\\\", 0) == 0) {
        std::size_t parts = 0;
        for (std::size_t i = 2; i < p.size(); ++i)
            if (p[i] == '\\') ++parts;
        return parts <= 1;
    }
    return false;
}

class Win32FileOps final : public FileOps {
public:
    std::expected<NodeStatus, IoError> status(const std::string& path) override {
        std::wstring w = long_form(path);
        FileHandle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
        if (!h.ok()) return fail();
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h.get(), &info)) return fail();
        NodeStatus out;
        bool surrogate = false;
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            FILE_ATTRIBUTE_TAG_INFO tag{};
            if (GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag))
                surrogate = IsReparseTagNameSurrogate(tag.ReparseTag);
            else
                surrogate = true;
        }
        if (surrogate) out.kind = NodeKind::Link;
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) out.kind = NodeKind::Dir;
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) out.kind = NodeKind::Other;
        else out.kind = NodeKind::File;
        out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        out.mtime_secs = unix_secs(info.ftLastWriteTime, out.mtime_nanos);
        out.volume = info.dwVolumeSerialNumber;
        out.file_id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        return out;
    }

    std::expected<void, IoError> rename_no_replace(const std::string& from, const std::string& to) override {
        // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing `to`; without MOVEFILE_COPY_ALLOWED
        // it fails across volumes instead of copying.
        if (MoveFileExW(long_form(from).c_str(), long_form(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
        return fail();
    }

    std::expected<void, IoError> create_directories(const std::string& path) override {
        std::string p = backslashed(path);
        while (p.size() > 3 && p.back() == '\\') p.pop_back();
        std::wstring w = long_form(p);
        DWORD attrs = GetFileAttributesW(w.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
            return std::unexpected(IoError{IoKind::NotADirectory, "a file has the folder's name"});
        }
        std::string parent = parent_of(p);
        if (!is_root(parent)) {
            auto made = create_directories(parent);
            if (!made) return made;
        }
        if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return fail();
        return {};
    }

    std::expected<void, IoError> append(const std::string& path, std::string_view data, bool durable) override {
        FileHandle h(CreateFileW(long_form(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.ok()) return fail();
        std::size_t done = 0;
        while (done < data.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
            DWORD n = 0;
            if (!WriteFile(h.get(), data.data() + done, chunk, &n, nullptr)) return fail();
            if (n == 0) return std::unexpected(IoError{IoKind::WriteZero, "write returned zero"});
            done += n;
        }
        if (durable && !FlushFileBuffers(h.get())) return fail();
        return {};
    }

    std::expected<std::string, IoError> read_file(const std::string& path) override {
        FileHandle h(CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.ok()) return fail();
        std::string out;
        char buf[64 * 1024];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return fail();
            if (n == 0) break;
            out.append(buf, n);
        }
        return out;
    }

    std::expected<std::vector<std::string>, IoError> list_names(const std::string& dir) override {
        std::string pattern = backslashed(dir);
        if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
        pattern += '*';
        WIN32_FIND_DATAW fd{};
        HANDLE find = FindFirstFileExW(long_form(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
            return fail();
        }
        std::vector<std::string> names;
        do {
            std::wstring_view name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            names.push_back(wtf8_from_wide(name));
        } while (FindNextFileW(find, &fd));
        DWORD err = GetLastError();
        FindClose(find);
        if (err != ERROR_NO_MORE_FILES) {
            SetLastError(err);
            return fail();
        }
        return names;
    }

    std::expected<void, IoError> remove_file(const std::string& path) override {
        std::wstring w = long_form(path);
        DWORD attrs = GetFileAttributesW(w.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return fail();
        clear_read_only(w);
        // A link to a folder (symbolic link or junction) is itself a folder entry.
        BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
        if (!ok) return fail();
        return {};
    }

    std::expected<void, IoError> remove_dir(const std::string& path) override {
        std::wstring w = long_form(path);
        clear_read_only(w);
        if (!RemoveDirectoryW(w.c_str())) return fail();
        return {};
    }

    std::optional<std::uint64_t> free_space(const std::string& path) override {
        ULARGE_INTEGER avail{};
        std::string dir = backslashed(path);
        if (dir.empty() || dir.back() != '\\') dir += '\\';
        if (GetDiskFreeSpaceExW(long_form(dir).c_str(), &avail, nullptr, nullptr)) return avail.QuadPart;
        if (GetDiskFreeSpaceExW(wide_from_wtf8(dir).c_str(), &avail, nullptr, nullptr)) return avail.QuadPart;
        return std::nullopt;
    }
};

}  // namespace

FileOps& default_file_ops() {
    static Win32FileOps ops;
    return ops;
}

}  // namespace vorn::os
