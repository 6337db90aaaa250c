// The one write and the one read of state files over Win32: a new temporary made with CREATE_NEW and renamed
// over the target, and a read that opens a reparse point itself and accepts only a regular file within the
// bound.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/mod.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowsStateFile, WritesWholeReadsWithinTheBoundAndRefusesWhatIsNoFile) {
    test::TempDir dir;
    os::FileSystem& files = os::default_file_system();
    const fs::path target = dir.path() / "state.json";
    ASSERT_TRUE(write_json_atomically(target, json{{"a", 1}}).has_value());
    ASSERT_TRUE(write_json_atomically(target, json{{"a", 2}}).has_value());
    EXPECT_EQ(read_json_file(target).value().value(), (json{{"a", 2}}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary was left behind";

    // A new file is never made over an existing name.
    auto again = files.write_file(target, "over");
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().already_exists);
    EXPECT_EQ(slurp(target), "{\n  \"a\": 2\n}");

    // Past the bound: refused with the bound named, nothing read.
    auto large = files.read_file(target, 4);
    ASSERT_FALSE(large.has_value());
    EXPECT_TRUE(large.error().refused);
    EXPECT_EQ(large.error().message, "larger than the limit of 4 bytes");

    // A folder under the name is no state file; the next write cannot rename over it and says so.
    const fs::path folder = dir.path() / "folder.json";
    fs::create_directories(folder / "inside");
    auto read_folder = read_json_file(folder);
    ASSERT_FALSE(read_folder.has_value());
    EXPECT_EQ(read_folder.error().rfind("read " + folder.string() + ": ", 0), 0u) << read_folder.error();
    auto write_folder = write_json_atomically(folder, json::object());
    ASSERT_FALSE(write_folder.has_value());
    EXPECT_EQ(write_folder.error().rfind("rename to " + folder.string() + ": ", 0), 0u) << write_folder.error();

    // A device name opens the device, which is not a file on a disk.
    auto device = files.read_file(dir.path() / "NUL", 1 << 20);
    ASSERT_FALSE(device.has_value());
}

// Needs a file system that makes reparse points: Wine 8 creates none (scripts/windows-tests skips this).
TEST(WindowsStateFile, ASymbolicLinkIsReplacedByTheWriteAndNeverReadThrough) {
    test::TempDir dir;
    const fs::path outside = dir.path() / "outside.txt";
    std::ofstream(outside, std::ios::binary) << "outside";
    const fs::path target = dir.path() / "state.json";
    // Wine 8 answers success and makes nothing.
    const bool made =
        CreateSymbolicLinkW(target.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic links here";
    auto read = read_json_file(target);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "read " + target.string() + ": is a link, which is never followed");
    ASSERT_TRUE(write_json_atomically(target, json{{"a", 1}}).has_value());
    EXPECT_EQ(slurp(outside), "outside");
    const DWORD after = GetFileAttributesW(target.c_str());
    ASSERT_NE(after, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(after & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(read_json_file(target).value().value(), (json{{"a", 1}}));
}

}  // namespace
}  // namespace vorn
