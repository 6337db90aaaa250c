// Plan records and files: the exact file form, strict reading, ids, pruning, and the bounded measurement.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "cleanup_fixture.h"
#include "control/cleanup/plan.h"
#include "os/file_system.h"

namespace vorn::cleanup {
namespace {

namespace fs = std::filesystem;

// Reads the real clock, unlike test::kNow. A file that save_plan writes gets its modification time
// from the system, so a test that sets times beside such files has to count from the same clock.
std::int64_t wall_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each test gets its own fixture and its own paths_, so the plan files one test writes are not
// counted or pruned in another.
class Plans : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so no test runs with paths_ left
    // unset.
    void SetUp() override {
        auto made = cleanup_paths(fx_.request(), test::kNow);
        ASSERT_TRUE(made);
        paths_ = *made;
    }
    // Fills the fields that a plan file may leave out (groups, roots, skipped, truncated) with
    // values other than their defaults, so that one lost in writing or reading breaks the equality
    // check. Two items share a category so that its total has to be a sum. The totals themselves
    // are left for save_plan to fill in.
    Plan sample() {
        Plan plan = *new_plan(paths_, "scan");
        Measure m;
        m.allocated_bytes = 8192;
        m.logical_bytes = 5000;
        m.mtime = 100;
        m.mtime_nanos = 7;
        m.newest = 200;
        m.is_dir = true;
        plan.items.push_back(classify_item("user_temp", "safe", "Old", "/h/AppData/Local/Temp/a", m));
        plan.items.push_back(classify_item("old_installers", "review", "Inst", "/h/Downloads/x.exe", m));
        plan.items.push_back(classify_item("user_temp", "safe", "Old", "/h/AppData/Local/Temp/b", m));
        plan.roots = {"/h/r"};
        // A group names its members by item id, so the items have to be pushed before this line
        // can read items[0].id.
        plan.groups.push_back({std::string(64, 'a'), 5000, {plan.items[0].id}});
        plan.skipped.push_back({"/h/s", "unreadable"});
        plan.truncated = true;
        return plan;
    }
    std::string plan_file(const std::string& id) { return os::join_path(paths_.plans_dir, id + ".json"); }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a following load_plan. Binary mode keeps Windows from changing line ends.
    void write_plan_text(const std::string& id, const std::string& text) {
        std::ofstream(os::path_from_utf8(plan_file(id)), std::ios::binary) << text;
    }
    // Folds the result into one string, "ok" or "code message", so a table of cases can compare it
    // directly. The id is taken as JSON rather than as a string so that a test can also pass a
    // value of the wrong type.
    std::string load_error(const nlohmann::json& id) {
        auto r = load_plan(paths_, {{"planId", id}});
        return r ? std::string("ok") : r.error().code + " " + r.error().message;
    }
    // Counts by the last extension, so a leftover such as "plan-x.json.tmp-123" has the extension
    // ".tmp-123" and is not counted.
    std::size_t json_files() {
        std::size_t n = 0;
        for (auto& e : fs::directory_iterator(os::path_from_utf8(paths_.plans_dir)))
            n += e.path().extension() == ".json";
        return n;
    }

    test::CleanupFixture fx_;
    CleanupPaths paths_;
};

TEST_F(Plans, SavedFileReadsBackEqualWithTotals) {
    auto saved = save_plan(paths_, sample());
    ASSERT_TRUE(saved);
    // Totals add up allocated bytes, not logical ones: two user_temp items of 8192 give 16384,
    // where logical sizes would give 10000.
    EXPECT_EQ(saved->totals, (std::map<std::string, std::uint64_t>{{"old_installers", 8192}, {"user_temp", 16384}}));
    auto loaded = load_plan(paths_, {{"planId", saved->plan_id}});
    ASSERT_TRUE(loaded) << loaded.error().message;
    // Compares with the plan that save_plan returned, not with sample(), because saving adds the
    // totals.
    EXPECT_EQ(*loaded, *saved);
    // The creation time comes from the time handed to cleanup_paths in SetUp, not from the system
    // clock.
    EXPECT_EQ(loaded->created_at, test::kNow);
}

TEST_F(Plans, FileIsCompactInFieldOrder) {
    Plan plan = *new_plan(paths_, "duplicates");
    // The id and home are replaced by fixed values so that the expected text below can be written
    // out literally.
    plan.plan_id = "plan-00000000000000000001";
    plan.home = "/h";
    Measure m;
    m.allocated_bytes = 4096;
    m.logical_bytes = 3;
    m.mtime = 5;
    m.newest = 5;
    plan.items.push_back(classify_item("duplicates", "safe", "Identical", "/h/a", m));
    ASSERT_TRUE(save_plan(paths_, plan));
    std::ifstream in(os::path_from_utf8(plan_file(plan.plan_id)), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // A whole-text comparison, so key order, spacing and the presence of empty fields are part of
    // the file form. "bytes" is the allocated size, 4096, and "logicalBytes" the length, 3.
    // "preselected" is false although the risk is safe, because the category is duplicates.
    EXPECT_EQ(text,
              "{\"planId\":\"plan-00000000000000000001\",\"createdAt\":1800000000,\"kind\":\"duplicates\","
              "\"home\":\"/h\",\"items\":[{\"id\":\"" + plan.items[0].id +
                  "\",\"category\":\"duplicates\",\"path\":\"/h/a\",\"bytes\":4096,\"logicalBytes\":3,\"mtime\":5,"
                  "\"mtimeNanos\":0,\"newest\":5,\"risk\":\"safe\",\"reason\":\"Identical\",\"preselected\":false,"
                  "\"isDir\":false,\"class\":\"\"}],\"groups\":[],\"roots\":[],\"totals\":{\"duplicates\":4096},"
                  "\"skipped\":[],\"truncated\":false}");
}

TEST_F(Plans, ItemIdsDependOnCategoryAndPathOnly) {
    Measure a, b;
    b.allocated_bytes = 99;
    auto x = classify_item("user_temp", "safe", "r", "/p", a);
    // Risk, reason and measured size all differ here, yet the id stays the same; the next line
    // changes the category alone and the id changes.
    EXPECT_EQ(x.id, classify_item("user_temp", "review", "other", "/p", b).id);
    EXPECT_NE(x.id, classify_item("inet_cache", "safe", "r", "/p", a).id);
    EXPECT_EQ(x.id.size(), 16u);
    // Preselection needs both a safe risk and a category other than duplicates; the next two
    // checks break one condition each.
    EXPECT_TRUE(x.preselected);
    EXPECT_FALSE(classify_item("duplicates", "safe", "r", "/p", a).preselected);
    EXPECT_FALSE(classify_item("old_installers", "review", "r", "/p", a).preselected);
    // The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF
    // BD. By default nlohmann::json throws when it dumps a string that is not valid UTF-8.
    EXPECT_EQ(classify_item("c", "safe", "r", "/p\xff", a).path, "/p\xef\xbf\xbd");
}

TEST_F(Plans, StrictReading) {
    const std::string items = "\"items\":[]";
    // Ends in a comma, so each case has to continue with another key.
    const std::string head = "{\"planId\":\"p\",\"createdAt\":1,\"kind\":\"scan\",\"home\":\"/h\",";
    // Unknown keys are ignored, both in the plan and in an item, but a required key that is
    // absent, a wrong type, a negative total or a number out of range rejects the whole file. An
    // mtimeNanos of 4294967296 is 2^32, one more than 32 bits can hold. An item may leave out
    // mtimeNanos, newest, preselected, isDir and class, but not mtime.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {head + items + ",\"totals\":{}}", "ok"},
        {head + items + ",\"totals\":{},\"extra\":[1,{}]}", "ok"},
        {head + "\"totals\":{}}", "bad_request corrupt_plan"},
        {head + items + "}", "bad_request corrupt_plan"},
        {head + items + ",\"totals\":{},\"truncated\":1}", "bad_request corrupt_plan"},
        {head + items + ",\"totals\":{\"a\":-1}}", "bad_request corrupt_plan"},
        {head + items + ",\"totals\":{},\"kind\":\"scan\"}", "bad_request corrupt_plan"},  // repeated key
        {head + "\"items\":[{\"id\":\"i\",\"category\":\"c\",\"path\":\"/p\",\"bytes\":1,\"logicalBytes\":1,"
                "\"mtime\":1,\"risk\":\"safe\",\"reason\":\"r\",\"more\":true}],\"totals\":{}}",
         "ok"},
        {head + "\"items\":[{\"id\":\"i\",\"category\":\"c\",\"path\":\"/p\",\"bytes\":1,\"logicalBytes\":1,"
                "\"mtime\":1,\"mtimeNanos\":4294967296,\"risk\":\"safe\",\"reason\":\"r\"}],\"totals\":{}}",
         "bad_request corrupt_plan"},
        {head + "\"items\":[{\"id\":\"i\",\"category\":\"c\",\"path\":\"/p\",\"bytes\":1,\"logicalBytes\":1,"
                "\"risk\":\"safe\",\"reason\":\"r\"}],\"totals\":{}}",
         "bad_request corrupt_plan"},
        {"not json", "bad_request corrupt_plan"},
    };
    int n = 0;
    for (const auto& [text, want] : cases) {
        // The file name differs from the "p" inside the text, and the first case still loads: a
        // plan is found by its file name.
        std::string id = "plan-case" + std::to_string(n++);
        write_plan_text(id, text);
        EXPECT_EQ(load_error(id), want) << text;
    }
    write_plan_text("plan-defaults", head + items + ",\"totals\":{}}");
    auto plan = load_plan(paths_, {{"planId", "plan-defaults"}});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->groups.empty() && plan->roots.empty() && plan->skipped.empty());
    EXPECT_FALSE(plan->truncated);
}

TEST_F(Plans, PlanIdIsCheckedBeforeTheDisk) {
    // The length limit is 80: 81 characters are refused for their form, while 80 pass that check
    // and fail later because no such file exists.
    EXPECT_EQ(load_error(std::string(81, 'a')), "bad_request bad_plan_id");
    EXPECT_EQ(load_error(""), "bad_request bad_plan_id");
    EXPECT_EQ(load_error("plan.x"), "bad_request bad_plan_id");
    EXPECT_EQ(load_error("../plans/plan-x"), "bad_request bad_plan_id");
    EXPECT_EQ(load_error(std::string(80, 'a')), "bad_request unknown_plan");
    // A planId that is not a string is reported like one that is absent.
    EXPECT_EQ(load_error(7), "bad_request missing \"planId\"");
}

TEST_F(Plans, PruningKeepsTheNewestFortyOfTheLastDay) {
    for (int i = 0; i < 45; ++i) {
        auto saved = save_plan(paths_, *new_plan(paths_, "scan"));
        ASSERT_TRUE(saved);
        // Distinct times, oldest first, so the order of deletion is known.
        test::CleanupFixture::set_mtime(plan_file(saved->plan_id), wall_now() - 1000 + i);
    }
    // The 45 earlier files are at most about 1000 seconds old, so the age limit spares them and
    // the count limit decides. The new plan takes one of the 40 places, which leaves 39 for the
    // older ones.
    auto last = save_plan(paths_, *new_plan(paths_, "scan"));
    ASSERT_TRUE(last);
    EXPECT_EQ(json_files(), 40u);
    EXPECT_TRUE(fs::exists(os::path_from_utf8(plan_file(last->plan_id))));
}

TEST_F(Plans, PruningAgesAtFullPrecision) {
    // A fixed clock: the limits are exact to the nanosecond, so the real clock moving on would flip them.
    const std::int64_t now = 1'700'000'000;
    const std::uint32_t frac = 250'000'000;
    // Each row gives name, seconds, nanoseconds and whether the file stays. Both limits are
    // inclusive: a plan exactly 86400 s old stays and one 1000 ns older goes; a temporary file has
    // 3600 s in the same way. A time in the future counts as fresh. notes.txt matches neither kind
    // of name and is left alone, however old.
    const std::vector<std::tuple<std::string, std::int64_t, std::uint32_t, bool>> files = {
        {"plan-day.json", now - 86400, frac, true},
        {"plan-day-and-a-bit.json", now - 86400, frac - 1000, false},
        {"plan-old.json", now - 86401, frac, false},
        {"plan-future.json", now + 5000, 0, true},
        {"plan-x.json.tmp-123", now - 3600, frac, true},
        {"plan-y.json.tmp-123", now - 3600, frac - 1000, false},
        {"key.tmp4242-0", now - 4000, 0, false},
        {"notes.txt", now - 900000, 0, true},
        {"plan-kept.json", now - 900000, 0, true},
    };
    for (const auto& [name, secs, nanos, kept] : files) {
        std::string p = os::join_path(paths_.plans_dir, name);
        std::ofstream(os::path_from_utf8(p)) << "{}";
        test::CleanupFixture::set_mtime(p, secs, nanos);
    }
    // The time is passed in nanoseconds; 1.7e18 still fits a signed 64-bit integer. The second
    // argument names the file to spare, which is why plan-kept.json survives at 900000 s.
    prune_plans(*paths_.plans_folder, "plan-kept.json", now * 1'000'000'000LL + frac);
    for (const auto& [name, secs, nanos, kept] : files)
        EXPECT_EQ(fs::exists(os::path_from_utf8(os::join_path(paths_.plans_dir, name))), kept) << name;
}

TEST_F(Plans, AHugeFolderIsPrunedAPartPerCallAndNeverLosesTheNewest) {
    const std::int64_t now = 1'700'000'000;
    const int kCount = 600;
    auto name_of = [](int i) { return "plan-" + std::to_string(100000 + i) + ".json"; };
    for (int i = 0; i < kCount; ++i) {
        std::string p = os::join_path(paths_.plans_dir, name_of(i));
        std::ofstream(os::path_from_utf8(p)) << "{}";
        test::CleanupFixture::set_mtime(p, now - 10000 + i);  // the newest last
    }
    // Looks at the disk afresh on each call and checks the 39 newest files, numbers 561 to 599.
    auto newest_stay = [&] {
        for (int i = kCount - 39; i < kCount; ++i)
            if (!fs::exists(os::path_from_utf8(os::join_path(paths_.plans_dir, name_of(i))))) return false;
        return true;
    };
    // No plan-kept.json exists here, yet its name still reserves one of the 40 places, so the
    // folder settles at 39 files. The oldest file is 10000 s old, well within the day, so only the
    // count limit removes files.
    prune_plans(*paths_.plans_folder, "plan-kept.json", now * 1'000'000'000LL);
    std::size_t after_one = json_files();
    EXPECT_GT(after_one, 300u) << "one call looked at the whole folder";
    EXPECT_LT(after_one, static_cast<std::size_t>(kCount)) << "one call removed nothing";
    EXPECT_TRUE(newest_stay());
    // The bound of 40 calls ends the loop even if pruning stops making progress; the final count
    // then fails the test.
    for (int call = 0; call < 40 && json_files() > 39; ++call) {
        prune_plans(*paths_.plans_folder, "plan-kept.json", now * 1'000'000'000LL);
        EXPECT_TRUE(newest_stay()) << "call " << call;
    }
    EXPECT_EQ(json_files(), 39u);
}

TEST_F(Plans, MeasureTree) {
    std::string dir = fx_.dir("t/d", 50);
    fx_.file("t/d/a", 10, 100);
    fx_.file("t/d/sub/b", 5000, 300);
    fx_.file("t/d/sub/deeper/c", 1, 200);
    // Creating an entry updates the time of its parent folder, so folder times are set after the
    // files exist. Otherwise the current time would win as the newest instead of the 300 of file
    // b.
    test::CleanupFixture::set_mtime(fx_.path("t/d/sub"), 60);
    test::CleanupFixture::set_mtime(fx_.path("t/d/sub/deeper"), 60);
    test::CleanupFixture::set_mtime(dir, 50, 12300);  // whole 100 ns: the Windows unit
    std::uint64_t budget = 100;
    auto m = measure_tree(dir, budget, 64);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->is_dir);
    // The six are d, a, sub, b, deeper and c. The starting folder counts as an entry but is not
    // charged to the budget, hence 100 - 5 = 95.
    EXPECT_EQ(m->entries, 6u);
    EXPECT_EQ(budget, 95u);
    EXPECT_EQ(m->newest, 300);
    EXPECT_EQ(m->mtime, 50);
    EXPECT_EQ(m->mtime_nanos, 12300u);
    EXPECT_EQ(m->stop_reason, std::nullopt);
    // The files add up to 5011 bytes, which leaves 915; folder sizes that are multiples of 4096 do
    // not alter that remainder.
    EXPECT_EQ(m->logical_bytes % 4096, (10u + 5000u + 1u + 0u) % 4096);  // plus the folders' own sizes
    EXPECT_EQ(m->allocated_bytes % 4096, 0u);
    EXPECT_GE(m->allocated_bytes, 4096u * 3);

    std::uint64_t small = 2;
    // Running out of budget is not an error: the measurement comes back with a stop_reason, and
    // the caller's budget is left at 0.
    auto cut = measure_tree(dir, small, 64);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->stop_reason, "entry_budget");
    EXPECT_EQ(small, 0u);
    // The budget is reduced in place, so it is filled up again to let the depth limit be what
    // stops the walk.
    budget = 100;
    EXPECT_EQ(measure_tree(dir, budget, 1)->stop_reason, "depth_budget");

    // One byte over a 4096-byte block takes a second block, hence 8192 allocated for 4097 logical.
    std::string file = fx_.file("t/f", 4097, 77, 'x', 999900);
    auto f = measure_tree(file, budget, 1);
    EXPECT_EQ(f->allocated_bytes, 8192u);
    EXPECT_EQ(f->logical_bytes, 4097u);
    EXPECT_EQ(f->mtime_nanos, 999900u);
    EXPECT_FALSE(f->is_dir);
    EXPECT_EQ(measure_tree(fx_.path("t/none"), budget, 1).error(), "missing");
    std::string empty = fx_.file("t/old", 0, -100);
    EXPECT_EQ(measure_tree(empty, budget, 1)->mtime, 0);  // before 1970 counts as 0
#ifndef _WIN32
    fs::create_directory_symlink(dir, fx_.path("t/link"));
    // The link is measured as itself: one entry and not a folder, although its target holds six.
    auto link = measure_tree(fx_.path("t/link"), budget, 64);
    EXPECT_FALSE(link->is_dir);
    EXPECT_EQ(link->entries, 1u);
#endif
}

}  // namespace
}  // namespace vorn::cleanup
