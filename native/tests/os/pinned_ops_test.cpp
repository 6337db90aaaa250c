// The file operations pinned by folder handles: links are never entered, a held folder keeps naming the folder
// that was opened whatever happens to its name, renames never replace, and a tree removal never follows a
// folder swapped for a link in the middle of its walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "os/dir_reader.h"
#include "os/file_ops.h"
#include "temp_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#endif

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// Exercises operations that take an open folder handle and a single name, and the helpers that
// walk from a root down to such a handle. Ordinary behaviour and error kinds come first; then,
// where links can be swapped in with one atomic exchange, the tests change the tree between
// opening and acting, or in the middle of a removal. Files outside the tree hold different text
// from those inside, so reading them back shows which folder an operation really reached.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NamesBelow, GivesTheNamesOfAPathStrictlyBelowItsRoot) {
    // Paths are built from the platform's separator, so the same cases run on Windows and
    // elsewhere.
    const std::string s(1, kPathSeparator);
    const std::string root = s + "h" + s + "u";
    EXPECT_EQ(names_below(root, root + s + "a" + s + "b"), (std::vector<std::string>{"a", "b"}));
    // A separator at the end of the root and a doubled one in the path add no empty names.
    EXPECT_EQ(names_below(root + s, root + s + s + "a"), (std::vector<std::string>{"a"}));
    // The root is not below itself, and "uu" only begins with the same letter as the root's last
    // name "u", so comparing bare text prefixes would wrongly accept it. Paths with ".." or "."
    // are refused, not resolved, and the last one is relative.
    for (const std::string& outside : {root, s + "h", s + "h" + s + "uu" + s + "a", root + s + ".." + s + "x",
                                       root + s + "." + s + "x", std::string("h") + s + "u" + s + "a"})
        EXPECT_FALSE(names_below(root, outside)) << outside;
}

TEST(PinnedOps, OpenStatusMakeListAndRemoveThroughHandles) {
    test::TempTree t;
    t.file("root/sub/f", 3);
    auto& ops = default_file_ops();
    auto root = ops.open_folder(t.path("root"));
    ASSERT_TRUE(root) << root.error().message;
    auto sub = ops.open_folder_at(**root, "sub");
    ASSERT_TRUE(sub);
    // A handle opened by name under another still knows its full path.
    EXPECT_EQ((*sub)->path(), t.path("root/sub"));
    EXPECT_EQ(ops.status_at(**sub, "f")->kind, NodeKind::File);
    EXPECT_EQ(ops.status_at(**sub, "f")->size, 3u);
    EXPECT_EQ(ops.status_at(**sub, "none").error().kind, IoKind::NotFound);
    EXPECT_EQ(ops.open_folder_at(**sub, "f").error().kind, IoKind::NotADirectory);
    EXPECT_EQ(ops.open_folder(t.path("root/sub/f")).error().kind, IoKind::NotADirectory);

    ASSERT_TRUE(ops.make_folder_at(**sub, "new"));
    EXPECT_EQ(ops.make_folder_at(**sub, "new").error().kind, IoKind::AlreadyExists);
    auto names = ops.list_folder(**sub);
    ASSERT_TRUE(names);
    // A folder is listed in whatever order the file system gives, so the names are sorted before
    // the comparison. The exact match also shows that "." and ".." are not handed out.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"f", "new"}));

    // Appends inside the held folder: a missing file is made only when asked, and then only when it is new.
    EXPECT_EQ(ops.append_at(**sub, "log", "a\n", false, false).error().kind, IoKind::NotFound);
    // The refused append must not have left an empty file behind.
    EXPECT_EQ(ops.status_at(**sub, "log").error().kind, IoKind::NotFound);
    ASSERT_TRUE(ops.append_at(**sub, "log", "a\n", true, true));
    // With the last argument set, the file has to be new, so a taken name is refused and "x" never
    // gets into the log, as the read below confirms.
    EXPECT_EQ(ops.append_at(**sub, "log", "x\n", false, true).error().kind, IoKind::AlreadyExists);
    ASSERT_TRUE(ops.append_at(**sub, "log", "b\n", false, false));
    EXPECT_EQ(read_all(t.path("root/sub/log")), "a\nb\n");
    // Asking for a new file reports the name as taken even when a folder holds it; without that
    // request, the folder itself is the error.
    EXPECT_EQ(ops.append_at(**sub, "new", "x", false, true).error().kind, IoKind::AlreadyExists);
#ifndef _WIN32
    EXPECT_EQ(ops.append_at(**sub, "new", "x", false, false).error().kind, IoKind::IsADirectory);
#endif
    ASSERT_TRUE(ops.remove_at(**sub, "log", false));

    ASSERT_TRUE(ops.remove_at(**sub, "f", false));
    // The last argument says whether a folder or a file is to be removed, so the caller has to
    // know the kind.
    ASSERT_TRUE(ops.remove_at(**sub, "new", true));
    EXPECT_TRUE(ops.list_folder(**sub)->empty());

    // A name must be exactly one step below the handle. An empty name or "." would mean the folder
    // itself, ".." its parent, and "a/b" would pass through a folder that nobody opened and
    // checked.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a") + kPathSeparator + "b"}) {
        EXPECT_EQ(ops.status_at(**sub, bad).error().kind, IoKind::InvalidInput) << bad;
        EXPECT_EQ(ops.open_folder_at(**sub, bad).error().kind, IoKind::InvalidInput) << bad;
        EXPECT_EQ(ops.remove_at(**sub, bad, false).error().kind, IoKind::InvalidInput) << bad;
        EXPECT_EQ(ops.append_at(**sub, bad, "x", false, true).error().kind, IoKind::InvalidInput) << bad;
    }
}

TEST(PinnedOps, RenameAtNeverReplacesAndMovesFoldersWhole) {
    test::TempTree t;
    t.text("a/f", "source");
    t.text("b/f", "user's file");
    t.file("a/d/inner", 1);
    auto& ops = default_file_ops();
    auto a = ops.open_folder(t.path("a"));
    auto b = ops.open_folder(t.path("b"));
    ASSERT_TRUE(a && b);
    // Both folders hold an "f", so the move is refused, and both texts are read back to show that
    // neither side changed.
    EXPECT_EQ(ops.rename_at(**a, "f", **b, "f").error().kind, IoKind::AlreadyExists);
    EXPECT_EQ(read_all(t.path("a/f")), "source");
    EXPECT_EQ(read_all(t.path("b/f")), "user's file");
    // Taken before the move, because afterwards the old name is gone. The same file id on the
    // other side shows that the folder was moved and not copied.
    auto before = ops.status_at(**a, "d");
    ASSERT_TRUE(ops.rename_at(**a, "d", **b, "d"));
    EXPECT_TRUE(fs::exists(t.path("b/d/inner")));
    EXPECT_EQ(ops.status_at(**b, "d")->file_id, before->file_id);
    EXPECT_EQ(ops.rename_at(**a, "gone", **b, "x").error().kind, IoKind::NotFound);
}

TEST(PinnedOps, PinPathWalksFromTheRootAndMakesWhatIsMissing) {
    test::TempTree t;
    t.file("root/x/y/f", 1);
    auto& ops = default_file_ops();
    auto pinned = pin_path(ops, t.path("root"), t.path("root/x/y/f"));
    ASSERT_TRUE(pinned) << pinned.error().message;
    // The path is split into a handle on the parent and the last name. That name is not opened, so
    // it may belong to a file, a link or nothing at all.
    EXPECT_EQ(pinned->name, "f");
    EXPECT_EQ(pinned->parent->path(), t.path("root/x/y"));
    EXPECT_EQ(pin_path(ops, t.path("root"), t.path("elsewhere/f")).error().kind, IoKind::InvalidInput);
    // Without the request to make folders, a gap in the way is an error. It also proves that
    // "no/such" did not exist before the next call.
    EXPECT_EQ(pin_path(ops, t.path("root"), t.path("root/no/such/f")).error().kind, IoKind::NotFound);

    auto made = pin_path(ops, t.path("root"), t.path("root/no/such/f"), true);
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(t.path("root/no/such")));
    // Only the folders on the way are made; the last name is left for the caller to create.
    EXPECT_FALSE(fs::exists(t.path("root/no/such/f")));

    // An entry directly in the root is held by the root's own handle.
    auto top = pin_path(ops, t.path("root"), t.path("root/x"));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->parent->path(), t.path("root"));
    auto folder = open_folder_below(ops, t.path("root"), t.path("root/x/y"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(ops.status_at(**folder, "f")->kind, NodeKind::File);
    // The root itself is accepted here, although it has no names below it.
    EXPECT_TRUE(open_folder_below(ops, t.path("root"), t.path("root")));
}

#ifndef _WIN32
TEST(PinnedOps, LinksAreNeverEnteredOrFollowed) {
    test::TempTree t;
    t.text("outside/keep", "outside");
    t.dir("root");
    fs::create_directory_symlink(t.path("outside"), t.path("root/link"));
    fs::create_symlink(t.path("outside/keep"), t.path("root/flink"));
    auto& ops = default_file_ops();
    auto root = ops.open_folder(t.path("root"));
    ASSERT_TRUE(root);
    // A link to a folder is reported as a loop, which tells it apart from a plain file under that
    // name, reported as NotADirectory.
    EXPECT_EQ(ops.open_folder_at(**root, "link").error().kind, IoKind::FilesystemLoop);
    EXPECT_EQ(ops.open_folder(t.path("root/link")).error().kind, IoKind::FilesystemLoop);
    EXPECT_EQ(ops.status_at(**root, "link")->kind, NodeKind::Link);
    // The link is in the middle of the way here, so each step of the walk has to refuse links, not
    // just the last one.
    EXPECT_EQ(pin_path(ops, t.path("root"), t.path("root/link/keep")).error().kind, IoKind::FilesystemLoop);
    // Asking for missing folders must not loosen the rule, or "new" would be made inside the
    // outside folder.
    EXPECT_EQ(pin_path(ops, t.path("root"), t.path("root/link/new/f"), true).error().kind, IoKind::FilesystemLoop);
    // A link is removed or moved itself.
    ASSERT_TRUE(ops.rename_at(**root, "flink", **root, "moved"));
    ASSERT_TRUE(ops.remove_at(**root, "moved", false));
    // Given a link as its top entry, the tree removal deletes the link alone. The file it led to
    // is read back next, and the root ends up empty.
    ASSERT_TRUE(remove_tree_at(ops, **root, "link"));
    EXPECT_EQ(read_all(t.path("outside/keep")), "outside");
    EXPECT_TRUE(fs::is_empty(t.path("root")));
}

TEST(PinnedOps, AHeldFolderStillNamesTheFolderAfterItsNameIsSwappedForALink) {
    test::TempTree t;
    t.text("home/sub/item", "the user's item");
    t.text("outside/item", "outside");
    t.dir("home/dest");
    fs::create_directory_symlink(t.path("outside"), t.path("home/link"));
    auto& ops = default_file_ops();
    // Both handles are taken before the exchange. Walking the paths afterwards would meet the link
    // at "sub" and test something else.
    auto pinned = pin_path(ops, t.path("home"), t.path("home/sub/item"));
    auto dest = open_folder_below(ops, t.path("home"), t.path("home/dest"));
    ASSERT_TRUE(pinned && dest);
    // Exchanged after the way was opened: "sub" now leads outside, the real folder sits at "link".
    ASSERT_EQ(::renameat2(AT_FDCWD, t.path("home/sub").c_str(), AT_FDCWD, t.path("home/link").c_str(), RENAME_EXCHANGE), 0);
    // The move goes by the held parent and a name. Going by the old path instead would pick up the
    // outside item, and the two different texts below would show it.
    ASSERT_TRUE(ops.rename_at(*pinned->parent, pinned->name, **dest, "item"));
    EXPECT_EQ(read_all(t.path("home/dest/item")), "the user's item");
    EXPECT_EQ(read_all(t.path("outside/item")), "outside");
}

// Swaps a folder inside the tree for a link to `outside` just after the tree's top folder was listed.
class SwapAfterListing : public ForwardingFileOps {
public:
    SwapAfterListing(FileOps& target, std::string folder, std::string link)
        : ForwardingFileOps(target), folder_(std::move(folder)), link_(std::move(link)) {}
    std::expected<std::vector<std::string>, IoError> list_folder(Folder& dir) override {
        // The names are read before the swap, so the caller still gets "sub" as part of the tree.
        // When it comes to act on that name, a link stands there.
        auto names = target().list_folder(dir);
        // Only the first listing swaps; a second exchange would put the real folder back.
        if (!swapped_) {
            swapped_ = true;
            ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
        }
        return names;
    }

private:
    std::string folder_, link_;
    bool swapped_ = false;
};

TEST(PinnedOps, RemoveTreeNeverEntersAFolderSwappedForALinkMidWalk) {
    test::TempTree t;
    t.text("item/sub/f", "inside");
    t.text("outside/f", "outside");
    fs::create_directory_symlink(t.path("outside"), t.path("spare"));
    // Takes full paths, since the exchange goes by name and not through a handle. The removal must
    // be given this wrapper, or its listings would never set off the swap.
    SwapAfterListing swapping(default_file_ops(), t.path("item/sub"), t.path("spare"));
    auto top = swapping.open_folder(t.str());
    ASSERT_TRUE(top);
    (void)remove_tree_at(swapping, **top, "item");
    // How the removal ends is left open, since it may stop or may delete the link. What counts is
    // that the file behind the link is still there with its text.
    EXPECT_EQ(read_all(t.path("outside/f")), "outside");
}

#endif

}  // namespace
}  // namespace vorn::os
