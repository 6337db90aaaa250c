// The cleanup answers' readers, the removal sentences and the formatters.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>

#include "control/cleanup_models.h"
#include "engine/engine_errors.h"

using namespace vorn;

namespace {
// QJsonDocument::fromJson gives a null document for text it cannot parse, and object() of that is
// empty. A typing slip in a literal below therefore shows up as default values in the checks, not
// as a parse error.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
}  // namespace

// A field of the wrong type or with an unknown word does not refuse the whole answer: each such
// field falls back on its own to a cautious value.
TEST(CleanupModels, ItemsAndRunsReadTolerantly) {
    // 12.7 is cut to 12, not rounded. "Safe" with a capital is not the known word, so the risk
    // becomes review and not safe, and a number given as the path reads as an empty path.
    const CleanupItem i = CleanupItem::fromJson(obj(R"({"bytes":12.7,"risk":"Safe","path":5})"));
    EXPECT_EQ(i.bytes, 12);
    EXPECT_EQ(i.risk, CleanupRisk::review);
    EXPECT_FALSE(i.mtime);
    EXPECT_EQ(i.path, "");
    // The moved field comes in two shapes: a list, which is counted ([1,2,3] gives 3), or a plain
    // number. The text "5" is neither and gives 0. An unknown or absent state reads as inTrash.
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
    // A title that is no text falls back to the id, here "temp". The number 2 among the roots is
    // kept as the text "2", and a category that does not say whether it exists counts as existing.
    const CleanupCategory c = CleanupCategory::fromJson(obj(R"({"id":"temp","title":3,"roots":["/a",2],"risk":"safe"})"));
    EXPECT_EQ(c.title, "temp");
    EXPECT_EQ(c.roots, (QStringList{"/a", "2"}));
    EXPECT_TRUE(c.exists);
    // Roots that are not a list at all are refused with an exception, unlike an odd entry within
    // the list.
    EXPECT_THROW(CleanupCategory::fromJson(obj(R"({"roots":"x"})")), ReplyTypeError);
    // The entry 7 is no object and is dropped, so one item remains. A total given as the text "9"
    // reads as 0, while the number 4 is kept.
    const CleanupPlan p = CleanupPlan::fromJson(obj(R"({"planId":"p","items":[{"id":"a"},7],"totals":{"x":"9","y":4}})"));
    EXPECT_EQ(p.items.size(), 1);
    EXPECT_EQ(p.totals.value("x"), 0);
    EXPECT_EQ(p.totals.value("y"), 4);
    // This answer has no totalBytes, so the total is the sum of the items: 2 + 3 = 5.
    const PurgePreview pp = PurgePreview::fromJson(obj(R"({"accepted":[],"items":[{"id":"1","bytes":2},{"id":"2","bytes":3}]})"));
    EXPECT_EQ(pp.items.size(), 2);
    EXPECT_EQ(pp.totalBytes, 5);
    // The expiry moment itself already counts as expired: with 100 as the limit, 99 is in time and
    // 100 is not.
    const CleanupPreview cp = CleanupPreview::fromJson(obj(R"({"expiresAt":100})"));
    EXPECT_FALSE(cp.expired(99));
    EXPECT_TRUE(cp.expired(100));
    // Without expiresAt a preview does not expire. Reading the absent field as 0 would make such a
    // preview expired from the start.
    EXPECT_FALSE(CleanupPreview::fromJson(obj("{}")).expired(1LL << 40));
}

TEST(CleanupModels, Formatters) {
    // The units step by 1024 although the field is called decimal: 1572864 is 1.5 * 1024 * 1024
    // and reads "1.5 MB". Below 1024 the count stays whole, and a negative size keeps its sign.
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
    // The argument is in seconds. This one lies 32700 seconds after midnight UTC, which is 9 hours
    // and 5 minutes.
    EXPECT_EQ(formatWhen(1740992700), "Mar 3, 2025, 09:05");  // TZ=UTC in the test run
}

TEST(CleanupModels, RemovalConsequenceByIdThenRisk) {
    // The id is looked at first: large_old_files adds the advice to keep a copy, which the unknown
    // id "x" with the same risk does not get. The two windows_temp lines differ by risk alone.
    EXPECT_EQ(removalConsequence("large_old_files", CleanupRisk::personal),
              "This is your own file. Once the holding folder is emptied it is gone, so keep a copy first if unsure.");
    EXPECT_EQ(removalConsequence("windows_temp", CleanupRisk::safe), "Nothing you made is lost; it is rebuilt when needed.");
    EXPECT_EQ(removalConsequence("windows_temp", CleanupRisk::review),
              "Probably fine, but check it first: something may need to be set up or downloaded again.");
    EXPECT_EQ(removalConsequence("x", CleanupRisk::personal), "This is your own file. Once the holding folder is emptied it is gone.");
}

TEST(CleanupModels, NamesSortAsPeopleReadThem) {
    QStringList names = {"tmp19", "Tmp2", "tmp2b", "tmp10", "tmp02", "a", "tmp1", "B", "a1", "tmp"};
    // Digits compare as numbers and case is ignored at first, so tmp2b comes before tmp10. Names
    // equal in that sense still get a fixed order, as Tmp2 before tmp02.
    std::stable_sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (QStringList{"a", "a1", "B", "tmp", "tmp1", "Tmp2", "tmp02", "tmp2b", "tmp10", "tmp19"}));
    // The pair "same", "same" must give false, since std::stable_sort needs a strict order. The
    // last pair has 20 and 21 digits, more than a 64-bit integer holds, so runs of digits cannot
    // be compared by converting them to one.
    const struct {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"copy2", "copy10", true},     {"copy10", "copy2", false},   {"copy100", "copy1000", true},
        {"copy9", "copy10", true},     {"a01", "a1", true},          {"a1", "a01", false},
        {"File", "file", true},        {"x", "x1", true},            {"same", "same", false},
        {"/d/a10/z", "/d/a9/z", false}, {"x99999999999999999999", "x100000000000000000000", true},
    };
    for (const auto& c : cases) EXPECT_EQ(naturalLess(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.less) << c.a << " < " << c.b;
}

// Before, after and freed read together: the decimals before and after need to show their difference, and a
// freed amount they cannot show, or free space that fell meanwhile, says so.
TEST(CleanupModels, FreeSpaceFiguresAgree) {
    using Opt = std::optional<qint64>;
    // The first three fields go in, the last three are the texts expected. In the first row
    // 73700000000 / 1024^3 is 68.638; with one decimal the pair would read 68.6 and 68.7, which
    // does not fit 24.1 MB freed. Equal figures keep one decimal, as 111.8 GB does.
    struct Case {
        Opt before, after, freed;
        const char *b, *a, *f;
    } cases[] = {
        {73700000000, 73725270000, 25270000, "68.638 GB", "68.662 GB", "24.1 MB"},
        {120000000000, 120000000000, std::nullopt, "111.8 GB", "111.8 GB", "not measured"},
        {100, std::nullopt, 7, "100 B", "not measured", "7 B"},
        {std::nullopt, std::nullopt, std::nullopt, "not measured", "not measured", "not measured"},
        {8000000, 8000000, 4096, "7.6 MB", "7.6 MB", "4.0 KB (too little to show in the figures above)"},
        {5497558138880, 5497558241280, 102400, "5.000 TB", "5.000 TB", "100.0 KB (too little to show in the figures above)"},
        {2000000000, 1990000000, 0, "1.863 GB", "1.853 GB", "0 B (other programs used more meanwhile)"},
        {100, 900, 800, "100 B", "900 B", "800 B"},
    };
    for (const Case& c : cases) {
        // The three texts come from one call because they depend on each other: the decimals rest
        // on both sizes, and the remark after the freed amount on what those decimals show.
        const FreeSpaceTexts t = freeSpaceTexts(c.before, c.after, c.freed);
        EXPECT_EQ(t.before, c.b) << c.b << " / " << c.a;
        EXPECT_EQ(t.after, c.a) << c.b << " / " << c.a;
        EXPECT_EQ(t.freed, c.f) << c.b << " / " << c.a;
    }
}

TEST(CleanupModels, PathsBreakAfterTheirSeparatorsOnly) {
    // The mark is a zero-width space, which lets a long path wrap there. It becomes part of the
    // string, so whoever compares a shown path with a real one has to take it out first.
    const QString z(QChar(0x200B));
    EXPECT_EQ(breakablePath("C:\\Users\\ana\\setup-4411.log"), "C:\\" + z + "Users\\" + z + "ana\\" + z + "setup-4411.log");
    // A separator at the end gets no mark, since nothing follows that could wrap.
    EXPECT_EQ(breakablePath("/h/.cache/"), "/" + z + "h/" + z + ".cache/");
    // The two leading backslashes count as one separator, with a single mark after the pair.
    EXPECT_EQ(breakablePath("\\\\server\\share"), "\\\\" + z + "server\\" + z + "share");
    EXPECT_EQ(breakablePath("a-very-long-name.tmp"), "a-very-long-name.tmp");
    EXPECT_EQ(breakablePath(""), "");
}

// A run's line says what became of its items, as its state tells; its entries read with their own states.
TEST(CleanupModels, RunLinesAreTrueToTheRunsState) {
    // Rows without the held, restored and emptied counts can only word the state; rows with them
    // give numbers and leave out a zero, so 44 put back and 1 emptied has no "0 still held".
    struct Case {
        const char* json;
        const char* line;
    } cases[] = {
        {R"({"moved":12,"failed":0,"state":"in_trash"})", "12 items moved"},
        {R"({"moved":12,"failed":0,"state":"restored"})", "12 items put back"},
        {R"({"moved":1,"failed":2,"state":"restored"})", "1 item put back, 2 could not be moved"},
        {R"({"moved":3,"failed":0,"state":"purged"})", "3 items emptied from the holding folder"},
        {R"({"moved":4,"failed":1,"state":"partial"})", "4 items moved, some since put back or emptied, 1 could not be moved"},
        {R"({"moved":0,"failed":2,"state":"partial"})", "Nothing moved, 2 could not be moved"},
        // With the engine's counts, a run partly put back or emptied says how many of each.
        {R"({"moved":45,"failed":0,"state":"partial","held":0,"restored":44,"emptied":1})", "45 items moved: 44 put back, 1 emptied"},
        {R"({"moved":4,"failed":1,"state":"partial","held":3,"restored":1,"emptied":0})",
         "4 items moved: 1 put back, 3 still held; 1 could not be moved"},
        {R"({"moved":2,"failed":0,"state":"restored","held":0,"restored":2,"emptied":0})", "2 items put back"},
    };
    for (const Case& c : cases) EXPECT_EQ(runLine(CleanupRun::fromJson(obj(c.json))), c.line) << c.json;

    // One entry for each kind of ending. Entry "f" has a state no reader knows and no reason, and
    // reads as plain "Not moved", while "e" adds its reason after a colon.
    const CleanupRun run = CleanupRun::fromJson(obj(R"({"runId":"r1","items":[
      {"id":"a","from":"/h/a","to":"/t/r1/a","bytes":5,"state":"in_trash"},
      {"id":"b","from":"/h/b","to":"/t/r1/b","state":"restored"},
      {"id":"c","state":"purged"},{"id":"d","state":"gone"},
      {"id":"e","state":"failed","reason":"in use"},{"id":"f","state":"someday"}]})"));
    ASSERT_EQ(run.items.size(), 6);
    EXPECT_EQ(run.items[0].from, "/h/a");
    EXPECT_EQ(run.items[0].to, "/t/r1/a");
    EXPECT_EQ(run.items[0].bytes, 5);
    QStringList states;
    for (const RunItem& i : run.items) states << runItemState(i);
    EXPECT_EQ(states, (QStringList{"In the holding folder", "Put back", "Emptied", "No longer in the holding folder",
                                   "Not moved: in use", "Not moved"}));
    // An answer without items is a run whose files were not asked for, read as an empty list and
    // not as an error.
    EXPECT_TRUE(CleanupRun::fromJson(obj(R"({"runId":"r1"})")).items.isEmpty());
}
