// The root screens load, carry their stable keys and show outside text as plain text.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQuickView>
#include <QTest>

#include <memory>

#include "history/history_controller.h"

namespace {

// Stands in for the start-up's root object: the same properties, fixed values.
class FakeRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString engineVersion MEMBER engineVersion CONSTANT)
    Q_PROPERTY(QString appVersion MEMBER appVersion CONSTANT)
    Q_PROPERTY(QString dataDir MEMBER dataDir CONSTANT)
    Q_PROPERTY(QString historyNotice MEMBER historyNotice NOTIFY historyNoticeChanged)
    Q_PROPERTY(bool historyOpen MEMBER historyOpen CONSTANT)
    Q_PROPERTY(QString historyFailureTitle MEMBER title CONSTANT)
    Q_PROPERTY(QString historyFailureExplanation MEMBER explanation CONSTANT)
    Q_PROPERTY(QString historyFailureAdvice MEMBER advice CONSTANT)
    Q_PROPERTY(QString historyFailureDetails MEMBER details CONSTANT)
    Q_PROPERTY(QString historyFailureFolder MEMBER folder CONSTANT)
    Q_PROPERTY(QObject* history MEMBER history CONSTANT)
public:
    Q_INVOKABLE void dismissHistoryNotice() {
        historyNotice.clear();
        emit historyNoticeChanged();
    }
    QString engineVersion = "0.1.9", appVersion = "0.1.16", dataDir = "/data", historyNotice;
    bool historyOpen = false;
    QString title = "History is off", explanation = "Vorn could not open its local history on this computer.",
            advice = "Reopen Vorn.", details = "EngineException: <b>not</b> open", folder = "/data";
    QObject* history = nullptr;
signals:
    void historyNoticeChanged();
};

QQuickItem* child(QQuickView& view, const char* name) { return view.rootObject()->findChild<QQuickItem*>(QLatin1String(name)); }

}  // namespace

TEST(Screens, StartupErrorShowsTheErrorAsPlainText) {
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{"errorText", QStringLiteral("Failed to load <i>lib</i>")}});
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/startup/StartupError.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QQuickItem* error = child(view, "startup-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Failed to load <i>lib</i>"));
    EXPECT_EQ(error->property("textFormat").toInt(), 0);  // plain text
}

TEST(Screens, HomeShowsTheHistoryFailureAndTheNotice) {
    FakeRoot root;
    root.historyNotice = "Your earlier history could not be read.";
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{"root", QVariant::fromValue<QObject*>(&root)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/Main.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    ASSERT_TRUE(child(view, "history-error"));
    EXPECT_TRUE(child(view, "history-error")->isVisible());
    EXPECT_EQ(child(view, "history-failure-details")->property("text").toString(),
              QStringLiteral("EngineException: <b>not</b> open\nFolder: /data"));
    QQuickItem* note = child(view, "history-note");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    QMetaObject::invokeMethod(child(view, "history-note-dismiss"), "clicked");
    EXPECT_FALSE(note->isVisible());
}

namespace {

class StatusService : public vorn::HistoryService {
public:
    QFuture<QJsonObject> request(const vorn::OrderedJson& r) override {
        sent.append(r);
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        fi.reportResult(r.value("op") == QJsonValue("status") ? status : QJsonObject{});
        fi.reportFinished();
        return fi.future();
    }
    void close() override {}
    QJsonObject status;
    QList<vorn::OrderedJson> sent;
};

class NoPrefs : public vorn::HistoryPrefs {
public:
    bool readRecording() override { return false; }
    void writeRecording(bool on) override { written = on; }
    std::optional<bool> written;
};

}  // namespace

TEST(Screens, NeedsHistoryAsksForTheStatusAndOffersRecording) {
    auto service = std::make_shared<StatusService>();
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
    QTRY_VERIFY_WITH_TIMEOUT(controller.hasStatus(), 2000);
    EXPECT_TRUE(card->isVisible());
    auto* record = gate->findChild<QQuickItem*>("needs-history-record");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isVisible());
    QMetaObject::invokeMethod(record, "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(prefs->written.has_value(), 2000);
    EXPECT_TRUE(*prefs->written);
    EXPECT_EQ(service->sent.value(1).toJson(), QByteArray(R"({"op":"recorder_start"})"));
}

#include "screens_test.moc"
