// The file system's one read and one write against every kind of entry that can stand under a state file's
// name: the read accepts only a regular file within its bound and never blocks, the write makes only a new
// file and never follows a link, not even a dangling one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "os/file_system.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

TEST(StateFileRead, OnlyARegularFileWithinTheBoundIsRead) {
    test::TempDir dir;
    const fs::path outside = dir.path() / "outside.txt";
    std::ofstream(outside) << "outside";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;  // nullptr: read as "0123456789"
    } cases[] = {
        {"regular", [](const fs::path& p) { std::ofstream(p) << "0123456789"; }, nullptr},
        {"link", [&](const fs::path& p) { fs::create_symlink(outside, p); }, "is a link, which is never followed"},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir.path() / "none", p); },
         "is a link, which is never followed"},
        {"link to the zero device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "is a link, which is never followed"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "Is a directory"},
        {"past the bound", [](const fs::path& p) { std::ofstream(p) << "0123456789A"; },
         "larger than the limit of 10 bytes"},
    };
    for (const auto& c : cases) {
        const fs::path p = dir.path() / c.name;
        c.make(p);
        auto read = default_file_system().read_file(p, 10);
        if (!c.message) {
            EXPECT_EQ(read.value(), "0123456789") << c.name;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error().message, c.message) << c.name;
        EXPECT_TRUE(read.error().refused) << c.name;
        EXPECT_FALSE(read.error().not_found) << c.name;
    }
    auto missing = default_file_system().read_file(dir.path() / "missing", 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_FALSE(missing.error().refused);
}

TEST(StateFileWrite, ANewFileIsNeverMadeOverOrThroughAnExistingName) {
    test::TempDir dir;
    const fs::path outside = dir.path() / "outside.txt";
    std::ofstream(outside) << "outside";
    const fs::path absent_target = dir.path() / "made-through-the-link";
    fs::create_symlink(outside, dir.path() / "link");
    fs::create_symlink(absent_target, dir.path() / "dangling");
    std::ofstream(dir.path() / "file") << "kept";
    for (const char* name : {"link", "dangling", "file"}) {
        auto written = default_file_system().write_file(dir.path() / name, "planted over");
        ASSERT_FALSE(written.has_value()) << name;
        EXPECT_TRUE(written.error().already_exists) << name;
    }
    EXPECT_FALSE(fs::exists(absent_target)) << "a dangling link was written through";
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");

    // The whole replacement renames over a link, never writes into what it names, and makes the file 0644.
    ASSERT_TRUE(write_file_atomic(default_file_system(), dir.path() / "link", "new").has_value());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "link")));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "link").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    std::ifstream again(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "outside");
}

}  // namespace
}  // namespace vorn::os
