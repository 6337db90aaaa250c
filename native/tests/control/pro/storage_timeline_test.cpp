// The storage timeline file: its exact text, what the reader accepts, retention by age, count and size, the
// allow-listed writer, setting a damaged file aside, and the lock that keeps concurrent writers apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "control/pro/storage_timeline.h"
#include "temp_dir.h"

namespace vorn::pro {
namespace {

namespace fs = std::filesystem;

// The time doubles as the snapshot's identifier; tests about retention leave the entries empty
// because only t matters to them.
TimelineSnapshot snap(std::int64_t t, std::map<std::string, std::uint64_t> entries = {}) {
    return TimelineSnapshot{t, std::move(entries)};
}

std::vector<std::int64_t> times(const std::vector<TimelineSnapshot>& s) {
    std::vector<std::int64_t> out;
    for (const auto& x : s) out.push_back(x.t);
    return out;
}

TEST(StorageTimelineFile, ExactTextAndRoundTrip) {
    // The first snapshot is written in full under "e", and later ones hold only the changes under
    // "d". Here .npm goes from 50 to 60, and Downloads, absent from the second snapshot, is
    // written as null so that the reader drops it.
    std::vector<TimelineSnapshot> s = {snap(600, {{".npm", 50}, {".npm/*", 50}, {"Downloads", 7}}),
                                       snap(700, {{".npm", 60}, {".npm/*", 60}})};
    const std::string text = serialize_storage_timeline(s);
    EXPECT_EQ(text,
              R"({"snaps":[{"e":{".npm":50,".npm/*":50,"Downloads":7},"t":600},{"d":{".npm":60,".npm/*":60,)"
              R"("Downloads":null},"t":700}],"v":1})");
    EXPECT_EQ(*parse_storage_timeline(text), s);
    EXPECT_EQ(serialize_storage_timeline({}), R"({"snaps":[],"v":1})");
    // A snapshot without changes keeps its place with an empty "d", since its time still counts.
    // Times below zero are written and read like others.
    EXPECT_EQ(serialize_storage_timeline({snap(-5, {{"a", 1}}), snap(9, {{"a", 1}})}),
              R"({"snaps":[{"e":{"a":1},"t":-5},{"d":{},"t":9}],"v":1})");
}

TEST(StorageTimelineFile, WhatTheReaderAccepts) {
    // When usable is false the parser has to return nothing at all, and want is not looked at.
    struct Case {
        std::string text;
        bool usable;
        std::vector<TimelineSnapshot> want;
    };
    // The first six texts are refused whole: no "t", a "t" that is not an integer, neither "e" nor
    // "d", "snaps" not an array, no object at the top, and text cut off. One bad snapshot spoils
    // the good one before it, because later deltas build on what came earlier.
    const std::vector<Case> cases = {
        {R"({"snaps":[{"e":{"a":1},"t":1},{"d":{"a":2}}]})", false, {}},
        {R"({"snaps":[{"e":{"a":1},"t":1},{"d":{"a":2},"t":5.0}]})", false, {}},
        {R"({"snaps":[{"e":{"a":1},"t":1},{"t":2}]})", false, {}},
        {R"({"snaps":{}})", false, {}},
        {R"([1])", false, {}},
        {R"({"snaps":[{"e":{"a":1},"t":1})", false, {}},
        // A delta without a full snapshot before it applies to nothing.
        {R"({"snaps":[{"d":{"a":3,"b":null},"t":-7}]})", true, {snap(-7, {{"a", 3}})}},
        // Any value but a whole number from 0 up removes the key.
        {R"({"snaps":[{"e":{"a":1,"b":2,"c":3,"x":-1},"t":1},{"d":{"a":-5,"b":"x","c":1.5},"t":2}]})", true,
         {snap(1, {{"a", 1}, {"b", 2}, {"c", 3}}), snap(2)}},
        // "e" wins over "d".
        {R"({"snaps":[{"d":{"z":1},"e":{"a":1},"t":1}],"v":9})", true, {snap(1, {{"a", 1}})}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_storage_timeline(c.text);
        EXPECT_EQ(parsed.has_value(), c.usable) << c.text;
        if (parsed) EXPECT_EQ(*parsed, c.want) << c.text;
    }
}

TEST(StorageTimelineFile, ReadingStatesAndSettingAside) {
    test::TempDir dir;
    EXPECT_EQ(read_storage_timeline(dir.path()).state, TimelineFileState::absent);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next line reads it. The closing brackets are left out to make it unparsable.
    std::ofstream(dir.path() / kTimelineFileName) << "{\"snaps\":[{\"e\":{},\"t\":1}";
    auto loaded = read_storage_timeline(dir.path());
    EXPECT_EQ(loaded.state, TimelineFileState::damaged);
    EXPECT_TRUE(loaded.snapshots.empty());
    EXPECT_FALSE(loaded.problem.empty());
    // This shortcut returns only snapshots, so a damaged file looks like an empty one. Code that
    // must tell them apart needs read_storage_timeline and its state.
    EXPECT_TRUE(load_storage_timeline(dir.path()).empty());

    auto first = set_aside_timeline(dir.path(), 1800000000);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "storage-timeline.json.damaged-1800000000");
    std::ofstream(dir.path() / kTimelineFileName) << "x";
    // The second damaged file arrives at the same second. It gets the suffix "-2" instead of
    // replacing the first one, whose bytes are checked below.
    EXPECT_EQ(*set_aside_timeline(dir.path(), 1800000000), "storage-timeline.json.damaged-1800000000-2");
    EXPECT_FALSE(fs::exists(dir.path() / kTimelineFileName));
    std::ifstream kept(dir.path() / *first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"snaps\":[{\"e\":{},\"t\":1}");
}

TEST(StorageTimelineFile, StateFilesAreAllowListed) {
    test::TempDir dir;
    // The name is checked before the folder is touched: the refused write leaves no file behind,
    // not even a temporary.
    EXPECT_EQ(write_state_file(dir.path(), "other.json", "{}").error(), "state file not allowed");
    EXPECT_EQ(remove_state_file(dir.path(), "other.json").error(), "state file not allowed");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Removing a file that is not there is a success with the value false; an error is kept for
    // real failures such as a refused name.
    EXPECT_EQ(*remove_state_file(dir.path(), kTimelineFileName), false);
    ASSERT_TRUE(write_state_file(dir.path(), kTimelineFileName, "{}"));
    EXPECT_EQ(*remove_state_file(dir.path(), kTimelineFileName), true);
}

// Fails the rename of the final write.
class FailingRename : public os::ForwardingFileOps {
public:
    // Other operations are forwarded to the real ones, so the write gets as far as it normally
    // would before the rename fails.
    FailingRename() : ForwardingFileOps(os::default_file_ops()) {}
    std::expected<void, os::IoError> replace_at(os::Folder&, const std::string&, const std::string&) override {
        return std::unexpected(os::IoError{os::IoKind::Other, "disk on fire"});
    }
};

TEST(StorageTimelineFile, AFailedWriteLeavesTheFileAsItWas) {
    test::TempDir dir;
    ASSERT_TRUE(write_state_file(dir.path(), kTimelineFileName, "old"));
    FailingRename failing;
    // The caller gets the message of the IoError as it is. The old content survives because new
    // content only takes the file's name through the rename that fails here.
    EXPECT_EQ(write_state_file(dir.path(), kTimelineFileName, "new", failing).error(), "disk on fire");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{kTimelineFileName}));  // no temporary left behind
    std::ifstream in(dir.path() / kTimelineFileName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST(StorageTimelineRetention, ByAge) {
    const std::int64_t now = 1800000000;
    // Integer division rounds down to midnight UTC: 1,799,107,200 for this now, which is 10.33
    // days back. The list below is given out of order, so the later time has to win and not the
    // later position.
    const std::int64_t day_start = (now - 10 * 86400) / 86400 * 86400;
    // Ten days old, 3 and 5 hours into one UTC day: the later one stays.
    auto kept = apply_timeline_retention({snap(day_start + 5 * 3600), snap(day_start + 3 * 3600), snap(now)}, now);
    EXPECT_EQ(times(kept), (std::vector<std::int64_t>{day_start + 5 * 3600, now}));
    // Three days old: both stay.
    const std::int64_t recent = (now - 3 * 86400) / 86400 * 86400;
    kept = apply_timeline_retention({snap(recent + 3 * 3600), snap(recent + 5 * 3600), snap(now)}, now);
    EXPECT_EQ(kept.size(), 3u);
    // Beyond 60 days one a week; a year is the limit, but the newest always stays.
    const std::int64_t year = 31536000;
    // The limit is inclusive: exactly one year old stays, one second older goes. The single
    // two-year-old snapshot below stays only because it is the newest.
    kept = apply_timeline_retention({snap(now - year - 1), snap(now - year), snap(now)}, now);
    EXPECT_EQ(times(kept), (std::vector<std::int64_t>{now - year, now}));
    EXPECT_EQ(times(apply_timeline_retention({snap(now - 2 * year)}, now)), (std::vector<std::int64_t>{now - 2 * year}));
    // Weeks are counted from the epoch in steps of 604,800 seconds, so w0 is 1,790,812,800. The
    // first two snapshots share that week and the later one stays; the third falls into the next
    // week, still more than 60 days back.
    const std::int64_t week = 604800, w0 = (now - 100 * 86400) / week * week;
    kept = apply_timeline_retention({snap(w0 + 10), snap(w0 + 20), snap(w0 + week + 1), snap(now)}, now);
    EXPECT_EQ(times(kept), (std::vector<std::int64_t>{w0 + 20, w0 + week + 1, now}));
}

TEST(StorageTimelineRetention, CountAndSizeCaps) {
    const std::int64_t now = 1800000000;
    std::vector<TimelineSnapshot> many;
    // The times run from now - 121 to now - 1, too recent to be thinned by age. Only the count cap
    // of 120 applies, and it drops the oldest.
    for (int i = 0; i < 121; ++i) many.push_back(snap(now - 121 + i));
    auto kept = apply_timeline_retention(many, now);
    ASSERT_EQ(kept.size(), 120u);
    EXPECT_EQ(kept.front().t, now - 120);

    // Every snapshot changes 3,000 keys: the file would pass 262,144 bytes.
    std::vector<TimelineSnapshot> big;
    // Each value differs from the one in the snapshot before, so no delta can be short. One
    // snapshot takes about 94,900 bytes of text: two fit under the cap, three come to about
    // 284,700 and do not.
    for (int i = 0; i < 10; ++i) {
        std::map<std::string, std::uint64_t> entries;
        for (int k = 0; k < 3000; ++k) entries["Downloads/folder-" + std::to_string(k)] = 1000000 + i;
        big.push_back(snap(now - 10 + i, std::move(entries)));
    }
    kept = apply_timeline_retention(big, now);
    EXPECT_LE(serialize_storage_timeline(kept).size(), kMaxTimelineBytes);
    // Adding the next older snapshot would pass the cap, so retention dropped no more than it had
    // to. The iterator arithmetic needs kept to be smaller than big.
    EXPECT_GT(serialize_storage_timeline(std::vector<TimelineSnapshot>(big.end() - kept.size() - 1, big.end())).size(),
              kMaxTimelineBytes);
    EXPECT_EQ(kept.back().t, now - 1);
    // One snapshot stays whatever its size.
    EXPECT_EQ(apply_timeline_retention({big[0]}, now).size(), 1u);
}

TEST(StorageTimelineLock, WaitsForTheOtherWriter) {
    test::TempDir dir;
    // The test holds the same lock file that TimelineLock::take uses, standing in for another
    // writer.
    auto held = os::try_lock_file(dir.path() / "storage-timeline.lock");
    ASSERT_TRUE(held);
    std::atomic<bool> taken{false};
    // The lock lives only inside the lambda and is let go when the thread ends. The flag is atomic
    // because the test reads it while the thread may still be running.
    std::thread writer([&] {
        auto lock = TimelineLock::take(dir.path());
        taken = lock.has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(taken);
    // Release has to come before join, since the writer is waiting for this lock. That the flag
    // then turns true shows that take waited and did not give up at once.
    held->release();
    writer.join();
    EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace vorn::pro
