// The data-folder argument and the JSON state files, with faults injected through the file-system layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/gamer/gamer_apply.h"
#include "control/mod.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorn::os::FsError;

// Binary mode keeps the bytes as they are on disk, so a translated line ending would show up in a
// comparison. A file that cannot be opened gives an empty string, the same as an empty file, so
// tests that care about existence list the folder or ask for the path.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the next line
// can read the file or set its time. Whatever the file held before is cut off.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The temporary's name as the writer gave it, with the random part replaced by "*".
std::string shape(const fs::path& p) {
    std::string name = p.filename().string();
    auto mark = name.find(".tmp-");
    // ".tmp-" is 5 characters and the random part 32: for "state.json" the mark is at 10, so a
    // full name has 47 characters and becomes "state.json.tmp-*". Only the length is checked. A
    // name of another length comes back whole, so a change in the writer's naming fails the
    // comparisons of the call log.
    if (mark != std::string::npos && name.size() == mark + 5 + 32) name = name.substr(0, mark + 5) + "*";
    return name;
}

// Records every call and fails the one operation it is told to fail.
class FaultyFileSystem : public vorn::os::ForwardingFileSystem {
public:
    // The real file system lies underneath, so a call that is not made to fail changes the disk.
    // Tests can then compare the log with what the folder holds.
    FaultyFileSystem() : ForwardingFileSystem(vorn::os::default_file_system()) {}
    bool fail_write = false;
    bool fail_rename = false;
    // Counts down by one with each write and is looked at before fail_write; the two fail flags
    // stay set until a test clears them.
    int taken_names = 0;  // this many temporaries find their name already taken
    std::vector<std::string> calls;
    std::vector<fs::path> temporaries;

    std::expected<void, FsError> write_file(const fs::path& path, std::string_view data) override {
        // Logged before any fault is decided, so refused attempts appear in the log too.
        calls.push_back("write " + shape(path));
        temporaries.push_back(path);
        if (taken_names > 0) {
            --taken_names;
            // The third member marks the name as taken; the other injected failures leave it out.
            // The writer answers this one with a new name, where a full disk ends the write.
            return std::unexpected(FsError{false, "File exists", true});
        }
        // Nothing reaches the disk here, so the writer's clean-up after this fault can be seen in
        // the log but not in the folder.
        if (fail_write) return std::unexpected(FsError{false, "No space left on device"});
        return target().write_file(path, data);
    }
    std::expected<void, FsError> rename_replacing(const fs::path& from, const fs::path& to) override {
        calls.push_back("rename " + shape(from) + " " + to.filename().string());
        // By now the temporary has been written for real, so a writer that forgot to remove it
        // would leave it in the folder.
        if (fail_rename) return std::unexpected(FsError{false, "Permission denied"});
        return target().rename_replacing(from, to);
    }
    std::expected<void, FsError> create_directories(const fs::path& path) override {
        calls.push_back("mkdir " + path.string());
        return target().create_directories(path);
    }
    std::expected<void, FsError> remove(const fs::path& path) override {
        calls.push_back("remove " + shape(path));
        return target().remove(path);
    }
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    // This form of the iterator throws on a folder that cannot be opened, which fails the test
    // instead of passing as an empty list. The order of entries is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AtomicWrite, WritesIndentedSortedJsonThroughAFreshTemporaryFile) {
    vorn::test::TempDir tmp;
    FaultyFileSystem faulty;
    fs::path target = tmp.path() / "state.json";
    // Keys are given out of order, and the escaped letter must come out as its two raw UTF-8
    // bytes. Empty containers stay on one line, and no newline ends the file.
    json value = json::parse(R"({"zeta":[1,{}],"alpha":"\u00e9","mid":{"y":true,"x":[]}})");
    ASSERT_TRUE(vorn::write_json_atomically(target, value, faulty).has_value());
    // The second write finds the target already there, so the rename has to replace a file and not
    // only create one.
    ASSERT_TRUE(vorn::write_json_atomically(target, value, faulty).has_value());
    EXPECT_EQ(slurp(target),
              "{\n  \"alpha\": \"\xc3\xa9\",\n  \"mid\": {\n    \"x\": [],\n    \"y\": true\n  },\n"
              "  \"zeta\": [\n    1,\n    {}\n  ]\n}");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"state.json"});
    EXPECT_EQ(faulty.calls, (std::vector<std::string>{"write state.json.tmp-*", "rename state.json.tmp-* state.json",
                                                      "write state.json.tmp-*", "rename state.json.tmp-* state.json"}));
    ASSERT_EQ(faulty.temporaries.size(), 2u);
    EXPECT_NE(faulty.temporaries[0], faulty.temporaries[1]) << "every write takes a name of its own";
}

TEST(AtomicWrite, ATakenTemporaryNameIsPassedOverAndLeftAlone) {
    vorn::test::TempDir tmp;
    fs::path target = tmp.path() / "state.json";
    FaultyFileSystem faulty;
    // Two refusals, then success: the count goes 2, 1, 0 and the third write goes through, giving
    // three writes and one rename.
    faulty.taken_names = 2;
    ASSERT_TRUE(vorn::write_json_atomically(target, json{{"a", 1}}, faulty).has_value());
    EXPECT_EQ(faulty.calls, (std::vector<std::string>{"write state.json.tmp-*", "write state.json.tmp-*",
                                                      "write state.json.tmp-*", "rename state.json.tmp-* state.json"}));
    EXPECT_EQ(slurp(target), "{\n  \"a\": 1\n}");

    FaultyFileSystem always_taken;
    // More refusals than the writer has attempts. It must give up and report the last error; a
    // writer that kept trying would get through on attempt 1001 and fail the next assertion.
    always_taken.taken_names = 1000;
    auto r = vorn::write_json_atomically(target, json{{"b", 2}}, always_taken);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "write " + target.string() + ": File exists");
    EXPECT_EQ(std::count(always_taken.calls.begin(), always_taken.calls.end(), "remove state.json.tmp-*"), 0)
        << "a name someone else holds is never removed";
    // Still the value from the first half of the test, since the second writer never reached a
    // rename.
    EXPECT_EQ(slurp(target), "{\n  \"a\": 1\n}");
}

TEST(AtomicWrite, FailedRenameLeavesTheOldTargetAndNoTemporaryFile) {
    vorn::test::TempDir tmp;
    fs::path target = tmp.path() / "state.json";
    put(target, "{\"old\": true}");
    FaultyFileSystem faulty;
    faulty.fail_rename = true;
    auto r = vorn::write_json_atomically(target, json{{"new", 1}}, faulty);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "rename to " + target.string() + ": Permission denied");
    EXPECT_EQ(slurp(target), "{\"old\": true}");
    // The listing shows that the temporary, really written before the rename failed, was removed
    // again.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicWrite, FailedWriteNeverTouchesTheTarget) {
    vorn::test::TempDir tmp;
    fs::path target = tmp.path() / "state.json";
    put(target, "{}");
    FaultyFileSystem faulty;
    faulty.fail_write = true;
    auto r = vorn::write_json_atomically(target, json{{"new", 1}}, faulty);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "write " + target.string() + ": No space left on device");
    EXPECT_EQ(slurp(target), "{}");
    // No rename may follow a failed write, or a partial file could replace a good one. The removal
    // is tried even though the write failed, because a real disk that fills up midway can leave
    // part of the file behind.
    EXPECT_EQ(faulty.calls, (std::vector<std::string>{"write state.json.tmp-*", "remove state.json.tmp-*"}));

    // A folder that does not exist fails with the system's own text.
    auto missing = vorn::write_json_atomically(tmp.path() / "nope" / "s.json", json::object());
    ASSERT_FALSE(missing.has_value());
    // The end of the message is the system's and differs between platforms, so only the start is
    // compared: rfind with position 0 matches at the beginning or not at all.
    EXPECT_EQ(missing.error().rfind("write " + (tmp.path() / "nope" / "s.json").string() + ": ", 0), 0u);
}

// A crash between the write and the rename leaves a temporary; the first write into its folder removes it
// once it is older than any write could take (another file's too), and leaves young ones and other shapes
// alone.
TEST(AtomicWrite, TemporariesLeftByACrashAreRemovedByALaterWrite) {
    vorn::test::TempDir tmp;
    fs::path target = tmp.path() / "state.json";
    const std::string hex32(32, 'a');
    // Taken from the file clock, whose epoch may differ from the system clock's, so that it can be
    // given to last_write_time as it is.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    struct Planted {
        std::string name;
        bool aged;
        bool stays;
    } planted[] = {
        {"state.json.tmp-" + hex32, true, false},
        {"state.json.tmp-" + std::string(32, 'b'), false, true},  // young: a write may still be under way
        {"other.json.tmp-" + hex32, true, false},                 // another file's
        {"state.json.tmp-notours", true, true},                   // not the writer's shape
        {"state.json.tmp", true, true},
    };
    for (const auto& p : planted) {
        put(tmp.path() / p.name, "left over");
        // Set after the content is written, since writing would bring the time back to now.
        if (p.aged) fs::last_write_time(tmp.path() / p.name, old);
    }
    ASSERT_TRUE(vorn::write_json_atomically(target, json{{"a", 1}}).has_value());
    for (const auto& p : planted) EXPECT_EQ(fs::exists(tmp.path() / p.name), p.stays) << p.name;
}

// Listing the folder on every write would cost each write the size of the folder: later writes into a folder
// already swept leave even an old temporary for the next process. Game mode's create-only first write of its
// saved state sweeps as the other writes do.
TEST(AtomicWrite, TheFolderIsSweptOnceInAProcess) {
    vorn::test::TempDir tmp;
    // A second folder, because the sweep is remembered per folder and the first one is already
    // used up when the game mode write is tested.
    vorn::test::TempDir gamer;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    auto plant = [&](const fs::path& p) {
        put(p, "left over");
        fs::last_write_time(p, old);
    };
    plant(tmp.path() / ("state.json.tmp-" + std::string(32, 'a')));
    ASSERT_TRUE(vorn::write_json_atomically(tmp.path() / "state.json", json{{"a", 1}}).has_value());
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"state.json"});

    plant(tmp.path() / ("state.json.tmp-" + std::string(32, 'c')));
    ASSERT_TRUE(vorn::write_json_atomically(tmp.path() / "state.json", json{{"a", 2}}).has_value());
    // Another target in the same folder does not sweep either: what counts is the folder, not the
    // file being written.
    ASSERT_TRUE(vorn::write_json_atomically(tmp.path() / "other.json", json{{"b", 1}}).has_value());
    EXPECT_EQ(names_in(tmp.path()),
              (std::vector<std::string>{"other.json", "state.json", "state.json.tmp-" + std::string(32, 'c')}));

    plant(gamer.path() / ("gamer-before.json.tmp-" + std::string(32, 'a')));
    ASSERT_TRUE(vorn::write_saved_gamer_state(gamer.path() / "gamer-before.json", json{{"version", 2}}));
    EXPECT_EQ(names_in(gamer.path()), std::vector<std::string>{"gamer-before.json"});
    EXPECT_EQ(slurp(gamer.path() / "gamer-before.json"), "{\n  \"version\": 2\n}");
}

TEST(ReadJsonFile, MissingIsNothingAndDamageIsAFailure) {
    vorn::test::TempDir tmp;
    auto missing = vorn::read_json_file(tmp.path() / "absent.json");
    ASSERT_TRUE(missing.has_value());
    // The outer value says the read did not fail, the inner one that there was no file. A missing
    // parent folder counts as absence too.
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(vorn::read_json_file(tmp.path() / "no" / "dir.json").value().has_value());

    fs::path empty = tmp.path() / "empty.json";
    // An empty file is damage, not absence, so a state file cut to nothing is reported and not
    // taken for a first start.
    put(empty, "");
    auto e = vorn::read_json_file(empty);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().rfind(empty.string() + " is corrupt: ", 0), 0u) << e.error();
    EXPECT_GT(e.error().size(), (empty.string() + " is corrupt: ").size());

    fs::path bad = tmp.path() / "bad.json";
    // The byte 0xff never occurs in UTF-8. This is reported as a failed read, not as corrupt JSON.
    put(bad, "{\"a\":\"\xff\"}");
    EXPECT_EQ(vorn::read_json_file(bad).error(), "read " + bad.string() + ": stream did not contain valid UTF-8");

    auto folder = vorn::read_json_file(tmp.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().rfind("read " + tmp.path().string() + ": ", 0), 0u) << folder.error();

    fs::path good = tmp.path() / "good.json";
    ASSERT_TRUE(vorn::write_json_atomically(good, json{{"b", 2}, {"a", {1, 2.5}}}).has_value());
    // Objects compare by key, so the different order of the members here does not matter.
    EXPECT_EQ(vorn::read_json_file(good).value().value(), (json{{"a", {1, 2.5}}, {"b", 2}}));
}

TEST(DataDir, MustBeAnAbsoluteTextAndIsCreated) {
    vorn::test::TempDir tmp;
    FaultyFileSystem faulty;
    struct Case {
        json request;
        const char* error;
    } cases[] = {
        {json::object(), R"(missing "dataDir")"},
        {json{{"dataDir", 5}}, R"(missing "dataDir")"},
        {json::array(), R"(missing "dataDir")"},
        {json{{"dataDir", "relative\\dir"}}, R"("dataDir" must be an absolute path)"},
        {json{{"dataDir", "relative/dir"}}, R"("dataDir" must be an absolute path)"},
        {json{{"dataDir", ""}}, R"("dataDir" must be an absolute path)"},
#if defined(_WIN32)
        // A drive without a root and a root without a drive are relative on Windows.
        {json{{"dataDir", "C:temp"}}, R"("dataDir" must be an absolute path)"},
        {json{{"dataDir", "\\temp"}}, R"("dataDir" must be an absolute path)"},
#endif
    };
    for (const auto& c : cases) {
        // The faulty layer serves only as a log here: a refusal that came after creating the
        // folder would leave a "mkdir" entry.
        auto r = vorn::parse_data_dir(c.request, faulty);
        ASSERT_FALSE(r.has_value()) << c.request;
        EXPECT_EQ(r.error(), c.error) << c.request;
    }
    EXPECT_TRUE(faulty.calls.empty());  // nothing was created for a refused argument

    // Neither level exists yet, so the parent has to be created as well.
    fs::path dir = tmp.path() / "a" / "b";
    auto made = vorn::parse_data_dir(json{{"dataDir", dir.string()}}, faulty);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, dir);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(vorn::parse_data_dir(json{{"dataDir", dir.string()}}).has_value());  // existing is fine

    // A plain file in the middle of the path makes creation fail on any platform and under any
    // account, which taking away permissions would not do for an administrator.
    put(tmp.path() / "file", "x");
    auto blocked = vorn::parse_data_dir(json{{"dataDir", (tmp.path() / "file" / "sub").string()}});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().rfind("cannot create dataDir: ", 0), 0u) << blocked.error();
}

}  // namespace
