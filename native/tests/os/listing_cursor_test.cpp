// A sweep's listing taken a part at a time: each call goes on where the last stopped, every name is met once
// per round, and a folder that fits in one part is read whole every time.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "os/file_ops.h"
#include "os/file_system.h"
#include "os/listing_cursor.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

void make_names(const std::filesystem::path& dir, int count) {
    for (int i = 0; i < count; ++i) std::ofstream(dir / ("n" + std::to_string(i)));
}

TEST(ListingCursor, EachCallGoesOnWhereTheLastStopped) {
    vorn::test::TempDir dir;
    make_names(dir.path(), 600);
    FileOps& ops = default_file_ops();
    auto folder = ops.open_folder(path_to_utf8(dir.path()));
    ASSERT_TRUE(folder);
    std::set<std::string> met;
    std::vector<std::size_t> parts;
    for (int call = 0; call < 3; ++call) {
        auto names = next_names(ops, **folder, "test round", 256);
        ASSERT_TRUE(names);
        parts.push_back(names->size());
        for (const auto& n : *names) EXPECT_TRUE(met.insert(n).second) << n << " met twice in one round";
    }
    EXPECT_EQ(parts, (std::vector<std::size_t>{256, 256, 88}));
    EXPECT_EQ(met.size(), 600u);
    // The round ended: the next call starts again; another sweep of the same folder has a place of its own.
    EXPECT_EQ(next_names(ops, **folder, "test round", 256)->size(), 256u);
    EXPECT_EQ(next_names(ops, **folder, "another sweep", 500)->size(), 500u);
    EXPECT_EQ(next_names(ops, **folder, "test round", 256)->size(), 256u);
    // Read to their ends, so that no listing keeps the folder open.
    while (next_names(ops, **folder, "test round", 256)->size() == 256u) {
    }
    EXPECT_EQ(next_names(ops, **folder, "another sweep", 500)->size(), 100u);
}

TEST(ListingCursor, AFolderThatFitsInOnePartIsReadWholeEveryTime) {
    vorn::test::TempDir dir;
    make_names(dir.path(), 10);
    FileOps& ops = default_file_ops();
    auto folder = ops.open_folder(path_to_utf8(dir.path()));
    ASSERT_TRUE(folder);
    EXPECT_EQ(next_names(ops, **folder, "small", 256)->size(), 10u);
    std::ofstream(dir.path() / "made later");
    EXPECT_EQ(next_names(ops, **folder, "small", 256)->size(), 11u);
}

// Names removed during a round, past the place too: the rest of the round still hands out every name left that
// it had not met, whether the place is an open listing or a count of names passed over in a fresh one.
TEST(ListingCursor, AFolderThatShrankBelowThePlaceStillHandsOutWhatIsLeft) {
    vorn::test::TempDir dir;
    make_names(dir.path(), 600);
    FileOps& ops = default_file_ops();
    auto folder = ops.open_folder(path_to_utf8(dir.path()));
    ASSERT_TRUE(folder);
    auto first = next_names(ops, **folder, "shrinking", 256);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 256u);
    const std::set<std::string> handed(first->begin(), first->end());
    std::set<std::string> left;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "n" + std::to_string(i);
        if (handed.contains(name) || left.size() == 44) std::filesystem::remove(dir.path() / name);
        else left.insert(name);
    }
    // Until the round ends (a part that comes short); names read before their removal may come too.
    std::set<std::string> met;
    for (int call = 0; call < 3; ++call) {
        auto next = next_names(ops, **folder, "shrinking", 256);
        ASSERT_TRUE(next);
        met.insert(next->begin(), next->end());
        if (next->size() < 256) break;
    }
    for (const auto& name : left) EXPECT_TRUE(met.contains(name)) << name << " was never handed out";
    // The round is over: the next call starts a new one and reads the folder whole.
    EXPECT_EQ(next_names(ops, **folder, "shrinking", 256)->size(), 44u);
}

TEST(FolderListing, PartsOfOneListingAddUpToTheFolder) {
    vorn::test::TempDir dir;
    make_names(dir.path(), 1000);
    FileOps& ops = default_file_ops();
    auto folder = ops.open_folder(path_to_utf8(dir.path()));
    ASSERT_TRUE(folder);
    for (std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{999}, std::size_t{5000}}) {
        auto listing = ops.open_listing(**folder);
        ASSERT_TRUE(listing);
        std::set<std::string> met;
        for (;;) {
            auto names = (*listing)->next(part);
            ASSERT_TRUE(names);
            if (names->empty()) break;
            EXPECT_LE(names->size(), part);
            met.insert(names->begin(), names->end());
        }
        EXPECT_EQ(met.size(), 1000u) << part;
    }
}

}  // namespace
}  // namespace vorn::os
