// Moving a file to the first free name of a series, never over anything that has a name already.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/file_system.h"
#include "os/rename_no_replace.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so comparing the result
// with non-empty text also proves that the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

enum class Taken { file, folder, dangling_link, link_to_file };

TEST(RenameToFreeName, PassesOverANameTakenByAnythingAndReplacesNothing) {
    struct Case {
        const char* what;
        Taken taken;
    } cases[] = {
        {"a file", Taken::file},
        {"a folder", Taken::folder},
#if !defined(_WIN32)
        {"a dangling link", Taken::dangling_link},
        {"a link to a file", Taken::link_to_file},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that names taken in one case cannot shift the number
        // found in the next.
        test::TempDir dir;
        const fs::path from = dir.path() / "state.json";
        // The unnamed stream is closed at the end of this statement, so the bytes are written and
        // the file is no longer open when it is moved.
        std::ofstream(from, std::ios::binary) << "damaged";
        const fs::path first = dir.path() / "state.json.aside-1";
        const fs::path outside = dir.path() / "outside.txt";
        switch (c.taken) {
        case Taken::file: std::ofstream(first, std::ios::binary) << "older"; break;
        case Taken::folder: fs::create_directories(first / "inner"); break;
        // fs::exists follows links and would report this name as free; only a look at the link
        // itself shows that it is taken.
        case Taken::dangling_link: fs::create_symlink(dir.path() / "nowhere", first); break;
        case Taken::link_to_file:
            std::ofstream(outside, std::ios::binary) << "outside";
            fs::create_symlink(outside, first);
            break;
        }
        // Names are asked for by number from 1: aside-1 is taken and aside-2 is free, so the move
        // ends at 2, well within the limit of 5.
        auto moved = rename_to_free_name(
            path_to_utf8(from), [&](int n) { return path_to_utf8(dir.path() / ("state.json.aside-" + std::to_string(n))); }, 5);
        // The assertion guards the dereferences below; when it fails, the remaining cases do not
        // run either.
        ASSERT_TRUE(moved.has_value()) << moved.error().message();
        EXPECT_EQ(*moved, path_to_utf8(dir.path() / "state.json.aside-2"));
        EXPECT_EQ(slurp(path_from_utf8(*moved)), "damaged");
        EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
        // What had the first name is as it was.
        switch (c.taken) {
        case Taken::file: EXPECT_EQ(slurp(first), "older"); break;
        case Taken::folder: EXPECT_TRUE(fs::is_directory(first / "inner")); break;
        case Taken::dangling_link:
            EXPECT_TRUE(fs::is_symlink(first));
            // A write that followed the link would have created its target.
            EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
            break;
        case Taken::link_to_file:
            EXPECT_TRUE(fs::is_symlink(first));
            EXPECT_EQ(slurp(outside), "outside");
            break;
        }
    }
}

TEST(RenameToFreeName, AnswersWhyWhenNothingCouldBeMoved) {
    test::TempDir dir;
    auto name_at = [&](int n) { return path_to_utf8(dir.path() / ("b-" + std::to_string(n))); };
    // Nothing to move: the system's error, not a name that was taken.
    auto missing = rename_to_free_name(path_to_utf8(dir.path() / "missing"), name_at, 3);
    ASSERT_FALSE(missing.has_value());
    // A caller can thus tell a failed move from a series with no free name left.
    EXPECT_NE(missing.error(), std::errc::file_exists);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Every name taken: file_exists, and everything stays.
    std::ofstream(dir.path() / "a", std::ios::binary) << "damaged";
    // Each file holds its own number as text, so b-2 holds "2" and a swap or overwrite among them
    // would show below.
    for (int n = 1; n <= 3; ++n) std::ofstream(path_from_utf8(name_at(n)), std::ios::binary) << n;
    // The limit of 3 covers exactly b-1 to b-3; b-4 would be free but lies beyond it.
    auto full = rename_to_free_name(path_to_utf8(dir.path() / "a"), name_at, 3);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), std::errc::file_exists);
    EXPECT_EQ(slurp(dir.path() / "a"), "damaged");
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(slurp(path_from_utf8(name_at(n))), std::to_string(n));
}

}  // namespace
}  // namespace vorn::os
