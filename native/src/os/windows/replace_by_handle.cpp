#include "os/windows/replace_by_handle.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace vorn::os {
namespace {

// FILE_RENAME_INFORMATION as both classes read it: the plain one takes a BOOLEAN where the Ex one takes flags.
struct RenameInformation {
    union {
        BOOLEAN ReplaceIfExists;
        ULONG Flags;
    };
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};

// FILE_BASIC_INFORMATION, as NtQueryAttributesFile fills it.
struct BasicInformation {
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
    ULONG FileAttributes;
};

extern "C" NTSTATUS NTAPI NtQueryAttributesFile(POBJECT_ATTRIBUTES, BasicInformation*);

constexpr int kFileRenameInformation = 10;
constexpr int kFileRenameInformationEx = 65;
constexpr ULONG kReplaceIfExists = 0x1;  // FILE_RENAME_REPLACE_IF_EXISTS
constexpr ULONG kPosixSemantics = 0x2;   // FILE_RENAME_POSIX_SEMANTICS

constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043L);

// Cleared once the system answers that it has no Ex rename at all; a file system without POSIX semantics
// (FAT) answers per call and is asked again each time.
std::atomic<bool> system_has_ex{true};

NTSTATUS rename_once(HANDLE file, const std::vector<char>& buf, bool ex) {
    std::vector<char> info = buf;
    auto* r = reinterpret_cast<RenameInformation*>(info.data());
    r->Flags = 0;
    if (ex)
        r->Flags = kReplaceIfExists | kPosixSemantics;
    else
        r->ReplaceIfExists = TRUE;
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(file, &io, info.data(), static_cast<ULONG>(info.size()),
                                static_cast<FILE_INFORMATION_CLASS>(ex ? kFileRenameInformationEx : kFileRenameInformation));
}

// Whether the entry at the target may be a reader's file, which a later try can replace; a folder or a
// read-only file refuses every try.
bool worth_waiting_for(HANDLE folder, const std::wstring& name) {
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    us.MaximumLength = us.Length;
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, folder, nullptr);
    BasicInformation basic{};
    if (NtQueryAttributesFile(&oa, &basic) < 0) return true;
    return !(basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

}  // namespace

HANDLE open_for_replace(const std::wstring& path) {
    return CreateFileW(path.c_str(), DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_WRITE_THROUGH, nullptr);
}

std::expected<void, DWORD> replace_by_handle(HANDLE file, HANDLE folder, std::wstring_view name,
                                             std::chrono::steady_clock::time_point deadline) {
    std::wstring target(name);
    if (!folder) {
        UNICODE_STRING nt{};
        if (!RtlDosPathNameToNtPathName_U(target.c_str(), &nt, nullptr, nullptr))
            return std::unexpected(static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        target.assign(nt.Buffer, nt.Length / sizeof(wchar_t));
        RtlFreeUnicodeString(&nt);
    }
    if (target.empty() || target.size() * sizeof(wchar_t) > 0xFFFF)
        return std::unexpected(static_cast<DWORD>(ERROR_INVALID_NAME));
    // Never shorter than the structure itself, which the system asks for even when a one-letter name ends
    // before it does.
    std::vector<char> buf(std::max(sizeof(RenameInformation),
                                   offsetof(RenameInformation, FileName) + target.size() * sizeof(wchar_t)));
    auto* info = reinterpret_cast<RenameInformation*>(buf.data());
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), info->FileNameLength);

    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        NTSTATUS st = kNotImplemented;
        if (system_has_ex.load(std::memory_order_relaxed)) {
            st = rename_once(file, buf, true);
            if (st == kNotImplemented || st == kInvalidInfoClass) system_has_ex.store(false, std::memory_order_relaxed);
        }
        if (st == kNotImplemented || st == kInvalidInfoClass || st == kInvalidParameter || st == kNotSupported)
            st = rename_once(file, buf, false);
        if (st >= 0) return {};
        // Without POSIX semantics a reader's open handle refuses the replace until it is closed; a reader
        // that does not share delete refuses it either way.
        const bool refused = st == kAccessDenied || st == kSharingViolation;
        if (!refused || std::chrono::steady_clock::now() + pause > deadline || !worth_waiting_for(folder, target))
            return std::unexpected(static_cast<DWORD>(RtlNtStatusToDosError(st)));
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

std::expected<void, DWORD> replace_path(const std::wstring& from, const std::wstring& to,
                                        std::chrono::steady_clock::time_point deadline) {
    HANDLE h = open_for_replace(from);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(static_cast<DWORD>(GetLastError()));
    auto replaced = replace_by_handle(h, nullptr, to, deadline);
    CloseHandle(h);
    return replaced;
}

}  // namespace vorn::os
