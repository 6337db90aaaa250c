// Single-path queries over Win32: handles opened with backup semantics (and without following a final
// reparse point unless asked), GetFileInformationByHandle for volume serial and file index, the final path
// of a handle for the canonical form, and an owner-only temporary file made under a protected access list
// that grants the current user alone.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>
#include <sddl.h>
#include <aclapi.h>

#include <atomic>
#include <vector>

#include "os/file_status.h"
#include "os/windows/file_handle.h"
#include "os/windows/handle_status.h"
#include "os/windows/replace_by_handle.h"
#include "os/windows/wide_text.h"
#include "os/windows/win32_path.h"

namespace vorn::os {

// Reads the status from an open handle, so the answer describes the object that was opened even if
// its path now leads elsewhere. With report_links false, a reparse point is reported as the
// directory or file its other attributes show.
std::expected<FileStatus, DirError> status_of_handle(HANDLE h, bool report_links) {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h, &fi)) return std::unexpected(dir_error_from(GetLastError()));
    FileStatus s;
    // A reparse point whose tag cannot be read counts as a link: it may lead elsewhere.
    bool surrogate = false;
    // Name surrogates are tags such as symbolic links and junctions that stand for another path.
    // Other reparse points carry extra data for a real file or folder, so they fall through to the
    // directory and file tests below.
    if (report_links && (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag_info{};
        surrogate = !GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag_info, sizeof tag_info) ||
                    IsReparseTagNameSurrogate(tag_info.ReparseTag);
    }
    if (surrogate)
        s.kind = StatusKind::Link;
    else if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        s.kind = StatusKind::Dir;
    else if (GetFileType(h) != FILE_TYPE_DISK)
        s.kind = StatusKind::Other;
    else
        s.kind = StatusKind::File;
    // The size comes in two 32-bit halves. The cast must precede the shift, since a 32-bit value
    // cannot be shifted by 32: high 1 and low 5 give 4294967301.
    s.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    std::int64_t t = static_cast<std::int64_t>((static_cast<std::uint64_t>(fi.ftLastWriteTime.dwHighDateTime) << 32) |
                                               fi.ftLastWriteTime.dwLowDateTime);
    // A zero time means the file system supplied none, so the time fields are left alone instead
    // of reporting the year 1601.
    if (t != 0) {
        std::int64_t d = t - 116444736000000000LL;  // 100 ns ticks from 1601 to 1970
        std::int64_t secs = d / 10000000LL;
        std::int64_t rest = d % 10000000LL;
        // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One
        // tick before 1970 gives secs 0 and rest -1; borrowing a second makes that secs -1 and
        // rest 9999999, or 999999900 ns, which keeps the nanoseconds within 0 to 999999999.
        if (rest < 0) {
            --secs;
            rest += 10000000LL;
        }
        s.mtime_secs = secs;
        s.mtime_nanos = static_cast<std::uint32_t>(rest * 100);
        s.mtime_known = true;
    }
    // The index is unique only within one volume, so telling whether two paths reach the same file
    // takes the serial and the index together.
    s.volume = fi.dwVolumeSerialNumber;
    s.file_id = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    s.link_count = fi.nNumberOfLinks;
    s.read_only = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return s;
}

namespace {


// Asks for attribute access only, so it can succeed on files whose contents the user may not read,
// and shares everything so as not to block other programs. Backup semantics are what let
// CreateFileW open a directory. Callers must check for a failed open.
HANDLE open_attributes(const std::string& path, bool follow) {
    std::wstring w = native_path(path);
    return CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

class WinOpenedFile final : public OpenedFile {
public:
    explicit WinOpenedFile(HANDLE h) : h_(h) {}
    std::expected<FileStatus, DirError> status() override { return status_of_handle(h_.get(), true); }
    // Reads up to n bytes from an absolute offset, looping over short reads. A result below n
    // means the end of the file was reached; an error in a later round discards the count of the
    // earlier ones.
    std::expected<std::size_t, DirError> read_at(std::uint64_t offset, char* buf, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            // On a handle opened for synchronous use, the OVERLAPPED only carries the position, so
            // each read goes where it is told whatever the current file pointer is.
            OVERLAPPED ov{};
            std::uint64_t at = offset + done;
            ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            ov.OffsetHigh = static_cast<DWORD>(at >> 32);
            // ReadFile counts in a DWORD, so large requests are cut into pieces of at most 1 GiB:
            // a 2.5 GiB request takes at least three rounds.
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(h_.get(), buf + done, want, &got, &ov)) {
                DWORD code = GetLastError();
                // With an explicit offset, a read starting at or past the end fails with this code
                // instead of returning zero bytes. It counts as a normal end.
                if (code == ERROR_HANDLE_EOF) break;
                return std::unexpected(dir_error_from(code));
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    FileHandle h_;
};

// A TOKEN_USER or TOKEN_OWNER of this process, in its own buffer.
std::expected<std::vector<unsigned char>, DWORD> token_part(TOKEN_INFORMATION_CLASS what) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unexpected(GetLastError());
    DWORD needed = 0;
    // This call is expected to fail; it is made for the size it stores in needed. The structure is
    // followed by a SID of variable length, so sizeof would not be enough.
    GetTokenInformation(token, what, nullptr, 0, &needed);
    std::vector<unsigned char> buf(needed ? needed : 1);
    if (!GetTokenInformation(token, what, buf.data(), needed, &needed)) {
        DWORD code = GetLastError();
        CloseHandle(token);
        return std::unexpected(code);
    }
    CloseHandle(token);
    // The structure holds a pointer to a SID inside this same buffer. Moving the vector out keeps
    // its heap block, so that pointer stays valid; a copy of the bytes would still point into the
    // old block.
    return buf;
}

// The result points into token_user, which must outlive each use of it.
PSID user_sid(std::vector<unsigned char>& token_user) { return reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid; }

// "D:P(A;;FA;;;<user SID>)": a protected list with one entry, full access for the current user.
std::expected<std::wstring, DWORD> owner_only_sddl() {
    auto user = token_part(TokenUser);
    if (!user) return std::unexpected(user.error());
    LPWSTR sid_text = nullptr;
    if (!ConvertSidToStringSidW(user_sid(*user), &sid_text)) return std::unexpected(GetLastError());
    // The text is copied into the string before LocalFree releases it. P keeps entries from being
    // inherited from the parent folder, which could otherwise let others in.
    std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
    LocalFree(sid_text);
    return sddl;
}

// Owned by the current user (or the owner it gives new objects, which for an administrator is the
// administrators' group), and no access entry that allows anyone else anything; the system itself (LocalSystem)
// may be named, as it is in lists made from Unix modes.
bool only_the_user_may_open(HANDLE h) {
    // Every failed query in this function yields false, so a file whose protection cannot be
    // established is treated as not private.
    auto user = token_part(TokenUser);
    auto default_owner = token_part(TokenOwner);
    if (!user || !default_owner) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    PSID me = user_sid(*user);
    // A null list grants everyone full access, so it is refused. A list that is present but empty
    // grants nobody anything and passes.
    bool ok = owner && dacl &&
              (EqualSid(owner, me) ||
               EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner->data())->Owner));
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            ok = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // A deny entry can only take access away, so it may name anyone.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        PSID who = reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
        // The type is tested before the SID is looked at, because other entry types may lay out
        // their fields differently and SidStart would then not be a SID. Such entries make the
        // answer false.
        ok = header->AceType == ACCESS_ALLOWED_ACE_TYPE && (EqualSid(who, me) || IsWellKnownSid(who, WinLocalSystemSid));
    }
    // The owner and dacl pointers lead into sd, so it is released only after the last comparison.
    LocalFree(sd);
    return ok;
}

}  // namespace

std::expected<FileStatus, DirError> file_status(const std::string& path, bool follow) {
    FileHandle h(open_attributes(path, follow));
    if (!h.ok()) return std::unexpected(dir_error_from(GetLastError()));
    // If links were followed, the handle is already the target and there is no link to report.
    return status_of_handle(h.get(), !follow);
}

// Opens the target with links followed and asks the system for that handle's path, so the path
// must exist. Any file or folder the user can open for attributes will do.
std::expected<std::string, DirError> canonical_path(const std::string& path) {
    FileHandle h(open_attributes(path, true));
    if (!h.ok()) return std::unexpected(dir_error_from(GetLastError()));
    std::vector<wchar_t> buf(512);
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::unexpected(dir_error_from(GetLastError()));
        // On success n excludes the terminator; if the buffer is too small, n is the needed size
        // including it. A 600-character path first returns 601, the buffer grows to 602, and the
        // next round returns 600. It is a loop because a rename in between can lengthen the path
        // again.
        if (n < buf.size()) {
            std::wstring out(buf.data(), n);
            // Strips the prefix only in front of a drive path: \\?\C:\data becomes C:\data. For
            // \\?\UNC\server\share, index 5 is N rather than a colon, so the prefix stays; without
            // it the rest would read as a relative path.
            if (out.rfind(L"\\\\?\\", 0) == 0 && out.size() >= 7 && out[5] == L':' && out[6] == L'\\' &&
                ((out[4] >= L'A' && out[4] <= L'Z') || (out[4] >= L'a' && out[4] <= L'z')))
                out = out.substr(4);
            return wtf8_from_wide(out);
        }
        buf.resize(n + 1);
    }
}

// Lets the system judge by requesting the rights in an open, which creates nothing in the folder.
// All three rights must be granted together, and a missing folder also gives false. A link to a
// folder is followed.
bool folder_writable(const std::string& dir) {
    std::wstring w = native_path(dir);
    FileHandle h(CreateFileW(w.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.ok();
}

std::expected<std::unique_ptr<OpenedFile>, DirError> open_for_reading(const std::string& path) {
    std::wstring w = native_path(path);
    // The open does not follow a final link, so the status below sees the link itself and refuses
    // it. Without backup semantics, a directory already fails here.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(dir_error_from(GetLastError()));
    // The object takes the handle before the check, so the check runs on the very file that later
    // reads will use.
    auto file = std::make_unique<WinOpenedFile>(h);
    auto st = file->status();
    if (!st || st->kind != StatusKind::File) return std::unexpected(DirError{ErrorKind::Other, "not a regular file"});
    return std::unique_ptr<OpenedFile>(std::move(file));
}

// Writes the data to a new temporary file, flushes it, then puts it in place of path. Readers of
// path find the old content or the new, not a half-written file, and a failure before the
// replacement leaves the old file as it was.
std::expected<void, FsError> write_owner_only_file_atomic(const std::string& path, std::string_view data) {
    std::string tmp = path_to_utf8(unique_temporary_path(path_from_utf8(path)));
    std::wstring wtmp = native_path(tmp);
    // For failures after the temporary file exists; the handle must be closed first, since it
    // shares nothing and would block the deletion. The code is passed in because DeleteFileW can
    // overwrite the last error.
    auto failure = [&](DWORD code) {
        DeleteFileW(wtmp.c_str());
        return std::unexpected(FsError{code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND,
                                       windows_error_text(code)});
    };
    auto sddl = owner_only_sddl();
    if (!sddl) return std::unexpected(FsError{false, windows_error_text(sddl.error())});
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &sd, nullptr))
        return std::unexpected(FsError{false, windows_error_text(GetLastError())});
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // The access list is applied at creation, so there is no moment when the file exists with
    // wider access. CREATE_NEW fails if the name is taken, instead of writing into a file that
    // someone else made.
    HANDLE h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Saved before LocalFree, which may change the last error.
    DWORD open_code = GetLastError();
    LocalFree(sd);
    // Returns without calling failure: nothing was created here, and a file that already bears the
    // name is not ours to delete.
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(FsError{open_code == ERROR_PATH_NOT_FOUND, windows_error_text(open_code)});
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        DWORD wrote = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        if (!WriteFile(h, p, chunk, &wrote, nullptr)) {
            DWORD code = GetLastError();
            CloseHandle(h);
            return failure(code);
        }
        p += wrote;
        left -= wrote;
    }
    // Flushed before the replacement, so that path does not come to name a file whose data has yet
    // to reach the disk.
    if (!FlushFileBuffers(h)) {
        DWORD code = GetLastError();
        CloseHandle(h);
        return failure(code);
    }
    // Opened with no sharing, the file could not be renamed while this handle is open.
    CloseHandle(h);
    std::wstring wpath = native_path(path);
    if (auto replaced = replace_path(wtmp, wpath, std::chrono::steady_clock::now() + kReplaceWait); !replaced)
        return failure(replaced.error());
    return {};
}

std::expected<std::string, SecretFileProblem> read_owner_only_file(const std::string& path, std::size_t limit) {
    std::wstring w = native_path(path);
    // Shared for writing and deletion too, so the next write of the secret replaces it beside this read.
    FileHandle h(CreateFileW(w.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::unexpected(SecretFileProblem::Missing);
        return std::unexpected(SecretFileProblem::Unreadable);
    }
    return read_owner_only_opened(reinterpret_cast<long long>(h.get()), limit);
}

// Checks and reads through one handle, so swapping the path in between cannot substitute another
// file. Reading starts at the handle's current position, so the caller must pass it at the start
// of the file, opened for synchronous reading. The handle is not closed here.
std::expected<std::string, SecretFileProblem> read_owner_only_opened(long long handle, std::size_t limit) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    auto st = status_of_handle(h, true);
    if (!st) return std::unexpected(SecretFileProblem::Unreadable);
    if (st->kind == StatusKind::Link) return std::unexpected(SecretFileProblem::NotPrivate);
    if (st->kind != StatusKind::File) return std::unexpected(SecretFileProblem::Unreadable);
    if (!only_the_user_may_open(h)) return std::unexpected(SecretFileProblem::NotPrivate);
    if (st->size > limit) return std::unexpected(SecretFileProblem::Unreadable);
    // One byte more than the reported size, so growth past the limit shows up. With limit and size
    // both 10 the buffer holds 11; if the file has grown meanwhile, got reaches 11 and the read is
    // refused below. The extra room also lets an unchanged file end with a read of zero bytes.
    std::string out(static_cast<std::size_t>(st->size) + 1, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        DWORD n = 0;
        if (!ReadFile(h, out.data() + got, static_cast<DWORD>(out.size() - got), &n, nullptr))
            return std::unexpected(SecretFileProblem::Unreadable);
        if (n == 0) break;
        got += n;
    }
    if (got > limit) return std::unexpected(SecretFileProblem::Unreadable);
    out.resize(got);
    return out;
}

// Returns null on failure with the reason in the last error. On success the caller owns the
// descriptor and releases it with LocalFree.
PSECURITY_DESCRIPTOR owner_only_descriptor() {
    auto sddl = owner_only_sddl();
    if (!sddl) {
        SetLastError(sddl.error());
        return nullptr;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return sd;
}

std::wstring object_name(HANDLE h) {
    // Length in a UNICODE_STRING is a 16-bit byte count, so 65536 bytes beyond the header hold any
    // name without a retry. Elements of 64 bits give the buffer the alignment the structure needs.
    std::vector<std::uint64_t> buf((sizeof(OBJECT_NAME_INFORMATION) + 65536) / sizeof(std::uint64_t) + 1);
    ULONG needed = 0;
    if (NtQueryObject(h, ObjectNameInformation, buf.data(), static_cast<ULONG>(buf.size() * sizeof(std::uint64_t)),
                      &needed) < 0)
        return {};
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buf.data());
    if (!info->Name.Buffer) return {};
    // Length counts bytes and the text need not end in a null, hence the division and the explicit
    // length. The name lies inside buf, so it is copied out.
    return std::wstring(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
}

// Tells whether h is the object called entry in the folder dir by comparing the system's names for
// both handles. If either name cannot be had, the answer is false, so two failed queries do not
// count as a match.
bool is_entry_of(HANDLE dir, HANDLE h, std::wstring_view entry) {
    std::wstring parent = object_name(dir);
    std::wstring self = object_name(h);
    if (parent.empty() || self.empty()) return false;
    // The name of a volume's root may already end in a backslash; a second one would make the
    // comparison fail.
    if (parent.back() != L'\\') parent.push_back(L'\\');
    parent.append(entry);
    // The ordinal comparison ignores case without depending on the locale, so A.TXT matches a.txt.
    return CompareStringOrdinal(self.data(), static_cast<int>(self.size()), parent.data(),
                                static_cast<int>(parent.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace vorn::os
