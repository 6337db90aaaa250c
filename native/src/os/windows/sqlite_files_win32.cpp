// SQLite's win32 layer opens, looks at and removes every file through replaceable system calls (`CreateFileW`,
// `GetFileAttributesW`, `GetFileAttributesExW`, `DeleteFileW`). The replacements turn a held name
// ("\\?\vorn-held-<n>\<entry>", made by SqliteFolder::name_of; no such device exists, so a name that reached
// the system unchanged would open nothing) into an NtCreateFile relative to the held folder's handle, never by
// a path, and hold every such open to the state-file read rule: never through a reparse point at the name,
// only a regular file with one name, and only the entry itself (Wine shows a host link as a plain file, whose
// handle is its target: the handle must report itself as the folder's entry). Every other name is passed on
// as it is, so other users of SQLite in the process keep the default layer's calls. The layer itself is the
// "win32" layer under another name, its full name of a held name left as it is.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/file_ops.h"
#include "os/sqlite_files.h"
#include "os/windows/handle_status.h"
#include "os/windows/wide_text.h"

namespace vorn::os {
namespace {

using CreateFileCall = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using AttributesCall = DWORD(WINAPI*)(LPCWSTR);
using AttributesExCall = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
using DeleteCall = BOOL(WINAPI*)(LPCWSTR);

// Set once, before the layer is registered, and only read after.
CreateFileCall g_create = nullptr;
AttributesCall g_attributes = nullptr;
AttributesExCall g_attributes_ex = nullptr;
DeleteCall g_delete = nullptr;
sqlite3_vfs* g_win32 = nullptr;

constexpr std::string_view kHeldPrefix = "\\\\?\\vorn-held-";
constexpr std::wstring_view kWideHeldPrefix = L"\\\\?\\vorn-held-";

std::mutex g_held_lock;
std::unordered_map<std::uint64_t, HANDLE>& held_folders() {
    static std::unordered_map<std::uint64_t, HANDLE> folders;
    return folders;
}
std::atomic<std::uint64_t> g_next_held{1};

// A held name taken apart: the folder's handle (null when the number holds nothing) and the entry, empty for
// the folder itself. The handle stays open while a connection that uses the name is open.
struct HeldName {
    HANDLE dir = nullptr;
    std::wstring_view entry;
};

bool parse_held(LPCWSTR path, HeldName* out) {
    if (!path) return false;
    const std::wstring_view text(path);
    if (!text.starts_with(kWideHeldPrefix)) return false;
    std::size_t at = kWideHeldPrefix.size();
    std::uint64_t id = 0;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') id = id * 10 + (text[at++] - L'0');
    if (at == digits || (at != text.size() && text[at] != L'\\')) return false;
    const std::wstring_view entry = at == text.size() ? std::wstring_view{} : text.substr(at + 1);
    out->dir = nullptr;
    if (entry.find_first_of(L"\\/") != std::wstring_view::npos || entry == L"." || entry == L"..") return true;
    std::lock_guard guard(g_held_lock);
    auto it = held_folders().find(id);
    if (it != held_folders().end()) out->dir = it->second;
    out->entry = entry;
    return true;
}

HANDLE failed(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

ULONG disposition_of(DWORD creation) {
    switch (creation) {
        case CREATE_NEW: return FILE_CREATE;
        case CREATE_ALWAYS: return FILE_OVERWRITE_IF;
        case OPEN_ALWAYS: return FILE_OPEN_IF;
        case TRUNCATE_EXISTING: return FILE_OVERWRITE;
        default: return FILE_OPEN;
    }
}

// Opens `entry` of the held folder itself (a reparse point is opened, not followed); the NTSTATUS on failure.
NTSTATUS open_relative(HANDLE dir, std::wstring_view entry, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, ULONG attributes, ULONG_PTR* info, HANDLE* out) {
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(entry.data());
    us.Length = static_cast<USHORT>(entry.size() * sizeof(wchar_t));
    us.MaximumLength = us.Length;
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    const NTSTATUS st = NtCreateFile(out, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &oa, &io, nullptr, attributes,
                                     share, disposition, options | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (info) *info = io.Information;
    return st;
}

HANDLE WINAPI held_create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD creation, DWORD flags, HANDLE model) {
    HeldName held;
    if (!parse_held(name, &held)) return g_create(name, access, share, security, creation, flags, model);
    if (!held.dir) return failed(ERROR_FILE_NOT_FOUND);
    if (held.entry.empty()) return failed(ERROR_ACCESS_DENIED);
    ULONG options = FILE_NON_DIRECTORY_FILE;
    if (!(flags & FILE_FLAG_OVERLAPPED)) options |= FILE_SYNCHRONOUS_IO_NONALERT;
    if (flags & FILE_FLAG_WRITE_THROUGH) options |= FILE_WRITE_THROUGH;
    if (flags & FILE_FLAG_RANDOM_ACCESS) options |= FILE_RANDOM_ACCESS;
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
        options |= FILE_DELETE_ON_CLOSE;
        access |= DELETE;
    }
    const ULONG attributes = (flags & 0xffff) & ~static_cast<ULONG>(FILE_ATTRIBUTE_NORMAL);
    HANDLE h = nullptr;
    ULONG_PTR info = 0;
    const NTSTATUS st = open_relative(held.dir, held.entry, access, share, disposition_of(creation), options,
                                      attributes ? attributes : FILE_ATTRIBUTE_NORMAL, &info, &h);
    if (st < 0) {
        const DWORD error = RtlNtStatusToDosError(st);
        const bool writing = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) ||
                             creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
        if (error == ERROR_WRITE_PROTECT) note_sqlite_refusal(SqliteRefusal::ReadOnly, utf8_from_wide(held.entry));
        else if (writing && error == ERROR_ACCESS_DENIED)
            note_sqlite_refusal(SqliteRefusal::NotAllowed, utf8_from_wide(held.entry));
        return failed(error);
    }
    // A reparse point, anything but a regular file, a file with a second name, or a handle that is not this
    // folder's entry (a host link under Wine) is never a file of the history.
    auto status = status_of_handle(h, true);
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    const bool entry = is_entry_of(held.dir, h, held.entry);
    const bool plain = status && status->kind == StatusKind::File && status->link_count == 1 && disk && entry;
    if (!plain) {
        CloseHandle(h);
        SqliteRefusal why = SqliteRefusal::NotAFile;
        if (status && (status->kind == StatusKind::Link || (status->kind == StatusKind::File && disk && !entry)))
            why = SqliteRefusal::Link;
        else if (status && status->kind == StatusKind::File && disk && status->link_count != 1)
            why = SqliteRefusal::SecondName;
        note_sqlite_refusal(why, utf8_from_wide(held.entry));
        return failed(ERROR_CANT_ACCESS_FILE);
    }
    // As CreateFileW tells an open of a file that was already there from one it made.
    const bool existed = info == FILE_OPENED || info == FILE_OVERWRITTEN;
    SetLastError((creation == OPEN_ALWAYS || creation == CREATE_ALWAYS) && existed ? ERROR_ALREADY_EXISTS
                                                                                  : ERROR_SUCCESS);
    return h;
}

// The entry's (or the held folder's own) attributes and times, read on a handle that follows nothing.
bool held_information(const HeldName& held, BY_HANDLE_FILE_INFORMATION* out) {
    if (!held.dir) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (held.entry.empty()) return GetFileInformationByHandle(held.dir, out) != 0;
    HANDLE h = nullptr;
    const NTSTATUS st = open_relative(held.dir, held.entry, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, FILE_ATTRIBUTE_NORMAL, nullptr, &h);
    if (st < 0) {
        SetLastError(RtlNtStatusToDosError(st));
        return false;
    }
    const BOOL ok = GetFileInformationByHandle(h, out);
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return ok != 0;
}

DWORD WINAPI held_attributes(LPCWSTR name) {
    HeldName held;
    if (!parse_held(name, &held)) return g_attributes(name);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!held_information(held, &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

BOOL WINAPI held_attributes_ex(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
    HeldName held;
    if (!parse_held(name, &held)) return g_attributes_ex(name, level, out);
    if (level != GetFileExInfoStandard) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!held_information(held, &info)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(out);
    data->dwFileAttributes = info.dwFileAttributes;
    data->ftCreationTime = info.ftCreationTime;
    data->ftLastAccessTime = info.ftLastAccessTime;
    data->ftLastWriteTime = info.ftLastWriteTime;
    data->nFileSizeHigh = info.nFileSizeHigh;
    data->nFileSizeLow = info.nFileSizeLow;
    return TRUE;
}

BOOL WINAPI held_delete(LPCWSTR name) {
    HeldName held;
    if (!parse_held(name, &held)) return g_delete(name);
    if (!held.dir || held.entry.empty()) {
        SetLastError(held.dir ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    HANDLE h = nullptr;
    const NTSTATUS st =
        open_relative(held.dir, held.entry, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                      FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, FILE_ATTRIBUTE_NORMAL, nullptr, &h);
    if (st < 0) {
        SetLastError(RtlNtStatusToDosError(st));
        return FALSE;
    }
    // Only the folder's own entry is removed: never what a link at the name leads to.
    if (!is_entry_of(held.dir, h, held.entry)) {
        CloseHandle(h);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return FALSE;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const BOOL ok = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return ok;
}

int layer_full_pathname(sqlite3_vfs*, const char* name, int n_out, char* out) {
    const std::string_view path(name);
    if (path.starts_with(kHeldPrefix)) {
        if (path.size() + 1 > static_cast<std::size_t>(n_out)) return SQLITE_CANTOPEN;
        std::memcpy(out, path.data(), path.size());
        out[path.size()] = '\0';
        return SQLITE_OK;
    }
    return g_win32->xFullPathname(g_win32, name, n_out, out);
}

constexpr const char* kLayerName = "vorn-checked-files";

const char* install() {
    if (sqlite3_initialize() != SQLITE_OK) return nullptr;
    sqlite3_vfs* win32 = sqlite3_vfs_find("win32");
    if (!win32 || win32->iVersion < 3 || !win32->xSetSystemCall || !win32->xGetSystemCall) return nullptr;
    auto call = [&](const char* name) { return win32->xGetSystemCall(win32, name); };
    g_create = reinterpret_cast<CreateFileCall>(call("CreateFileW"));
    g_attributes = reinterpret_cast<AttributesCall>(call("GetFileAttributesW"));
    g_attributes_ex = reinterpret_cast<AttributesExCall>(call("GetFileAttributesExW"));
    g_delete = reinterpret_cast<DeleteCall>(call("DeleteFileW"));
    if (!g_create || !g_attributes || !g_attributes_ex || !g_delete) return nullptr;
    g_win32 = win32;
    // The table of system calls is shared by every win32 layer of this SQLite; each replacement behaves as the
    // call it replaces for every name but a held one.
    const std::pair<const char*, sqlite3_syscall_ptr> replaced[] = {
        {"CreateFileW", reinterpret_cast<sqlite3_syscall_ptr>(&held_create_file)},
        {"GetFileAttributesW", reinterpret_cast<sqlite3_syscall_ptr>(&held_attributes)},
        {"GetFileAttributesExW", reinterpret_cast<sqlite3_syscall_ptr>(&held_attributes_ex)},
        {"DeleteFileW", reinterpret_cast<sqlite3_syscall_ptr>(&held_delete)},
    };
    for (const auto& [name, replacement] : replaced)
        if (win32->xSetSystemCall(win32, name, replacement) != SQLITE_OK) return nullptr;

    // The win32 layer's own methods, which read their settings from its pAppData, under this layer's name.
    static sqlite3_vfs layer{};
    layer = *win32;
    layer.pNext = nullptr;
    layer.zName = kLayerName;
    layer.xFullPathname = &layer_full_pathname;
    if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) return nullptr;
    return kLayerName;
}

}  // namespace

const char* sqlite_vfs_name() {
    static const char* const name = install();
    return name;
}

SqliteFolder::~SqliteFolder() {
    HANDLE h = nullptr;
    {
        std::lock_guard guard(g_held_lock);
        auto it = held_folders().find(id_);
        if (it == held_folders().end()) return;
        h = it->second;
        held_folders().erase(it);
    }
    CloseHandle(h);
}

std::string SqliteFolder::name_of(std::string_view leaf) const {
    std::string name(kHeldPrefix);
    name += std::to_string(id_);
    name += '\\';
    name += leaf;
    return name;
}

std::expected<std::shared_ptr<const SqliteFolder>, IoError> hold_for_sqlite(Folder& dir) {
    if (!sqlite_vfs_name())
        return std::unexpected(IoError{IoKind::Other, "SQLite's file layer could not be set up"});
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(folder_handle(dir)), GetCurrentProcess(), &copy,
                         0, FALSE, DUPLICATE_SAME_ACCESS))
        return std::unexpected(last_io_error());
    const std::uint64_t id = g_next_held.fetch_add(1);
    {
        std::lock_guard guard(g_held_lock);
        held_folders().emplace(id, copy);
    }
    return std::make_shared<const SqliteFolder>(id);
}

}  // namespace vorn::os
