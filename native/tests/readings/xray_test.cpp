// The storage walk over fixture trees: tree shaping, top lists, categories, limits, failures, cancel, and
// the same report from one and from four workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "temp_tree.h"
#include "readings/xray.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "readings/scan.h"
#endif

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Runs one walk and unwraps the result. Without a reader it uses the system's, without a progress
// object a local one. A refused root is recorded as a failure and yields an empty report, so the
// caller's later checks still run.
ScanReport walk(const XRayRequest& req, unsigned workers = 1, os::DirReader* reader = nullptr,
                ScanProgress* progress = nullptr) {
    ScanProgress local;
    ScanProgress& p = progress ? *progress : local;
    auto r = xray_scan(req, p, workers, reader ? *reader : *os::system_dir_reader());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ScanReport{};
}

// Sets just the root; the other limits keep their defaults, which the folding and depth tests
// below rely on.
XRayRequest request(const TempTree& t) {
    XRayRequest r;
    r.root = t.str();
    return r;
}

// Looks at direct children and returns null when none matches. The pointer goes into the node's
// own vector, so the report must outlive it.
const Node* child(const Node& n, const std::string& name) {
    for (const auto& c : n.children)
        if (c.name == name) return &c;
    return nullptr;
}

// A tree deep and wide enough that a parallel run hands many level-3 folders to its workers.
void build_mixed_tree(const TempTree& t) {
    // Makes 36 level-3 folders of six files each, plus two loose files: 218 files in 85 folders,
    // the root included.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 4; ++c) {
                std::string base = "l1-" + std::to_string(a) + "/l2-" + std::to_string(b) + "/l3-" + std::to_string(c);
                // The sizes collide on purpose of the formula: with a = 0 and f = 0, b = 1, c = 0
                // and b = 0, c = 1 both give 11 bytes. Ties like this make the order of equal
                // entries matter between runs.
                for (int f = 0; f < 5; ++f)
                    t.file(base + "/l4/f" + std::to_string(f) + (f % 2 ? ".jpg" : ".log"), 10 * (a + 1) + b + c + f);
                t.file(base + "/top.mp4", 100 + a * 7 + b * 3 + c);
            }
    t.file("root.txt", 5);
    t.file("l1-0/mid.zip", 50);
}

TEST(XRay, ReportIsTheSameForOneAndFourWorkers) {
    TempTree t;
    build_mixed_tree(t);
    XRayRequest req = request(t);
    // Small limits force the trimming code to run: 7 of 85 folders and of 218 files are kept, and
    // a node with three child folders has to fold one.
    req.top_n = 7;
    req.tree_depth = 5;
    req.tree_children = 2;
    ScanReport one = walk(req, 1);
    ScanReport four = walk(req, 4);
    // Elapsed time differs from run to run, so it is cleared before the records and their written
    // text are compared.
    one.duration_ms = four.duration_ms = 0;
    EXPECT_EQ(one, four);
    std::string a, b;
    JsonOut oa(a), ob(b);
    write_scan_report(oa, one);
    write_scan_report(ob, four);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one.files, 3u * 3 * 4 * 6 + 2);
    EXPECT_EQ(one.directories, 1u + 3 + 9 + 36 + 36);
    // Sizes here are not rounded up to disk blocks: the 5-byte root.txt adds 5 to both totals.
    EXPECT_EQ(one.total_allocated_bytes, one.total_logical_bytes);
    EXPECT_EQ(one.tree.files, one.files);
    ASSERT_EQ(one.top_directories.size(), 7u);
    // The root's total includes all that lies below it, so it leads the list.
    EXPECT_EQ(one.top_directories[0].path, t.str());
    EXPECT_EQ(one.top_files.size(), 7u);
    EXPECT_EQ(one.hardlink_duplicates_skipped, 0u);
}

TEST(XRay, RootFailures) {
    TempTree t;
    t.file("plain", 1);
    ScanProgress p;
    XRayRequest req;
    req.root = t.path("missing");
    auto r = xray_scan(req, p, 1, *os::system_dir_reader());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "path not found: " + t.path("missing"));
    req.root = t.path("plain");
    r = xray_scan(req, p, 1, *os::system_dir_reader());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "not a directory: " + t.path("plain"));
    // A refused root leaves `finished` unset, so code that polls the progress cannot rely on that
    // flag to learn of the failure; the returned error tells it.
    EXPECT_FALSE(p.finished.load());
}

TEST(XRay, DepthAndEntryLimitsTruncate) {
    TempTree t;
    t.file("a.txt", 1);
    t.file("b.txt", 2);
    t.file("sub/c.txt", 3);
    XRayRequest req = request(t);
    // At depth 0 the root's own files are counted, but `sub` is neither entered nor counted as a
    // folder. Skipping it is what marks the report as truncated.
    req.max_depth = 0;
    ScanReport r = walk(req);
    EXPECT_EQ(r.files, 2u);
    EXPECT_EQ(r.directories, 1u);
    EXPECT_TRUE(r.truncated);
    EXPECT_TRUE(r.tree.children.empty());

    TempTree twenty;
    for (int i = 0; i < 20; ++i) twenty.file("f" + std::to_string(i), 1);
    XRayRequest lim = request(twenty);
    lim.max_entries = 10;
    ScanProgress p;
    ScanReport s = walk(lim, 1, nullptr, &p);
    EXPECT_EQ(s.files, 10u);
    EXPECT_EQ(p.entries.load(), 10u);
    EXPECT_TRUE(s.truncated);
    // Exactly as many entries as the limit allows is a complete walk; the mark needs something
    // left over.
    lim.max_entries = 20;
    EXPECT_FALSE(walk(lim).truncated);
}

TEST(XRay, ExcludedNamesSkipOnlyFoldersOfExactlyThatName) {
    TempTree t;
    t.file("Cache/a.bin", 10);
    t.file("p/cache/b.bin", 20);  // another folder, so case-insensitive file systems hold both
    t.file("x/Cache", 30);        // a file of the excluded name is counted
    XRayRequest req = request(t);
    // The match is on the exact name, case included. The 10 bytes under `Cache` drop out, leaving
    // 20 in p/cache and 30 in the file x/Cache.
    req.exclude_names = {"Cache"};
    ScanReport r = walk(req);
    EXPECT_EQ(r.files, 2u);
    EXPECT_EQ(r.total_logical_bytes, 50u);
    EXPECT_EQ(child(r.tree, "Cache"), nullptr);
    ASSERT_NE(child(r.tree, "p"), nullptr);
    EXPECT_NE(child(*child(r.tree, "p"), "cache"), nullptr);
    for (const auto& d : r.top_directories) EXPECT_NE(d.path, t.path("Cache"));
}

TEST(XRay, FoldsChildrenBeyondTheLimit) {
    TempTree t;
    // Folders d100 to d144 hold 100 to 144 bytes, so the size order is known. With the default
    // limit of 40 children, 45 − 40 = 5 are folded, the smallest ones of 100 to 104 bytes.
    for (int i = 0; i < 45; ++i) t.file("many/d" + std::to_string(100 + i) + "/f", 100 + i);
    // Exactly 40 children fit the limit, so no fold node is added.
    for (int i = 0; i < 40; ++i) t.file("forty/d" + std::to_string(i) + "/f", 1);
    ScanReport r = walk(request(t));
    const Node* many = child(r.tree, "many");
    ASSERT_NE(many, nullptr);
    // The fold node comes on top of the limit: 40 kept children and 1 fold, placed last.
    ASSERT_EQ(many->children.size(), 41u);
    EXPECT_EQ(many->children[0].name, "d144");
    const Node& fold = many->children.back();
    EXPECT_EQ(fold.name, "(5 smaller items)");
    EXPECT_EQ(fold.path, "");
    EXPECT_EQ(fold.allocated_bytes, 100u + 101 + 102 + 103 + 104);
    EXPECT_EQ(fold.files, 5u);
    EXPECT_TRUE(fold.children.empty());
    const Node* forty = child(r.tree, "forty");
    ASSERT_NE(forty, nullptr);
    EXPECT_EQ(forty->children.size(), 40u);
    for (const auto& d : r.top_directories) EXPECT_NE(d.path, "");  // fold nodes are never offered

    XRayRequest zero = request(t);
    // A limit of 0 does not empty the list: both top folders go into one fold node, so their bytes
    // still show in the tree.
    zero.tree_children = 0;
    ScanReport z = walk(zero);
    ASSERT_EQ(z.tree.children.size(), 1u);
    EXPECT_EQ(z.tree.children[0].name, "(2 smaller items)");
}

TEST(XRay, EqualSizesInNaturalNameOrder) {
    TempTree t;
    // Made out of order so that creation order cannot pass for the right one. Runs of digits
    // compare as numbers: small3 precedes small10, where a plain character comparison would put
    // small10 before small2a.
    for (const char* name : {"small10", "small3", "small1", "small2b", "small2a"}) t.file(std::string("r/") + name + "/f", 7);
    // One byte more than the others puts it first, as size is compared before the name.
    t.file("r/big/f", 8);
    for (unsigned workers : {1u, 4u}) {
        ScanReport r = walk(request(t), workers);
        const Node* root = child(r.tree, "r");
        ASSERT_NE(root, nullptr);
        std::vector<std::string> names;
        for (const auto& c : root->children) names.push_back(c.name);
        EXPECT_EQ(names, (std::vector<std::string>{"big", "small1", "small2a", "small2b", "small3", "small10"})) << workers;
    }
}

TEST(XRay, TreeDepthDropsDeeperChildren) {
    TempTree t;
    t.file("a/b/c/d/e/f.txt", 9);
    ScanReport r = walk(request(t));
    const Node* c = child(*child(*child(r.tree, "a"), "b"), "c");
    ASSERT_NE(c, nullptr);
    // The default tree depth ends at the third level below the root. It limits what is shown and
    // not what is walked: the file two folders further down still counts in this node's totals.
    EXPECT_TRUE(c->children.empty());
    EXPECT_EQ(c->files, 1u);
    EXPECT_EQ(c->allocated_bytes, 9u);
    XRayRequest flat = request(t);
    // Depth 0 keeps the root node alone.
    flat.tree_depth = 0;
    EXPECT_TRUE(walk(flat).tree.children.empty());
}

TEST(XRay, TopListsAndCategories) {
    TempTree t;
    t.file("b.bin", 100);
    t.file("a.bin", 100);
    t.file("photo.JPG", 30);
    t.file("song.mp3", 30);
    t.file("empty.txt", 0);
    XRayRequest req = request(t);
    req.top_n = 50;
    ScanReport r = walk(req);
    ASSERT_EQ(r.top_files.size(), 5u);
    // Both files have 100 bytes, so the path decides the order.
    EXPECT_EQ(r.top_files[0].path, t.path("a.bin"));
    EXPECT_EQ(r.top_files[1].path, t.path("b.bin"));
    EXPECT_EQ(r.top_files[4].path, t.path("empty.txt"));  // zero-byte files are offered too
    // Just the categories that occur are listed, and Documents is among them although its one file
    // has no bytes.
    ASSERT_EQ(r.categories.size(), 4u);
    EXPECT_EQ(r.categories[0].name, "Other");
    EXPECT_EQ(r.categories[0].allocated_bytes, 200u);
    EXPECT_EQ(r.categories[1].name, "Audio");  // equal sizes: name order
    EXPECT_EQ(r.categories[2].name, "Images");
    EXPECT_EQ(r.categories[3].name, "Documents");
    EXPECT_EQ(r.categories[3].files, 1u);
    ASSERT_FALSE(r.top_directories.empty());
    EXPECT_EQ(r.top_directories[0].path, t.str());

    // A lazy trim with a small top_n keeps the exact first entries.
    TempTree many;
    // 37 and 101 share no factor, so the 100 sizes are all different: 0 to 100 without 64, the
    // value that i = 100 would give. The three largest are therefore 100, 99 and 98, and they turn
    // up scattered through the files.
    for (int i = 0; i < 100; ++i) many.file("d" + std::to_string(i % 7) + "/f" + std::to_string(i), (i * 37) % 101);
    XRayRequest small = request(many);
    small.top_n = 3;
    ScanReport s = walk(small);
    ASSERT_EQ(s.top_files.size(), 3u);
    EXPECT_EQ(s.top_files[0].allocated_bytes, 100u);
    EXPECT_EQ(s.top_files[1].allocated_bytes, 99u);
    EXPECT_EQ(s.top_files[2].allocated_bytes, 98u);
    XRayRequest none = request(many);
    none.top_n = 0;
    ScanReport n = walk(none);
    EXPECT_TRUE(n.top_files.empty());
    EXPECT_TRUE(n.top_directories.empty());
}

TEST(XRay, WorkerFaultEndsTheRunAfterEveryWorkerHasEnded) {
    TempTree t;
    build_mixed_tree(t);
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    std::atomic<int> after_fault{0};
    std::atomic<bool> thrown{false};
    // The workers call this hook from their own threads, so what it shares with the test is
    // atomic.
    faulty->on_entry = [&](const std::string& dir, std::string_view) {
        if (thrown) ++after_fault;
        // The exchange lets a single caller throw, even if several reach an l4 folder together.
        // Those folders lie below level 3, so the walk is well under way by then.
        if (dir.find("l4") != std::string::npos && !thrown.exchange(true)) throw std::runtime_error("injected");
    };
    ScanProgress p;
    // The exception leaves through the call itself, on the caller's thread, with its type kept.
    EXPECT_THROW(xray_scan(request(t), p, 4, *faulty), std::runtime_error);
    EXPECT_FALSE(p.finished.load());
    // The other workers went on to their ends before the fault was handed on.
    int seen = after_fault.load();
    // A worker still running would raise the count during this pause. It would also be using the
    // hook's captured locals, which end with this test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(after_fault.load(), seen);
}

TEST(XRay, ProgressEntriesStayCloseToTheEntriesRead) {
    // Workers add to the shared counter in batches: a reading is off by at most a few hundred per worker,
    // and the final count is exact.
    TempTree t;
    // Spreads 20 folders of 150 files over four parents, d0 to d3, because d / 5 groups them by
    // five.
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 150; ++f) t.file("d" + std::to_string(d / 5) + "/e" + std::to_string(d) + "/f" + std::to_string(f), 1);
    for (unsigned workers : {1u, 4u}) {
        auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
        ScanProgress p;
        std::atomic<std::uint64_t> handed{0};
        std::atomic<bool> ahead{false}, behind{false};
        faulty->on_entry = [&](const std::string&, std::string_view) {
            // Each bound reads the counter on the side of the hand-out that keeps it true when this
            // thread is held up between the two reads while the other workers go on.
            std::uint64_t e_before = p.entries.load();
            std::uint64_t h = ++handed;
            std::uint64_t e_after = p.entries.load();
            // The allowance is added to one side rather than subtracted from the other: the counts
            // are unsigned, and h − 256 would wrap to a huge number early in the walk.
            if (e_before > h + 256 * workers) ahead = true;
            if (e_after + 256 * workers < h) behind = true;
        };
        ScanReport r = walk(request(t), workers, faulty.get(), &p);
        EXPECT_FALSE(ahead.load()) << workers;
        EXPECT_FALSE(behind.load()) << workers;
        // The 3000 files, 20 inner folders and 4 parents make 3024; the root itself is not counted
        // as an entry.
        EXPECT_EQ(p.entries.load(), 20u * 150 + 20 + 4) << workers;
        EXPECT_EQ(p.allocated_bytes.load(), 3000u) << workers;
        EXPECT_EQ(r.files, 3000u);
    }
}

TEST(XRay, HugeTopNKeepsEveryCandidate) {
    // 8 × 2^61 would wrap to 0 and trim after every offer, dropping smaller files behind a threshold.
    TempTree t;
    const int sizes[] = {5, 3, 9, 1, 7, 2, 8, 4, 6, 10};  // no listing order offers them all ascending
    for (int i = 0; i < 10; ++i) t.file("f" + std::to_string(i), static_cast<std::size_t>(sizes[i]));
    // The second value tests the far end, where adding just 1 wraps to 0.
    for (std::uint64_t top_n : {std::uint64_t{1} << 61, UINT64_MAX}) {
        XRayRequest req = request(t);
        req.top_n = top_n;
        ScanReport r = walk(req);
        ASSERT_EQ(r.top_files.size(), 10u) << top_n;
        // The smallest file is last, so none was lost while the list was being filled.
        EXPECT_EQ(r.top_files[9].allocated_bytes, 1u);
    }
}

TEST(XRay, FolderOfMoreEntriesThanOneReadTakesIsListedWhole) {
    // 2,500 long names fill several reads of the listing; every file and the folder among them count.
    TempTree t;
    // Padding makes each name 65 to 68 characters long, about 167,000 characters in all.
    const std::string pad(60, 'n');
    for (int i = 0; i < 2500; ++i) t.file(pad + std::to_string(i) + ".txt", static_cast<std::size_t>(i % 7));
    t.file("sub/inner.bin", 100);
    ScanReport r = walk(request(t));
    EXPECT_EQ(r.files, 2501u);
    EXPECT_EQ(r.directories, 2u);
    std::uint64_t bytes = 100;
    for (int i = 0; i < 2500; ++i) bytes += static_cast<std::uint64_t>(i % 7);
    EXPECT_EQ(r.total_logical_bytes, bytes);
    EXPECT_EQ(r.error_count, 0u);
}

TEST(XRay, CategoryOfAName) {
    // What counts is the part after the last dot, whatever its case. A dot that starts the name
    // does not begin an extension, so ".jpg" is Other, but in "..txt" the last dot is the second
    // character and the file is a document. Nine letters or a non-ASCII letter also give Other.
    const std::pair<const char*, const char*> cases[] = {
        {"photo.JPG", "Images"},        {"archive.tar.gz", "Archives & installers"}, {"..txt", "Documents"},
        {".jpg", "Other"},              {"name.", "Other"},                         {"Makefile", "Other"},
        {"x.abcdefghi", "Other"},       {"x.j\xc3\xa9pg", "Other"},                 {"lib.so", "Build artefacts & binaries"},
        {"main.dart", "Source & data"}, {"app.LOG", "Logs & temporary"},            {"x.sqlite3", "Databases"},
        {"clip.webm", "Video"},         {"x.cp", "Other"},                          {"x.sqlite33", "Other"},
    };
    for (auto [name, cat] : cases) EXPECT_EQ(xray_category_of(name), cat) << name;
    // Extensions are looked up packed into an integer: a 0 byte must not read as the end of a shorter one.
    EXPECT_EQ(xray_category_of(std::string_view("x.c\0", 4)), "Other");
}

TEST(XRay, WorkerCountFromEnvironment) {
    struct Case {
        const char* env;
        unsigned processors, want;
    };
    // A number is held to 1 to 16: "0" gives 1 and "17" gives 16, and the processor count does not
    // lower it. A leading plus is allowed; a space, a minus or trailing letters make the text
    // count as unset. The largest 64-bit value still reads as a number and gives 16, while the
    // longer row of nines falls back to the processor count.
    const Case cases[] = {
        {"0", 8, 1},   {"+3", 8, 3},  {"17", 8, 16}, {"16", 8, 16}, {" 3", 8, 4}, {"-1", 8, 4},
        {"3a", 8, 4},  {"", 8, 4},    {"+", 8, 4},   {nullptr, 8, 4}, {nullptr, 2, 1}, {nullptr, 1, 1},
        {nullptr, 0, 1}, {"99999999999999999999999", 3, 2}, {"18446744073709551615", 3, 16},
    };
    for (const auto& c : cases) EXPECT_EQ(xray_worker_count(c.env, c.processors), c.want) << (c.env ? c.env : "unset");
}

TEST(XRay, IssuesAreCappedButAllCounted) {
    TempTree t;
    for (int i = 0; i < 250; ++i) t.dir("d" + std::to_string(i));
    t.file("ok/f", 1);
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    faulty->fail_open = [&](const std::string& path) -> std::optional<os::DirError> {
        // Calling `rfind` with position 0 tests for a prefix: d0 to d249 fail to open and `ok`
        // does not.
        if (fs::path(path).filename().string().rfind("d", 0) == 0)
            return os::DirError{os::ErrorKind::PermissionDenied, "denied"};
        return std::nullopt;
    };
    for (unsigned workers : {1u, 4u}) {
        ScanReport r = walk(request(t), workers, faulty.get());
        // The list stops at 200 while the counter goes on to 250, so the number of failures must
        // be taken from `error_count`.
        EXPECT_EQ(r.issues.size(), 200u);
        EXPECT_EQ(r.error_count, 250u);
        // A folder that cannot be opened still counts as one: 250 of them, `ok` and the root.
        EXPECT_EQ(r.directories, 252u);
        EXPECT_EQ(r.issues[0].kind, "permission_denied");
        EXPECT_EQ(r.files, 1u);
    }
}

TEST(XRay, UnlistableRootGivesTheRootAlone) {
    TempTree t;
    t.file("a", 1);
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    faulty->fail_open = [&](const std::string& path) -> std::optional<os::DirError> {
        if (path == t.str()) return os::DirError{os::ErrorKind::NotFound, "gone"};
        return std::nullopt;
    };
    // The root exists but cannot be listed. This is no error of the call: the result is a report
    // with the root counted and one issue.
    ScanReport one = walk(request(t), 1, faulty.get());
    EXPECT_EQ(one.directories, 1u);
    EXPECT_EQ(one.error_count, 1u);
    ASSERT_EQ(one.issues.size(), 1u);
    EXPECT_EQ(one.issues[0].kind, "not_found");
    EXPECT_TRUE(one.top_directories.empty());
    // The two ways of running differ here: one worker leaves the folder list empty, four workers
    // list the root with 0 bytes. The checks hold both results in place.
    ScanReport four = walk(request(t), 4, faulty.get());
    ASSERT_EQ(four.top_directories.size(), 1u);
    EXPECT_EQ(four.top_directories[0].allocated_bytes, 0u);
}

TEST(XRay, CancelMidWalkReportsWhatWasWalked) {
    TempTree t;
    build_mixed_tree(t);
    for (unsigned workers : {1u, 4u}) {
        auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
        ScanProgress p;
        std::atomic<int> seen{0};
        faulty->on_entry = [&](const std::string&, std::string_view) {
            // The increment is atomic, so exactly one call sees 40 and sets the flag, whichever
            // worker makes it.
            if (++seen == 40) p.cancelled = true;
        };
        ScanReport r = walk(request(t), workers, faulty.get(), &p);
        EXPECT_TRUE(r.cancelled);
        // Cancelling and hitting a limit are reported apart, though both leave the walk
        // incomplete. A cancelled walk still counts as finished, unlike one ended by an exception.
        EXPECT_FALSE(r.truncated);
        EXPECT_TRUE(p.finished.load());
        EXPECT_LT(r.files, 3u * 3 * 4 * 6);
        // Workers notice the flag between entries, so there is room for one more entry per worker
        // after the 40th.
        EXPECT_LE(p.entries.load(), 40u + workers);
    }
}

#ifndef _WIN32

TEST(XRay, LinksAndFifosAreCountedNotFollowed) {
    TempTree t;
    t.file("real/a.bin", 10);
    fs::create_directory_symlink(t.path("real"), t.path("dirlink"));
    fs::create_symlink(t.path("real/a.bin"), t.path("filelink"));
    ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
    ScanReport r = walk(request(t));
    // Both links count here and nothing behind them does: a.bin is counted once, through its real
    // folder.
    EXPECT_EQ(r.symlinks_skipped, 2u);
    EXPECT_EQ(r.other_entries_skipped, 1u);
    EXPECT_EQ(r.files, 1u);
    EXPECT_EQ(r.directories, 2u);
    // A link root is followed once.
    XRayRequest via;
    via.root = t.path("dirlink");
    ScanReport v = walk(via);
    EXPECT_EQ(v.files, 1u);
    // The tree keeps the name that was asked for and not that of the folder the link leads to.
    EXPECT_EQ(v.tree.name, "dirlink");
}

namespace {

// In a private mount namespace (as root, else in a new user namespace): 0 when it could be made.
bool enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // The ids must be read first: inside a new user namespace without a mapping, these calls
        // return the overflow id instead.
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // Linux lets an unprivileged process write gid_map only after setgroups is denied, so this
        // line must stay ahead of it. The temporary stream closes at the end of its statement,
        // which gets the text to the kernel before the next write.
        std::ofstream("/proc/self/setgroups") << "deny";
        // Maps the single id 0 inside to the caller's id outside.
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Makes all existing mounts private, so that what is mounted next does not spread back to the
    // system's own namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

TEST(XRay, FolderOnAnotherDeviceIsNotEntered) {
    TempTree t;
    t.file("outside.bin", 10);
    t.dir("mnt");
    // The namespace change applies to a whole process, so a child takes it on and the test runner
    // keeps its own view. The child leaves through `_exit`, which skips the destructors and the
    // test framework's shutdown. Its exit code names the failed step: 77 for no namespace, 1 for
    // the walk, 2 for the file scan, 3 for the mounted root.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!enter_private_mounts() || ::mount("none", t.path("mnt").c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(77);
        t.file("mnt/inside.bin", 20);
        XRayRequest req;
        req.root = t.str();
        ScanProgress p;
        auto r = xray_scan(req, p, 1, *os::system_dir_reader());
        // The mount point is counted with the skipped links and not as a folder, so the counts are
        // one link, one file and the root.
        if (!r || r->symlinks_skipped != 1 || r->files != 1 || r->directories != 1) ::_exit(1);
        ScanOptions o;
        o.roots = {t.str()};
        ScanProgress q;
        auto f = run_files_scan(o, q);
        // The file scan has to treat the mount in the same way and return outside.bin alone.
        if (f.symlinks_skipped != 1 || f.size() != 1) ::_exit(2);
        // Named as the root, the mounted folder itself is walked.
        req.root = t.path("mnt");
        auto m = xray_scan(req, p, 1, *os::system_dir_reader());
        if (!m || m->files != 1) ::_exit(3);
        ::umount(t.path("mnt").c_str());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Systems that forbid such namespaces skip the test instead of failing it.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

TEST(XRay, RequestReader) {
    // 4294967295 is the largest 32-bit value and is accepted; one more is refused below. The
    // unknown member is ignored, and the limits that are left out take their defaults.
    auto ok = read_xray_request(R"({"root":"C:\\","max_depth":4294967295,"exclude_names":["a"],"other":null})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->root, "C:\\");
    EXPECT_EQ(ok->max_depth, 4294967295u);
    EXPECT_EQ(ok->top_n, 50u);
    EXPECT_EQ(ok->tree_children, 40u);
    // In order: no root, a root of the wrong type, a depth one too large, a negative number, a
    // whole number written with a decimal point, a repeated key, a wrong list element, and an
    // array in place of the object, a form that report records do allow.
    for (const char* bad : {R"({})", R"({"root":1})", R"({"root":"a","max_depth":4294967296})",
                            R"({"root":"a","tree_depth":-1})", R"({"root":"a","top_n":2.0})",
                            R"({"root":"a","root":"b"})", R"({"root":"a","exclude_names":[1]})", R"(["a"])"})
        EXPECT_FALSE(read_xray_request(bad).has_value()) << bad;
}

TEST(XRay, WritesDeclaredFieldOrder) {
    ScanReport r;
    r.root = "C:\\";
    // The totals of the report stay 0 although the tree holds 5 bytes: the writer puts out the
    // stored values and adds nothing up.
    r.tree = {"C:\\", "C:\\", 5, 5, 1, {{"(1 smaller items)", "", 5, 5, 1, {}}}};
    r.issues = {{"C:\\x", "other"}};
    r.top_directories = {{"C:\\", 5, 1}};
    r.top_files = {{"C:\\f", 5, 5, std::nullopt}};
    r.categories = {{"Other", 5, 1}};
    std::string text;
    JsonOut out(text);
    write_scan_report(out, r);
    // The whole text is compared, so the order of members is part of the format. A missing time is
    // written as null and not left out, and an empty `children` list is written too.
    EXPECT_EQ(text,
              R"j({"schema_version":1,"root":"C:\\","total_allocated_bytes":0,"total_logical_bytes":0,"files":0,)j"
              R"j("directories":0,"symlinks_skipped":0,"hardlink_duplicates_skipped":0,"other_entries_skipped":0,)j"
              R"j("truncated":false,"cancelled":false,"duration_ms":0,"error_count":0,"issues":[{"path":"C:\\x","kind":"other"}],)j"
              R"j("tree":{"name":"C:\\","path":"C:\\","allocated_bytes":5,"logical_bytes":5,"files":1,"children":[)j"
              R"j({"name":"(1 smaller items)","path":"","allocated_bytes":5,"logical_bytes":5,"files":1,"children":[]}]},)j"
              R"j("top_directories":[{"path":"C:\\","allocated_bytes":5,"files":1}],)j"
              R"j("top_files":[{"path":"C:\\f","allocated_bytes":5,"logical_bytes":5,"modified_unix":null}],)j"
              R"j("categories":[{"name":"Other","allocated_bytes":5,"files":1}]})j");
}

}  // namespace
}  // namespace vorn
