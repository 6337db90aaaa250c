// Names in the holding folder never replace anything; the folder's state is read without following links.
#include <gtest/gtest.h>

#include "control/cleanup/app_items.h"
#include "control/cleanup/holding.h"
#include "temp_tree.h"

namespace vorn::cleanup {
namespace {

// Each path handed out goes into `taken`, so a repeated "report.pdf" has to become "report 2.pdf"
// although no such file was made.
TEST(Holding, DestinationNamesAvoidTakenAndPresentNames) {
    test::TempTree t;
    auto& ops = os::default_file_ops();
    const std::string dir = t.str();
    std::set<std::string> taken;
    auto pick = [&](std::string_view name) {
        std::string p = choose_destination(ops, dir, name, taken);
        taken.insert(p);
        return std::string(final_name(p));
    };
    EXPECT_EQ(pick("report.pdf"), "report.pdf");
    EXPECT_EQ(pick("report.pdf"), "report 2.pdf");
    // "cache" was not picked before, only created on disk, so the number shows that the disk is
    // looked at as well.
    t.text("cache", "");
    EXPECT_EQ(pick("cache"), "cache 2");
    EXPECT_EQ(pick("archive.tar.gz"), "archive.tar.gz");
    // The number goes before the last dot only: "archive.tar.gz" gives "archive.tar 2.gz".
    EXPECT_EQ(pick("archive.tar.gz"), "archive.tar 2.gz");
    EXPECT_EQ(pick(""), "item");
    // With `taken` emptied, the two files on disk alone push the number to 3.
    taken.clear();
    t.text("doc.txt", "");
    t.text("doc 2.txt", "");
    EXPECT_EQ(pick("doc.txt"), "doc 3.txt");
}

TEST(Holding, TrashStateAndReasons) {
    test::TempTree t;
    auto& ops = os::default_file_ops();
    EXPECT_EQ(check_in_trash(ops, t.path("missing")), "not_in_trash");
    t.text("file", "");
    EXPECT_EQ(check_in_trash(ops, t.path("file")), "trash_unavailable");
    // An empty answer means the folder is usable.
    EXPECT_FALSE(check_in_trash(ops, t.str()));
    EXPECT_EQ(io_reason({os::IoKind::CrossesDevices, "x"}), "io:CrossesDevices");
}

}  // namespace
}  // namespace vorn::cleanup
