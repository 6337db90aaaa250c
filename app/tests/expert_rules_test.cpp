// The cleanup rules: what a typed folder becomes or why it is refused, which items the rules hide and what a
// filtered plan holds, and the rules file: its text, round trips, lenient reading, a damaged file set aside
// with a notice, a write through a new file that replaces the old one, and a failed save shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

#include "engine/atomic_file.h"
#include "pro/expert_rules.h"

using namespace vorn;

namespace {

// The clock for the rules, in seconds: the tests subtract days as multiples of 86,400.
constexpr qint64 kNow = 1'765'000'000;

// A file that cannot be opened yields a marker text, so a missing file is not mistaken for an
// empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves this helper but not the
// calling test. The file is closed on return, so its text is written before a store reads it.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// By default an item is 400 days old, older than the one-year choice, so an age rule does not hide
// it by accident. Pass std::nullopt for an item without a modification time.
CleanupItem item(const QString& path, qint64 bytes, std::optional<qint64> mtime = kNow - 400 * 86'400,
                 const QString& category = QStringLiteral("user_temp")) {
    CleanupItem i;
    i.id = path;
    i.path = path;
    i.category = category;
    i.bytes = bytes;
    i.mtime = mtime;
    return i;
}

// Declaration order matters: file needs dir, and make() reads file while store is being
// initialised. Calling make() again gives a second store over the same path, which is how the
// tests simulate a restart.
struct Store {
    QTemporaryDir dir;
    QString file = dir.filePath("expert_rules.json");
    std::unique_ptr<ExpertRulesStore> store = make();
    std::unique_ptr<ExpertRulesStore> make() { return std::make_unique<ExpertRulesStore>(file, [] { return kNow; }); }
};

}  // namespace

TEST(ExpertRules, TypedFoldersAreNormalisedOrRefused) {
    struct Case {
        const char* typed;
        const char* normalised;
        const char* refusal;  // nullptr: valid
    };
    const char* disk = "That would exclude the whole disk. Pick a folder.";
    const char* full = "Use the full path, starting with a drive letter or / (for example C:\\Users\\you\\Projects).";
    const char* dots = "Remove the \"..\" parts and give the full path.";
    // Normalising trims blanks, turns backslashes into slashes and drops trailing slashes; the
    // refusal is judged on the result, so "C:\" becomes "C:" and counts as a whole disk.
    // "C:Projects" has no slash after the drive and is not a full path. Only a part that is
    // exactly ".." is refused, so the folder name "..b" passes.
    const Case cases[] = {
        {"  C:\\Users\\me\\Projects\\ ", "C:/Users/me/Projects", nullptr},
        {"/home/me/build///", "/home/me/build", nullptr},
        {"C:\\", "C:", disk},
        {"d:", "d:", disk},
        {"/", "/", disk},
        {"///", "/", disk},
        {"Projects", "Projects", full},
        {"C:Projects", "C:Projects", full},
        {"/a/../b", "/a/../b", dots},
        {"/a/..b/c", "/a/..b/c", nullptr},
        {"   ", "", "Enter the full path of a folder."},
    };
    for (const Case& c : cases) {
        // Normalising returns a text for refused input as well, so getting a result from it does
        // not mean the folder is acceptable.
        EXPECT_EQ(normalizeExclusion(QString::fromUtf8(c.typed)), QString::fromUtf8(c.normalised)) << c.typed;
        const std::optional<QString> refusal = validateExclusion(QString::fromUtf8(c.typed));
        if (c.refusal) EXPECT_EQ(refusal.value_or("<valid>"), QString::fromUtf8(c.refusal)) << c.typed;
        else EXPECT_FALSE(refusal) << c.typed << ": " << refusal->toStdString();
    }
}

TEST(ExpertRules, AddingKeepsOneEntryPerFolderAndAtMostFifty) {
    Store s;
    QSignalSpy changed(s.store.get(), &ExpertRulesStore::changed);
    EXPECT_EQ(s.store->addExclusion("C:\\Users\\me\\Projects\\"), QString());
    // An empty string means success. The duplicate is accepted silently: the first spelling stays
    // and no signal is sent.
    EXPECT_EQ(s.store->addExclusion("c:/users/ME/projects"), QString());  // already there, in another case
    EXPECT_EQ(s.store->excluded(), QStringList{"C:/Users/me/Projects"});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(s.store->addExclusion("Projects"), validateExclusion("Projects").value());
    EXPECT_EQ(changed.size(), 1);  // a refusal changes nothing

    // Starts at 1 because one folder is already listed: 49 additions bring the list to 50.
    for (int i = 1; i < kMaxExcludedFolders; ++i) ASSERT_EQ(s.store->addExclusion(QStringLiteral("/f/%1").arg(i)), QString());
    ASSERT_EQ(s.store->excluded().size(), 50);
    EXPECT_EQ(s.store->addExclusion("/f/51"), "You can exclude up to 50 folders.");
    // The duplicate test has to come before the limit test, otherwise a folder that is already
    // listed would be refused once the list is full.
    EXPECT_EQ(s.store->addExclusion("/F/7"), QString());  // listed already: no refusal
    EXPECT_EQ(s.store->excluded().size(), 50);

    s.store->removeExclusion("c:/users/me/projects");  // removal matches the letter case
    EXPECT_EQ(s.store->excluded().size(), 50);
    s.store->removeExclusion("C:/Users/me/Projects");
    EXPECT_EQ(s.store->excluded().size(), 49);
}

TEST(ExpertRules, ChoicesOutsideTheListStoreZero) {
    Store s;
    s.store->setMinBytes(10'485'760);
    s.store->setMinAgeDays(90);
    EXPECT_EQ(s.store->minBytes(), 10'485'760);
    EXPECT_EQ(s.store->minAgeDays(), 90);
    // A value that is not among the choices becomes 0, meaning no rule. It neither keeps the
    // previous value nor moves to the nearest choice. Reading the file is more lenient: there 5000
    // is kept.
    s.store->setMinBytes(5000);
    s.store->setMinAgeDays(31);
    EXPECT_EQ(s.store->minBytes(), 0);
    EXPECT_EQ(s.store->minAgeDays(), 0);
    s.store->addExclusion("/data");
    s.store->setMinBytes(1'048'576);
    EXPECT_FALSE(s.store->isDefault());
    s.store->reset();
    EXPECT_TRUE(s.store->isDefault());
    // These positions pin the order of the choices as well as their labels.
    EXPECT_EQ(s.store->sizeChoices().at(1).toMap().value("label"), "At least 1.0 MB");
    EXPECT_EQ(s.store->ageChoices().at(5).toMap().value("label"), "Older than 1 year");
    EXPECT_EQ(s.store->ageChoices().at(2).toMap().value("label"), "Older than 30 days");
}

TEST(ExpertRules, WhichItemsAreHidden) {
    struct Case {
        const char* name;
        QStringList excluded;
        qint64 minBytes, minAgeDays;
        CleanupItem item;
        bool hidden;
    };
    const QStringList projects{"C:/Users/me/Projects"};
    // Paths are compared without regard to slash direction or letter case, and by whole folder
    // names, so ProjectsOld is not inside Projects. Both limits keep the item that meets them
    // exactly: 1,048,576 bytes stays and 1,048,575 is hidden; an age of 30 * 86,400 = 2,592,000
    // seconds stays and one second less is hidden. Without a modification time the age is unknown,
    // which hides an item only under an age rule.
    const Case cases[] = {
        {"inside an excluded folder", projects, 0, 0, item("C:\\Users\\me\\Projects\\build\\cache.bin", 10), true},
        {"the excluded folder itself", projects, 0, 0, item("c:\\users\\me\\projects", 10), true},
        {"a sibling sharing the prefix", projects, 0, 0, item("C:\\Users\\me\\ProjectsOld\\a", 10), false},
        {"below the smallest size", {}, 1'048'576, 0, item("/t/a", 1'048'575), true},
        {"at the smallest size", {}, 1'048'576, 0, item("/t/a", 1'048'576), false},
        {"no modification time under an age rule", {}, 0, 30, item("/t/a", 10, std::nullopt), true},
        {"exactly as old as the age rule", {}, 0, 30, item("/t/a", 10, kNow - 30 * 86'400), false},
        {"a second younger", {}, 0, 30, item("/t/a", 10, kNow - 30 * 86'400 + 1), true},
        {"no modification time without an age rule", {"/elsewhere"}, 0, 0, item("/t/a", 10, std::nullopt), false},
    };
    for (const Case& c : cases) {
        Store s;
        for (const QString& f : c.excluded) s.store->addExclusion(f);
        // The setters store 0 for values outside the choices, so a new case must use a listed size
        // and age or its rule will not apply.
        s.store->setMinBytes(c.minBytes);
        s.store->setMinAgeDays(c.minAgeDays);
        EXPECT_EQ(s.store->hides(c.item), c.hidden) << c.name;
    }
    Store none;
    EXPECT_FALSE(none.store->hides(item("/t/a", 0, std::nullopt)));  // defaults hide nothing at all
}

TEST(ExpertRules, FilteredPlanKeepsItsFrameAndCountsTotalsAgain) {
    Store s;
    CleanupPlan plan;
    plan.planId = "p1";
    plan.createdAt = 1234;
    plan.skipped = {{"/x", "recently_modified"}};
    plan.items = {item("/data/a", 500), item("/t/b", 300), item("/t/c", 200, kNow, "browser_cache")};
    // The totals differ from the items on purpose: old_installers has no item and browser_cache
    // has no total. A recount is therefore visible, while a plan passed through keeps both
    // oddities.
    plan.totals = {{"user_temp", 800}, {"old_installers", 90}};
    QSignalSpy counted(s.store.get(), &ExpertRulesStore::hiddenCountChanged);

    CleanupPlan same = s.store->applyTo(plan);  // defaults: untouched
    EXPECT_EQ(same.totals, plan.totals);
    EXPECT_EQ(s.store->hiddenCount(), 0);

    s.store->addExclusion("/data");
    CleanupPlan out = s.store->applyTo(plan);
    EXPECT_EQ(s.store->hiddenCount(), 1);
    // The first pass left the count at 0 and sent no signal; the change from 0 to 1 sends one.
    EXPECT_EQ(counted.size(), 1);
    EXPECT_EQ(out.planId, "p1");
    EXPECT_EQ(out.createdAt, 1234);
    EXPECT_EQ(out.skipped.size(), 1);
    ASSERT_EQ(out.items.size(), 2);
    EXPECT_EQ(out.items[0].path, "/t/b");
    // Every old category starts at 0; a kept item's category that the totals lacked gets an entry.
    EXPECT_EQ(out.totals, (QMap<QString, qint64>{{"user_temp", 300}, {"old_installers", 0}, {"browser_cache", 200}}));

    s.store->removeExclusion("/data");
    s.store->addExclusion("/elsewhere");
    // A rule is set but matches no item, so there is no recount: old_installers is 90 again and
    // browser_cache gets no entry.
    out = s.store->applyTo(plan);  // nothing hidden: the plan as it came, totals untouched
    EXPECT_EQ(s.store->hiddenCount(), 0);
    EXPECT_EQ(out.totals, plan.totals);
    EXPECT_EQ(out.items.size(), 3);
}

TEST(ExpertRulesFile, RoundTripInItsOwnOrder) {
    Store s;
    s.store->addExclusion("C:\\Work\\");
    s.store->addExclusion("/data");
    s.store->setMinBytes(1'048'576);
    s.store->setMinAgeDays(30);
    // The exact bytes are compared, so key order and the compact form are part of the file format.
    // Folders are stored in normalised form.
    EXPECT_EQ(readAll(s.file), R"({"excluded":["C:/Work","/data"],"minBytes":1048576,"minAgeDays":30})");
    EXPECT_EQ(QFileInfo(s.file).dir().entryList({"expert_rules.json.damaged-*"}, QDir::AllEntries | QDir::System),
              QStringList());
    // A second store over the same path has to read back equal rules from the file alone.
    auto again = s.make();
    EXPECT_EQ(again->rules(), s.store->rules());
    EXPECT_TRUE(again->notice().isEmpty());
}

TEST(ExpertRulesFile, BadFieldsDropOnlyThemselves) {
    struct Case {
        const char* text;
        QStringList excluded;
        qint64 minBytes, minAgeDays;
    };
    // Folders that would be refused when typed and entries that are not text are dropped one by
    // one. Folders differing only in case both stay, unlike when added by hand. Sizes and ages
    // need not be listed choices; a negative or non-numeric value becomes 0, 7.9 is cut to 7, and
    // 1e300 is capped so that it fits a qint64.
    const Case cases[] = {
        {R"({"excluded":["/",1,"/x/../y","/data","C:\\Work\\"],"minBytes":5000,"minAgeDays":30})", {"/data", "C:/Work"}, 5000, 30},
        {R"({"excluded":["/data","/DATA"],"minBytes":-1,"minAgeDays":"30"})", {"/data", "/DATA"}, 0, 0},
        {R"({"minBytes":"5000","minAgeDays":7.9})", {}, 0, 7},
        {R"({"excluded":[],"minBytes":1e300})", {}, 9'000'000'000'000'000, 0},
    };
    for (const Case& c : cases) {
        const RulesRead r = readExpertRules(c.text);
        EXPECT_FALSE(r.damaged) << c.text;
        EXPECT_EQ(r.rules.excluded, c.excluded) << c.text;
        EXPECT_EQ(r.rules.minBytes, c.minBytes) << c.text;
        EXPECT_EQ(r.rules.minAgeDays, c.minAgeDays) << c.text;
    }
}

// A file that holds no rules is kept aside before anything can write over it, and the page says so.
TEST(ExpertRulesFile, DamagedFileIsSetAsideWithANotice) {
    // A fixed stamp makes the name of the set-aside file predictable.
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    // Four kinds of damage: JSON that is cut off, JSON that is not an object, an object whose
    // folder list is not a list, and an empty file. A missing folder list, by contrast, is not
    // damage.
    for (const char* text : {R"({"excluded":["/data"],"minBy)", "[1,2]", R"({"excluded":"/data","minBytes":1000000})", ""}) {
        Store s;
        const QString kept = s.file + ".damaged-1700000000000";
        writeText(s.file, text);
        // The store made with s found no file. The damaged text is written after that, so a new
        // store has to be made to read it, and it sets the file aside before make() returns.
        auto store = s.make();
        EXPECT_TRUE(store->isDefault()) << text;
        EXPECT_EQ(readAll(kept), QByteArray(text)) << text;
        // The file is moved, not copied, so the old name is free for the next save.
        EXPECT_FALSE(QFile::exists(s.file)) << text;
        EXPECT_EQ(store->notice(), "Your cleanup rules could not be read, so none apply now. The damaged file was kept "
                                   "as expert_rules.json.damaged-1700000000000.")
            << text;
        store->addExclusion("/new");
        EXPECT_EQ(readAll(s.file), R"({"excluded":["/new"],"minBytes":0,"minAgeDays":0})");
        // Saving new rules must leave the kept file as it was, since it holds the last copy of the
        // user's text.
        EXPECT_EQ(readAll(kept), QByteArray(text)) << text;
    }
}

// The new text goes to a file of its own that then replaces the rules file: another name for the old file
// keeps the old text, and no half-written rules file can ever be read.
TEST(ExpertRulesFile, SavedThroughANewFileThatReplacesTheOld) {
    Store s;
    const QString other = s.dir.filePath("other-name");
    writeText(other, R"({"excluded":["/old"],"minBytes":0,"minAgeDays":0})");
    // A hard link gives one file two names. Writing in place would change the text under both;
    // replacing the file changes it under the rules name alone, which the two reads below tell
    // apart.
    ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(s.file).constData()), 0);
    auto store = s.make();
    EXPECT_EQ(store->excluded(), QStringList{"/old"});
    store->addExclusion("/new");
    EXPECT_EQ(readAll(s.file), R"({"excluded":["/old","/new"],"minBytes":0,"minAgeDays":0})");
    EXPECT_EQ(readAll(other), R"({"excluded":["/old"],"minBytes":0,"minAgeDays":0})");
    // The listing also shows that the file used for writing does not stay behind.
    EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files), (QStringList{"expert_rules.json", "other-name"}));
}

TEST(ExpertRulesFile, FailedSaveIsShownAndTheRulesStillApply) {
    QTemporaryDir dir;
    // A plain file stands where the parent folder should be, so the save fails whatever
    // permissions the test runs with.
    writeText(dir.filePath("blocker"), "a file where the folder should be");
    ExpertRulesStore store(dir.filePath("blocker/expert_rules.json"), [] { return kNow; });
    // A path that cannot be read because nothing is there is not treated as a damaged file.
    EXPECT_TRUE(store.notice().isEmpty());
    store.addExclusion("/data");
    // Only the start and end are compared, because the reason between the brackets is not fixed
    // here.
    EXPECT_TRUE(store.saveError().startsWith("Vorn could not save your cleanup rules (")) << store.saveError().toStdString();
    EXPECT_TRUE(store.saveError().endsWith("). They apply until Vorn closes."));
    EXPECT_TRUE(store.hides(item("/data/a", 1)));

    ExpertRulesStore memory({}, [] { return kNow; });  // no file: in memory only, nothing to fail
    memory.addExclusion("/data");
    EXPECT_TRUE(memory.saveError().isEmpty());
    EXPECT_TRUE(memory.hides(item("/data/a", 1)));
}
