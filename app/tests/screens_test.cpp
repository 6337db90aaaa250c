// The root screens load, carry their stable keys and show outside text as plain text.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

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
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/StartupError.qml")));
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

#include "screens_test.moc"
