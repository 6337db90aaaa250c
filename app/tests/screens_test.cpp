// The root screens load, carry their stable keys and show outside text as plain text.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQuickView>
#include <QTest>

#include <memory>

#include "engine/engine_errors.h"
#include "history/history_controller.h"
#include "startup/app_root.h"

namespace {

// Finds an item by its objectName and gives null if there is none. The view must have loaded
// first, because rootObject() is null until then.
QQuickItem* child(QQuickView& view, const char* name) { return view.rootObject()->findChild<QQuickItem*>(QLatin1String(name)); }

}  // namespace

TEST(Screens, StartupErrorShowsTheErrorAsPlainText) {
    // Runs the same screen for both kinds of failure: the error text must not depend on the flag,
    // the sentence must.
    for (bool engineFailure : {true, false}) {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Has to come before setSource, which creates the root item and hands it these properties.
        // The markup in the text is there to show that it is not interpreted.
        view.setInitialProperties({{"errorText", QStringLiteral("Failed to load <i>lib</i>")}, {"engineFailure", engineFailure}});
        view.setSource(QUrl(QStringLiteral("qrc:/Vorn/startup/StartupError.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        QQuickItem* error = child(view, "startup-error");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->property("text").toString(), QStringLiteral("Failed to load <i>lib</i>"));
        // Checked apart from the text, since the text property returns the same characters
        // whichever format is used to draw them. 0 is Text.PlainText.
        EXPECT_EQ(error->property("textFormat").toInt(), 0);  // plain text
        // Only a failure to bind the engine speaks of the engine.
        const QString sentence = child(view, "startup-error-sentence")->property("text").toString();
        // Compares with the flag itself, so the words must be there in one case and missing in the
        // other.
        EXPECT_EQ(sentence.contains(QStringLiteral("diagnostic engine")), engineFailure) << sentence.toStdString();
    }
}

TEST(Screens, MainShowsTheHomeWhileHistoryStillOpens) {
    // Set before the fake library is loaded and opened below.
    qputenv("FAKE_ENGINE_VERSION", R"({"ok":true,"data":{"engine":"9.9.9"}})");
    vorn::AppParts parts;
    parts.engine = vorn::FfiDiagnosticsEngine::open(vorn::NativeLibrary::load(QStringLiteral(FAKE_OK_LIB)));
    parts.control = std::make_shared<vorn::FfiControlEngine>(QStringLiteral("/data"));
    parts.prefs = std::make_unique<vorn::MemoryAppPrefs>(true);
    parts.chooser = std::make_unique<vorn::FixedFolderChooser>(QStringLiteral("/srv"));
    parts.theme = new vorn::ThemeController;
    parts.dataDir = QStringLiteral("/data");
    parts.testMode = true;
    // Declared before the view, so it is destroyed after the screen that holds a plain pointer to
    // it.
    vorn::AppRoot root(std::move(parts));
    // Driven by hand, so the test decides when opening the history ends. It is reported as started
    // but not finished, which keeps the home in its opening state while the screen loads.
    QFutureInterface<vorn::HistoryOpenResult> opening;
    opening.reportStarted();
    root.openHistory(opening.future());

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{"root", QVariant::fromValue<QObject*>(&root)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/Main.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    // The screen is Ready although the history has not answered, so loading it does not wait for
    // the history.
    EXPECT_TRUE(root.home()->historyOpening());
    vorn::HistoryOpenResult failed;
    failed.failure = vorn::describeHistoryFailure(QStringLiteral("EngineException: disk I/O error"), QStringLiteral("/data"));
    // The result has to be stored before the future is reported as finished, or whoever waits for
    // it would find none.
    opening.reportResult(failed);
    opening.reportFinished();
    // The outcome arrives through the event loop, so the test lets events run, for two seconds at
    // most, before it looks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!root.home()->historyOpening()); }, 2000));
    EXPECT_FALSE(root.home()->historyOpen());
    EXPECT_EQ(root.home()->historyFailureTitle(), QStringLiteral("History is off"));
    root.closeHistory();  // nothing open: answered at once
}

namespace {

// Answers a request at once with a finished future: the preset status for "status", an empty
// object for other operations, and an exception for "recorder_start" while startFailure is set.
// Results still travel through futures, so tests wait for their effect on the controller.
class StatusService : public vorn::HistoryService {
public:
    QFuture<QJsonObject> request(const vorn::OrderedJson& r) override {
        // Noted before the answer is chosen, so a request that fails is listed too.
        sent.append(r);
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        if (!startFailure.isEmpty() && r.value("op") == QJsonValue("recorder_start"))
            fi.reportException(vorn::HistoryException(startFailure));
        else
            fi.reportResult(r.value("op") == QJsonValue("status") ? status : QJsonObject{});
        fi.reportFinished();
        return fi.future();
    }
    void close() override {}
    QJsonObject status;
    QString startFailure;  // the engine's text for a recorder_start that fails
    QList<vorn::OrderedJson> sent;
};

// Keeps what is read apart from what is written: writeRecording fills written and leaves recording
// as it was, so a test sees what the controller stored without changing what it would read next.
class NoPrefs : public vorn::HistoryPrefs {
public:
    bool readRecording() override { return recording; }
    bool recording = false;
    void writeRecording(bool on) override { written = on; }
    // Empty until something is written, which tells "not stored" from "stored as off".
    std::optional<bool> written;
};

}  // namespace

TEST(Screens, NeedsHistoryAsksForTheStatusAndOffersRecording) {
    auto service = std::make_shared<StatusService>();
    // recorder is null, meaning that nothing records at the moment, and the card then offers to
    // start.
    service->status = QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", 5},
                                  {"oldest_ms", 1000}, {"newest_ms", 2000}, {"recorder", QJsonValue()}};
    auto prefs = std::make_shared<NoPrefs>();
    vorn::HistoryController controller(service, prefs);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorn/history/NeedsHistory.qml")));
    std::unique_ptr<QObject> gate(component.createWithInitialProperties({{"history", QVariant::fromValue<QObject*>(&controller)}}));
    ASSERT_TRUE(gate) << component.errorString().toStdString();
    auto* card = gate->findChild<QQuickItem*>("needs-history");
    ASSERT_TRUE(card);
    // The test itself does not ask for the status; the request comes from loading the card with
    // its controller.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(controller.hasStatus()); }, 2000));
    EXPECT_TRUE(card->isVisible());
    auto* record = gate->findChild<QQuickItem*>("needs-history-record");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isVisible());
    // Emits the button's signal directly, so neither a window nor mouse events are needed.
    QMetaObject::invokeMethod(record, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(prefs->written.has_value()); }, 2000));
    EXPECT_TRUE(*prefs->written);
    // Requests are compared as exact JSON. The status has to come first, while the recorder start
    // may stand anywhere after it, since further status requests can lie in between.
    QList<QByteArray> sent;
    for (const auto& r : service->sent) sent.append(r.toJson());
    EXPECT_EQ(sent.first(), QByteArray(R"({"op":"status"})"));
    EXPECT_TRUE(sent.contains(QByteArray(R"({"op":"recorder_start"})")));
}

// A history that another Vorn records into: the start fails, at start-up and from the card, the reason stays
// shown through the status refreshes, and the card says it in place of its offer.
TEST(Screens, RecordingThatAnotherVornHoldsIsShown) {
    const QString expected = QStringLiteral(
        "Another Vorn is already recording this history, so recording stays off here. Close the other Vorn, then "
        "turn recording on again.");
    auto service = std::make_shared<StatusService>();
    service->status = QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", 5},
                                  {"oldest_ms", 1000}, {"newest_ms", 2000}, {"recorder", QJsonValue()}};
    // The engine's wording differs from the expected sentence, so the test also covers the step
    // that turns this failure into advice for the user.
    service->startFailure = QStringLiteral("history file error: another Vorn is recording into this history");
    auto prefs = std::make_shared<NoPrefs>();
    // With recording stored as on, restore() tries to start the recorder by itself, which covers
    // the failure at start-up.
    prefs->recording = true;
    vorn::HistoryController restored(service, prefs);
    restored.restore();
    // Waits for the status as well as the end of the work, because the error must outlast the
    // status that arrives after the failed start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.hasStatus() && !restored.busy(); }, 2000));
    EXPECT_EQ(restored.error(), expected);

    // Has preferences of its own with recording off, so here the failing start comes from the
    // click on the card.
    vorn::HistoryController controller(service, std::make_shared<NoPrefs>());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorn/history/NeedsHistory.qml")));
    std::unique_ptr<QObject> gate(component.createWithInitialProperties({{"history", QVariant::fromValue<QObject*>(&controller)}}));
    ASSERT_TRUE(gate) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasStatus(); }, 2000));
    QMetaObject::invokeMethod(gate->findChild<QQuickItem*>("needs-history-record"), "clicked");
    // Waits for the sentence itself and prints the error found if it does not appear in time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.error() == expected; }, 2000)) << controller.error().toStdString();
    // The status request succeeds, and that success must not clear the reason why recording is
    // off.
    controller.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.busy(); }, 2000));
    EXPECT_EQ(controller.error(), expected);
    auto* card = gate->findChild<QQuickItem*>("needs-history");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    // Stays false if no item carries the sentence, so the check fails both for a missing text and
    // for one that is present but hidden.
    bool shown = false;
    for (QQuickItem* item : card->findChildren<QQuickItem*>())
        if (item->property("text").toString() == expected) shown = item->isVisible();
    EXPECT_TRUE(shown);
}

