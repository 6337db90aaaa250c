// An application's files in the user's Library: matching names to the bundle id or the app's name, and the
// measuring walk with its shared budget, depth limit and links left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/dependency/app_files.h"
#include "os/dir_reader.h"
#include "temp_dir.h"

namespace vorn {
namespace {

class LibraryFixture : public ::testing::Test {
protected:
    std::string home() const { return temp_.path().string(); }
    std::string place(const std::string& folder) const {
        return os::join_path(os::join_path(home(), "Library"), folder);
    }
    // Parent folders are created as needed, so writing "com.example.notepad/db" also creates the
    // folder whose name the search is meant to match.
    void file(const std::string& path, std::size_t size) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    // The budget is passed by reference and reduced by the search, so a test can read what is left
    // afterwards. Successive calls in one test share it unless the test sets it again.
    AppFiles find(std::optional<std::string> id, std::optional<std::string> name, std::uint64_t& budget,
                  std::uint64_t depth = 32) {
        return find_app_files(home(), id, name, budget, depth);
    }
    vorn::test::TempDir temp_;
};

// Flattens each match to "kind name confidence". An absent confidence means the name matched the
// bundle id itself and is shown as "exact".
std::vector<std::string> described(const AppFiles& found) {
    std::vector<std::string> out;
    for (const auto& f : found.files)
        out.push_back(f.kind + " " + std::filesystem::path(f.path).filename().string() + " " +
                      f.confidence.value_or("exact"));
    return out;
}

TEST_F(LibraryFixture, NamesMatchTheIdExactlyByPrefixOrTheAppName) {
    const std::string support = place("Application Support"), prefs = place("Preferences");
    file(os::join_path(support, "com.example.notepad") + "/db", 1);
    file(os::join_path(support, "com.example.notepad.group") + "/db", 1);
    // This one must not be found: a longer name counts as a prefix match only when a dot follows
    // the id, otherwise another app's files would be claimed.
    file(os::join_path(support, "com.example.notepadx") + "/db", 1);
    file(os::join_path(support, "Note Pad") + "/db", 1);
    file(os::join_path(prefs, "com.example.notepad.plist"), 1);
    file(os::join_path(prefs, "com.example.notepad.plist.lockfile"), 1);
    file(os::join_path(prefs, "NOTE PAD.plist"), 1);
    std::uint64_t budget = 1000;
    // No app name is given, so "Note Pad" and "NOTE PAD.plist" stay out of the result. The plist
    // suffix still counts as exact, while ".plist.lockfile" is only a prefix match.
    EXPECT_EQ(described(find("com.example.notepad", std::nullopt, budget)),
              (std::vector<std::string>{"application_support com.example.notepad exact",
                                        "application_support com.example.notepad.group high",
                                        "preferences com.example.notepad.plist exact",
                                        "preferences com.example.notepad.plist.lockfile high"}));
    // The four matches above plus the two by name make six. The name given is lower case, so both
    // spellings on disk show that case is ignored.
    const AppFiles both = find("com.example.notepad", "note pad", budget);
    EXPECT_EQ(described(both).size(), 6u);
    // Byte order puts "Note Pad" before the lower-case identifiers.
    EXPECT_EQ(both.files[0].reason, "folder or file name matches the app name \"note pad\" (not the bundle id)");
    EXPECT_EQ(both.files[1].reason, std::nullopt);
    EXPECT_EQ(both.files[2].reason, "name starts with the bundle id com.example.notepad");
    // Names that could reach outside a place or match everything are never used.
    for (const char* bad : {"N", "..", "a/b"}) EXPECT_TRUE(find(std::nullopt, std::string(bad), budget).files.empty()) << bad;
}

TEST_F(LibraryFixture, MeasuringCountsBlocksEntriesAndStopsAtTheLimits) {
    const std::string app = os::join_path(place("Caches"), "com.example.a");
    file(app + "/one", 1);
    file(app + "/empty", 0);
    file(app + "/sub/deeper/x", 4097);
    std::uint64_t budget = 1000;
    const AppFiles all = find("com.example.a", std::nullopt, budget);
    ASSERT_EQ(all.files.size(), 1u);
    const AppFile& f = all.files[0];
    EXPECT_EQ(f.entries, 6u);  // itself, one, empty, sub, deeper, x
    EXPECT_TRUE(f.complete);
    // The matched folder counts as an entry but is not charged: six entries cost five from the
    // budget.
    EXPECT_EQ(budget, 1000u - 5);
    // The lower bound is the file contents alone, 4,098 bytes. The folders' own sizes vary between
    // file systems, so no exact total is expected.
    EXPECT_GE(f.logical_bytes, 1u + 4097u);
    EXPECT_GE(f.bytes, 4096u + 8192u);  // 1 byte takes a block, 4,097 take two, an empty file none

    budget = 1000;
    const AppFiles shallow = find("com.example.a", std::nullopt, budget, 0);
    EXPECT_FALSE(shallow.files[0].complete);  // the first subfolder ends the walk

    // Measuring everything costs five, so a budget of two stops partway. The partial row is kept
    // and marked incomplete, and the unsigned budget ends at 0 instead of wrapping.
    budget = 2;
    const AppFiles cut = find("com.example.a", std::nullopt, budget);
    EXPECT_FALSE(cut.files[0].complete);
    EXPECT_EQ(budget, 0u);

    // There are now two matches, the Caches folder and this log. With nothing left to spend,
    // neither is measured and each becomes a skipped row, so matches are reported rather than
    // dropped.
    file(os::join_path(place("Logs"), "com.example.a.log"), 3);
    budget = 0;
    const AppFiles none = find("com.example.a", std::nullopt, budget);
    EXPECT_TRUE(none.files.empty());
    ASSERT_EQ(none.skipped.size(), 2u);
    EXPECT_EQ(none.skipped[1]["reason"], "entry budget exhausted before measuring");
}

TEST_F(LibraryFixture, PlacesThatCannotBeListedLeaveOneRow) {
    file(place("Caches"), 10);  // a file where the folder should be
    std::uint64_t budget = 1000;
    const AppFiles found = find("com.example.a", std::nullopt, budget);
    // Only the unlistable place leaves a row. The other Library folders were not created in this
    // home, and a missing place is passed over silently.
    ASSERT_EQ(found.skipped.size(), 1u);
    EXPECT_EQ(found.skipped[0]["path"], place("Caches"));
    EXPECT_EQ(found.skipped[0]["reason"].get<std::string>().rfind("cannot list (", 0), 0u);
}

#if !defined(_WIN32)
TEST_F(LibraryFixture, ALinkIsOneEntryAndNeverFollowed) {
    const std::string elsewhere = home() + "/elsewhere";
    file(elsewhere + "/big", 100000);
    std::filesystem::create_directories(place("Containers"));
    // The link carries the matching name while its target holds 100,000 bytes. Following it would
    // show up in the size, the entry count and the budget, which are checked below.
    std::filesystem::create_directory_symlink(elsewhere, os::join_path(place("Containers"), "com.example.a"));
    std::uint64_t budget = 1000;
    const AppFiles found = find("com.example.a", std::nullopt, budget);
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(found.files[0].entries, 1u);
    EXPECT_LT(found.files[0].logical_bytes, 100000u);
    // A matched item is not charged itself, and nothing beneath the link was visited, so the
    // budget is untouched.
    EXPECT_EQ(budget, 1000u);
}
#endif

}  // namespace
}  // namespace vorn
