// The files scan over fixture trees: listing, links, limits, kinds, duplicate hashing against b3sum.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <blake3.h>

#include "readings/scan.h"
#include "temp_tree.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Each call gets its own progress object, and the finished flag is checked here, so tests that go
// through this helper cover it without repeating it. The default limit of 250000 matches the one
// read_scan_options gives when the key is absent.
FilesScanResult scan(std::vector<std::string> roots, bool hash = false, std::uint64_t max_entries = 250000) {
    ScanOptions o;
    o.roots = std::move(roots);
    o.hash_duplicates = hash;
    o.max_entries = max_entries;
    ScanProgress p;
    auto r = run_files_scan(o, p);
    EXPECT_TRUE(p.finished.load());
    return r;
}

TEST(FilesScan, EmptyRootsGiveAnEmptyResult) {
    ScanProgress p;
    auto r = run_files_scan(ScanOptions{}, p);
    EXPECT_EQ(r.size(), 0u);
    // The counters are unsigned, so none can go negative and offset another; one comparison of the
    // sum with zero checks all four.
    EXPECT_EQ(r.total_bytes + r.skipped + r.hardlinks_skipped + r.symlinks_skipped, 0u);
    EXPECT_FALSE(r.truncated || r.cancelled);
    // The reply is compared as exact text, so renaming a key, changing the key order or adding
    // whitespace breaks this test.
    EXPECT_EQ(write_files_scan_reply(r).view(),
              R"({"entries":[],"total_bytes":0,"skipped":0,"truncated":false,"cancelled":false,"hardlinks_skipped":0,"symlinks_skipped":0})");
}

TEST(FilesScan, ListsFilesLargestFirstAndCountsFailures) {
    TempTree t;
    t.file("a/one.txt", 5);
    t.file("a/b/two.bin", 7);
    t.file("same1", 5);
    t.file("solo.dat", 3);
    // The tree holds 5 + 7 + 5 + 3 = 20 bytes. Naming solo.dat again as a root lists it a second
    // time and brings the total to 23, because overlapping roots are not merged. The root that
    // does not exist adds one to skipped and does not stop the scan.
    auto r = scan({t.str(), t.path("solo.dat"), t.path("missing")});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r.entry(0).path, t.path("a/b/two.bin"));
    EXPECT_EQ(r.entry(1).path, t.path("a/one.txt"));  // equal sizes: path order
    EXPECT_EQ(r.entry(2).path, t.path("same1"));
    EXPECT_EQ(r.entry(3).path, t.path("solo.dat"));
    EXPECT_EQ(r.entry(4).path, t.path("solo.dat"));  // the file root, as named
    EXPECT_EQ(r.total_bytes, 23u);
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_EQ(r.entry(0).kind, "bin");
    EXPECT_TRUE(r.entry(0).modified_unix.has_value());
    // The two five-byte files share a size, yet without hash_duplicates no entry carries a hash.
    EXPECT_FALSE(r.entry(0).hash.has_value());
}

TEST(FilesScan, MaxEntriesTruncatesOnlyWhenFilesRemain) {
    TempTree five, three;
    for (int i = 0; i < 5; ++i) five.file("f" + std::to_string(i), 1);
    for (int i = 0; i < 3; ++i) three.file("f" + std::to_string(i), 1);
    auto r = scan({five.str()}, false, 3);
    EXPECT_EQ(r.size(), 3u);
    EXPECT_TRUE(r.truncated);
    // Here the limit equals the number of files. Reaching it is not enough to set truncated; a
    // further file must have been left out, as with the five-file tree above.
    auto s = scan({three.str()}, false, 3);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_FALSE(s.truncated);
}

TEST(FilesScan, KindIsTheExtensionAsWritten) {
    // The kind is what follows the last dot, with its case kept. A dot in first position does not
    // start an extension, so .gitignore is "other", while the second dot of ..txt does. A trailing
    // dot gives an empty kind rather than "other". The byte \xff is not valid UTF-8, so that
    // extension also falls back to "other".
    const std::pair<const char*, const char*> cases[] = {
        {"Report.PDF", "PDF"}, {"archive.tar.gz", "gz"}, {"ends.", ""}, {".gitignore", "other"},
        {"Makefile", "other"}, {"..txt", "txt"},         {"bad.\xff", "other"},
    };
    for (auto [name, kind] : cases) EXPECT_EQ(file_kind_of(name), kind) << name;
}

#ifndef _WIN32

TEST(FilesScan, LinksAreCountedNeverFollowedExceptALinkRootOnce) {
    TempTree t;
    t.file("real/a.txt", 4);
    t.file("real/b.txt", 4);
    // This link points back at the folder that holds it, so a walk that followed it would go round
    // in circles.
    fs::create_directory_symlink(t.path("real"), t.path("real/loop"));
    fs::create_symlink(t.path("real/a.txt"), t.path("real/alias"));
    fs::create_directory_symlink(t.path("real"), t.path("link-root"));
    auto r = scan({t.path("link-root")});
    EXPECT_EQ(r.symlinks_skipped, 3u);  // the root, the folder link and the file link
    ASSERT_EQ(r.size(), 2u);
    // Paths are built on the root as the caller named it, not on the folder the link resolves to.
    EXPECT_EQ(r.entry(0).path, t.path("link-root/a.txt"));
    // A link to a file as root: counted, nothing listed.
    auto s = scan({t.path("real/alias")});
    EXPECT_EQ(s.symlinks_skipped, 1u);
    EXPECT_EQ(s.size(), 0u);
}

TEST(FilesScan, FifosAreSkippedNeverOpened) {
    TempTree t;
    // Opening a fifo for reading blocks until a writer appears, and none does here, so a scan that
    // opened one would hang instead of failing an expectation.
    ASSERT_EQ(::mkfifo(t.path("pipe1").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(t.path("pipe2").c_str(), 0600), 0);
    t.file("empty", 0);
    auto r = scan({t.str(), t.path("pipe1")}, true);
    // Two pipes are met in the walk and pipe1 is met again as a root, which makes three.
    EXPECT_EQ(r.skipped, 3u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r.entry(0).hash.has_value());  // the only zero-byte file: no size shared
}

// Returns the digest with trailing newlines and spaces removed, ready to compare with an entry's
// hash. The result is empty when the command cannot be started or prints nothing on standard
// output.
std::string b3sum(const std::string& path) {
    std::string cmd = "b3sum --no-names '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[128] = {};
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(FilesScan, HashesSizeSharingFilesLikeB3sum) {
    // A BLAKE3 digest of 32 bytes prints as 64 hex digits. When the tool is absent the shell
    // writes nothing of that length to standard output, so the test is skipped.
    if (b3sum("/dev/null").size() != 64) GTEST_SKIP() << "b3sum is not installed";
    TempTree t;
    t.file("ten-a", 10, 'a');
    t.file("ten-b", 10, 'a');
    // Same size as the other two but different content: it must be hashed because of its size, and
    // its hash must then tell it apart.
    t.file("ten-c", 10, 'c');
    t.file("twenty", 20);
    t.file("e1", 0);
    t.file("e2", 0);
    t.file("big1", 3 * 1024 * 1024 + 17, 'q');  // several reads of the 1 MiB buffer
    t.file("big2", 3 * 1024 * 1024 + 17, 'q');
    auto r = scan({t.str()}, true);
    std::map<std::string, std::optional<std::string>> by_name;
    // Keyed by bare file name, which works because the names in this tree are unique.
    for (std::size_t i = 0; i < r.size(); ++i) by_name[fs::path(r.entry(i).path).filename().string()] = r.entry(i).hash;
    EXPECT_FALSE(by_name["twenty"].has_value());
    for (const char* n : {"ten-a", "ten-b", "ten-c", "e1", "e2", "big1", "big2"}) {
        // Indexing the map creates an empty optional for an unknown name, so this also fails when
        // the file was not listed at all. It has to be fatal because the next line dereferences
        // the value.
        ASSERT_TRUE(by_name[n].has_value()) << n;
        EXPECT_EQ(*by_name[n], b3sum(t.path(n))) << n;
    }
    EXPECT_EQ(by_name["ten-a"], by_name["ten-b"]);
    EXPECT_NE(by_name["ten-a"], by_name["ten-c"]);
    EXPECT_EQ(by_name["e1"], by_name["e2"]);
}

#endif

TEST(FilesScan, CancelBeforeTheWalkHashesNothing) {
    TempTree t;
    t.file("a", 3);
    t.file("b", 3);
    ScanOptions o;
    o.roots = {t.str()};
    o.hash_duplicates = true;
    ScanProgress p;
    // The flag is set before the scan starts. The two files share a size and would otherwise be
    // hashed; finished must still be set on this early exit.
    p.cancelled = true;
    auto r = run_files_scan(o, p);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(p.finished.load());
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_FALSE(r.entry(i).hash.has_value());
}

TEST(FilesScan, CancelDuringTheWalkStopsAtTheNextEntry) {
    TempTree t;
    for (int i = 0; i < 50; ++i) t.file("d/f" + std::to_string(i), 1);
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    ScanProgress p;
    int seen = 0;
    faulty->on_entry = [&](const std::string&, std::string_view) {
        if (++seen == 10) p.cancelled = true;
    };
    ScanOptions o;
    o.roots = {t.str()};
    auto r = run_files_scan(o, p, *faulty);
    EXPECT_TRUE(r.cancelled);
    // The flag goes up while the tenth entry is handled. The bound allows that entry still to be
    // listed, but nothing after it.
    EXPECT_LT(r.size(), 11u);
}

// Content that differs at every offset, so a block hashed twice, skipped or out of order changes the digest.
std::string patterned(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    // The state must never be zero, since shifting and xoring zero gives zero for good. The small
    // seeds used here keep the sum well away from wrapping. The same size and seed always give the
    // same bytes.
    std::uint32_t x = 2463534242u + seed;
    for (auto& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

std::string blake3_hex(const std::string& data) {
    blake3_hasher h;
    blake3_hasher_init(&h);
    // All the data goes in with a single update, so the expected digest does not depend on how the
    // scan splits its reads.
    blake3_hasher_update(&h, data.data(), data.size());
    std::uint8_t out[32];
    blake3_hasher_finalize(&h, out, sizeof out);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // High four bits first, so the byte 0xaf becomes "af".
    for (std::uint8_t b : out) text += {hex[b >> 4], hex[b & 15]};
    return text;
}

void write_file(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps newline bytes from being translated on Windows, which would change both
    // size and digest. The temporary stream closes at the end of the statement, so the data is
    // written out before a scan starts.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Opens files through the system reader: refuses names holding "deny", and sets the cancel flag when the
// `cancel_at`th file is opened.
class OpenHooks : public os::DirReader {
public:
    std::atomic<bool>* cancel = nullptr;
    unsigned cancel_at = 0;
    // Atomic because several hashing threads may call open_file at once.
    std::atomic<unsigned> opened{0};

    std::expected<os::EntryInfo, os::DirError> examine(const std::string& path, bool follow) override {
        return base_->examine(path, follow);
    }
    std::expected<std::unique_ptr<os::DirListing>, os::DirError> open_dir(const std::string& path) override {
        return base_->open_dir(path);
    }
    std::expected<std::unique_ptr<os::FileReader>, os::DirError> open_file(const std::string& path) override {
        // The atomic increment gives each open its own number, so exactly one thread matches
        // cancel_at. The flag is set before the file is opened, and refused files count as well.
        // With a null cancel nothing is counted.
        if (cancel && ++opened == cancel_at) cancel->store(true);
        if (path.find("deny") != std::string::npos) return std::unexpected(os::DirError{os::ErrorKind::PermissionDenied, "denied"});
        return base_->open_file(path);
    }

private:
    std::shared_ptr<os::DirReader> base_ = os::system_dir_reader();
};

TEST(FilesScan, HashesWholeContentAcrossReadBoundariesOnEveryThreadCount) {
    // Sizes around the read buffer's (128 KiB) and its multiples, each twice so that both are hashed.
    const std::size_t kib = 1024;
    const std::vector<std::size_t> sizes = {0, 1, 128 * kib - 1, 128 * kib, 128 * kib + 1, 256 * kib, 1024 * kib,
                                            3 * 1024 * kib + 17};
    TempTree t;
    std::map<std::string, std::string> want;  // name → digest
    for (std::size_t i = 0; i < sizes.size(); ++i)
        for (unsigned copy = 0; copy < 2; ++copy) {
            // The second of each size differs from the first in its last byte only.
            std::string data = patterned(sizes[i], static_cast<unsigned>(i));
            // Flipping one bit of the last byte catches a lost tail, or a digest copied from the
            // first file of the same size. The empty pair has no byte to flip, so its two digests
            // are equal.
            if (copy == 1 && !data.empty()) data.back() = static_cast<char>(data.back() ^ 1);
            std::string name = "f" + std::to_string(i) + "-" + std::to_string(copy);
            write_file(t.path("d" + std::to_string(i % 3) + "/" + name), data);
            want[name] = blake3_hex(data);
        }
    // No other file has 77 bytes, so this one must be listed without a hash.
    write_file(t.path("alone"), patterned(77, 99));
    for (unsigned threads : {1u, 2u, 5u}) {
        ScanOptions o;
        o.roots = {t.str()};
        o.hash_duplicates = true;
        ScanProgress p;
        auto r = run_files_scan(o, p, *os::system_dir_reader(), threads);
        // Eight sizes with two copies each make 16 files, plus the lone one: 17.
        ASSERT_EQ(r.size(), want.size() + 1) << threads;
        EXPECT_EQ(r.skipped, 0u) << threads;
        EXPECT_FALSE(r.cancelled) << threads;
        for (std::size_t i = 0; i < r.size(); ++i) {
            ScanEntry e = r.entry(i);
            std::string name = fs::path(e.path).filename().string();
            if (name == "alone") {
                EXPECT_FALSE(e.hash.has_value()) << threads;
                continue;
            }
            ASSERT_TRUE(e.hash.has_value()) << name << ", " << threads << " threads";
            EXPECT_EQ(*e.hash, want[name]) << name << ", " << threads << " threads";
        }
    }
}

TEST(FilesScan, HashingThreadsCountFailuresAndStopAtACancelWithOnlyTrueHashes) {
    TempTree t;
    std::map<std::string, std::string> want;
    for (int i = 0; i < 60; ++i) {
        // Even numbers get 1000 bytes and odd ones 201000, so there are thirty files of each size
        // and all sixty are due for hashing.
        std::string data = patterned(1000 + static_cast<std::size_t>(i % 2) * 200000, static_cast<unsigned>(i));
        // Numbers 3, 13, 23, 33, 43 and 53 get a refused name, six in all, which leaves the 54
        // hashes expected below when nothing is cancelled.
        std::string name = (i % 10 == 3 ? "deny" : "f") + std::to_string(i);
        write_file(t.path("d" + std::to_string(i / 7) + "/" + name), data);
        want[name] = blake3_hex(data);
    }
    struct Case {
        unsigned cancel_at;  // 0: never
        unsigned threads;
    };
    for (Case c : std::vector<Case>{{0, 1}, {0, 4}, {1, 1}, {1, 4}, {20, 1}, {20, 4}}) {
        ScanOptions o;
        o.roots = {t.str()};
        o.hash_duplicates = true;
        ScanProgress p;
        OpenHooks hooks;
        if (c.cancel_at) {
            hooks.cancel = &p.cancelled;
            hooks.cancel_at = c.cancel_at;
        }
        auto r = run_files_scan(o, p, hooks, c.threads);
        std::string label = "cancel at " + std::to_string(c.cancel_at) + ", " + std::to_string(c.threads) + " threads";
        // The cancel comes only when a file is opened for hashing. By then the walk has finished,
        // so the listing is complete even in the cancelled cases.
        ASSERT_EQ(r.size(), 60u) << label;
        EXPECT_EQ(r.cancelled, c.cancel_at != 0) << label;
        std::uint64_t hashed = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            ScanEntry e = r.entry(i);
            std::string name = fs::path(e.path).filename().string();
            if (name.rfind("deny", 0) == 0) {
                EXPECT_FALSE(e.hash.has_value()) << name << ", " << label;
            }
            if (!e.hash) continue;
            ++hashed;
            // A cancelled run may leave hashes out, but one that is present must cover the whole
            // file, never just the part read before the stop.
            EXPECT_EQ(*e.hash, want[name]) << name << ", " << label;
        }
        if (c.cancel_at == 0) {
            EXPECT_EQ(hashed, 54u) << label;
            EXPECT_EQ(r.skipped, 6u) << label;
            EXPECT_EQ(p.errors.load(), 6u) << label;
        } else {
            // The file whose opening saw the cancel, and every one after it, keeps no hash.
            EXPECT_LT(hashed, c.cancel_at) << label;
            // How many refused files are reached before the stop depends on thread timing, so only
            // the agreement of the two counters is checked.
            EXPECT_EQ(r.skipped, p.errors.load()) << label;
        }
    }
}

TEST(FilesScan, UnreadableFoldersAndEntriesAreCounted) {
    TempTree t;
    t.file("ok/a", 1);
    t.file("locked/b", 1);
    t.file("ok/broken", 1);
    auto faulty = std::make_shared<os::FaultyDirReader>(os::system_dir_reader());
    // Matches the full folder path, so only that folder fails to open, and the file b inside it is
    // never seen or counted.
    faulty->fail_open = [&](const std::string& path) -> std::optional<os::DirError> {
        if (path == t.path("locked")) return os::DirError{os::ErrorKind::PermissionDenied, "denied"};
        return std::nullopt;
    };
    faulty->fail_entry = [](const std::string&, std::string_view name) -> std::optional<os::DirError> {
        if (name == "broken") return os::DirError{os::ErrorKind::Other, "gone"};
        return std::nullopt;
    };
    ScanOptions o;
    o.roots = {t.str()};
    ScanProgress p;
    auto r = run_files_scan(o, p, *faulty);
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r.skipped, 2u);
    EXPECT_EQ(p.errors.load(), 2u);
    // Only the listed file counts as an entry; folders and failures do not.
    EXPECT_EQ(p.entries.load(), 1u);
}

TEST(FilesScan, OptionsReaderRefusesBadInput) {
    // The unknown key x is accepted and ignored, whatever its value.
    auto ok = read_scan_options(R"({"roots":["a","b"],"hash_duplicates":true,"max_entries":7,"same_device":false,"x":[1]})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->roots.size(), 2u);
    EXPECT_TRUE(ok->hash_duplicates);
    EXPECT_EQ(ok->max_entries, 7u);
    auto defaults = read_scan_options("{}");
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->max_entries, 250000u);
    // Refused here are wrong types, negative or fractional limits, a repeated key, a top level
    // that is not an object, cut-off text and text after the object. The long number is 2 to the
    // power 64, one more than 64 unsigned bits can hold, so it must be rejected rather than
    // wrapped to zero.
    for (const char* bad : {R"({"roots":[1]})", R"({"roots":"a"})", R"({"max_entries":-1})", R"({"max_entries":1.5})",
                            R"({"max_entries":18446744073709551616})", R"({"hash_duplicates":1})",
                            R"({"roots":[],"roots":[]})", "[]", "{", "{} x"})
        EXPECT_FALSE(read_scan_options(bad).has_value()) << bad;
}

}  // namespace
}  // namespace vorn
