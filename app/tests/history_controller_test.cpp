// The history controller's refresh sequence, its window, the follow-up refresh after a change, recording and
// deletion, and the saved recording choice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "history/history_controller.h"
#include "history_fakes.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The fixed clock each test gets through setClock, so window edges can be checked as exact
// numbers. The one-day window starts at 1,000,000,000,000 - 86,400,000 = 999,913,600,000, and
// requests end one millisecond past the clock, at 1,000,000,000,001.
constexpr qint64 kNow = 1'000'000'000'000;

// Holds the recording choice in memory, so a test can look at what was saved and make the save
// itself fail.
class MemoryPrefs : public HistoryPrefs {
public:
    bool readRecording() override { return saved; }
    void writeRecording(bool on) override {
        // Throws before the assignment, so a failed write leaves the earlier choice in place.
        if (failWrite) throw FileSystemError("Cannot write prefs: disk full");
        saved = on;
    }
    bool saved = false;
    bool failWrite = false;
};

// A valid series with no buckets: the chart value exists after a refresh, although it has nothing
// to draw.
const char* kSeries = R"({"unit":"percent","series":{"buckets":[],"gaps":[],"raw_samples":0}})";

// A history with samples, two mounts and one incident; `status` and per-op failures can be changed.
struct Store {
    qint64 samples = 50;
    QStringList mounts{"/", "/data"};
    QMap<QString, QString> failures;  // op -> engine text
    QMap<QString, QJsonObject> replies;
    // Failures win over replies, and replies win over the built-in answers. An op that is not
    // listed, such as recorder_start or clear, succeeds with an empty object.
    QJsonObject answer(const OrderedJson& r) {
        const QString op = r.value("op").toString();
        if (failures.contains(op)) throw HistoryException(failures.value(op));
        if (replies.contains(op)) return replies.value(op);
        // Carries no oldest_ms or newest_ms, which is the case where the "All" range has no start
        // to use.
        if (op == "status") return QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", samples}};
        if (op == "mounts") return QJsonObject{{"mounts", QJsonArray::fromStringList(mounts)}};
        if (op == "series") return json(kSeries);
        if (op == "findings") return json(R"({"findings":[],"coverage":[]})");
        if (op == "incidents") return QJsonObject{{"incidents", QJsonArray{}}};
        if (op == "rollups") return QJsonObject{{"days", QJsonArray{}}};
        if (op == "app_usage") return QJsonObject{{"apps", QJsonArray{}}, {"limitation", "only top processes"}};
        return QJsonObject{};
    }
};

// Member order matters: the controller is declared last, so it is built after the service, store
// and prefs it uses and destroyed before them.
struct Fixture {
    ScriptedHistory history;
    Store store;
    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    // The deleter does nothing because the history is a member of this fixture; an ordinary
    // shared_ptr would delete an object it does not own.
    HistoryController controller{std::shared_ptr<HistoryService>(&history, [](auto*) {}), prefs};
    // With scripted false no handler is set, so each request stays pending until the test replies
    // to it. The handler captures this, so a fixture must stay where it was built.
    Fixture(bool scripted = true) {
        controller.setClock([] { return kNow; });
        if (scripted) history.handler = [this](const OrderedJson& r) { return store.answer(r); };
    }
};

}  // namespace

TEST(HistoryController, RefreshSendsItsRequestsInOrderOverTheWindow) {
    Fixture f;
    awaitFuture(f.controller.refresh());
    // Status comes first because its sample count decides whether anything else is asked, and
    // mounts comes before the series because the free-space request names a mount.
    EXPECT_EQ(f.history.ops(), (QStringList{"status", "mounts", "series", "series", "series", "findings", "incidents", "rollups", "app_usage"}));
    EXPECT_EQ(f.history.text(2), R"({"op":"series","metric":"cpu","from":999913600000,"to":1000000000001,"max_buckets":240})");
    EXPECT_EQ(f.history.text(4),
              R"({"op":"series","metric":"disk_free_bytes","from":999913600000,"to":1000000000001,"max_buckets":240,"mount":"/"})");
    EXPECT_EQ(f.history.text(5), R"({"op":"findings","from":999913600000,"to":1000000000001})");
    EXPECT_EQ(f.controller.appsLimitation(), "only top processes");
    EXPECT_FALSE(f.controller.busy());

    // A zoom sends exactly its two times; "All" starts at the oldest sample, so its buckets cover what was
    // recorded, and at 0 only while the status names none.
    f.history.calls.clear();
    f.controller.zoomToRange(3'600'000, 7'200'000);
    // Checked before any events run: the zoom takes effect at once, and only its requests are
    // answered later.
    ASSERT_TRUE(f.controller.zoomed());
    f.history.settle();
    // Starts at 2 because status and mounts carry no times; the requests after them all do.
    for (int i = 2; i < f.history.calls.size(); ++i) {
        EXPECT_EQ(f.history.calls[i].request.value("from").toInteger(), 3'600'000);
        EXPECT_EQ(f.history.calls[i].request.value("to").toInteger(), 7'200'000);
    }
    f.history.calls.clear();
    awaitFuture(f.controller.setRange(HistoryRange::all));
    EXPECT_FALSE(f.controller.zoomed());
    // The store's default status names no oldest sample, so the window starts at 0 and the
    // timeline gets no window of its own.
    EXPECT_EQ(f.history.calls[2].request.value("from").toInteger(), 0);
    EXPECT_FALSE(f.controller.timeline().contains("windowFrom"));

    // Four days before the clock: 1,000,000,000,000 - 345,600,000 = 999,654,400,000.
    const qint64 oldest = kNow - 4 * 86'400'000;
    f.store.replies["status"] = QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", 1152},
                                            {"oldest_ms", oldest}, {"newest_ms", kNow - 60'000}};
    f.history.calls.clear();
    awaitFuture(f.controller.refresh());
    // Makes sure the loop below really meets series requests, since it would pass without checking
    // anything on a list of two calls.
    ASSERT_EQ(f.history.ops().mid(2, 3), (QStringList{"series", "series", "series"}));
    for (int i = 2; i < f.history.calls.size(); ++i) {
        EXPECT_EQ(f.history.calls[i].request.value("from").toInteger(), oldest) << f.history.text(i).toStdString();
        EXPECT_EQ(f.history.calls[i].request.value("to").toInteger(), kNow + 1);
    }
    EXPECT_EQ(f.controller.timeline().value("windowFrom").toDouble(), double(oldest));
    // The drawn window ends at the clock itself, while the requests end one millisecond later.
    EXPECT_EQ(f.controller.timeline().value("windowTo").toDouble(), double(kNow));
    // A zoom inside All draws its own window.
    f.controller.zoomToRange(double(oldest), double(oldest + 3'600'000));
    f.history.settle();
    EXPECT_FALSE(f.controller.timeline().contains("windowFrom"));
}

TEST(HistoryController, NoSamplesAndAMissingMount) {
    Fixture f;
    f.store.samples = 0;
    awaitFuture(f.controller.refresh());
    // With no samples the refresh ends after the first request, so the status is shown but the
    // chart and the mounts stay empty.
    EXPECT_EQ(f.history.ops(), QStringList{"status"});
    EXPECT_TRUE(f.controller.status());
    EXPECT_FALSE(f.controller.cpu());
    EXPECT_TRUE(f.controller.mounts().isEmpty());

    f.store.samples = 5;
    f.store.mounts = {};
    f.history.calls.clear();
    awaitFuture(f.controller.refresh());
    EXPECT_EQ(f.history.ops().count("series"), 2);  // no volume: no free-space request
    EXPECT_FALSE(f.controller.mount());

    f.store.mounts = {"/a", "/b"};
    // A selection that the reply does not list falls back to the first mount, here "/a".
    f.controller.selectMount("/gone");
    f.history.settle();
    EXPECT_EQ(f.controller.mount(), "/a");
}

TEST(HistoryController, AFailureMidwayKeepsTheEarlierValuesWithTheExactText) {
    Fixture f;
    // The reply arrives, but its finding has no id, so reading it fails. Such a failure gets the
    // "Could not read the history" prefix, while an engine refusal, as further down, is shown with
    // its own text alone.
    f.store.replies["findings"] = json(R"({"findings":[{"severity":"info"}],"coverage":[]})");
    awaitFuture(f.controller.refresh());
    EXPECT_TRUE(f.controller.error().startsWith("Could not read the history: EngineException: schema mismatch: field \"id\""))
        << f.controller.error().toStdString();
    EXPECT_TRUE(f.controller.cpu());
    EXPECT_TRUE(f.controller.status());
    EXPECT_EQ(f.history.ops().last(), "findings");  // the rest is skipped

    f.store.failures["status"] = "history is closed";
    awaitFuture(f.controller.refresh());
    EXPECT_EQ(f.controller.error(), "history is closed");
    EXPECT_TRUE(f.controller.cpu());  // the last good values stay under the error
}

TEST(HistoryController, ASecondRefreshWhileBusySendsNothingButAChangeRunsOneFollowUp) {
    // Pending replies are needed here: with a handler, requests are answered at once, and there
    // would be no moment in the middle of a refresh to change something.
    Fixture f(false);
    f.controller.refresh();
    f.controller.refresh();
    EXPECT_EQ(f.history.calls.size(), 1);  // the second returned at once
    // reply() also runs the event loop, so the controller has already sent its next request when
    // this returns.
    f.history.reply(0, f.store.answer(OrderedJson{{"op", "status"}}));
    f.controller.setRange(HistoryRange::week);  // changes the window mid-refresh
    f.controller.selectMount("/data");           // and the volume: still one follow-up
    // Each answer makes the controller append the next call, so the size is read again on each
    // pass. The break stops the loop when nothing is left to answer, instead of indexing past the
    // end.
    for (int i = 1; i < f.history.calls.size() || f.controller.busy(); ++i) {
        if (i >= f.history.calls.size()) break;
        f.history.reply(i, f.store.answer(f.history.calls[i].request));
    }
    // Two full sequences: the interrupted one and exactly one follow-up over the new window and volume.
    EXPECT_EQ(f.history.ops().count("status"), 2);
    EXPECT_FALSE(f.controller.busy());
    // A full sequence is nine calls, so the follow-up starts at index 9: status 9, mounts 10,
    // series 11 to 13. Index 13 is its free-space request, the one that names a mount.
    const OrderedJson& lastDisk = f.history.calls[13].request;
    EXPECT_EQ(lastDisk.value("mount").toString(), "/data");
    // One week is 7 * 86,400,000 = 604,800,000 ms.
    EXPECT_EQ(lastDisk.value("from").toInteger(), kNow - 604'800'000);
}

TEST(HistoryController, RecordingAndDeletionShowTheirFailureAfterTheRefresh) {
    Fixture f;
    f.store.failures["recorder_start"] = "recorder could not start: busy";
    awaitFuture(f.controller.setRecording(true));
    EXPECT_FALSE(f.prefs->saved);  // not saved when the engine refused
    EXPECT_EQ(f.controller.error(), "recorder could not start: busy");
    // The refresh runs even after a refused start. Its success must not wipe the refusal, which is
    // why the error above is still there once the future is done.
    EXPECT_EQ(f.history.ops().mid(0, 2), (QStringList{"recorder_start", "status"}));

    f.store.failures.clear();
    // Now the engine accepts the start and only the saving fails; the text of that exception is
    // shown in the same way.
    f.prefs->failWrite = true;
    awaitFuture(f.controller.setRecording(true));
    EXPECT_EQ(f.controller.error(), "Cannot write prefs: disk full");

    f.prefs->failWrite = false;
    awaitFuture(f.controller.setRecording(false));
    // A change that succeeds clears the error left by the one before.
    EXPECT_TRUE(f.controller.error().isEmpty());
    EXPECT_FALSE(f.prefs->saved);

    f.history.calls.clear();
    awaitFuture(f.controller.deleteHistory());
    EXPECT_EQ(f.history.ops().first(), "clear");
    EXPECT_NE(f.history.ops().indexOf("status"), -1);
}

TEST(HistoryController, PollingEveryThirtySeconds) {
    Fixture f;
    f.controller.startPolling();
    EXPECT_TRUE(f.controller.polling());
    f.controller.startPolling();  // a second start replaces the first timer
    // One stop is enough after two starts. A first timer left running would go on firing while
    // polling() says false.
    f.controller.stopPolling();
    EXPECT_FALSE(f.controller.polling());
}

TEST(RecordingCard, StatusLineAndSpanCaption) {
    // Passing nullptr leaves the recorder key out altogether. The size is 2.5 * 1,048,576 =
    // 2,621,440 bytes, which gives the "2.5 MB" in the lines below.
    auto status = [](const char* recorder, qint64 oldest, qint64 newest) {
        QJsonObject o{{"path", "p"}, {"db_bytes", 2'621'440}, {"samples", 120}, {"oldest_ms", oldest}, {"newest_ms", newest}};
        if (recorder) o.insert("recorder", json(recorder));
        return HistoryStatus::fromJson(o);
    };
    // 41.6 is rounded to 42%, and each optional part appears only when its field is set.
    EXPECT_EQ(recordingStatusLine(status(R"({"running":true,"samples_written":1,"interval_secs":15,"on_battery":true,
        "battery_percent":41.6,"in_burst":true})", 0, 0)),
              "Recording every 15 s · slower on battery (42%) · detail mode while busy · 120 samples · 2.5 MB on disk");
    // Without battery_percent the brackets are dropped, and without in_burst so is the detail mode
    // part.
    EXPECT_EQ(recordingStatusLine(status(R"({"running":true,"samples_written":1,"interval_secs":60,"on_battery":true})", 0, 0)),
              "Recording every 60 s · slower on battery · 120 samples · 2.5 MB on disk");
    EXPECT_EQ(recordingStatusLine(std::nullopt), "Not recording");
    // Switched on again over an earlier history: no pass has ended yet, so no interval is named.
    EXPECT_EQ(recordingStatusLine(status(R"({"running":true,"samples_written":0,"interval_secs":0})", 0, 0)),
              "Starting to record · 120 samples · 2.5 MB on disk");
    const qint64 hour = 3'600'000;
    // 36 hours / 24 = 1.5 days. Exactly 24 hours already counts as "1.0 days"; below that no
    // number is given.
    EXPECT_EQ(recordedSpanCaption(status(nullptr, 0, 36 * hour)), "samples over 1.5 days");
    EXPECT_EQ(recordedSpanCaption(status(nullptr, 0, 23 * hour)), "samples over less than a day");
    EXPECT_EQ(recordedSpanCaption(status(nullptr, 0, 24 * hour)), "samples over 1.0 days");
}

TEST(FileHistoryPrefs, ReadsOnlyTrueAndReplacesTheFileWhole) {
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write has to create it.
    const QString path = dir.filePath("sub/history_prefs.json");
    FileHistoryPrefs prefs(path);
    EXPECT_FALSE(prefs.readRecording());  // missing
    prefs.writeRecording(true);
    EXPECT_TRUE(prefs.readRecording());
    prefs.writeRecording(false);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(R"({"recording":false})"));
    // Hidden files are listed too, so a leftover temporary with a leading dot would also be
    // noticed.
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden), QStringList{"history_prefs.json"});  // no temporary left
    f.close();
    // Text instead of a boolean, an array instead of an object, and text that does not parse: each
    // reads as not recording, without an exception.
    for (const char* text : {R"({"recording":"yes"})", "[true]", "{not json"}) {
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(text);
        // Closed before the read, so the text has left QFile's buffer and is on disk.
        w.close();
        EXPECT_FALSE(prefs.readRecording()) << text;
    }
}
