// The care routines file and the before/after record: exact round trips, the stored member order, one bad
// entry costing only itself, unreadable files, failed writes, and the verdict and statement of a measured
// action.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "pro/routine_store.h"

using namespace vorn;

namespace {

// Text that does not parse, or is not an object, gives an empty object and no failure, so a
// mistyped literal would act like {}.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Gives a test its own temporary folder, deleted with the object. dir must stay declared before
// store, because the store's initializer reads dir.path() and members are built in declaration
// order.
struct StoreDir {
    QTemporaryDir dir;
    RoutineStore store{dir.path()};
    // Plants raw bytes at the store's path without going through save, so a test can put torn or
    // wrongly typed text there. QFile does not create folders, hence mkpath first; the file is
    // flushed and closed when f leaves scope.
    void write(const QByteArray& text) {
        QDir().mkpath(dir.filePath("pro"));
        QFile f(store.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The marker keeps a missing file apart from an empty one, which would read as "".
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }
};

// Fills each optional once and leaves it empty once: the first step has an action id and a
// before/after, the second has neither, and the second row lacks its before value and direction.
// The quotes in the name need escaping in JSON, so they test the writer as well.
Routine fullRoutine() {
    BeforeAfter ba;
    ba.verdict = "improved";
    ba.statement = "Measured.";
    // 40.5 and 12.25 are exact in binary, so the loaded values can be compared with == and no
    // tolerance.
    ba.rows = {{"cpuPct", 40.5, 12.25, "percent", "improved"}, {"Free space", std::nullopt, 2e9, "bytes", std::nullopt}};
    Routine r;
    r.id = "r1700000000000001";
    r.name = "Weekly \"tidy\"";
    r.checks = {"login", "storage"};
    r.onOpen = true;
    r.lastOfferedDay = "2026-12-01";
    r.lastRun = RoutineRun{1700000000123, {{"Clear caches", "completed", "a-1", false, ba}, {"Turn off X", "recovery_available", std::nullopt, true, std::nullopt}}};
    return r;
}

}  // namespace

// The bare routine sets just id, name and checks, so its other members show what is written for a
// default: false for onOpen, null for the two optionals.
TEST(RoutineStore, RoundTripsEveryFieldInTheStatedOrder) {
    StoreDir d;
    Routine bare;
    bare.id = "r2";
    bare.name = "Bare";
    bare.checks = {"storage"};
    const QList<Routine> routines = {fullRoutine(), bare};
    ASSERT_TRUE(d.store.save(routines));
    const RoutineLoad back = d.store.load();
    EXPECT_FALSE(back.damaged());
    EXPECT_EQ(back.routines, routines);
    // Compact, members in the stated order, null where absent.
    EXPECT_EQ(RoutineStore::text({bare}),
              QByteArray(R"([{"id":"r2","name":"Bare","checks":["storage"],"onOpen":false,"lastOfferedDay":null,"lastRun":null}])"));
    // Compared as bytes in the file, since parsing into a QJsonObject would sort the members and
    // hide a changed order. 2e9 must come out as 2000000000, not in exponent form.
    EXPECT_TRUE(d.read(d.store.path()).contains(
        R"("steps":[{"title":"Clear caches","state":"completed","actionId":"a-1","undone":false,"beforeAfter":{"verdict":"improved","statement":"Measured.","rows":[{"name":"cpuPct","before":40.5,"after":12.25,"unit":"percent","direction":"improved"},{"name":"Free space","before":null,"after":2000000000,"unit":"bytes","direction":null}]}})"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(d.dir.filePath("pro")).entryList(QDir::Files), QStringList{"routines.json"});
}

TEST(RoutineStore, OneBadEntryCostsOnlyThatEntry) {
    // One file text and the counts expected from loading it. A list that parses splits into
    // routines plus dropped; unreadable means the text as a whole gave no list, and then both
    // counts are 0.
    struct Case {
        const char* what;
        // nullptr means that no file is written at all, which differs from an empty one.
        const char* text;
        int routines, dropped;
        bool unreadable;
    };
    // Where an entry is dropped, the bad r1 stands beside a good r2. It comes first in most of
    // these rows, which shows that loading goes on past it; in the actionId row it comes last,
    // which shows that what was already read is kept.
    const Case cases[] = {
        {"missing file is no routines", nullptr, 0, 0, false},
        {"object instead of a list", R"({"id":"r1","name":"A"})", 0, 0, true},
        {"not JSON", "[{\"id\":", 0, 0, true},
        {"element without a name", R"([{"id":"r1"},{"id":"r2","name":"B"}])", 1, 1, false},
        {"checks that are not a list", R"([{"id":"r1","name":"A","checks":"storage"},{"id":"r2","name":"B"}])", 1, 1, false},
        {"lastOfferedDay a number", R"([{"id":"r1","name":"A","lastOfferedDay":3},{"id":"r2","name":"B"}])", 1, 1, false},
        {"steps not a list", R"([{"id":"r1","name":"A","lastRun":{"atMs":1,"steps":{}}},{"id":"r2","name":"B"}])", 1, 1, false},
        {"a step's actionId a number", R"([{"id":"r2","name":"B"},{"id":"r1","name":"A","lastRun":{"atMs":1,"steps":[{"actionId":7}]}}])", 1, 1, false},
        {"before/after rows not a list", R"([{"id":"r1","name":"A","lastRun":{"atMs":1,"steps":[{"beforeAfter":{"rows":1}}]}},{"id":"r2","name":"B"}])", 1, 1, false},
        {"before/after value a text", R"([{"id":"r1","name":"A","lastRun":{"atMs":1,"steps":[{"beforeAfter":{"rows":[{"before":"1"}]}}]}},{"id":"r2","name":"B"}])", 1, 1, false},
        {"lenient fields read as defaults", R"([{"id":"r1","name":"A","checks":["storage","defrag",null],"onOpen":"true","lastRun":{"atMs":"1"}}])", 1, 0, false},
    };
    for (const Case& c : cases) {
        StoreDir d;
        if (c.text) d.write(c.text);
        const RoutineLoad l = d.store.load();
        EXPECT_EQ(l.routines.size(), c.routines) << c.what;
        EXPECT_EQ(l.dropped, c.dropped) << c.what;
        EXPECT_EQ(l.unreadable, c.unreadable) << c.what;
        // Counts alone would pass if the wrong entry survived, so the id is checked too. The
        // lenient row keeps r1 with nothing dropped and is left out by this condition.
        if (c.routines == 1 && c.dropped == 1) EXPECT_EQ(l.routines[0].id, "r2") << c.what;
    }
    // Repeats the lenient row, now looking at the values. An unknown check and a null are skipped
    // while "login" after them is kept, the text "true" does not count as true, and a run whose
    // atMs is a text is read as no run.
    StoreDir d;
    d.write(R"([{"id":"r1","name":"A","checks":["storage","defrag",null,"login"],"onOpen":"true","lastRun":{"atMs":"1"}}])");
    // value(0) gives a default Routine when the list is empty, so a failed load shows up as failed
    // expectations and not as an out-of-range access.
    const Routine r = d.store.load().routines.value(0);
    EXPECT_EQ(r.checks, (QStringList{"storage", "login"}));
    EXPECT_FALSE(r.onOpen);
    EXPECT_FALSE(r.lastRun);
}

TEST(RoutineStore, SetsADamagedFileAsideAndReportsFailedWrites) {
    StoreDir d;
    // Fixes the number that goes into the name of a damaged file, so the tests below can compare
    // whole names and force two files onto the same one.
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    d.write("[{\"id\": torn");
    // setAside answers with the bare file name, without its folder, and moves the file: the bytes
    // are found under the new name and the old path is gone.
    EXPECT_EQ(d.store.setAside(), std::optional<QString>("routines.json.damaged-1700000000000"));
    EXPECT_EQ(d.read(d.store.path() + ".damaged-1700000000000"), QByteArray("[{\"id\": torn"));
    EXPECT_FALSE(QFile::exists(d.store.path()));
    // A second set-aside keeps the older copy.
    d.write("second");
    // The stamp is the same as before, so the plain name is taken and "-2" is added; without the
    // suffix the first copy would be overwritten.
    EXPECT_EQ(d.store.setAside(), std::optional<QString>("routines.json.damaged-1700000000000-2"));
    EXPECT_EQ(d.read(d.store.path() + ".damaged-1700000000000-2"), QByteArray("second"));
    EXPECT_EQ(d.read(d.store.path() + ".damaged-1700000000000"), QByteArray("[{\"id\": torn"));

    // The folder "pro" cannot be made where a file stands.
    QTemporaryDir other;
    // Opening for writing creates an empty plain file called "pro", which keeps a folder of that
    // name from being made.
    QFile blocker(other.filePath("pro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failure comes back as false and not as an exception, so a caller has to look at the
    // result.
    EXPECT_FALSE(RoutineStore(other.path()).save({fullRoutine()}));
}

TEST(BeforeAfter, VerdictRowsAndStatementFromTheAction) {
    // One action result with the verdict, statement and row count it must give. A null statement
    // means that the statement is not checked for that row.
    struct Case {
        const char* what;
        const char* result;
        const char* verdict;
        const char* statement;
        int rows;
    };
    // Explicit flags are read in a fixed order: inconclusive wins over improved, and regressed
    // over mixed. Without a flag the row directions decide: improved beside worse is mixed, while
    // worse beside no_change is still regressed. An honest text replaces the standard sentence
    // without changing the verdict, and in an honest map "statement" wins over "text".
    const Case cases[] = {
        {"no result", "{}", "inconclusive", "The measurement afterwards was inconclusive, so Vorn does not claim any improvement.", 0},
        {"inconclusive beats improved", R"({"inconclusive":true,"improved":true})", "inconclusive", nullptr, 0},
        {"flags in their order", R"({"regressed":true,"mixed":true})", "regressed", "Measured by Vorn before and after the change.", 0},
        {"an improved row", R"({"compare":{"cpuPct":{"before":50,"after":20,"direction":"improved"}}})", "improved", nullptr, 1},
        {"rows that disagree are mixed", R"({"compare":{"a":{"direction":"improved"},"b":{"direction":"worse"}}})", "mixed", nullptr, 2},
        {"only worse rows regressed", R"({"compare":{"a":{"direction":"worse"},"b":{"direction":"no_change"}}})", "regressed", nullptr, 2},
        {"free space after the rows", R"({"compare":{"x":5},"measured":{"freeAfter":10}})", "inconclusive", nullptr, 1},
        {"honest text", R"({"honest":"Said plainly."})", "inconclusive", "Said plainly.", 0},
        {"honest map's statement", R"({"honest":{"statement":"S","text":"T"},"improved":true})", "improved", "S", 0},
        {"honest map's text", R"({"honest":{"text":"T"}})", "inconclusive", "T", 0},
    };
    for (const Case& c : cases) {
        ActionRecord a;
        a.result = obj(c.result);
        const BeforeAfter ba = BeforeAfter::fromAction(a);
        EXPECT_EQ(ba.verdict, c.verdict) << c.what;
        EXPECT_EQ(ba.rows.size(), c.rows) << c.what;
        if (c.statement) EXPECT_EQ(ba.statement, c.statement) << c.what;
    }
    ActionRecord a;
    // An after value that is a text is read as not measured and the row stays, unlike the wrongly
    // typed unit further down, which throws.
    a.result = obj(R"({"compare":{"cpuPct":{"before":50,"after":"x","unit":"percent"}},"measured":{"freeBefore":1,"freeAfter":3}})");
    const BeforeAfter ba = BeforeAfter::fromAction(a);
    ASSERT_EQ(ba.rows.size(), 2);
    EXPECT_EQ(ba.rows[0], (MeasuredRow{"cpuPct", 50.0, std::nullopt, "percent", std::nullopt}));
    // The free space row is built from "measured", not "compare". It follows the compared rows and
    // has a fixed name, bytes as its unit and no direction.
    EXPECT_EQ(ba.rows[1], (MeasuredRow{"Free space", 1.0, 3.0, "bytes", std::nullopt}));
    // The rows hold empty optionals here, so this also checks that null members read back as
    // absent.
    EXPECT_EQ(BeforeAfter::fromJson(QJsonDocument::fromJson(ba.toJson()).object()), ba);
    // A unit that is a number breaks the reply's shape, so the whole conversion throws and no
    // partial result comes back.
    a.result = obj(R"({"compare":{"cpuPct":{"unit":5}}})");
    EXPECT_THROW(BeforeAfter::fromAction(a), ReplyTypeError);
}
