// The file operations behind the cleanup's moves: no-replace rename, error kinds, appends, tree removal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "os/dir_reader.h"
#include "os/file_ops.h"
#include "os/file_status.h"
#include "temp_tree.h"

namespace vorn::os {
namespace {

// Runs the file operations against real entries in a temporary tree that each of those tests makes
// for itself, then checks the returned value or error kind and, for changes, the disk as well, so
// that a right report with a wrong effect still fails. The two tables that turn system codes into
// error kinds are checked first, because the later tests compare kinds, which are the same on each
// platform, far more than messages. One wrapper around the default operations refuses a chosen
// file removal, which shows what a tree removal leaves behind when it is cut short.
std::string read_all(const std::string& path) {
    // Binary mode keeps Windows from changing line ends while reading. A file that cannot be
    // opened reads as an empty string, so a check against non-empty text also proves that the file
    // is there.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(IoKind, FortyFourDistinctNames) {
    std::set<std::string_view> names;
    // Equal names fold together in the set, so two kinds sharing one name would bring the count
    // below 44. The cast relies on the kinds being numbered from 0 without gaps. The set holds
    // views, not copies, so the names must outlive each call.
    for (int i = 0; i < kIoKindCount; ++i) names.insert(io_kind_name(static_cast<IoKind>(i)));
    // Written out instead of using kIoKindCount, so adding or dropping a kind has to be confirmed
    // here as well.
    EXPECT_EQ(names.size(), 44u);
    EXPECT_EQ(io_kind_name(IoKind::NotFound), "NotFound");
    EXPECT_EQ(io_kind_name(IoKind::Uncategorized), "Uncategorized");
}

TEST(IoKind, ClassifiesErrnoAndWin32Codes) {
    struct Case {
        int errno_value;
        IoKind kind;
    };
    // EACCES and EPERM share one kind, so a kind cannot be turned back into the errno it came
    // from.
    for (auto c : {Case{ENOENT, IoKind::NotFound}, Case{EACCES, IoKind::PermissionDenied},
                   Case{EPERM, IoKind::PermissionDenied}, Case{EEXIST, IoKind::AlreadyExists},
                   Case{EXDEV, IoKind::CrossesDevices}, Case{ENOSPC, IoKind::StorageFull},
                   Case{ENOTEMPTY, IoKind::DirectoryNotEmpty}, Case{EROFS, IoKind::ReadOnlyFilesystem},
                   Case{EIO, IoKind::InputOutputError}, Case{EBUSY, IoKind::ResourceBusy}})
        EXPECT_EQ(io_kind_from_errno(c.errno_value), c.kind) << c.errno_value;
    // A number the table does not know must still give a kind, never a failure.
    EXPECT_EQ(io_kind_from_errno(123456), IoKind::Uncategorized);

    struct WinCase {
        std::uint32_t code;
        IoKind kind;
    };
    // Plain numbers and no platform guard: this table is checked on every platform, not just on
    // Windows. Several codes may share a kind (2, 3 and 15 are all NotFound), and 32 is expected
    // to stay without a kind of its own.
    for (auto c : {WinCase{2, IoKind::NotFound}, WinCase{3, IoKind::NotFound}, WinCase{15, IoKind::NotFound},
                   WinCase{5, IoKind::PermissionDenied}, WinCase{17, IoKind::CrossesDevices},
                   WinCase{19, IoKind::ReadOnlyFilesystem}, WinCase{32, IoKind::Uncategorized},
                   WinCase{80, IoKind::AlreadyExists}, WinCase{183, IoKind::AlreadyExists},
                   WinCase{112, IoKind::StorageFull}, WinCase{99999, IoKind::Uncategorized}})
        EXPECT_EQ(io_kind_from_win32(c.code), c.kind) << c.code;
}

TEST(FileOps, RenameNeverReplacesAnExistingDestination) {
    test::TempTree t;
    t.text("a.txt", "source");
    t.text("b.txt", "user's file");
    auto& ops = default_file_ops();
    auto moved = ops.rename_no_replace(t.path("a.txt"), t.path("b.txt"));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, IoKind::AlreadyExists);
    // The error alone would not prove much: a rename that replaced first and complained later
    // would show here as a missing a.txt or as "source" inside b.txt.
    EXPECT_EQ(read_all(t.path("a.txt")), "source");
    EXPECT_EQ(read_all(t.path("b.txt")), "user's file");

    // Folders too, onto a file or a folder.
    t.dir("d/inner");
    // Left empty on purpose of the check: a plain POSIX rename replaces an empty folder without a
    // word, so this is the case where only a no-replace rename gives an error.
    t.dir("e");
    EXPECT_EQ(ops.rename_no_replace(t.path("d"), t.path("e")).error().kind, IoKind::AlreadyExists);
    EXPECT_TRUE(std::filesystem::exists(t.path("d/inner")));

    // A free destination name works, and it uses up a.txt, which is why the same source is
    // NotFound two lines further on.
    ASSERT_TRUE(ops.rename_no_replace(t.path("a.txt"), t.path("c.txt")));
    EXPECT_EQ(read_all(t.path("c.txt")), "source");
    EXPECT_EQ(ops.rename_no_replace(t.path("a.txt"), t.path("z.txt")).error().kind, IoKind::NotFound);
}

TEST(FileOps, StatusDescribesTheEntryItselfWithItsIdentity) {
    test::TempTree t;
    t.file("f", 10);
    t.dir("d");
    auto& ops = default_file_ops();
    auto f = ops.status(t.path("f"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, NodeKind::File);
    EXPECT_EQ(f->size, 10u);
    EXPECT_EQ(ops.status(t.path("d"))->kind, NodeKind::Dir);
    EXPECT_EQ(ops.status(t.path("missing")).error().kind, IoKind::NotFound);
#ifndef _WIN32
    // The link leads to an existing folder, so a status that followed it would answer Dir instead
    // of Link.
    std::filesystem::create_directory_symlink(t.path("d"), t.path("link"));
    EXPECT_EQ(ops.status(t.path("link"))->kind, NodeKind::Link);
#endif
    // A rename keeps the identity.
    ASSERT_TRUE(ops.rename_no_replace(t.path("f"), t.path("g")));
    auto g = ops.status(t.path("g"));
    // File ids are unique only within one volume, so identity is the pair and both halves are
    // compared.
    EXPECT_EQ(g->volume, f->volume);
    EXPECT_EQ(g->file_id, f->file_id);
}

// The by-path status is the single-path query's record: the same entry, identity and time, a time before
// 1970 read as 0, and the system's own error kind kept (a listing error alone would call ENOTDIR NotFound).
TEST(FileOps, StatusIsTheSinglePathQuerysRecordWithTheSystemsErrorKind) {
    test::TempTree t;
    t.file("f", 7);
    t.dir("d");
    t.file("old", 3);
    // Ten years before the epoch, 3653 days, so the time is -315619200 seconds: a value that is
    // clearly negative whatever the rounding of the file system.
    const std::chrono::sys_seconds in_1960{std::chrono::sys_days{std::chrono::year{1960} / 1 / 1}};
    std::filesystem::last_write_time(t.path("old"), std::filesystem::file_time_type::clock::from_sys(in_1960));
    auto& ops = default_file_ops();
    for (const char* name : {"f", "d", "old"}) {
        SCOPED_TRACE(name);
        auto node = ops.status(t.path(name));
        auto single = file_status(t.path(name), false);
        ASSERT_TRUE(node);
        ASSERT_TRUE(single);
        // The two records use separate kind types, so they are compared as numbers. This holds
        // only while both list their kinds in the same order.
        EXPECT_EQ(static_cast<int>(node->kind), static_cast<int>(single->kind));
        EXPECT_EQ(node->size, single->size);
        EXPECT_EQ(node->volume, single->volume);
        EXPECT_EQ(node->file_id, single->file_id);
        // "f" and "d" were made just now and come through here with equal times; "old" takes the
        // other branch, where one query keeps the negative time and the other gives 0.
        if (single->mtime_secs >= 0) {
            EXPECT_EQ(node->mtime_secs, single->mtime_secs);
            EXPECT_EQ(node->mtime_nanos, single->mtime_nanos);
        } else {
            EXPECT_EQ(node->mtime_secs, 0);
            // The fraction is cleared together with the seconds; left alone, it would turn an old
            // time into a moment just after the epoch.
            EXPECT_EQ(node->mtime_nanos, 0u);
        }
    }
    // Proves that the file system really stored the 1960 time. Without this, a clamped time would
    // send "old" through the first branch and the reading as 0 would go untested.
    EXPECT_LT(file_status(t.path("old"), false)->mtime_secs, 0);
    EXPECT_EQ(ops.status(t.path("missing")).error().kind, IoKind::NotFound);
#ifndef _WIN32
    EXPECT_EQ(ops.status(t.path("f") + "/x").error().kind, IoKind::NotADirectory);
#endif
}

TEST(FileOps, AppendAddsWholeLinesAndCreatesTheFile) {
    test::TempTree t;
    auto& ops = default_file_ops();
    ASSERT_TRUE(ops.append(t.path("j.jsonl"), "one\n", true));
    // The last argument differs between the two calls, yet the text must come out the same: the
    // first call makes the file and the second adds behind its line.
    ASSERT_TRUE(ops.append(t.path("j.jsonl"), "two\n", false));
    EXPECT_EQ(*ops.read_file(t.path("j.jsonl"), 1 << 20), "one\ntwo\n");
    // A missing file is made, but missing folders above it are not.
    EXPECT_FALSE(ops.append(t.path("no/such/j.jsonl"), "x", false));
    EXPECT_TRUE(ops.free_space(t.str()).has_value());
    // A missing path is an error; the answer is not taken from the nearest folder that exists.
    EXPECT_FALSE(ops.free_space(t.path("no/such")).has_value());
}

// The engine's own journals are read as its state files are: regular files only, judged on the handle, up to
// a bound.
TEST(FileOps, ReadFileTakesOnlyARegularFileWithinTheBound) {
    test::TempTree t;
    auto& ops = default_file_ops();
    t.text("j.jsonl", "0123456789");
    // The bound is inclusive: ten bytes pass a limit of 10. With a limit of 9 the read fails as a
    // whole and does not hand back the first nine bytes.
    EXPECT_EQ(*ops.read_file(t.path("j.jsonl"), 10), "0123456789");
    auto over = ops.read_file(t.path("j.jsonl"), 9);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, IoKind::FileTooLarge);
    EXPECT_EQ(over.error().message, "larger than the limit of 9 bytes");
    EXPECT_EQ(ops.read_file(t.path("none"), 10).error().kind, IoKind::NotFound);
    // Only the failure is checked for a folder, not its kind.
    EXPECT_FALSE(ops.read_file(t.str(), 1 << 20));
#ifndef _WIN32
    std::filesystem::create_symlink(t.path("j.jsonl"), t.path("link"));
    // The target is a regular file within the bound, so it is the link itself that gets refused.
    EXPECT_EQ(ops.read_file(t.path("link"), 1 << 20).error().kind, IoKind::FilesystemLoop);
    // A FIFO without a writer would hold a blocking open for ever.
    ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(ops.read_file(t.path("fifo"), 1 << 20));
#endif
}

TEST(FileOps, RemoveTreeDeletesLinksNotTheirTargets) {
    test::TempTree t;
    t.file("victim/a/b/c.txt", 5);
    t.file("victim/top.txt", 5);
    t.file("outside/keep.txt", 5);
#ifndef _WIN32
    std::filesystem::create_directory_symlink(t.path("outside"), t.path("victim/a/link"));
#endif
    // The link sits two levels down, so it is met during the walk and not as the starting entry.
    ASSERT_TRUE(remove_tree(default_file_ops(), t.path("victim")));
    EXPECT_FALSE(std::filesystem::exists(t.path("victim")));
    EXPECT_TRUE(std::filesystem::exists(t.path("outside/keep.txt")));
    // Removing a tree that is already gone is an error, not a quiet success; a caller that does
    // not mind has to accept NotFound itself.
    EXPECT_EQ(remove_tree(default_file_ops(), t.path("victim")).error().kind, IoKind::NotFound);
}

TEST(FileOps, RemoveTreeClearsReadOnlyAndHandlesLongPaths) {
    test::TempTree t;
    auto& ops = default_file_ops();
    std::string deep = t.path("victim");
    // Each round adds a separator and 60 letters, 61 characters, so six rounds add 366 to the
    // base. That is beyond the classic Windows path limit of 260, while each single name stays
    // short enough for common file systems.
    for (int i = 0; i < 6; ++i) deep = deep + std::string(1, kPathSeparator) + std::string(60, static_cast<char>('a' + i));
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(ops.create_directories(deep));
    std::string file = deep + std::string(1, kPathSeparator) + "locked.txt";
    ASSERT_TRUE(ops.append(file, "data", false));
    t.file("victim/ro.txt", 3);
    // Without write permission: the read-only attribute on Windows.
    std::filesystem::permissions(t.path("victim/ro.txt"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // The long path has to be reachable before the removal, or its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(ops.status(file));
    auto done = remove_tree(ops, t.path("victim"));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_FALSE(std::filesystem::exists(t.path("victim")));
}

// Fails the n-th removal of a file: a delete that stops half way.
class FailingRemove : public ForwardingFileOps {
public:
    // fail_at counts from 1, so 3 refuses the third file.
    FailingRemove(FileOps& target, int fail_at) : ForwardingFileOps(target), fail_at_(fail_at) {}
    std::expected<void, IoError> remove_at(Folder& dir, const std::string& name, bool folder) override {
        // The count goes up only for files, since the test for a folder comes first; folder
        // removals pass through uncounted. Only the one matching call fails, and later ones would
        // work again.
        if (!folder && ++count_ == fail_at_) return std::unexpected(IoError{IoKind::PermissionDenied, "injected"});
        return target().remove_at(dir, name, folder);
    }

private:
    int fail_at_;
    int count_ = 0;
};

TEST(FileOps, RemoveTreeStopsAtTheFirstFailure) {
    test::TempTree t;
    for (int i = 0; i < 4; ++i) t.file("victim/f" + std::to_string(i), 1);
    FailingRemove ops(default_file_ops(), 3);
    auto done = remove_tree(ops, t.path("victim"));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, IoKind::PermissionDenied);
    EXPECT_TRUE(std::filesystem::exists(t.path("victim")));
    int left = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(t.path("victim"))) ++left;
    // Two removals pass and the third is refused, which leaves 4 - 2 = 2. A walk that carried on
    // would also remove the fourth file and leave 1. Only the number is checked, because the
    // listing order is up to the file system.
    EXPECT_EQ(left, 2);
}

}  // namespace
}  // namespace vorn::os
