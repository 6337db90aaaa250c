// The read-only mark of an entry, whether a folder takes new names, and secrets that are read only while
// they are private.
#include <gtest/gtest.h>

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

#include "os/file_status.h"
#include "temp_tree.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// Makes real entries in a temporary tree, changes their permissions, access list or owner, and
// checks what the status and secret-file functions then report. The secret tests share one path:
// write the file owner-only, loosen a single thing, read it back, and compare a short code that
// holds either the text or the reason for refusal. What counts as private is tested by platform,
// through an access list on Windows and through mode bits, links and ownership elsewhere.
TEST(FileStatus, ReadOnlyMark) {
    vorn::test::TempTree tree;
    tree.file("a.txt", 3);
    auto path = tree.path("a.txt");
    EXPECT_FALSE(file_status(path, false)->read_only);
    // Write permission is taken from all three classes at once. Giving it back to the owner alone
    // is enough to clear the mark again.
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
    // The answer is a plain yes or no, so a missing folder simply counts as not writable.
    EXPECT_FALSE(folder_writable(tree.path("missing")));
}

std::string secret_code(const std::expected<std::string, SecretFileProblem>& r) {
    // The prefix keeps a secret whose text happens to be "missing" apart from the error of that
    // name.
    if (r) return "ok:" + *r;
    switch (r.error()) {
        case SecretFileProblem::Missing: return "missing";
        case SecretFileProblem::NotPrivate: return "not_private";
        case SecretFileProblem::Unreadable: return "unreadable";
    }
    // Reached only by a value outside the listed problems. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new one.
    return "?";
}

TEST(SecretFile, WrittenOwnerOnlyAndReadBack) {
    vorn::test::TempTree tree;
    const std::string key = tree.path("key");
    ASSERT_TRUE(write_owner_only_file_atomic(key, "secret"));
    EXPECT_EQ(secret_code(read_owner_only_file(key, 64)), "ok:secret");
    // "secret" is six bytes and the limit is inclusive, so 6 is enough. With 5 the read is refused
    // instead of returning a shortened secret.
    EXPECT_EQ(secret_code(read_owner_only_file(key, 6)), "ok:secret");
    EXPECT_EQ(secret_code(read_owner_only_file(key, 5)), "unreadable");
    EXPECT_EQ(secret_code(read_owner_only_file(tree.path("none"), 64)), "missing");
    tree.dir("folder");
    EXPECT_EQ(secret_code(read_owner_only_file(tree.path("folder"), 64)), "unreadable");
}

#if defined(_WIN32)
TEST(SecretFile, AnAccessEntryForAnyoneElseMakesItNotPrivate) {
    vorn::test::TempTree tree;
    const std::string key = tree.path("key");
    ASSERT_TRUE(write_owner_only_file_atomic(key, "secret"));
    // Everyone ("WD") may read, beside the owner.
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &sd,
                                                                     nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // The list points into the descriptor's own memory, so the descriptor may be freed only after
    // the list has been applied to the file.
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::wstring wide = fs::path(key).wstring();
    DWORD rc = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     dacl, nullptr);
    // Freed before the result is asserted, because a failed ASSERT returns from the test at once.
    LocalFree(sd);
    ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(secret_code(read_owner_only_file(key, 64)), "not_private");
}
#else
TEST(SecretFile, AnyoneButTheOwnerMakesItNotPrivate) {
    // Mode bits are read even as root, so each of these holds whoever runs the test.
    using P = fs::perms;
    struct Case {
        P added;
        const char* code;
    } cases[] = {
        {P::none, "ok:secret"},        {P::group_read, "not_private"}, {P::group_write, "not_private"},
        {P::others_read, "not_private"}, {P::others_write, "not_private"}, {P::group_exec, "not_private"},
    };
    // Each case gets a fresh file, so added bits never pile up. The first row adds nothing and
    // reads fine, which pins the later refusals on the one added bit.
    for (const auto& c : cases) {
        vorn::test::TempTree tree;
        const std::string key = tree.path("key");
        ASSERT_TRUE(write_owner_only_file_atomic(key, "secret"));
        fs::permissions(key, c.added, fs::perm_options::add);
        EXPECT_EQ(secret_code(read_owner_only_file(key, 64)), c.code) << static_cast<int>(c.added);
    }
    // A link to a private file is not the file.
    vorn::test::TempTree tree;
    ASSERT_TRUE(write_owner_only_file_atomic(tree.path("real"), "secret"));
    fs::create_symlink(tree.path("real"), tree.path("link"));
    // The target would pass by itself, so the refusal comes from the link.
    EXPECT_EQ(secret_code(read_owner_only_file(tree.path("link"), 64)), "not_private");
}

TEST(SecretFile, AnotherOwnerMakesItNotPrivate) {
    vorn::test::TempTree tree;
    const std::string key = tree.path("key");
    ASSERT_TRUE(write_owner_only_file_atomic(key, "secret"));
    // Only root can give a file away; run as anyone else, there is nothing to try.
    if (::chown(key.c_str(), ::geteuid() + 1000, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "cannot change owners here";
    // The mode bits still grant the owner alone, and root could read the file anyway, so only a
    // comparison of owners can give this answer.
    EXPECT_EQ(secret_code(read_owner_only_file(key, 64)), "not_private");
}
#endif

}  // namespace
}  // namespace vorn::os
