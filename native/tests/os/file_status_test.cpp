// The read-only mark of an entry and whether a folder takes new names.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/file_status.h"
#include "temp_tree.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

TEST(FileStatus, ReadOnlyMark) {
    vorn::test::TempTree tree;
    tree.file("a.txt", 3);
    auto path = tree.path("a.txt");
    EXPECT_FALSE(file_status(path, false)->read_only);
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(file_status(path, false)->read_only);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(file_status(path, false)->read_only);
}

TEST(FileStatus, FolderWritable) {
    vorn::test::TempTree tree;
    tree.dir("box");
    EXPECT_TRUE(folder_writable(tree.path("box")));
    EXPECT_FALSE(folder_writable(tree.path("missing")));
}

}  // namespace
}  // namespace vorn::os
