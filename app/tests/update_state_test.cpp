// The update settings file and the sequence floor kept beside it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "updates/update_state.h"

using namespace vorn;

namespace {

// Checks how update settings are loaded, saved and recovered from damaged text, and how the
// sequence floor behaves beside them. Each test has a temporary folder of its own, so no file
// carries over from one to another. This helper plants raw text without going through the store,
// which is how malformed files get in. Its assertion leaves only the helper on failure, and the
// calling test runs on.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

bool isSeed(const QString& s) { return QRegularExpression("^[0-9a-f]{32}$").match(s).hasMatch(); }

}  // namespace

TEST(UpdateStore, LoadsWithDefaultsOrStartsFresh) {
    QTemporaryDir dir;
    const QString path = dir.filePath("updates.json");
    const FileUpdateStore store(path);
    // With keptSeed false the store has made up a new seed. One value of the wrong kind discards
    // the whole file: "stayOnVersion": "yes" costs even the good seed. A null autoCheck is no
    // damage and counts as on, while a fresh state has it off.
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        bool autoCheck;
        bool keptSeed;
    } cases[] = {
        {"no file", nullptr, false, false},
        {"seed not a text", R"({"autoCheck": true, "seed": 42})", false, false},
        {"empty seed only", R"({"seed": ""})", true, false},
        {"not JSON", "{", false, false},
        {"an array", "[]", false, false},
        {"wrong kind of switch", R"({"seed": "00112233445566778899aabbccddeeff", "stayOnVersion": "yes"})", false, false},
        {"kept", R"({"seed": "00112233445566778899aabbccddeeff", "autoCheck": null})", true, true},
    };
    for (const Case& c : cases) {
        // Clears the previous row's text, so that "no file" really finds none.
        QFile::remove(path);
        if (c.text) writeText(path, c.text);
        const UpdateState s = store.load();
        EXPECT_EQ(s.autoCheckOn(), c.autoCheck) << c.name;
        EXPECT_TRUE(isSeed(s.seed)) << c.name;
        EXPECT_EQ(s.seed == "00112233445566778899aabbccddeeff", c.keptSeed) << c.name;
        EXPECT_FALSE(s.channel) << c.name;
        EXPECT_FALSE(s.stayOnVersion) << c.name;
    }
    // A fraction is cut off, not rounded: 17.9 loads as 17.
    writeText(path, R"({"seed": "00112233445566778899aabbccddeeff", "lastSequence": {"alpha/windows-x64": 17.9}})");
    EXPECT_EQ(store.load().lastSequence.value("alpha/windows-x64"), 17);
    EXPECT_NE(UpdateState::newSeed(), UpdateState::newSeed());
}

TEST(UpdateStore, SavesAllKeysInOrderThroughATemporaryFile) {
    QTemporaryDir dir;
    // The folder "nested" does not exist yet, so saving has to create it.
    const QString path = dir.filePath("nested/updates.json");
    const FileUpdateStore store(path);
    UpdateState s = UpdateState::fresh();
    s.channel = "beta";
    s.lastSequence.insert("beta/windows-x64", 12);
    s.lastCheckedMs = 1700000000123;
    store.save(s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const char* keys[] = {"seed", "channel", "autoCheck", "autoInstall", "skipped", "lastSequence",
                          "lastCheckedMs", "pendingVersion", "remindAfterMs", "remindVersion", "stayOnVersion"};
    // Each key must be found beyond the one before it. A missing key gives -1, which is never
    // greater than the last position, so this loop catches absence as well as wrong order.
    qsizetype at = -1;
    for (const char* key : keys) {
        const qsizetype next = text.indexOf(QByteArray("\"") + key + "\":");
        EXPECT_GT(next, at) << key;
        at = next;
    }
    // An unset value is written as null; its key is not left out.
    EXPECT_TRUE(text.contains("\"skipped\": null"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    const UpdateState back = store.load();
    EXPECT_EQ(back.seed, s.seed);
    EXPECT_EQ(back.channel, s.channel);
    EXPECT_EQ(back.lastCheckedMs, s.lastCheckedMs);
    // Off has to come back as a stored false, since null would load as on.
    EXPECT_EQ(back.autoCheck, std::optional<bool>(false));
    EXPECT_EQ(back.lastSequence, s.lastSequence);
}

TEST(SequenceFloor, OnlyRisesAndSurvivesTheSettingsFile) {
    QTemporaryDir dir;
    const SequenceFloor floor(dir.filePath("updates/feed-floor.json"));
    EXPECT_EQ(floor.floorFor("alpha/windows-x64"), 0);
    floor.raise("alpha/windows-x64", 12);
    // Lower than the stored 12, so it must change nothing.
    floor.raise("alpha/windows-x64", 7);
    floor.raise("beta/windows-x64", 3);
    EXPECT_EQ(floor.floorFor("alpha/windows-x64"), 12);
    EXPECT_EQ(floor.floorFor("beta/windows-x64"), 3);
    // A damaged floor file reads as 0, the same as no file, and does not throw.
    writeText(dir.filePath("updates/feed-floor.json"), "garbage");
    EXPECT_EQ(floor.floorFor("alpha/windows-x64"), 0);
}
