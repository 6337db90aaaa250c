// The Windows directory listing: what the listing itself reports (sizes, times, attributes, reparse tags),
// links never followed, names that are not valid UTF-16 and paths longer than MAX_PATH.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>

#include "os/dir_reader.h"
#include "os/windows/wide_text.h"
#include "../temp_dir.h"

namespace vorn::os {
namespace {

// Builds real files, folders and links with Win32 calls, then reads them back through the
// directory reader and compares what it reports. Paths are made as wide strings and turned into
// WTF-8 for the reader, whose names and paths are byte strings. A helper gathers a whole listing
// into a map by name, so the checks don't depend on the order of entries. The last test covers the
// text conversion by itself.
std::string wtf8(const std::filesystem::path& p) { return wtf8_from_wide(p.native()); }

std::map<std::string, EntryInfo> list(const std::string& dir) {
    auto listing = system_dir_reader()->open_dir(dir);
    // A fatal assertion needs a function returning void, so a failed open is recorded here and an
    // empty map is returned below.
    EXPECT_TRUE(listing.has_value()) << (listing ? "" : listing.error().message);
    std::map<std::string, EntryInfo> out;
    if (!listing) return out;
    DirEntry e;
    DirError err;
    for (;;) {
        auto n = (*listing)->next(e, err);
        if (n == DirListing::Next::End) break;
        EXPECT_EQ(n, DirListing::Next::Entry) << err.message;
        // The name is copied into the key because the same entry object is filled again on the
        // next turn.
        if (n == DirListing::Next::Entry) out[std::string(e.name)] = e.info;
    }
    return out;
}

// A fatal assertion in here leaves only this helper; the calling test goes on.
void write(const std::wstring& path, std::size_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string data(size, 'x');
    DWORD n = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
}

void set_mtime(const std::wstring& path, std::int64_t unix_seconds) {
    // Backup semantics are what allow CreateFileW to open a folder as well as a file.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILETIME counts 100-nanosecond steps from 1601, and the added constant is the distance to
    // 1970. For -86,400 seconds the sum is 116443872000000000, still positive, so times before
    // 1970 work too.
    const std::int64_t t = unix_seconds * 10'000'000 + 116444736000000000LL;
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
}

TEST(WindowsDirReader, ListsSizesTimesAndAttributes) {
    test::TempDir t;
    const std::wstring root = t.path().native();
    write(root + L"\\data.bin", 1234);
    // The time is set after the content, because writing would stamp the file with the current
    // time.
    set_mtime(root + L"\\data.bin", 1'700'000'000);
    write(root + L"\\old.txt", 0);
    set_mtime(root + L"\\old.txt", -86'400);  // a day before 1970
    CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
    write(root + L"\\sub\\inner", 5);
    write(root + L"\\hidden", 1);
    SetFileAttributesW((root + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);

    auto entries = list(wtf8(t.path()));
    // Four entries means that the file inside sub is not listed and that no dot entries are passed
    // on. The count also comes first because indexing the map with a missing name would add a
    // default entry.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries["data.bin"].kind, EntryKind::File);
    EXPECT_EQ(entries["data.bin"].size, 1234u);
    EXPECT_EQ(entries["data.bin"].mtime, 1'700'000'000);
    EXPECT_EQ(entries["old.txt"].mtime, -86'400);
    EXPECT_EQ(entries["sub"].kind, EntryKind::Dir);
    EXPECT_EQ(entries["sub"].size, 0u);
    // Single bits are tested, as the file system may set others beside them.
    EXPECT_TRUE(entries["hidden"].attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(entries["hidden"].attributes & FILE_ATTRIBUTE_READONLY);
    // The read-only mark is taken off so that removing the folder at the end need not delete a
    // read-only file.
    SetFileAttributesW((root + L"\\hidden").c_str(), FILE_ATTRIBUTE_NORMAL);

    auto info = system_dir_reader()->examine(join_path(wtf8(t.path()), "data.bin"), false);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size, 1234u);
    EXPECT_EQ(info->mtime, 1'700'000'000);

    // A child opens relative to its listing; a file or a missing name does not open as a folder.
    auto listing = system_dir_reader()->open_dir(wtf8(t.path()));
    ASSERT_TRUE(listing.has_value());
    // The name is given without a path, so it is looked up in the folder the listing already
    // holds.
    auto sub = (*listing)->open_child("sub");
    ASSERT_TRUE(sub.has_value()) << sub.error().message;
    DirEntry e;
    DirError err;
    ASSERT_EQ((*sub)->next(e, err), DirListing::Next::Entry);
    EXPECT_EQ(e.name, "inner");
    EXPECT_FALSE((*listing)->open_child("data.bin").has_value());
    auto missing = (*listing)->open_child("nothing-here");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(system_dir_reader()->open_dir(join_path(wtf8(t.path()), "nothing-here")).error().kind,
              ErrorKind::NotFound);
}

TEST(WindowsDirReader, SymbolicLinksAreLinksAndNeverFollowed) {
    test::TempDir t;
    const std::wstring root = t.path().native();
    CreateDirectoryW((root + L"\\real").c_str(), nullptr);
    write(root + L"\\real\\a.txt", 3);
    // This flag lets a process without elevation create links when Windows is in developer mode;
    // otherwise creation can fail, and the assertions below print the error code.
    const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    ASSERT_TRUE(CreateSymbolicLinkW((root + L"\\dirlink").c_str(), (root + L"\\real").c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged))
        << GetLastError();
    ASSERT_TRUE(CreateSymbolicLinkW((root + L"\\filelink").c_str(), (root + L"\\real\\a.txt").c_str(), unprivileged))
        << GetLastError();

    auto entries = list(wtf8(t.path()));
    EXPECT_EQ(entries["real"].kind, EntryKind::Dir);
    EXPECT_EQ(entries["dirlink"].kind, EntryKind::Link);
    EXPECT_EQ(entries["filelink"].kind, EntryKind::Link);
    EXPECT_TRUE(entries["dirlink"].attributes & FILE_ATTRIBUTE_REPARSE_POINT);

    auto listing = system_dir_reader()->open_dir(wtf8(t.path()));
    ASSERT_TRUE(listing.has_value());
    // Both targets exist and could be opened directly, so these refusals come from the links
    // themselves.
    EXPECT_FALSE((*listing)->open_child("dirlink").has_value());
    EXPECT_FALSE(system_dir_reader()->open_file(join_path(wtf8(t.path()), "filelink")).has_value());
    // Examining follows a final link only when asked to.
    auto link = system_dir_reader()->examine(join_path(wtf8(t.path()), "dirlink"), false);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->kind, EntryKind::Link);
    auto target = system_dir_reader()->examine(join_path(wtf8(t.path()), "dirlink"), true);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->kind, EntryKind::Dir);
}

TEST(WindowsDirReader, FileNamesRoundTripAndLongPathsOpen) {
    test::TempDir t;
    const std::wstring root = t.path().native();
    // The name mixes an accented letter with two Chinese characters, so its wide and byte lengths
    // differ and a narrowing conversion would lose it.
    const std::wstring name = L"caf\u00e9 \u6587\u4ef6.txt";
    write(root + L"\\" + name, 7);
    auto entries = list(wtf8(t.path()));
    ASSERT_EQ(entries.count(wtf8_from_wide(name)), 1u);
    auto reader = system_dir_reader()->open_file(join_path(wtf8(t.path()), wtf8_from_wide(name)));
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    char buf[16];
    // The buffer is larger than the file, so the count returned is the file's 7 bytes and not the
    // buffer's limit.
    auto got = (*reader)->read(buf, sizeof buf);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 7u);

    // A path past MAX_PATH.
    std::wstring deep = root;
    std::string deep_wtf8 = wtf8(t.path());
    // Each turn adds a separator and 50 characters, 306 in all, which passes 260 however short the
    // root is.
    for (int i = 0; i < 6; ++i) {
        const std::wstring part(50, static_cast<wchar_t>(L'a' + i));
        deep += L"\\" + part;
        deep_wtf8 = join_path(deep_wtf8, wtf8_from_wide(part));
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
    }
    write(L"\\\\?\\" + deep + L"\\leaf", 9);
    ASSERT_GT(deep_wtf8.size(), 260u);
    auto deep_entries = list(deep_wtf8);
    ASSERT_EQ(deep_entries.count("leaf"), 1u);
    EXPECT_EQ(deep_entries["leaf"].size, 9u);
    EXPECT_TRUE(system_dir_reader()->open_file(join_path(deep_wtf8, "leaf")).has_value());
    std::error_code ec;
    // Removal starts at the first of the nested folders, the one named with the letter a, and uses
    // the prefix because the plain path the fixture removes by may be too long further down.
    std::filesystem::remove_all(L"\\\\?\\" + root + L"\\" + std::wstring(50, L'a'), ec);
}

TEST(WideText, LoneSurrogatesSurviveAsWtf8) {
    const std::wstring odd = std::wstring(L"a") + wchar_t(0xD800) + L"b" + wchar_t(0xDFFF);
    const std::string w = wtf8_from_wide(odd);
    // Each lone surrogate becomes three bytes: D800 gives ED A0 80 and DFFF gives ED BF BF. The
    // literal is split because the letter b would otherwise be read as another hex digit of the
    // escape before it.
    EXPECT_EQ(w, "a\xed\xa0\x80" "b\xed\xbf\xbf");
    EXPECT_EQ(wide_from_wtf8(w), odd);
    // A four-byte sequence turns into a surrogate pair, two wide characters on Windows.
    EXPECT_EQ(wide_from_wtf8("\xf0\x9f\x98\x80"), L"\U0001F600");
    // A byte that can't be decoded becomes the replacement character, so such input does not
    // survive a round trip.
    EXPECT_EQ(wide_from_wtf8("x\xff"), L"x\uFFFD");
}

}  // namespace
}  // namespace vorn::os
