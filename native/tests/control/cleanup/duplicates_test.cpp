// The duplicate finder on fixture trees: grouping by length, ends and content; identity checks around the
// hashing; hard links; budgets; the saved plan; and the groups that jdupes finds on the same tree.
#include <gtest/gtest.h>

#include <blake3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "cleanup_fixture.h"
#include "control/cleanup/duplicates.h"
#include "control/cleanup/plan.h"

namespace vorn::cleanup {
namespace {

namespace fs = std::filesystem;
using test::kNow;
// One day before the fixture's clock, old enough not to be skipped as "recently_modified"; a file
// 300 seconds old is skipped.
constexpr std::int64_t kOld = kNow - 86400;

class Duplicates : public ::testing::Test {
protected:
    void SetUp() override { paths_ = *cleanup_paths(fx_.request(), kNow); }
    // Returns the parsed answer whether it is a success or an error. `between` is handed to the
    // finder, which calls it in the middle of the search so that a test can change files under it.
    nlohmann::json run(nlohmann::json members, const std::function<void()>& between = {}) {
        return nlohmann::json::parse(find_duplicates(paths_, fx_.request(std::move(members)), between));
    }
    // Uses EXPECT, since a gtest ASSERT cannot be used in a function that returns a value. The
    // reply is dumped to show why it was refused.
    nlohmann::json run_ok(nlohmann::json members, const std::function<void()>& between = {}) {
        auto reply = run(std::move(members), between);
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply;
    }
    // A file whose content is `n` bytes of a pattern seeded by `seed`.
    std::string content_file(const std::string& rel, std::size_t n, unsigned seed, std::int64_t mtime = kOld) {
        // Created empty first, then filled. Equal `n` and `seed` give identical bytes, and a
        // smaller `n` with the same seed gives a prefix of the longer file.
        std::string p = fx_.file(rel, 0, mtime);
        std::string data(n, '\0');
        std::mt19937 gen(seed);
        for (auto& c : data) c = static_cast<char>(gen());
        std::ofstream(os::path_from_utf8(p), std::ios::binary) << data;
        // Writing the content moved the modification time, so it is set again, after the temporary
        // stream has closed.
        test::CleanupFixture::set_mtime(p, mtime);
        return p;
    }
    // Keeps the order of the reply, so comparing the result also checks the order of groups and of
    // the copies inside them.
    static std::vector<std::vector<std::string>> groups_of(const nlohmann::json& reply) {
        std::vector<std::vector<std::string>> out;
        for (const auto& g : reply["groups"]) {
            std::vector<std::string> paths;
            for (const auto& item : g["items"]) paths.push_back(item["path"]);
            out.push_back(paths);
        }
        return out;
    }
    // An empty string means that the path has no skip record, which some tests check for.
    static std::string reason_for(const nlohmann::json& reply, const std::string& path) {
        for (const auto& s : reply["skipped"])
            if (s["path"] == path) return s["reason"];
        return "";
    }

    test::CleanupFixture fx_;
    CleanupPaths paths_;
};

TEST_F(Duplicates, CopiesRecentCopiesAndTheSavedPlan) {
    auto a = content_file("Downloads/a.bin", 2000000, 1);
    auto b = content_file("Downloads/sub/b.bin", 2000000, 1);
    // Same content as the other two but only 300 seconds old, so it is reported as skipped and the
    // group keeps two copies.
    auto recent = content_file("Downloads/c.bin", 2000000, 1, kNow - 300);
    content_file("Downloads/small.bin", 1000, 1);
    // No minBytes is sent, so the default applies; it lies above the 1,000 bytes of small.bin.
    auto reply = run_ok({{"roots", {fx_.path("Downloads")}}});
    EXPECT_EQ(groups_of(reply), (std::vector<std::vector<std::string>>{{a, b}}));
    EXPECT_EQ(reason_for(reply, recent), "recently_modified");
    EXPECT_EQ(reply["skipped"].size(), 1u);  // files under minBytes leave no record
    const auto& g = reply["groups"][0];
    EXPECT_EQ(g["bytes"], 2000000);
    EXPECT_EQ(g["hash"], *full_hash_hex(a));
    EXPECT_EQ(g["items"][0]["mtime"], kOld);
    EXPECT_EQ(reply["truncated"], false);

    // Reads the plan back from disk by its id, to check what a later execute would work from and
    // not just the reply.
    auto plan = load_plan(paths_, {{"planId", reply["planId"]}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->kind, "duplicates");
    EXPECT_EQ(plan->roots, (std::vector<std::string>{fx_.path("Downloads")}));
    ASSERT_EQ(plan->items.size(), 2u);
    ASSERT_EQ(plan->groups.size(), 1u);
    EXPECT_EQ(plan->groups[0].hash, g["hash"]);
    // A group refers to its copies by item id, in the same order as the plan's items.
    EXPECT_EQ(plan->groups[0].ids, (std::vector<std::string>{plan->items[0].id, plan->items[1].id}));
    for (const auto& item : plan->items) {
        EXPECT_EQ(item.risk, "review");
        EXPECT_FALSE(item.preselected);
        EXPECT_EQ(item.reason, "Identical copy (blake3 " + plan->groups[0].hash.substr(0, 12) + ")");
        EXPECT_EQ(item.logical_bytes, 2000000u);
    }
    // The total counts both copies, not just the surplus one, and sums `bytes`, a separate field
    // from `logical_bytes`.
    EXPECT_EQ(plan->totals.at("duplicates"), plan->items[0].bytes * 2);
}

// The files differ only at offset 150,000. The partial hash covers offsets 0 to 65,535 and 234,464
// to 299,999, so it is equal for both and only the full hash tells them apart.
TEST_F(Duplicates, EqualEndsDifferentMiddleAndNothingFound) {
    std::string x(300000, 'x'), y = x;
    y[150000] = 'y';
    std::ofstream(os::path_from_utf8(fx_.file("D/x", 0, kOld)), std::ios::binary) << x;
    std::ofstream(os::path_from_utf8(fx_.file("D/y", 0, kOld)), std::ios::binary) << y;
    test::CleanupFixture::set_mtime(fx_.path("D/x"), kOld);
    test::CleanupFixture::set_mtime(fx_.path("D/y"), kOld);
    EXPECT_EQ(*partial_hash_hex(fx_.path("D/x")), *partial_hash_hex(fx_.path("D/y")));
    auto reply = run_ok({{"roots", {fx_.path("D")}}, {"minBytes", 1}});
    EXPECT_TRUE(reply["groups"].empty());
    // A search that finds nothing still saves a plan that loads, with no items and no totals.
    auto plan = load_plan(paths_, {{"planId", reply["planId"]}});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->items.empty());
    EXPECT_TRUE(plan->totals.empty());
}

// Rebuilds the partial hash independently from its definition: the length, the first 64 KiB, then
// a second piece. The three sizes cover overlapping ends, separate ends and a file that fits in
// the first piece.
TEST_F(Duplicates, PartialHashReadsTheSecondPieceFromTheEndOrFrom64KiB) {
    for (std::size_t n : {70000u, 200000u, 100u}) {
        auto p = content_file("P/f" + std::to_string(n), n, 7);
        std::ifstream in(os::path_from_utf8(p), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        blake3_hasher h;
        blake3_hasher_init(&h);
        unsigned char le[8];
        // The length goes in first as eight bytes, lowest first: 70,000 is 0x11170, so the bytes
        // begin 0x70, 0x11, 0x01.
        for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(n) >> (8 * i));
        blake3_hasher_update(&h, le, 8);
        blake3_hasher_update(&h, data.data(), std::min<std::size_t>(n, 65536));
        if (n > 65536) {
            // The second piece does not start before 65,536, so no byte is hashed twice. For
            // 70,000 bytes it covers the 4,464 from 65,536 on; for 200,000 it is the last 65,536,
            // from 134,464 on.
            std::size_t from = n - 65536 > 65536 ? n - 65536 : 65536;
            blake3_hasher_update(&h, data.data() + from, std::min<std::size_t>(65536, n - from));
        }
        unsigned char d[32];
        blake3_hasher_finalize(&h, d, 32);
        EXPECT_EQ(*partial_hash_hex(p), hex_lower(d, 32)) << n;
    }
}

TEST_F(Duplicates, MinBytesRootsPackagesAndDepth) {
    content_file("R/e1", 0, 1);
    content_file("R/e2", 0, 1);
    auto one = content_file("R/one", 10, 3);
    auto two = content_file("R/lvl/two", 10, 3);
    // Has the same bytes as the three files that are grouped, yet must not appear: the search does
    // not go into this package folder.
    content_file("R/Pics.PhotosLibrary/in", 10, 3);
    content_file("R/lvl/deeper/three", 10, 3);
    // minBytes 0 counts as 1: empty files never appear. The same root twice, or through another spelling,
    // is searched once.
    auto reply = run_ok({{"roots", {fx_.path("R"), fx_.path("R") + "/", fx_.path("R") + "/./"}}, {"minBytes", 0}});
    ASSERT_EQ(groups_of(reply).size(), 1u);
    // Copies in path order, component by component: "lvl" before "one".
    EXPECT_EQ(groups_of(reply)[0], (std::vector<std::string>{fx_.path("R/lvl/deeper/three"), two, one}));
    // With maxDepth 1 a root's files and those one level below are compared; a folder two levels below ends
    // that root's walk.
    auto s1 = content_file("S/a/one", 10, 8);
    auto s2 = content_file("S/a/lvl/two", 10, 8);
    // Equal to the two files under S/a, but its folder lies two levels below S/b. The skip record
    // names the root S/b, not the folder where the walk stopped.
    content_file("S/b/sub/deeper/three", 10, 8);
    auto shallow = run_ok({{"roots", {fx_.path("S/a"), fx_.path("S/b")}}, {"minBytes", 1}, {"maxDepth", 1}});
    EXPECT_EQ(groups_of(shallow), (std::vector<std::vector<std::string>>{{s2, s1}}));
    EXPECT_EQ(shallow["truncated"], true);
    EXPECT_EQ(reason_for(shallow, fx_.path("S/b")), "depth_budget");
    EXPECT_EQ(reason_for(shallow, fx_.path("S/a")), "");
    // R alone has five direct entries, so a budget of two cannot cover the search. The reply is
    // still ok, but marked as truncated.
    auto budget = run_ok({{"roots", {fx_.path("R"), fx_.path("R/lvl")}}, {"minBytes", 1}, {"maxEntries", 2}});
    EXPECT_EQ(budget["truncated"], true);
    EXPECT_EQ(reason_for(budget, fx_.path("R/lvl")), "entry_budget");
}

// Groups are ordered by file size times number of copies, largest first: 30,000 comes before
// 24,000 although the single files are smaller.
TEST_F(Duplicates, GroupOrderAndRefusedCopies) {
    for (int i = 0; i < 3; ++i) content_file("AppData/Local/ten" + std::to_string(i), 10000, 10);
    for (int i = 0; i < 2; ++i) content_file("AppData/Local/twelve" + std::to_string(i), 12000, 12);
    content_file("AppData/Local/keep", 5000, 5);
    // The root AppData is accepted, but this copy is refused on its own. That leaves "keep"
    // without a partner, and one file is no group.
    auto refused = content_file("AppData/Roaming/copy", 5000, 5);
    auto reply = run_ok({{"roots", {fx_.path("AppData")}}, {"minBytes", 1}});
    auto groups = groups_of(reply);
    ASSERT_EQ(groups.size(), 2u);  // the group with only one acceptable copy is dropped
    EXPECT_EQ(groups[0].size(), 3u);  // 3 × 10,000 bytes before 2 × 12,000
    EXPECT_EQ(groups[1].size(), 2u);
    EXPECT_EQ(reason_for(reply, refused), "protected_location");
}

// Three groups of 2 × 4,000 bytes tie on size, so the hash in ascending order decides. This makes
// the order of the reply repeatable.
TEST_F(Duplicates, EqualProductsAreOrderedByHash) {
    for (unsigned seed : {21u, 22u, 23u})
        for (int i = 0; i < 2; ++i) content_file("H/s" + std::to_string(seed) + "-" + std::to_string(i), 4000, seed);
    auto reply = run_ok({{"roots", {fx_.path("H")}}, {"minBytes", 1}});
    ASSERT_EQ(reply["groups"].size(), 3u);
    EXPECT_LT(reply["groups"][0]["hash"], reply["groups"][1]["hash"]);
    EXPECT_LT(reply["groups"][1]["hash"], reply["groups"][2]["hash"]);
}

#ifndef _WIN32
// Two names of one file share their storage, so removing one frees nothing. They count as one
// candidate: no group until a real copy exists, and then only the first name, "a", is listed.
TEST_F(Duplicates, HardLinksAreOneCandidate) {
    auto a = content_file("L/a", 5000, 9);
    fs::create_hard_link(a, fx_.path("L/a-link"));
    EXPECT_TRUE(run_ok({{"roots", {fx_.path("L")}}, {"minBytes", 1}})["groups"].empty());
    auto copy = content_file("L/copy", 5000, 9);
    EXPECT_EQ(groups_of(run_ok({{"roots", {fx_.path("L")}}, {"minBytes", 1}})),
              (std::vector<std::vector<std::string>>{{a, copy}}));
}
#endif

// Four equal files, two of them disturbed during the search. Each disturbed file is dropped with a
// reason, while the two untouched ones still form a group.
TEST_F(Duplicates, FilesChangedWhileHashingAreDropped) {
    auto a = content_file("C/a", 300000, 4);
    auto b = content_file("C/b", 300000, 4);
    auto c = content_file("C/c", 300000, 4);
    auto d = content_file("C/d", 300000, 4);
    auto reply = run_ok({{"roots", {fx_.path("C")}}, {"minBytes", 1}}, [&] {
        // Rewritten with the same bytes (its time moves), and replaced by another file of equal content.
        content_file("C/c", 300000, 4, kOld + 1);
        // Length, content and modification time all match the old file, so only the file's
        // identity gives the swap away. The new file is written while the old one still exists, so
        // the two cannot share an identity.
        std::string fresh = content_file("C/d.new", 300000, 4);
        fs::rename(os::path_from_utf8(fresh), os::path_from_utf8(d));
    });
    EXPECT_EQ(groups_of(reply), (std::vector<std::vector<std::string>>{{a, b}}));
    EXPECT_EQ(reason_for(reply, c), "changed_while_hashing");
    EXPECT_EQ(reason_for(reply, d), "changed_while_hashing");
}

// A `roots` that is not an array gets the same answer as a missing one, while an empty array has
// its own message.
TEST_F(Duplicates, ArgumentErrors) {
    EXPECT_EQ(run(nlohmann::json::object())["error"]["message"], "missing \"roots\"");
    EXPECT_EQ(run({{"roots", "x"}})["error"]["message"], "missing \"roots\"");
    EXPECT_EQ(run({{"roots", nlohmann::json::array()}})["error"]["message"], "\"roots\" is empty");
    fx_.dir("Downloads", kOld);
    // One entry that is not a string refuses the whole request, even though the other names a real
    // folder.
    EXPECT_EQ(run({{"roots", {fx_.path("Downloads"), 3}}})["error"]["message"], "roots must be strings");
    // Refused for its "..", although it would lead to the existing Downloads folder. The path is
    // echoed as it was sent.
    auto refused = run({{"roots", {fx_.path("Documents/../Downloads")}}});
    EXPECT_EQ(refused["error"]["code"], "blocked");
    EXPECT_EQ(refused["error"]["message"], "root refused: path_traversal");
    EXPECT_EQ(refused["reason"], "path_traversal");
    EXPECT_EQ(refused["path"], fx_.path("Documents/../Downloads"));
    EXPECT_EQ(run({{"roots", {fx_.home()}}})["reason"], "home_dir");
    EXPECT_EQ(run({{"roots", {fx_.root()}}})["reason"], "root_outside_home");
}

#ifndef _WIN32
// Reads `jdupes -r` (or `fdupes -r`) output: groups of paths separated by blank lines.
std::set<std::set<std::string>> tool_groups(const std::string& command) {
    // Sets of sets, because the tools list groups and paths in their own order and only membership
    // is compared.
    std::set<std::set<std::string>> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::set<std::string> group;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // A blank line closes a group. The emptiness check keeps repeated blank lines from adding
        // an empty group.
        if (s.empty()) {
            if (!group.empty()) out.insert(group);
            group.clear();
        } else {
            group.insert(s);
        }
    }
    // The last group may end with the output instead of a blank line.
    if (!group.empty()) out.insert(group);
    ::pclose(p);
    return out;
}

TEST_F(Duplicates, SameGroupsAsJdupes) {
    std::string tool;
    if (std::system("jdupes --version >/dev/null 2>&1") == 0) tool = "jdupes -r -q ";
    else if (std::system("fdupes --version >/dev/null 2>&1") == 0) tool = "fdupes -r -q ";
    else GTEST_SKIP() << "neither jdupes nor fdupes is installed (scripts/install-deps)";
    // The fixed seed yields the same sequence of numbers on every run, so a mismatch can be
    // repeated.
    std::mt19937 gen(42);
    int n = 0;
    // Sets of copies, same-length files that differ at the start, the middle or the end, and unique files.
    for (unsigned set = 0; set < 25; ++set) {
        // Between 1 and 300,000 bytes: at least 1, so the remainder by `size` below is defined,
        // and large enough to reach past both pieces of the partial hash.
        std::size_t size = 1 + gen() % 300000;
        // One to four copies; a set with one copy is a file that should not be grouped. The
        // counter `n` keeps names distinct when two files land in the same folder.
        unsigned copies = 1 + gen() % 4;
        std::string base;
        for (unsigned c = 0; c < copies; ++c)
            base = content_file("T/d" + std::to_string(gen() % 5) + "/e" + std::to_string(gen() % 3) + "/f" +
                                    std::to_string(n++),
                                size, set);
        std::ifstream in(os::path_from_utf8(base), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        std::size_t at = gen() % size;
        // XOR with a nonzero value is sure to change the byte, so this file has the length of its
        // set but not the content. Where `at` falls between the two hashed ends, only the full
        // hash can notice.
        data[at] = static_cast<char>(data[at] ^ 0x5a);
        std::string odd = fx_.file("T/d4/odd" + std::to_string(n++), 0, kOld);
        std::ofstream(os::path_from_utf8(odd), std::ios::binary) << data;
        test::CleanupFixture::set_mtime(odd, kOld);
    }
    auto reply = run_ok({{"roots", {fx_.path("T")}}, {"minBytes", 1}});
    std::set<std::set<std::string>> ours;
    for (const auto& g : groups_of(reply)) ours.insert(std::set<std::string>(g.begin(), g.end()));
    auto theirs = tool_groups(tool + "'" + fx_.path("T") + "'");
    // Without this check two empty results would compare as equal, for instance when the tool
    // could not be started.
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
    // The recorded hash is the plain BLAKE3 of the content, as b3sum computes it.
    if (std::system("b3sum --version >/dev/null 2>&1") == 0) {
        const auto& g = reply["groups"][0];
        std::string cmd = "b3sum --no-names '" + g["items"][0]["path"].get<std::string>() + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[128] = {};
        ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
        ::pclose(p);
        // The first 64 characters are the 32-byte hash in hex; the rest of the line is cut off.
        EXPECT_EQ(std::string(buf).substr(0, 64), g["hash"]);
    }
}
#endif

}  // namespace
}  // namespace vorn::cleanup
