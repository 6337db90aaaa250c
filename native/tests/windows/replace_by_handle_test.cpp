// The rename by handle that replaces a state file: onto a full path or an entry of a held folder, beside
// readers of every share mode, and what it answers when a reader holds on past the deadline or the target
// is no plain file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "os/windows/file_handle.h"
#include "os/windows/replace_by_handle.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string read_handle(HANDLE h) {
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

HANDLE open_reader(const fs::path& p, DWORD share) {
    return CreateFileW(p.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileHandle open_folder(const fs::path& p) {
    return FileHandle(CreateFileW(p.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Renames `from` onto `target`, by its full path or as an entry of its held folder.
std::expected<void, DWORD> replace(const fs::path& from, const fs::path& target, bool through_folder,
                                   Clock::time_point deadline) {
    if (!through_folder) return replace_path(from.wstring(), target.wstring(), deadline);
    FileHandle folder = open_folder(target.parent_path());
    FileHandle file(open_for_replace(from.wstring()));
    if (!folder.ok() || !file.ok()) return std::unexpected(GetLastError());
    return replace_by_handle(file.get(), folder.get(), target.filename().wstring(), deadline);
}

TEST(ReplaceByHandle, ReplacesBesideAReaderOfEveryShareModeByPathAndThroughAFolder) {
    struct Case {
        const char* name;
        bool through_folder;
        DWORD share;
    };
    const Case cases[] = {
        {"path, reader shares all", false, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"folder, reader shares all", true, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"path, reader shares reading only", false, FILE_SHARE_READ},
        {"folder, reader shares reading only", true, FILE_SHARE_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::test::TempDir dir;
        const fs::path target = dir.path() / "state.json", staged = dir.path() / "state.json.new";
        put(target, "old contents");
        put(staged, "new contents");
        FileHandle reader(open_reader(target, c.share));
        ASSERT_TRUE(reader.ok());
        auto replaced = std::async(std::launch::async,
                                   [&] { return replace(staged, target, c.through_folder, Clock::now() + kReplaceWait); });
        // A replace that the reader refuses waits for it to close.
        (void)replaced.wait_for(std::chrono::milliseconds(50));
        EXPECT_EQ(read_handle(reader.get()), "old contents");
        (void)reader.close_now();
        auto result = replaced.get();
        EXPECT_TRUE(result.has_value()) << (result ? 0 : result.error());
        EXPECT_EQ(slurp(target), "new contents");
        EXPECT_FALSE(fs::exists(staged));
    }
}

TEST(ReplaceByHandle, RefusalsThatOutlastTheDeadlineOrCannotEndLeaveBothFilesAsTheyWere) {
    vorn::test::TempDir dir;
    const fs::path target = dir.path() / "state.json", staged = dir.path() / "state.json.new";
    put(target, "old contents");
    put(staged, "new contents");
    {
        // Not sharing deletion refuses even a POSIX-semantics replace, for as long as the reader stays.
        FileHandle reader(open_reader(target, FILE_SHARE_READ));
        ASSERT_TRUE(reader.ok());
        for (bool through_folder : {false, true}) {
            auto result = replace(staged, target, through_folder, Clock::now() + std::chrono::milliseconds(30));
            ASSERT_FALSE(result.has_value());
            EXPECT_TRUE(result.error() == ERROR_ACCESS_DENIED || result.error() == ERROR_SHARING_VIOLATION)
                << result.error();
        }
        EXPECT_EQ(read_handle(reader.get()), "old contents");
    }
    EXPECT_EQ(slurp(target), "old contents");
    EXPECT_EQ(slurp(staged), "new contents");

    // A folder at the target refuses every try, so the answer comes without waiting for the deadline.
    const fs::path folder = dir.path() / "folder.json";
    fs::create_directories(folder / "inside");
    auto onto_folder = replace(staged, folder, false, Clock::now() + std::chrono::minutes(10));
    ASSERT_FALSE(onto_folder.has_value());
    EXPECT_EQ(onto_folder.error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fs::exists(folder / "inside"));
    EXPECT_EQ(slurp(staged), "new contents");

    // Nothing at the source: answered as not found.
    auto missing = replace(dir.path() / "missing", target, false, Clock::now() + kReplaceWait);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(slurp(target), "old contents");
}

}  // namespace
}  // namespace vorn::os
