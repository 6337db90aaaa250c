// FileOps over Win32 calls. Every path is handed to the system in its long form ("\\?\C:\…", "\\?\UNC\…"),
// so paths longer than MAX_PATH work; read-only attributes are cleared before a removal.
//
// The pinned calls hold folder handles opened with FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
// open entries relative to them (NtCreateFile with a RootDirectory and FILE_OPEN_REPARSE_POINT), and rename
// (FileRenameInformation with a RootDirectory, never replacing) and delete (FileDispositionInformation) by
// handle. Every entry opened that way must report itself (its object name) as its folder's name and its own
// name: anything else is a link the system does not show as one (Wine shows a host link as a plain folder or
// file, and its handle is the link's target), and is never entered, moved or deleted.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string>

#include "os/file_ops.h"
#include "os/windows/file_handle.h"
#include "os/windows/handle_status.h"
#include "os/windows/in_place_file.h"
#include "os/windows/replace_by_handle.h"
#include "os/windows/wide_text.h"
#include "os/dir_reader.h"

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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

std::unexpected<IoError> fail_status(NTSTATUS status) {
    DWORD err = RtlNtStatusToDosError(status);
    return std::unexpected(IoError{io_kind_from_win32(err), windows_error_text(err)});
}

std::unexpected<IoError> redirected() {
    return std::unexpected(IoError{IoKind::FilesystemLoop, "the entry leads to another place (a link)"});
}

// The entry's state as its open handle reports it.
std::expected<NodeStatus, IoError> status_of(HANDLE h) {
    auto st = status_of_handle(h, true);
    if (!st) return std::unexpected(io_error_from(st.error()));
    return node_status_from(*st);
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

class WinFolder final : public Folder {
public:
    WinFolder(HANDLE h, NodeStatus status, std::string path) : Folder(status, std::move(path)), h_(h) {}
    ~WinFolder() override { CloseHandle(h_); }
    HANDLE handle() const { return h_; }

private:
    HANDLE h_;
};

HANDLE handle_of(Folder& dir) { return static_cast<WinFolder&>(dir).handle(); }

// A folder handle checked to be a plain folder, taken over (closed on failure).
std::expected<FolderPtr, IoError> folder_from(HANDLE raw, std::string path) {
    FileHandle h(raw);
    auto st = status_of(h.get());
    if (!st) return std::unexpected(st.error());
    if (st->kind == NodeKind::Link) return redirected();
    if (st->kind != NodeKind::Dir) return std::unexpected(IoError{IoKind::NotADirectory, "not a folder"});
    HANDLE kept = h.get();
    auto folder = std::make_unique<WinFolder>(kept, *st, std::move(path));
    (void)h.release();
    return folder;
}

bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::unexpected<IoError> bad_name() { return std::unexpected(IoError{IoKind::InvalidInput, "not a plain entry name"}); }

// Opens `name` inside `dir` itself (a reparse point is opened, not followed).
std::expected<HANDLE, NTSTATUS> open_relative(Folder& dir, const std::wstring& name, ACCESS_MASK access, ULONG options,
                                              ULONG disposition = FILE_OPEN, PSECURITY_DESCRIPTOR sd = nullptr) {
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    us.MaximumLength = us.Length;
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, handle_of(dir), sd);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS st = NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
                               options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                               nullptr, 0);
    if (st < 0) return std::unexpected(st);
    return h;
}

bool is_entry_of(Folder& dir, HANDLE h, const std::wstring& name) { return os::is_entry_of(handle_of(dir), h, name); }

// An entry of `dir` opened by handle and checked to be that entry.
std::expected<HANDLE, IoError> open_entry(Folder& dir, const std::string& name, ACCESS_MASK access, ULONG options) {
    std::wstring w = wide_from_wtf8(name);
    auto h = open_relative(dir, w, access, options);
    if (!h) return fail_status(h.error());
    if (!is_entry_of(dir, *h, w)) {
        CloseHandle(*h);
        return redirected();
    }
    return *h;
}

// FILE_ID_BOTH_DIR_INFORMATION, as NtQueryDirectoryFile fills it.
struct DirEntryInfo {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;
    ULONG EaSize;
    CCHAR ShortNameLength;
    WCHAR ShortName[12];
    LARGE_INTEGER FileId;
    WCHAR FileName[1];
};
constexpr int kFileIdBothDirectoryInformation = 37;
constexpr int kFileRenameInformation = 10;

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                               BOOLEAN, PUNICODE_STRING, BOOLEAN);

// The content of the file open as `h`, when it is a regular file within `max_bytes`.
std::expected<std::string, IoError> read_regular(HANDLE handle, std::uint64_t max_bytes) {
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return std::unexpected(IoError{IoKind::InvalidInput, "not a regular file"});
    auto st = status_of(handle);
    if (!st) return std::unexpected(st.error());
    if (st->kind == NodeKind::Link) return redirected();
    if (st->kind == NodeKind::Dir) return std::unexpected(IoError{IoKind::IsADirectory, "is a folder"});
    if (st->kind != NodeKind::File) return std::unexpected(IoError{IoKind::InvalidInput, "not a regular file"});
    auto too_large = [max_bytes] {
        return std::unexpected(
            IoError{IoKind::FileTooLarge, "larger than the limit of " + std::to_string(max_bytes) + " bytes"});
    };
    if (st->size > max_bytes) return too_large();
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(handle, buf, sizeof buf, &n, nullptr)) return fail();
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.size() + n > max_bytes) return too_large();
        out.append(buf, n);
    }
    return out;
}

// Writes all of `data` at the handle's position (the end, for a handle opened to append); with `durable`,
// flushed to stable storage.
std::expected<void, IoError> write_whole(HANDLE h, std::string_view data, bool durable) {
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, data.data() + done, chunk, &n, nullptr)) return fail();
        if (n == 0) return std::unexpected(IoError{IoKind::WriteZero, "write returned zero"});
        done += n;
    }
    if (durable && !FlushFileBuffers(h)) return fail();
    return {};
}

// The last name of a path, without a trailing separator; empty for a root.
std::wstring last_name(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const std::size_t cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Whether the folder opened by `path` reports itself under the path's own last name (or the long form of
// it, for a short name). Wine shows a link made on the host as a plain folder, and a handle opened through it
// is its target, named as the target is: that folder is never the one at the path.
bool named_as_opened(HANDLE h, const std::string& path) {
    const std::wstring wanted = last_name(long_form(path));
    if (wanted.empty()) return true;  // a drive or share root
    const std::wstring found = last_name(object_name(h));
    if (found.empty()) return true;  // the system cannot say
    if (same_text_ignoring_case(found, wanted)) return true;
    std::vector<wchar_t> full(32768);
    const DWORD n = GetLongPathNameW(long_form(path).c_str(), full.data(), static_cast<DWORD>(full.size()));
    return n > 0 && n < full.size() && same_text_ignoring_case(found, last_name(std::wstring(full.data(), n)));
}

// Appends `data` at the end of the file open as `h` (with write access: writes go to its end, where the
// pointer is set) and, with `durable`, flushes it. A write or flush that fails cuts the file back to the size
// it had, so a line is either whole or not there. Appenders of one file hold a lock of their own, so nothing
// grows the file between the size taken here and the write.
std::expected<void, IoError> append_whole(HANDLE h, std::string_view data, bool durable) {
    LARGE_INTEGER found{};
    if (!GetFileSizeEx(h, &found)) return fail();
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_END)) return fail();
    auto written = write_whole(h, data, durable);
    if (written) return written;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile = found;
    if (SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) (void)FlushFileBuffers(h);
    return written;
}

// A folder's listing on a handle of its own, read as far as each caller asks; what one query answered beyond
// a caller's limit waits for the next caller.
class Win32Listing final : public FolderListing {
public:
    explicit Win32Listing(HANDLE h) : handle_(h) {}
    std::expected<std::vector<std::string>, IoError> next(std::size_t limit) override {
        std::vector<std::string> names;
        while (names.size() < limit) {
            if (!pending_) {
                if (ended_) break;
                IO_STATUS_BLOCK io{};
                NTSTATUS st = NtQueryDirectoryFile(handle_.get(), nullptr, nullptr, nullptr, &io, buf_, sizeof buf_,
                                                   kFileIdBothDirectoryInformation, FALSE, nullptr, restart_);
                restart_ = FALSE;
                if (st == static_cast<NTSTATUS>(0x80000006L)) {  // STATUS_NO_MORE_FILES
                    ended_ = true;
                    break;
                }
                if (st < 0) return fail_status(st);
                pending_ = true;
                at_ = 0;
            }
            const auto* e = reinterpret_cast<const DirEntryInfo*>(buf_ + at_);
            std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(wtf8_from_wide(name));
            if (e->NextEntryOffset == 0) pending_ = false;
            else at_ += e->NextEntryOffset;
        }
        return names;
    }

private:
    FileHandle handle_;
    alignas(8) char buf_[16 * 1024];
    std::size_t at_ = 0;
    bool pending_ = false;
    bool ended_ = false;
    BOOLEAN restart_ = TRUE;
};

class Win32FileOps final : public FileOps {
public:
    std::expected<FolderPtr, IoError> open_folder(const std::string& path) override {
        HANDLE raw = CreateFileW(long_form(path).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (raw == INVALID_HANDLE_VALUE) return fail();
        if (!named_as_opened(raw, path)) {
            CloseHandle(raw);
            return redirected();
        }
        return folder_from(raw, path);
    }

    std::expected<FolderPtr, IoError> open_folder_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        auto h = open_entry(dir, name, kFolderAccess, FILE_DIRECTORY_FILE);
        if (!h) return std::unexpected(h.error());
        return folder_from(*h, join_path(dir.path(), name));
    }

    std::expected<NodeStatus, IoError> status_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        std::wstring w = wide_from_wtf8(name);
        auto h = open_relative(dir, w, FILE_READ_ATTRIBUTES, 0);
        if (!h) return fail_status(h.error());
        FileHandle held(*h);
        auto st = status_of(held.get());
        if (st && !is_entry_of(dir, held.get(), w)) st->kind = NodeKind::Link;
        return st;
    }

    std::expected<void, IoError> make_folder_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        auto h = open_relative(dir, wide_from_wtf8(name), FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, FILE_CREATE);
        if (!h) return fail_status(h.error());
        CloseHandle(*h);
        return {};
    }

    std::expected<void, IoError> rename_at(Folder& from_dir, const std::string& from_name, Folder& to_dir,
                                           const std::string& to_name) override {
        if (!plain_name(from_name) || !plain_name(to_name)) return bad_name();
        auto h = open_entry(from_dir, from_name, DELETE | FILE_READ_ATTRIBUTES, 0);
        if (!h) return std::unexpected(h.error());
        FileHandle held(*h);
        std::wstring target = wide_from_wtf8(to_name);
        std::vector<char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = handle_of(to_dir);
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, target.data(), info->FileNameLength);
        IO_STATUS_BLOCK io{};
        NTSTATUS st = NtSetInformationFile(held.get(), &io, info, static_cast<ULONG>(buf.size()),
                                           static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
        if (st < 0) return fail_status(st);
        return {};
    }

    std::expected<void, IoError> remove_at(Folder& dir, const std::string& name, bool folder) override {
        if (!plain_name(name)) return bad_name();
        ULONG options = folder ? FILE_DIRECTORY_FILE : 0;
        auto h = open_entry(dir, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, options);
        if (!h && h.error().kind == IoKind::PermissionDenied) h = open_entry(dir, name, DELETE | FILE_READ_ATTRIBUTES, options);
        if (!h) return std::unexpected(h.error());
        FileHandle held(*h);
        FILE_BASIC_INFO basic{};
        if (GetFileInformationByHandleEx(held.get(), FileBasicInfo, &basic, sizeof basic) &&
            (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
            FILE_BASIC_INFO cleared{};
            cleared.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            SetFileInformationByHandle(held.get(), FileBasicInfo, &cleared, sizeof cleared);
        }
        FILE_DISPOSITION_INFO gone{TRUE};
        if (!SetFileInformationByHandle(held.get(), FileDispositionInfo, &gone, sizeof gone)) return fail();
        return {};
    }

    std::expected<std::vector<std::string>, IoError> list_folder(Folder& dir) override {
        return list_folder_first(dir, SIZE_MAX);
    }

    std::expected<std::vector<std::string>, IoError> list_folder_first(Folder& dir, std::size_t limit) override {
        // A handle of its own for each listing (the folder itself, opened relative to the held handle with an
        // empty name): Wine keeps the first listing of a handle and answers a restarted scan from it, so a
        // held folder listed twice would not show what was made in between.
        auto own = open_relative(dir, std::wstring(), kFolderAccess, FILE_DIRECTORY_FILE);
        FileHandle fresh(own ? *own : INVALID_HANDLE_VALUE);
        HANDLE listed = fresh.ok() ? fresh.get() : handle_of(dir);
        std::vector<std::string> names;
        alignas(8) char buf[16 * 1024];
        for (BOOLEAN restart = TRUE; names.size() < limit; restart = FALSE) {
            IO_STATUS_BLOCK io{};
            NTSTATUS st = NtQueryDirectoryFile(listed, nullptr, nullptr, nullptr, &io, buf, sizeof buf,
                                               kFileIdBothDirectoryInformation, FALSE, nullptr, restart);
            if (st == static_cast<NTSTATUS>(0x80000006L)) break;  // STATUS_NO_MORE_FILES
            if (st < 0) return fail_status(st);
            for (std::size_t at = 0;;) {
                const auto* e = reinterpret_cast<const DirEntryInfo*>(buf + at);
                std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") names.push_back(wtf8_from_wide(name));
                if (e->NextEntryOffset == 0 || names.size() == limit) break;
                at += e->NextEntryOffset;
            }
        }
        return names;
    }

    std::expected<FolderListingPtr, IoError> open_listing(Folder& dir) override {
        // A handle of its own, for the reason list_folder_first gives.
        auto own = open_relative(dir, std::wstring(), kFolderAccess, FILE_DIRECTORY_FILE);
        if (!own) return fail_status(own.error());
        return std::make_unique<Win32Listing>(*own);
    }

    std::expected<NodeStatus, IoError> status(const std::string& path) override {
        auto st = file_status(path, false);
        if (!st) return std::unexpected(io_error_from(st.error()));
        return node_status_from(*st);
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

    std::expected<void, IoError> append_at(Folder& dir, const std::string& name, std::string_view data, bool durable,
                                           bool create) override {
        if (!plain_name(name)) return bad_name();
        // Opened relative to the held folder, the reparse point itself and never what it leads to, and
        // checked to be that folder's own entry before anything is written.
        std::wstring w = wide_from_wtf8(name);
        // Write access too, so that a failed write can be cut back through this handle.
        auto raw = open_relative(dir, w, FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_NON_DIRECTORY_FILE, create ? FILE_CREATE : FILE_OPEN);
        if (!raw) return fail_status(raw.error());
        FileHandle h(*raw);
        if (!is_entry_of(dir, h.get(), w)) return redirected();
        if (auto checked = check_in_place(h.get()); !checked)
            return std::unexpected(IoError{checked.error().kind, checked.error().message});
        return append_whole(h.get(), data, durable);
    }

    std::expected<std::optional<char>, IoError> last_byte_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return bad_name();
        // Judged as an append judges the file, since a line goes there next.
        auto raw = open_entry(dir, name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE);
        if (!raw) return std::unexpected(raw.error());
        FileHandle h(*raw);
        if (auto checked = check_in_place(h.get()); !checked)
            return std::unexpected(IoError{checked.error().kind, checked.error().message});
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h.get(), &size)) return fail();
        if (size.QuadPart == 0) return std::optional<char>();
        LARGE_INTEGER at{};
        at.QuadPart = size.QuadPart - 1;
        if (!SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN)) return fail();
        char last = 0;
        DWORD n = 0;
        if (!ReadFile(h.get(), &last, 1, &n, nullptr)) return fail();
        if (n != 1) return std::optional<char>();
        return std::optional<char>(last);
    }

    std::expected<void, IoError> truncate_at(Folder& dir, const std::string& name, std::uint64_t size) override {
        if (!plain_name(name)) return bad_name();
        std::wstring w = wide_from_wtf8(name);
        auto raw = open_relative(dir, w, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, FILE_OPEN);
        if (!raw) return fail_status(raw.error());
        FileHandle h(*raw);
        if (!is_entry_of(dir, h.get(), w)) return redirected();
        if (auto checked = check_in_place(h.get()); !checked)
            return std::unexpected(IoError{checked.error().kind, checked.error().message});
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFileInformationByHandle(h.get(), FileEndOfFileInfo, &end, sizeof end) || !FlushFileBuffers(h.get()))
            return fail();
        return {};
    }

    std::expected<void, IoError> append(const std::string& path, std::string_view data, bool durable) override {
        // The reparse point itself is opened, never what it leads to, and only a plain file with one name is
        // written.
        FileHandle h(CreateFileW(long_form(path).c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.ok()) return fail();
        if (auto checked = check_in_place(h.get()); !checked)
            return std::unexpected(IoError{checked.error().kind, checked.error().message});
        return append_whole(h.get(), data, durable);
    }

    std::expected<std::string, IoError> read_file(const std::string& path, std::uint64_t max_bytes) override {
        // The reparse point itself is opened, never what it leads to, and judged on the handle.
        FileHandle h(CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.ok()) return fail();
        return read_regular(h.get(), max_bytes);
    }

    std::expected<std::string, IoError> read_file_at(Folder& dir, const std::string& name,
                                                     std::uint64_t max_bytes) override {
        if (!plain_name(name)) return bad_name();
        auto raw = open_entry(dir, name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE);
        if (!raw) return std::unexpected(raw.error());
        FileHandle h(*raw);
        return read_regular(h.get(), max_bytes);
    }

    std::expected<void, IoError> write_new_at(Folder& dir, const std::string& name, std::string_view data) override {
        return write_new(dir, name, data, false);
    }

    std::expected<void, IoError> write_new_private_at(Folder& dir, const std::string& name,
                                                      std::string_view data) override {
        return write_new(dir, name, data, true);
    }

    std::expected<std::string, SecretFileProblem> read_private_at(Folder& dir, const std::string& name,
                                                                  std::size_t limit) override {
        if (!plain_name(name)) return std::unexpected(SecretFileProblem::Unreadable);
        std::wstring w = wide_from_wtf8(name);
        auto raw = open_relative(dir, w, FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_NON_DIRECTORY_FILE);
        if (!raw) {
            DWORD code = RtlNtStatusToDosError(raw.error());
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                return std::unexpected(SecretFileProblem::Missing);
            return std::unexpected(SecretFileProblem::Unreadable);
        }
        FileHandle h(*raw);
        if (!is_entry_of(dir, h.get(), w)) return std::unexpected(SecretFileProblem::NotPrivate);
        return read_owner_only_opened(reinterpret_cast<long long>(h.get()), limit);
    }

    std::expected<void, IoError> write_new(Folder& dir, const std::string& name, std::string_view data,
                                           bool owner_only) {
        if (!plain_name(name)) return bad_name();
        std::wstring w = wide_from_wtf8(name);
        // A secret is made with its owner-only access list, so it is never readable by others even briefly.
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (owner_only && !(sd = owner_only_descriptor())) return fail();
        auto raw = open_relative(dir, w, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | DELETE, FILE_NON_DIRECTORY_FILE,
                                 FILE_CREATE, sd);
        if (sd) LocalFree(sd);
        if (!raw) return fail_status(raw.error());
        FileHandle h(*raw);
        std::expected<void, IoError> written;
        if (written) written = write_whole(h.get(), data, true);
        if (!written) {
            FILE_DISPOSITION_INFO gone{TRUE};
            SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone);
            return written;
        }
        return {};
    }

    std::expected<void, IoError> replace_at(Folder& dir, const std::string& from_name,
                                            const std::string& to_name) override {
        if (!plain_name(from_name) || !plain_name(to_name)) return bad_name();
        std::wstring from = wide_from_wtf8(from_name);
        auto raw = open_relative(dir, from, DELETE | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE | FILE_WRITE_THROUGH);
        if (!raw) return fail_status(raw.error());
        FileHandle held(*raw);
        if (!is_entry_of(dir, held.get(), from)) return redirected();
        // POSIX semantics where the system has them, so a reader of the old file never blocks the replace.
        auto replaced = replace_by_handle(held.get(), handle_of(dir), wide_from_wtf8(to_name),
                                          std::chrono::steady_clock::now() + kReplaceWait);
        if (!replaced) return std::unexpected(IoError{io_kind_from_win32(replaced.error()), windows_error_text(replaced.error())});
        return {};
    }

    std::expected<FileLock, LockError> lock_at(Folder& dir, const std::string& name) override {
        if (!plain_name(name)) return std::unexpected(LockError{false, "not a plain entry name"});
        std::wstring w = wide_from_wtf8(name);
        auto raw = open_relative(dir, w, FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_NON_DIRECTORY_FILE, FILE_OPEN_IF);
        if (!raw) {
            DWORD err = RtlNtStatusToDosError(raw.error());
            return std::unexpected(LockError{false, "cannot open the lock file: " + windows_error_text(err)});
        }
        FileHandle h(*raw);
        auto st = status_of(h.get());
        if (!is_entry_of(dir, h.get(), w) || (st && st->kind == NodeKind::Link))
            return std::unexpected(LockError{false, "a link stands at the lock file's name"});
        if (!st || st->kind != NodeKind::File)
            return std::unexpected(LockError{false, "something other than a file stands at the lock file's name"});
        return lock_opened_file(reinterpret_cast<long long>(h.release()));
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

std::intptr_t folder_handle(Folder& dir) { return reinterpret_cast<std::intptr_t>(handle_of(dir)); }

FileOps& default_file_ops() {
    static Win32FileOps ops;
    return ops;
}

}  // namespace vorn::os
