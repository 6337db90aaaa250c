// The path-safety policy: the Windows grammar as one table over texts, and the POSIX flavour replayed on
// real fixture trees (links, "./" spellings, links to outside, a mount inside a root).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "control/cleanup/path_policy.h"
#include "control/cleanup/plan.h"
#include "temp_dir.h"

namespace vorn::cleanup {
namespace {

using Scope = PathScope;
// Short name for the flavour, to keep the table rows below readable.
constexpr auto W = PathFlavour::Windows;

// The Windows tables are judged as text alone, so neither the home nor the data folder named here
// has to exist, and the tests run on other systems too.
PolicyContext windows_context() {
    PolicyContext ctx;
    ctx.flavour = W;
    ctx.home = "C:\\Users\\user";
    ctx.data_dir = "C:\\Users\\user\\AppData\\Roaming\\Vorn";
    return ctx;
}

// Folds success and refusal into one string, so that a table row needs a single expected column.
std::string text_code(std::string_view path) {
    auto r = check_path_text(W, path);
    return r ? std::string("ok") : r.error();
}

TEST(PathText, WindowsGrammar) {
    struct Case {
        std::string path;
        std::string code;
    };
    // "C:foo" and "\foo\bar" depend on a current folder or drive, so they are not absolute, and a
    // network path needs both server and share. A "." passes in a plain path but not behind
    // "\\?\", where Windows takes names literally. ".. " with a trailing space counts as "..". The
    // row with a NUL gives its length of 6, since the string would otherwise end at that byte.
    const std::vector<Case> cases = {
        {"", "not_absolute"},
        {"C:foo", "not_absolute"},
        {"\\foo\\bar", "not_absolute"},
        {"foo\\bar", "not_absolute"},
        {"\\\\server\\share\\x", "ok"},
        {"\\\\server\\share", "ok"},
        {"\\\\server", "not_absolute"},
        {"\\\\?\\C:\\x", "ok"},
        {"\\\\.\\pipe\\x", "ok"},
        {"C:\\", "ok"},
        {"c:/a/b", "ok"},
        {"C:\\a\\..\\b", "path_traversal"},
        {"C:/a/../b", "path_traversal"},
        {"C:\\a\\.\\b", "ok"},
        {"\\\\?\\C:\\a\\.\\b", "path_traversal"},
        {"\\\\?\\C:\\a\\..\\b", "path_traversal"},
        {"C:\\a\\.. \\b", "path_traversal"},
        {std::string("C:\\a\0b", 6), "embedded_nul"},
        {"C:\\a\xff", "non_utf8_path"},
        {"C:\\a\xed\xa0\x80", "non_utf8_path"},  // a lone surrogate in WTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(text_code(c.path), c.code) << c.path;
}

// Stricter than the general text check above: "C:\a\.\b" passes there and is refused here,
// wherever in the path the dot stands. Only a whole name of "." or ".." counts, so ".hidden" and
// "b." pass, and doubled separators are accepted.
TEST(PathText, ItemPathsRefuseEveryDotName) {
    constexpr auto P = PathFlavour::Posix;
    struct Case {
        PathFlavour flavour;
        std::string path;
        std::string code;
    } cases[] = {
        {W, "C:\\a\\.\\b", "path_traversal"},
        {W, "C:/a/./b", "path_traversal"},
        {W, "C:\\a\\.", "path_traversal"},
        {W, "C:\\.\\a", "path_traversal"},
        {W, "\\\\?\\C:\\a\\.\\b", "path_traversal"},
        {W, "C:\\a\\..\\b", "path_traversal"},
        {W, "C:\\a\\.b\\c.", "ok"},  // names that only begin or end with a dot
        {W, "C:\\a\\\\b", "ok"},
        {W, "\\\\.\\C:\\a", "ok"},  // the device prefix is no name
        {P, "/a/./b", "path_traversal"},
        {P, "/a/.", "path_traversal"},
        {P, "/./a", "path_traversal"},
        {P, "/a/.hidden/b.", "ok"},
        {P, "/a//b/", "ok"},
        {P, "a/b", "not_absolute"},
    };
    for (const auto& c : cases) {
        auto r = check_item_path_text(c.flavour, c.path);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.code) << c.path;
    }
}

// Win32 drops dots and spaces at the end of a name, so "a.txt." and "a.txt" can lead to the same
// file. One such name anywhere in the path is enough to mark it, a parent folder included. A
// leading dot is kept, the "." in the "\\.\" prefix is not a name, and under POSIX a trailing dot
// is an ordinary character.
TEST(PathText, NamesWin32WouldStripMarkAnAmbiguousCanonicalPath) {
    struct Case {
        PathFlavour flavour;
        std::string path;
        bool strips;
    } cases[] = {
        {W, "C:\\users\\fixture\\a.txt", false},
        {W, "C:\\users.\\fixture\\a.txt", true},
        {W, "C:\\users\\fixture \\a.txt", true},
        {W, "C:\\users\\fixture\\Temp.\\a.txt", true},
        {W, "C:\\users\\fixture\\a.txt.", true},
        {W, "C:\\users\\fixture\\a.txt ", true},
        {W, "C:\\users\\fixture\\a.txt. .", true},
        {W, "\\\\?\\UNC\\server\\share\\a", false},
        {W, "\\\\.\\C:\\a", false},
        {W, "C:\\", false},
        {W, "C:\\.hidden\\a", false},
        {PathFlavour::Posix, "/home/u/a.txt.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_name_win32_strips(c.flavour, c.path), c.strips) << c.path;
}

TEST(PathText, ComponentsAndWithin) {
    // The comparison goes by components: separators of either kind, repeated or trailing ones and
    // "." names make no difference.
    EXPECT_TRUE(components_equal(W, "C:\\a\\.\\b", "C:\\a\\b"));
    EXPECT_TRUE(components_equal(W, "c:\\a\\b\\", "C:/a//b"));
    EXPECT_FALSE(components_equal(W, "C:\\A", "C:\\a"));  // names compare byte for byte
    // The drive letter's case is ignored, but a verbatim prefix makes a different path even when
    // all the names agree.
    EXPECT_FALSE(components_equal(W, "\\\\?\\C:\\a", "C:\\a"));
    // Trailing dots and spaces are dropped before comparing, so "AppData." equals "AppData" and "x
    // " equals "x".
    EXPECT_TRUE(components_equal(W, "C:\\AppData.\\x ", "C:\\AppData\\x"));
    EXPECT_TRUE(strictly_below(W, "C:\\a\\b", "C:\\a"));
    // A folder is not below itself, even when one of the two texts has a trailing separator.
    EXPECT_FALSE(strictly_below(W, "C:\\a", "C:\\a\\"));
    // "C:\ab" begins with the text "C:\a" but is a sibling of it; a plain comparison of text
    // prefixes would get this wrong.
    EXPECT_FALSE(strictly_below(W, "C:\\ab", "C:\\a"));
    // Unlike the equality above, this check ignores letter case in the names as well.
    EXPECT_TRUE(path_within(W, "C:\\Users\\U\\X", "c:\\users\\u\\"));
    EXPECT_FALSE(path_within(W, "C:\\Users\\Ux", "C:\\Users\\U"));
    // Drive and share prefixes come back in lower case, so that two of them can be compared
    // directly. POSIX paths have no prefix, which is told apart from an empty one.
    EXPECT_EQ(path_prefix(W, "c:\\x"), "c:");
    EXPECT_EQ(path_prefix(W, "\\\\Srv\\Share\\x"), "\\\\srv\\share");
    EXPECT_EQ(path_prefix(PathFlavour::Posix, "/x"), std::nullopt);
    // The relative part is written with "/" and takes on the separator of the flavour; a base that
    // already ends in a separator does not get a second one.
    EXPECT_EQ(join_relative(W, "C:\\h", "AppData/Local/Temp"), "C:\\h\\AppData\\Local\\Temp");
    EXPECT_EQ(join_relative(PathFlavour::Posix, "/h/", "a/b"), "/h/a/b");
    // Lowering goes beyond ASCII, and a byte that is not valid UTF-8 becomes the replacement
    // character instead of making the call fail.
    EXPECT_EQ(lowered_text("ÀÉ\xff"), "àé\xef\xbf\xbd");
}

// Every edge case of the policy, in the Windows flavour: home C:\Users\user, data folder in Roaming\Vorn.
TEST(PathPolicy, WindowsClassifierTable) {
    // The same path can appear with several scopes, because the answer depends on both.
    struct Case {
        std::string path;
        Scope scope;
        std::string code;  // empty: allowed
    };
    const auto S = Scope::Standard, P = Scope::Personal, A = Scope::Apps;
    // "C:\Users" and "Roaming" answer "vorn_data_dir" because they contain the data folder and
    // would take it along; the home folder contains it too but has its own code. The Personal
    // scope opens what is inside Documents but not Documents itself, while Videos is open as a
    // whole. Personal also refuses some things that Standard lets through, such as "Library\x" and
    // the inside of an ".app" folder, so no scope is simply wider than another.
    const std::vector<Case> cases = {
        {"C:\\", S, "root_dir"},
        {"D:\\", S, "root_dir"},
        {"\\\\server\\share", S, "root_dir"},
        {"D:\\Windows\\x", S, "system_path"},
        {"C:\\ProgramData\\x", S, "system_path"},
        {"c:\\$recycle.bin", S, "system_path"},
        {"C:\\$RECYCLE.BIN", P, "system_path"},
        {"C:\\Program Files (x86)\\App", A, "system_path"},
        {"C:\\Users", S, "vorn_data_dir"},
        {"C:\\Users\\user", S, "home_dir"},
        {"C:\\Users\\user\\", P, "home_dir"},
        {"C:\\Users\\user\\AppData\\Roaming", S, "vorn_data_dir"},
        {"C:\\Users\\user\\AppData\\Roaming\\App", S, "protected_location"},
        {"C:\\Users\\user\\AppData\\Roaming\\Vorn\\cleanup\\key", P, "vorn_data_dir"},
        {"C:\\Users\\user\\AppData\\Local\\Temp\\x", S, ""},
        {"C:\\Users\\user\\AppData\\LocalLow\\x", S, "protected_location"},
        {"C:\\Users\\user\\AppData\\Local\\Microsoft\\Credentials\\x", S, "protected_location"},
        {"C:\\Users\\user\\OneDrive - Work\\x", S, "protected_location"},
        {"C:\\Users\\user\\onedrive\\x", P, "protected_location"},
        {"C:\\Users\\user\\AppData\\Local\\Vorn\\Trash", S, "protected_location"},
        {"C:\\Users\\user\\AppData\\Local\\Vorn\\Trash\\run-1\\x", P, "protected_location"},
        {"C:\\Users\\user\\Documents\\x", S, "protected_location"},
        {"C:\\Users\\user\\Documents\\x", A, "protected_location"},
        {"C:\\Users\\user\\Documents\\x", P, ""},
        {"C:\\Users\\user\\Documents", S, "protected_location"},
        {"C:\\Users\\user\\Documents", P, "protected_location"},
        {"C:\\Users\\user\\Documents", A, "protected_location"},
        {"C:\\Users\\user\\Videos", P, ""},
        {"C:\\Users\\user\\Videos\\x", S, "protected_location"},
        {"C:\\Users\\user\\Saved Games\\x", S, "protected_location"},
        {"C:\\Users\\user\\Downloads\\tool.app\\x", P, "app_bundle"},
        {"C:\\Users\\user\\Downloads\\tool.app\\x", S, ""},
        {"C:\\Users\\user\\Library\\x", P, "library_path"},
        {"C:\\Users\\user\\Library\\x", S, ""},
        {"C:\\Users\\user\\Library\\Application Support\\x", S, "protected_location"},
        {"C:\\Users\\user\\Library\\Application Support\\x", A, ""},
        {"C:\\Users\\user\\Movies\\x", S, "protected_location"},
        {"C:\\Users\\user\\Movies\\x", P, ""},
        {"C:\\Users\\user\\.ssh\\id", P, "protected_location"},
        {"C:\\Users\\user\\.Trash\\x", S, "protected_location"},
        {"C:\\Users\\user\\NTUSER.DAT", S, "protected_location"},
        {"C:\\Users\\user\\ntuser.dat.LOG1", S, ""},
        {"C:\\Users\\user\\Downloads\\x.photoslibrary\\a", S, "media_library"},
        {"C:\\Users\\user\\Downloads\\Music.MusicLibrary", P, "media_library"},
        {"C:\\Users\\user\\Downloads\\x", S, ""},
        {"C:\\Users\\other\\Downloads\\x", S, ""},
        // Other spellings of protected places never slip past: "/" separators, letter case, Win32's
        // trailing dots and spaces, repeated separators, "." names, verbatim and device prefixes.
        {"C:/Users/user/AppData/Roaming/App/x", S, "protected_location"},
        {"c:/users/USER/appdata/local/VORN/trash", S, "protected_location"},
        {"C:\\Users\\user\\AppData.\\Roaming\\App", S, "protected_location"},
        {"C:\\Users\\user\\Documents \\x", S, "protected_location"},
        {"C:\\Users\\user\\\\Desktop\\.\\x", S, "protected_location"},
        {"C:\\Users\\user\\DESKTOP", P, "protected_location"},
        {"C:\\Users\\User", S, "home_dir"},
        {"\\\\?\\C:\\Users\\user\\Documents\\x", S, "protected_location"},
        {"\\\\.\\C:\\Users\\user\\AppData\\Roaming\\App", S, "protected_location"},
        {"\\\\?\\C:\\Windows\\System32", S, "system_path"},
        {"C:\\Users\\user\\Downloads\\..\\Documents\\x", S, "path_traversal"},
        {"Users\\user\\x", S, "not_absolute"},
    };
    auto ctx = windows_context();
    for (const auto& c : cases) {
        // The classifier answers nothing for an allowed path, which becomes the empty code of the
        // table. The scope is printed as a number, to tell apart rows that share a path.
        auto r = classify_protected_text(ctx, c.path, c.scope);
        EXPECT_EQ(r.value_or(""), c.code) << c.path << " scope " << static_cast<int>(c.scope);
    }
}

TEST(PathPolicy, ProtectedPlacesOfTheSystemsOwnHomeStayProtected) {
    // A request that names another home does not lift the protection of the real profile.
    auto ctx = windows_context();
    // The request's home and data folder are both moved to another drive, so only `other_homes`
    // can still protect the profile on C:.
    ctx.home = "D:\\fake";
    ctx.data_dir = "D:\\fake\\data";
    ctx.other_homes = {"C:\\Users\\user"};
    EXPECT_EQ(classify_protected_text(ctx, "C:\\Users\\user\\AppData\\Roaming\\App\\x", Scope::Personal),
              "protected_location");
    EXPECT_EQ(classify_protected_text(ctx, "C:\\Users\\user\\.ssh\\id_rsa", Scope::Personal), "protected_location");
    EXPECT_EQ(classify_protected_text(ctx, "C:\\Users\\user", Scope::Personal), "home_dir");
    // Ordinary folders of the requested home stay open, so the extra homes add protection only for
    // their own places.
    EXPECT_EQ(classify_protected_text(ctx, "D:\\fake\\Downloads\\x", Scope::Personal), std::nullopt);
}

#ifndef _WIN32

// The POSIX flavour on a real tree: <root>/home is the home folder, <root>/home/AppData/Roaming/Vorn the
// data folder, <root>/outside lies outside it.
class PosixPolicy : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder may itself be reached through a link. Without resolving it first,
        // valid paths built from it would be refused as not canonical.
        root_ = std::filesystem::canonical(tmp_.path()).string();
        home_ = root_ + "/home";
        // AppData/Local/Vorn/Trash is not made here, so tests that name it are asking about a
        // folder that does not exist yet.
        for (const char* d : {"/home/AppData/Roaming/Vorn", "/home/AppData/Roaming/App", "/home/AppData/Local/Temp/t",
                              "/home/Documents/d", "/home/Downloads/sub", "/outside/o"})
            std::filesystem::create_directories(root_ + d);
        for (const char* f : {"/home/AppData/Local/Temp/t/a.tmp", "/home/Downloads/sub/f.bin", "/outside/o/x"})
            std::ofstream(root_ + f) << "data";
        ctx_.flavour = PathFlavour::Posix;
        ctx_.home = home_;
        ctx_.data_dir = home_ + "/AppData/Roaming/Vorn";
    }
    // Gives "ok" for success; a test that cares about the returned path dereferences the result
    // itself.
    std::string code(const std::expected<std::string, Refusal>& r) { return r ? std::string("ok") : r.error(); }

    test::TempDir tmp_;
    std::string root_, home_;
    PolicyContext ctx_;
};

TEST_F(PosixPolicy, ClassifierSeesThroughLinksAndSpellings) {
    // The link sits in a folder that is not protected and leads into one that is, so the text of
    // the path alone would give the wrong answer.
    std::filesystem::create_directory_symlink(home_ + "/AppData/Roaming", home_ + "/Downloads/roaming");
    // "APPDATA/roaming" need not exist: protected names match in any letter case, even where the
    // file system tells cases apart. "not-yet-made" does not exist either, yet the link above it
    // is still followed, so a missing last name does not hide the real place.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {home_ + "/AppData/Local/Temp/t", ""},
        {home_ + "/./AppData//Roaming/App", "protected_location"},
        {home_ + "/APPDATA/roaming/App", "protected_location"},
        // The text names Downloads; the place is Roaming.
        {home_ + "/Downloads/roaming/App", "protected_location"},
        {home_ + "/Downloads/roaming/App/not-yet-made", "protected_location"},
        {home_ + "/Downloads/roaming/Vorn", "vorn_data_dir"},
        {"/etc/passwd", "system_path"},
        {"/usr", "system_path"},
        {"/", "root_dir"},
        {home_, "home_dir"},
        {home_ + "/", "home_dir"},
    };
    for (const auto& [path, want] : cases)
        EXPECT_EQ(classify_protected_path(ctx_, path, Scope::Standard).value_or(""), want) << path;
}

TEST_F(PosixPolicy, TargetValidation) {
    std::string temp = home_ + "/AppData/Local/Temp";
    std::filesystem::create_symlink(root_ + "/outside/o", temp + "/to-outside");
    std::filesystem::create_directory_symlink(temp, home_ + "/temp-link");
    // Temp is the only root, so Downloads/sub is refused although it lies in the home folder and
    // is not protected.
    const std::vector<std::string> roots = {temp};
    // The root itself is refused as well, since a target has to lie strictly below it.
    // "temp-link/t" does lead into the root, but by another spelling than the real one, and so
    // fails as not canonical.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {temp + "/t", "ok"},
        {temp + "/t/a.tmp", "ok"},
        {temp + "/./t", "path_traversal"},  // an item path is canonical when written; a "." is an edit
        {temp + "//t/", "ok"},              // repeated and trailing separators name the same components
        {temp + "/gone", "missing"},
        {temp + "/to-outside", "symlink"},
        {home_ + "/temp-link/t", "path_not_canonical"},  // a link in a parent folder
        {temp, "outside_allowed_roots"},
        {home_ + "/Downloads/sub", "outside_allowed_roots"},
        {temp + "/../Temp/t", "path_traversal"},
        {"AppData/Local/Temp/t", "not_absolute"},
    };
    for (const auto& [path, want] : cases)
        EXPECT_EQ(code(validate_target(ctx_, path, roots, Scope::Standard)), want) << path;
    // The caller gets the cleaned path back and not the text it passed in: "Temp//t/" comes out as
    // "Temp/t".
    EXPECT_EQ(*validate_target(ctx_, temp + "//t/", roots, Scope::Standard), temp + "/t");
    // Restoring keeps the same rule about dot names, even for a path where nothing exists yet.
    EXPECT_EQ(code(validate_restore(ctx_, temp + "/./new", roots, Scope::Standard)), "path_traversal");
    // With the apps scope only direct children of a root pass.
    EXPECT_EQ(code(validate_target(ctx_, temp + "/t/a.tmp", roots, Scope::Apps)), "outside_allowed_roots");
    EXPECT_EQ(code(validate_target(ctx_, temp + "/t", roots, Scope::Apps)), "ok");
}

TEST_F(PosixPolicy, RootValidators) {
    // Two links to the same folder, one inside the home and one outside, show how the validators
    // differ: validate_root refuses a link given as the root, while validate_home_root resolves
    // links and judges the place they lead to.
    std::filesystem::create_directory_symlink(home_ + "/Downloads", home_ + "/dl-link");
    std::filesystem::create_directory_symlink(home_ + "/Downloads", root_ + "/outside/dl");
    std::string temp = home_ + "/AppData/Local/Temp";
    EXPECT_EQ(code(validate_root(ctx_, temp)), "ok");
    EXPECT_EQ(code(validate_root(ctx_, home_ + "/nothing")), "missing_root");
    EXPECT_EQ(code(validate_root(ctx_, home_ + "/dl-link")), "symlink_root");
    EXPECT_EQ(code(validate_root(ctx_, home_ + "//Downloads/")), "ok");
    EXPECT_EQ(code(validate_root(ctx_, root_ + "/outside/o")), "root_outside_home");
    EXPECT_EQ(code(validate_root(ctx_, home_ + "/AppData/Roaming/App")), "protected_location");
    EXPECT_EQ(code(validate_root(ctx_, temp + "/t/a.tmp")), "ok");  // a root need not be a folder here
    // The same file that validate_root has just accepted; this validator also asks for a folder.
    EXPECT_EQ(code(validate_dir_root(ctx_, temp + "/t/a.tmp")), "not_a_directory");
    // The duplicate finder's roots are canonicalised, a link in a parent folder included.
    EXPECT_EQ(*validate_home_root(ctx_, root_ + "/outside/dl/sub"), home_ + "/Downloads/sub");
    EXPECT_EQ(code(validate_home_root(ctx_, home_)), "home_dir");
    // Documents as a whole may not be a root, but a folder inside it may.
    EXPECT_EQ(code(validate_home_root(ctx_, home_ + "/Documents")), "protected_location");
    EXPECT_EQ(code(validate_home_root(ctx_, home_ + "/Documents/d")), "ok");
    EXPECT_EQ(code(validate_home_root(ctx_, root_ + "/outside")), "root_outside_home");
}

TEST_F(PosixPolicy, RestoreValidation) {
    std::string temp = home_ + "/AppData/Local/Temp";
    const std::vector<std::string> roots = {temp};
    // The file is still at its place, so a restore would have to overwrite it and is refused.
    EXPECT_EQ(code(validate_restore(ctx_, temp + "/t/a.tmp", roots, Scope::Standard)), "original_path_exists");
    // Neither "made" nor "later" exists. The restore is accepted all the same, since the nearest
    // existing folder is the root itself.
    EXPECT_EQ(*validate_restore(ctx_, temp + "/made/later/x", roots, Scope::Standard), temp + "/made/later/x");
    std::filesystem::remove_all(temp);
    // With the root removed, the nearest folder that still exists is AppData/Local, which lies
    // above the root, so nothing ties the restore to an allowed place any more.
    EXPECT_EQ(code(validate_restore(ctx_, temp + "/t/a.tmp", roots, Scope::Standard)), "restore_parent_outside_root");
}

TEST_F(PosixPolicy, MountInsideARootIsAnotherVolume) {
    std::string temp = home_ + "/AppData/Local/Temp";
    std::string mnt = temp + "/mnt";
    std::filesystem::create_directory(mnt);
    // Mounting needs rights that an ordinary test run lacks, so the test is skipped and not
    // failed.
    if (::mount("vorn-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    std::ofstream(mnt + "/inside") << "x";
    // The mount point and a file inside it are both refused, although by their text they lie below
    // the root.
    EXPECT_EQ(code(validate_target(ctx_, mnt, {temp}, Scope::Standard)), "cross_volume");
    EXPECT_EQ(code(validate_target(ctx_, mnt + "/inside", {temp}, Scope::Standard)), "cross_volume");
    // The holding folder has not been made, so the answer has to come from a folder above it that
    // exists.
    EXPECT_FALSE(same_volume(mnt + "/inside", home_ + "/AppData/Local/Vorn/Trash"));
    EXPECT_TRUE(same_volume(temp + "/t/a.tmp", home_ + "/AppData/Local/Vorn/Trash"));
    // Walks never cross into the other file system: the mount point counts as one entry, its content not.
    std::uint64_t budget = 100;
    auto m = measure_tree(temp, budget, 64);
    ::umount(mnt.c_str());
    // The unmount comes before this check because a failed ASSERT leaves the test at once, and the
    // mount would then stay behind in the temporary tree.
    ASSERT_TRUE(m);
    // Going into the mount would have counted "inside" too and given 5.
    EXPECT_EQ(m->entries, 4u);  // temp, t, t/a.tmp, mnt
}

#endif

}  // namespace
}  // namespace vorn::cleanup
