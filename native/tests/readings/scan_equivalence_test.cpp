// The replies of the files scan and of the storage walk, byte for byte, against the reference algorithms
// of scan_reference.h on fixture trees of several shapes: deep, skewed, shallow, with failures at every
// level, names that need escaping or are not valid text, links and hard links.
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "readings/scan.h"
#include "readings/xray.h"
#include "scan_reference.h"
#include "temp_tree.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

std::string reference_files_reply(const ScanOptions& o, os::DirReader& reader) {
    ScanProgress p;
    auto r = reference::ref_run_files_scan(o, p, reader);
    std::string text;
    JsonOut out(text);
    reference::ref_write_files_scan_result(out, r);
    return text;
}

std::string files_reply(const ScanOptions& o, os::DirReader& reader, unsigned hash_threads) {
    ScanProgress p;
    auto r = run_files_scan(o, p, reader, hash_threads);
    return std::string(write_files_scan_reply(r).view());
}

std::string zero_duration(const ScanReport& r, bool reference) {
    ScanReport copy = r;
    copy.duration_ms = 0;
    std::string text;
    JsonOut out(text);
    if (reference) reference::ref_write_scan_report(out, copy);
    else write_scan_report(out, copy);
    return text;
}

std::string reference_walk_reply(const XRayRequest& req, unsigned workers, os::DirReader& reader) {
    ScanProgress p;
    auto r = reference::ref_xray_scan(req, p, workers, reader);
    return r ? zero_duration(*r, true) : "error: " + r.error();
}

std::string walk_reply(const XRayRequest& req, unsigned workers, os::DirReader& reader) {
    ScanProgress p;
    auto r = xray_scan(req, p, workers, reader);
    return r ? zero_duration(*r, false) : "error: " + r.error();
}

// Sizes repeat so that ties (size, then path or name) and shared sizes for hashing are common.
std::size_t size_of(int i) { return static_cast<std::size_t>((i * 37) % 11) * 3; }

// Deep and uneven: files at every level down to 7, one level-3 folder holding most of the files in
// subfolders of its own, folders with many children (folding), empty folders, several extensions.
void build_skewed(const TempTree& t) {
    static const char* exts[] = {".txt", ".JPG", ".log", "", ".tar.gz", ".mp4", ".rs", ".", ".db"};
    int n = 0;
    auto file = [&](const std::string& dir) {
        t.file(dir + "/f" + std::to_string(n) + exts[n % 9], size_of(n), static_cast<char>('a' + n % 3));
        ++n;
    };
    file(".");
    for (int a = 0; a < 3; ++a) {
        std::string l1 = "a" + std::to_string(a);
        file(l1);
        for (int b = 0; b < 3; ++b) {
            std::string l2 = l1 + "/b" + std::to_string(b);
            if (b == 1) file(l2);
            for (int c = 0; c < 3; ++c) {
                std::string l3 = l2 + "/c" + std::to_string(c);
                file(l3);
                // The heavy item: many folders below one level-3 folder.
                int subs = (a == 0 && b == 0 && c == 0) ? 45 : 2;
                for (int d = 0; d < subs; ++d) {
                    std::string l4 = l3 + "/d" + std::to_string(d);
                    for (int k = 0; k < 3; ++k) file(l4);
                    if (d % 5 == 0) file(l4 + "/e/f/g");
                    if (d % 7 == 0) t.dir(l4 + "/empty");
                }
            }
        }
    }
    t.dir("empty-top");
    t.dir("a1/empty-mid");
}

// Every file within three levels: no folder at level 3.
void build_shallow(const TempTree& t) {
    int n = 0;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b)
            for (int k = 0; k < 7; ++k, ++n)
                t.file("s" + std::to_string(a) + "/t" + std::to_string(b) + "/x" + std::to_string(n) + ".txt", size_of(n));
    t.file("top.bin", 4);
}

// Names that the JSON text must escape, names that are not valid text (on Linux), links, a FIFO, hard links.
void build_odd_names(const TempTree& t) {
#ifndef _WIN32
    t.file("q/with \"quote\" and \\ back.txt", 6);
    t.file("q/tab\there.log", 6);
    t.file("q/ctl\x01.bin", 6);
#else
    t.file("q/with 'quote' and spaces.txt", 6);
    t.file("q/tab there.log", 6);
#endif
    t.file("q/ünï/cödé.md", 9);
    t.file("q/a/b/c/deep.json", 9);
    t.file("q/a/b/c2/deep.json", 9);
#ifndef _WIN32
    // Two different names that read as the same text once the bad bytes are replaced.
    t.file("q/bad\xff/x.bin", 12);
    t.file("q/bad\xfe/x.bin", 12);
    t.file("q/a/b/bad\xff.bin", 5);
    t.file("q/a/b/bad\xfe.bin", 5);
    t.file("q/a/b/\xc3.\xff", 5);
    fs::create_directory_symlink(t.path("q/a"), t.path("q/a/b/loop"));
    fs::create_symlink(t.path("q/tab\there.log"), t.path("q/a/alias"));
    fs::create_hard_link(t.path("q/a/b/c/deep.json"), t.path("q/a/hard.json"));
    ::mkfifo(t.path("q/a/b/c/pipe").c_str(), 0600);
#endif
}

// A chain of 40 folders with a few files each: split between workers level by level, so many small
// candidate lists of long paths meet, and the admission thresholds rise from them.
void build_chain(const TempTree& t) {
    std::string dir = ".";
    for (int level = 0, n = 0; level < 40; ++level) {
        dir += "/level-" + std::to_string(level);
        for (int k = 0; k < 3; ++k, ++n) t.file(dir + "/g" + std::to_string(n) + ".bin", size_of(n * 5 + level));
    }
}

struct Shape {
    const char* name;
    std::function<void(const TempTree&)> build;
};

const Shape kShapes[] = {{"skewed", build_skewed},
                         {"shallow", build_shallow},
                         {"odd names", build_odd_names},
                         {"chain", build_chain}};

// Failures at every level: unlistable folders (levels 1 to 5) and unreadable entries.
std::shared_ptr<os::FaultyDirReader> failing_reader(const TempTree& t) {
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    const std::set<std::string> closed = {t.path("a2"), t.path("a1/b2"), t.path("a0/b1/c2"), t.path("a0/b0/c0/d3"),
                                          t.path("a0/b0/c0/d10/e"), t.path("s3/t1"), t.path("q/a/b")};
    faulty->fail_open = [closed](const std::string& path) -> std::optional<os::DirError> {
        if (closed.count(path)) return os::DirError{os::ErrorKind::PermissionDenied, "denied"};
        return std::nullopt;
    };
    faulty->fail_entry = [](const std::string&, std::string_view name) -> std::optional<os::DirError> {
        if (name == "f3.txt" || name == "f40.txt" || name == "f95.rs" || name == "d7" || name == "x11.txt" ||
            name == "b2")
            return os::DirError{name == "d7" ? os::ErrorKind::NotFound : os::ErrorKind::Other, "gone"};
        return std::nullopt;
    };
    return faulty;
}

std::vector<XRayRequest> walk_requests(const TempTree& t) {
    std::vector<XRayRequest> out;
    auto add = [&](auto&& set) {
        XRayRequest r;
        r.root = t.str();
        set(r);
        out.push_back(r);
    };
    add([](XRayRequest&) {});
    add([](XRayRequest& r) {
        r.top_n = 3;
        r.tree_children = 2;
        r.tree_depth = 6;
    });
    add([](XRayRequest& r) {
        r.top_n = 0;
        r.tree_children = 0;
    });
    add([](XRayRequest& r) {
        r.top_n = 1;
        r.tree_depth = 0;
    });
    add([](XRayRequest& r) {
        r.top_n = 100000;
        r.tree_children = 100000;
        r.tree_depth = 100;
    });
    add([](XRayRequest& r) { r.max_depth = 2; });
    add([](XRayRequest& r) {
        r.max_depth = 4;
        r.exclude_names = {"d1", "c1", "q", "nothing"};
    });
    return out;
}

TEST(ScanEquivalence, WalkRepliesMatchTheReferenceForEveryShapeAndWorkerCount) {
    for (const auto& shape : kShapes) {
        TempTree t;
        shape.build(t);
        auto faulty = failing_reader(t);
        // Slow listings keep workers idle often, so folders at every level are handed between them.
        auto slow = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
        std::atomic<unsigned> seen{0};
        slow->on_entry = [&](const std::string&, std::string_view) {
            if (++seen % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(30));
        };
        for (const XRayRequest& req : walk_requests(t)) {
            for (os::DirReader* reader : {os::system_dir_reader().get(), static_cast<os::DirReader*>(faulty.get()),
                                          static_cast<os::DirReader*>(slow.get())}) {
                for (unsigned workers : {1u, 2u, 3u, 8u}) {
                    std::string want = reference_walk_reply(req, workers, *reader);
                    EXPECT_EQ(walk_reply(req, workers, *reader), want)
                        << shape.name << ", " << workers << " workers, top_n " << req.top_n << ", tree_depth "
                        << req.tree_depth << ", max_depth " << req.max_depth << ", failures "
                        << (reader == faulty.get()) << ", slow " << (reader == slow.get());
                }
            }
        }
    }
}

TEST(ScanEquivalence, WalkIssuesKeepTheirOrderPastTheCap) {
    // 246 failures spread over levels 2 to 5: the first 200 kept, in the same order.
    TempTree t;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 3; ++d)
                    t.file("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) + "/d" +
                               std::to_string(d) + "/f.txt",
                           1);
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    faulty->fail_open = [](const std::string& path) -> std::optional<os::DirError> {
        std::string name = fs::path(path).filename().string();
        if (name == "d1" || name == "d2" || name == "b4") return os::DirError{os::ErrorKind::PermissionDenied, "x"};
        return std::nullopt;
    };
    faulty->fail_entry = [](const std::string& dir, std::string_view name) -> std::optional<os::DirError> {
        if (name == "c3" || (name == "f.txt" && fs::path(dir).filename() == "d0"))
            return os::DirError{os::ErrorKind::Other, "x"};
        return std::nullopt;
    };
    XRayRequest req;
    req.root = t.str();
    // One worker lists the issues in walk order, several list the coordinator's levels first.
    EXPECT_NE(reference_walk_reply(req, 1, *faulty), reference_walk_reply(req, 4, *faulty));
    for (unsigned workers : {1u, 2u, 4u}) {
        std::string want = reference_walk_reply(req, workers, *faulty);
        EXPECT_NE(want.find("\"error_count\":246,"), std::string::npos);
        EXPECT_EQ(walk_reply(req, workers, *faulty), want) << workers << " workers";
    }
}

TEST(ScanEquivalence, WalkEntryLimitOnOneWorkerMatches) {
    TempTree t;
    build_skewed(t);
    for (std::uint64_t limit : {0u, 1u, 7u, 60u, 250u}) {
        XRayRequest req;
        req.root = t.str();
        req.max_entries = limit;
        EXPECT_EQ(walk_reply(req, 1, *os::system_dir_reader()), reference_walk_reply(req, 1, *os::system_dir_reader()))
            << limit;
    }
}

TEST(ScanEquivalence, FilesScanRepliesMatchTheReference) {
    for (const auto& shape : kShapes) {
        TempTree t;
        shape.build(t);
        auto faulty = failing_reader(t);
        std::vector<std::vector<std::string>> root_sets = {
            {t.str()},
            {t.str() + "/", t.path("a0"), t.path("missing"), t.path("top.bin"), t.path("s1/t2")},
#ifndef _WIN32
            {t.path("q/a/b/loop"), t.path("q/a/alias"), t.path("q/a/b/c/pipe"), t.str()},
#endif
            {},
        };
        for (const auto& roots : root_sets)
            for (bool hash : {false, true})
                for (std::uint64_t limit : {std::uint64_t{250000}, std::uint64_t{5}, std::uint64_t{0}})
                    for (os::DirReader* reader : {os::system_dir_reader().get(), static_cast<os::DirReader*>(faulty.get())}) {
                        ScanOptions o;
                        o.roots = roots;
                        o.hash_duplicates = hash;
                        o.max_entries = limit;
                        std::string want = reference_files_reply(o, *reader);
                        for (unsigned threads : hash ? std::vector<unsigned>{1, 4} : std::vector<unsigned>{1})
                            EXPECT_EQ(files_reply(o, *reader, threads), want)
                                << shape.name << ", " << roots.size() << " roots, hash " << hash << ", limit " << limit
                                << ", " << threads << " hashing threads";
                    }
    }
}

}  // namespace
}  // namespace vorn
