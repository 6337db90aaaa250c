// The opt-in usage counters and their file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "engine/atomic_file.h"
#include "metrics/beta_metrics.h"

using namespace vorn;

namespace {

// A file that can't be opened reads as an empty array, the same as an empty file, so the tests
// that care whether the file is there ask QFile::exists instead.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so each call replaces the former text, and the QFile closes on return,
// before the caller attaches to the path. A failed ASSERT leaves only this helper; the calling
// test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives a braced list a concrete type. The call's parentheses also shield the commas inside the
// braces, which EXPECT_EQ would otherwise take for separate macro arguments.
BetaMetrics::Counts counts(std::initializer_list<QPair<QString, qint64>> list) { return BetaMetrics::Counts(list); }

TEST(BetaMetrics, NothingIsCountedOrWrittenWhileOff) {
    QTemporaryDir dir;
    const QString file = dir.filePath("nested/beta_stats.json");
    BetaMetrics m([] { return QDate(2026, 12, 19); });
    // The spy counts only signals emitted after it is made, so it has to come before attach, which
    // reports one change even though there is no file yet.
    QSignalSpy spy(&m, &BetaMetrics::changed);
    m.attach(file);
    EXPECT_EQ(spy.count(), 1);
    m.record("scans_completed");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(m.hasCounts());

    m.setEnabled(true);
    // Turning the counters on writes the file at once and creates the missing "nested" folder. The
    // comparison is byte for byte, so key order and compact spacing matter too.
    EXPECT_EQ(readAll(file), QByteArray(R"({"enabled":true,"since":"2026-12-19","counts":{}})"));
    // A zero amount and an unknown name are both dropped without leaving an entry behind.
    m.record("bytes_moved_to_trash", 0);
    m.record("not_a_counter");
    EXPECT_FALSE(m.hasCounts());
    m.record("feedback_sent");
    m.record("scans_completed", 2);
    m.record("feedback_sent");
    EXPECT_EQ(readAll(file), QByteArray(R"({"enabled":true,"since":"2026-12-19","counts":{"feedback_sent":2,"scans_completed":2}})"));
    // The payload lists counters in their fixed order, whatever order they were recorded in.
    EXPECT_EQ(m.payload(), QByteArray(R"({"schema":1,"app":{"version":"0.1.16","platform":"windows","build":"0.1.16-20261115"},"counts":{"scans_completed":2,"feedback_sent":2}})"));
    EXPECT_EQ(m.previewText(), QStringLiteral("{\n  \"schema\": 1,\n  \"app\": {\n    \"version\": \"0.1.16\",\n    \"platform\": \"windows\",\n    \"build\": \"0.1.16-20261115\"\n  },\n  \"counts\": {\n    \"scans_completed\": 2,\n    \"feedback_sent\": 2\n  }\n}"));

    // Opting out deletes the file and forgets the counts, so opting in again starts from nothing,
    // with a fresh start date from the clock.
    m.setEnabled(false);
    EXPECT_FALSE(QFile::exists(file));
    m.setEnabled(true);
    EXPECT_FALSE(m.hasCounts());
    EXPECT_EQ(m.since(), QStringLiteral("2026-12-19"));
}

TEST(BetaMetrics, LoadsOnlyValidCounts) {
    QTemporaryDir dir;
    const QString file = dir.filePath("beta_stats.json");
    // A bad count (-1, 1.5) or unknown name is dropped alone and crashes=3 stays. A "since" of the
    // wrong type rejects everything, while null passes. The string "true" does not enable, yet its
    // counts still load.
    struct Case {
        QByteArray text;
        bool enabled;
        BetaMetrics::Counts counts;
    } cases[] = {
        {R"({"enabled":true,"since":"2026-01-02","counts":{"undos":-1,"refusals":1.5,"crashes":3,"other":4}})", true,
         counts({{"crashes", 3}})},
        {R"([1,2])", false, {}},
        {R"({"enabled":"true","counts":{"crashes":3}})", false, counts({{"crashes", 3}})},
        {R"({"enabled":true,"since":5,"counts":{"crashes":3}})", false, {}},
        {R"({"enabled":true,"since":null,"counts":null})", true, {}},
        {"not json", false, {}},
    };
    for (const Case& c : cases) {
        writeAll(file, c.text);
        BetaMetrics m;
        m.attach(file);
        EXPECT_EQ(m.enabled(), c.enabled) << c.text.constData();
        EXPECT_EQ(m.counts(), c.counts) << c.text.constData();
    }
}

TEST(BetaMetrics, SendingSubtractsWhatWasSentAndKeepsWhatCameMeanwhile) {
    QTemporaryDir dir;
    QDate today(2026, 12, 1);
    // The clock captures today by reference, so changing the variable later moves the date the
    // object sees.
    BetaMetrics m([&] { return today; });
    m.attach(dir.filePath("beta_stats.json"));
    m.setEnabled(true);
    m.record("scans_completed", 3);
    // A copy of the counts at sending time: three scans. After one more scan and an undo, markSent
    // takes off just these three, leaving 4 - 3 = 1 scan and the undo, and restarts the period at
    // today's date.
    const auto sent = m.counts();
    m.record("scans_completed");  // while the request is in flight
    m.record("undos");
    today = QDate(2026, 12, 19);
    m.markSent(sent);
    EXPECT_EQ(m.counts(), counts({{"scans_completed", 1}, {"undos", 1}}));
    EXPECT_EQ(m.since(), QStringLiteral("2026-12-19"));
}

TEST(BetaMetrics, AnOptOutSurvivesAFailedDelete) {
    QTemporaryDir dir;
    const QString file = dir.filePath("beta_stats.json");
    BetaMetrics m;
    m.attach(file);
    m.setEnabled(true);
    ASSERT_TRUE(QFile::exists(file));
    // A folder in the file's place, with every temporary name the writer tries taken by another folder, can be
    // neither removed as a file nor overwritten: the card must say so.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + "/inside"));
    // Fixes the random part of the temporary name while this object lives, so the folder made on
    // the next line is sure to be in the way.
    TemporaryNamesForTesting names([] { return QStringLiteral("00000000000000aa"); });
    ASSERT_TRUE(QDir().mkpath(file + ".tmp-00000000000000aa/older"));
    m.deleteAll();
    EXPECT_FALSE(m.enabled());
    EXPECT_TRUE(m.fileStillOn());

    // A new object finds a folder where the file should be, reads no opt-in from it and stays off.
    BetaMetrics again;
    again.attach(file);
    EXPECT_FALSE(again.enabled());
}

}  // namespace
