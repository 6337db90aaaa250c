// The cleanup answers' readers, the removal sentences and the formatters.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>

#include "control/cleanup_models.h"
#include "engine/engine_errors.h"

using namespace vorn;

namespace {
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
}  // namespace

TEST(CleanupModels, ItemsAndRunsReadTolerantly) {
    const CleanupItem i = CleanupItem::fromJson(obj(R"({"bytes":12.7,"risk":"Safe","path":5})"));
    EXPECT_EQ(i.bytes, 12);
    EXPECT_EQ(i.risk, CleanupRisk::review);
    EXPECT_FALSE(i.mtime);
    EXPECT_EQ(i.path, "");
    struct Run {
        const char* json;
        qint64 moved;
        RunState state;
    } runs[] = {
        {R"({"moved":[1,2,3],"state":"in_trash"})", 3, RunState::inTrash},
        {R"({"moved":5,"state":"gone"})", 5, RunState::inTrash},
        {R"({"moved":"5"})", 0, RunState::inTrash},
        {R"({"state":"purged"})", 0, RunState::purged},
        {R"({"state":"partial"})", 0, RunState::partial},
    };
    for (const Run& r : runs) {
        const CleanupRun run = CleanupRun::fromJson(obj(r.json));
        EXPECT_EQ(run.moved, r.moved) << r.json;
        EXPECT_EQ(run.state, r.state) << r.json;
    }
}

TEST(CleanupModels, CategoriesPlansAndPreviews) {
    const CleanupCategory c = CleanupCategory::fromJson(obj(R"({"id":"temp","title":3,"roots":["/a",2],"risk":"safe"})"));
    EXPECT_EQ(c.title, "temp");
    EXPECT_EQ(c.roots, (QStringList{"/a", "2"}));
    EXPECT_TRUE(c.exists);
    EXPECT_THROW(CleanupCategory::fromJson(obj(R"({"roots":"x"})")), ReplyTypeError);
    const CleanupPlan p = CleanupPlan::fromJson(obj(R"({"planId":"p","items":[{"id":"a"},7],"totals":{"x":"9","y":4}})"));
    EXPECT_EQ(p.items.size(), 1);
    EXPECT_EQ(p.totals.value("x"), 0);
    EXPECT_EQ(p.totals.value("y"), 4);
    const PurgePreview pp = PurgePreview::fromJson(obj(R"({"accepted":[],"items":[{"id":"1","bytes":2},{"id":"2","bytes":3}]})"));
    EXPECT_EQ(pp.items.size(), 2);
    EXPECT_EQ(pp.totalBytes, 5);
    const CleanupPreview cp = CleanupPreview::fromJson(obj(R"({"expiresAt":100})"));
    EXPECT_FALSE(cp.expired(99));
    EXPECT_TRUE(cp.expired(100));
    EXPECT_FALSE(CleanupPreview::fromJson(obj("{}")).expired(1LL << 40));
}

TEST(CleanupModels, Formatters) {
    struct Size {
        qint64 bytes;
        const char* decimal;
    } sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1572864, "1.5 MB"}, {524288000, "500.0 MB"},
                 {-1536, "-1.5 KB"}, {8589934592LL, "8.0 GB"}};
    for (const Size& s : sizes) EXPECT_EQ(formatDecimal(s.bytes), s.decimal) << s.bytes;
    EXPECT_EQ(pluralize(1, "item"), "1 item");
    EXPECT_EQ(pluralize(0, "item"), "0 items");
    EXPECT_EQ(pluralize(2, "location"), "2 locations");
    EXPECT_EQ(formatWhen(std::nullopt), "time not recorded");
    EXPECT_EQ(formatWhen(1740992700), "Mar 3, 2025, 09:05");  // TZ=UTC in the test run
}

TEST(CleanupModels, RemovalConsequenceByIdThenRisk) {
    EXPECT_EQ(removalConsequence("large_old_files", CleanupRisk::personal),
              "This is your own file. Once the holding folder is emptied it is gone, so keep a copy first if unsure.");
    EXPECT_EQ(removalConsequence("windows_temp", CleanupRisk::safe), "Nothing you made is lost; it is rebuilt when needed.");
    EXPECT_EQ(removalConsequence("windows_temp", CleanupRisk::review),
              "Probably fine, but check it first: something may need to be set up or downloaded again.");
    EXPECT_EQ(removalConsequence("x", CleanupRisk::personal), "This is your own file. Once the holding folder is emptied it is gone.");
}

TEST(CleanupModels, NamesSortAsPeopleReadThem) {
    QStringList names = {"tmp19", "Tmp2", "tmp2b", "tmp10", "tmp02", "a", "tmp1", "B", "a1", "tmp"};
    std::stable_sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (QStringList{"a", "a1", "B", "tmp", "tmp1", "Tmp2", "tmp02", "tmp2b", "tmp10", "tmp19"}));
    // Long digit runs compare by value without overflowing.
    EXPECT_TRUE(naturalLess("x99999999999999999999", "x100000000000000000000"));
    EXPECT_FALSE(naturalLess("same", "same"));
}
