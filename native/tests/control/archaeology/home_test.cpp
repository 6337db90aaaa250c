/*
 * Runs a table of POSIX and Windows spellings through is_root_path and names the failing path in
 * the message, because one loop covers the whole table.
 */
#include <gtest/gtest.h>

#include "control/archaeology/home.h"

namespace vorn::archaeology {
namespace {

TEST(ArchaeologyHomeRoots, ARootIsRecognisedInEverySpelling) {
    using cleanup::PathFlavour;
    struct Case {
        PathFlavour flavour;
        const char* path;
        bool root;
    };
    // Either slash, a lower-case drive letter and the long-path prefix leave a drive root a root,
    // and a bare server share counts too; one more component, as in C:\Users, does not.
    for (const Case& c : {Case{PathFlavour::Posix, "/", true}, Case{PathFlavour::Posix, "//", true},
                          Case{PathFlavour::Posix, "/home", false}, Case{PathFlavour::Windows, "C:\\", true},
                          Case{PathFlavour::Windows, "c:/", true}, Case{PathFlavour::Windows, "\\\\?\\C:\\", true},
                          Case{PathFlavour::Windows, "\\\\server\\share\\", true},
                          Case{PathFlavour::Windows, "\\\\?\\UNC\\server\\share\\", true},
                          Case{PathFlavour::Windows, "C:\\Users", false},
                          Case{PathFlavour::Windows, "\\\\?\\C:\\Users\\me", false}})
        EXPECT_EQ(is_root_path(c.flavour, c.path), c.root) << c.path;
}

}  // namespace
}  // namespace vorn::archaeology
