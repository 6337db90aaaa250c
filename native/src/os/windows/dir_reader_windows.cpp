// Windows listing: FindFirstFileExW with the large-fetch flag; a reparse point whose tag is a name surrogate
// (symbolic link, junction, volume mount point) is a link and never followed. Names travel as WTF-8 so that
// names holding unpaired surrogates still reopen.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "os/dir_reader.h"
#include "os/windows/wide_text.h"
#include "os/windows/win32_path.h"

namespace vorn::os {
namespace {

// Encodes as UTF-8 does but without rejecting surrogates: 0x20AC gives E2 82 AC, and a lone 0xD800
// gives ED A0 80.
void append_wtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void wtf8_from_wide(const wchar_t* w, std::size_t n, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(w[i]);
        // A high surrogate is joined only with a low one right after it; the bound keeps a high
        // surrogate at the very end from reading past the name.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            std::uint32_t d = static_cast<std::uint16_t>(w[i + 1]);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment
                // then skips the low half.
                append_wtf8(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
                ++i;
                continue;
            }
        }
        append_wtf8(out, c);  // a lone surrogate keeps its own three-byte form
    }
}

std::optional<std::int64_t> unix_seconds(const FILETIME& ft) {
    std::int64_t t = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // A zero time means none was recorded, so it becomes no value rather than a date in 1601.
    if (t == 0) return std::nullopt;
    std::int64_t d = t - 116444736000000000LL;  // 100 ns ticks from 1601 to 1970
    std::int64_t s = d / 10000000LL;
    // Division truncates toward zero, so times before 1970 need rounding down: d = -1 gives 0 with
    // remainder -1, corrected to -1.
    if (d % 10000000LL < 0) --s;
    return s;
}

EntryInfo info_from(DWORD attributes, DWORD reparse_tag, DWORD size_high, DWORD size_low, const FILETIME& written) {
    EntryInfo info;
    // The link test comes first because a link to a folder also carries the directory attribute.
    // Reparse points whose tag is not a name surrogate fall through and count as a folder or file.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag))
        info.kind = EntryKind::Link;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = EntryKind::Dir;
    else
        info.kind = EntryKind::File;
    info.size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
    info.mtime = unix_seconds(written);
    info.attributes = attributes;
    return info;
}

// FindFirstFileExW already delivers an entry, so pending_ marks that data_ holds one not yet
// handed out. Once done_ is set, next no longer touches the search handle.
class WinListing : public DirListing {
public:
    static std::expected<std::unique_ptr<DirListing>, DirError> open(std::string path) {
        std::wstring pattern = native_path(path);
        if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern.push_back(L'\\');
        pattern.push_back(L'*');
        // The object exists before the search starts, so the first entry lands directly in data_
        // and the destructor owns the handle from then on.
        auto listing = std::unique_ptr<WinListing>(new WinListing(std::move(path)));
        listing->find_ = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data_, FindExSearchNameMatch,
                                          nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (listing->find_ == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND) return std::unexpected(dir_error_from(code));
            listing->done_ = true;  // an empty drive root has not even "." and ".."
        } else {
            listing->pending_ = true;
        }
        return std::unique_ptr<DirListing>(std::move(listing));
    }

    ~WinListing() override {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    }

    Next next(DirEntry& entry, DirError& error) override {
        for (;;) {
            if (done_) return Next::End;
            if (!pending_) {
                if (!FindNextFileW(find_, &data_)) {
                    DWORD code = GetLastError();
                    // Set before the error is examined, so a failed read is reported once as
                    // EntryFailed and the following call returns End.
                    done_ = true;
                    if (code == ERROR_NO_MORE_FILES) return Next::End;
                    error = dir_error_from(code);
                    return Next::EntryFailed;
                }
            }
            pending_ = false;
            const wchar_t* n = data_.cFileName;
            // Skips "." and ".." without ending the call; a name such as "..a" passes, since its
            // third character is not the terminator.
            if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
            wtf8_from_wide(n, wcslen(n), name_);
            entry.name = name_;
            // For a reparse point, dwReserved0 holds the reparse tag, which saves opening each
            // entry to find it.
            entry.info = info_from(data_.dwFileAttributes, data_.dwReserved0, data_.nFileSizeHigh, data_.nFileSizeLow,
                                   data_.ftLastWriteTime);
            return Next::Entry;
        }
    }

    std::expected<std::unique_ptr<DirListing>, DirError> open_child(std::string_view name) override {
        return open(join_path(path_, name));
    }

private:
    explicit WinListing(std::string path) : path_(std::move(path)) {}
    std::string path_;
    HANDLE find_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data_{};
    bool pending_ = false;
    bool done_ = false;
    std::string name_;
};

// Owns the handle given to it. A read that returns 0 bytes for a nonzero n marks the end of the
// file; a single call asks for at most 1 GiB, so a larger n can be answered in part.
class WinFileReader : public FileReader {
public:
    explicit WinFileReader(HANDLE h) : h_(h) {}
    ~WinFileReader() override { CloseHandle(h_); }
    std::expected<std::size_t, DirError> read(char* buf, std::size_t n) override {
        DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(h_, buf, want, &got, nullptr)) return std::unexpected(dir_error_from(GetLastError()));
        return static_cast<std::size_t>(got);
    }

private:
    HANDLE h_;
};

class WinDirReader : public DirReader {
public:
    std::expected<EntryInfo, DirError> examine(const std::string& path, bool follow) override {
        std::wstring w = native_path(path);
        // Attribute access is enough for the metadata, and the backup flag is what lets
        // CreateFileW open a folder.
        HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::unexpected(dir_error_from(GetLastError()));
        BY_HANDLE_FILE_INFORMATION fi{};
        DWORD tag = 0;
        bool ok = GetFileInformationByHandle(h, &fi) != 0;
        // The error is saved now because CloseHandle below may overwrite it.
        DWORD code = ok ? 0 : GetLastError();
        if (ok && !follow && (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            FILE_ATTRIBUTE_TAG_INFO tag_info{};
            if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag_info, sizeof tag_info))
                tag = tag_info.ReparseTag;
        }
        CloseHandle(h);
        if (!ok) return std::unexpected(dir_error_from(code));
        // After following, the entry stands for the target, so the reparse attribute is dropped
        // from both the kind decision and the reported attributes.
        if (follow) fi.dwFileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
        return info_from(fi.dwFileAttributes, tag, fi.nFileSizeHigh, fi.nFileSizeLow, fi.ftLastWriteTime);
    }

    std::expected<std::unique_ptr<DirListing>, DirError> open_dir(const std::string& path) override {
        return WinListing::open(path);
    }

    std::expected<std::unique_ptr<FileReader>, DirError> open_file(const std::string& path) override {
        std::wstring w = native_path(path);
        HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::unexpected(dir_error_from(GetLastError()));
        BY_HANDLE_FILE_INFORMATION fi{};
        // Pipes, devices, folders and reparse points of every tag are turned away here. The test
        // uses the open handle, so it judges the same object that will be read.
        bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &fi) &&
                       !(fi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        if (!regular) {
            CloseHandle(h);
            return std::unexpected(DirError{ErrorKind::Other, "not a regular file"});
        }
        // From here the reader closes the handle.
        return std::make_unique<WinFileReader>(h);
    }
};

}  // namespace

std::shared_ptr<DirReader> system_dir_reader() {
    // Created on first use, with thread-safe initialisation, and shared by all callers.
    static const std::shared_ptr<DirReader> reader = std::make_shared<WinDirReader>();
    return reader;
}

}  // namespace vorn::os
