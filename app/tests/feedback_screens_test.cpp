// The usage-counters card and the feedback sheet, loaded as the app shows them.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "design/theme.h"
#include "feedback/feedback_sheet_controller.h"
#include "metrics/beta_metrics.h"
#include "metrics/beta_stats_card_model.h"
#include "metrics/http_metrics_api.h"
#include "quick_find.h"

using namespace vorn;

namespace {

// Shows `qml` (a document that imports Vorn) in a window of its own with `properties` set.
std::unique_ptr<QQuickView> show(const QByteArray& qml, const QVariantMap& properties) {
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->resize(900, 1000);
    // The component is a child of the view, so it is freed with it and the caller has one pointer
    // to keep.
    auto* component = new QQmlComponent(view->engine(), view.get());
    component->setData(qml, QUrl(QStringLiteral("qrc:/Vorn/feedback_test_host.qml")));
    // A QML error is recorded as a failure and the view comes back without a root object, which is
    // why the tests assert rootObject() before they go on.
    if (!component->isReady()) {
        ADD_FAILURE() << component->errorString().toStdString();
        return view;
    }
    // The properties are in place before creation completes, so bindings such as `model:
    // parent.model` do not depend on a later assignment.
    QObject* root = component->createWithInitialProperties(properties);
    view->setContent(QUrl(), component, root);
    view->show();
    return view;
}

using test::findItem;

// The texts on show inside `from`.
void shownTexts(QQuickItem* from, QStringList& out) {
    // An item is reported invisible when an ancestor is hidden, so stopping here drops a hidden
    // branch whole.
    if (!from || !from->isVisible()) return;
    for (const char* p : {"text", "title", "subtitle", "message"}) {
        // An item without the property yields an invalid variant, which the type check passes
        // over, so items of unlike types can be walked together.
        const QVariant v = from->property(p);
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
    }
    for (QQuickItem* child : from->childItems()) shownTexts(child, out);
}

template <class T = QQuickItem>
T* find(QQuickView& view, const char* name) {
    // Searches by object name through the QObject children of the root. A miss is recorded as a
    // failure and returned as null; stopping the test is left to the caller.
    T* item = view.rootObject()->findChild<T*>(QLatin1String(name));
    if (!item) ADD_FAILURE() << "no item " << name;
    return item;
}

// Walks one card through its states in order: counting off, on without counts, on with a count, a
// failed send and a delete. Each step starts from the state the one before it left, so the order
// matters.
TEST(BetaStatsCardScreen, OffOnSendDisabledWithoutCountsPreviewAndDelete) {
    QTemporaryDir dir;
    // A fixed date takes the place of the clock, so the result does not depend on the day the test
    // runs.
    BetaMetrics metrics([] { return QDate(2026, 12, 19); });
    metrics.attach(dir.filePath("beta_stats.json"));
    HttpMetricsApi api(QStringLiteral("http://example.com"));  // refused before any request: not https
    BetaStatsCardModel model(metrics, api);
    auto view = show("import QtQuick\nimport Vorn\nItem { property var model; width: 600; height: 600\n"
                     "BetaStatsCard { width: 560; model: parent.model } }",
                     {{"model", QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(view->rootObject());
    QQuickItem* send = find(*view, "beta-stats-send");
    ASSERT_TRUE(send);
    // Send has two separate conditions: it is hidden while counting is off, and once shown it
    // stays disabled until there is something to send.
    EXPECT_FALSE(send->isVisible());
    model.setEnabled(true);
    EXPECT_TRUE(send->isVisible());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(find(*view, "beta-stats-preview-toggle")->property("text").toString(),
              QStringLiteral("See exactly what would be sent"));
    model.togglePreview();
    QQuickItem* preview = find(*view, "beta-stats-preview");
    EXPECT_TRUE(preview->isVisible());
    // The first count has to reach the open card without a reload: Send becomes enabled and the
    // preview shows the same text that the metrics object gives.
    metrics.record("undos");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(preview->property("text").toString(), metrics.previewText());

    // Emits the button's signal by name, so the handler runs without a mouse position or a
    // laid-out button.
    QMetaObject::invokeMethod(send, "clicked");
    // The answer comes through a callback, so the event loop must run until the model is no longer
    // sending; five seconds is the upper bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.sending(); }, 5000));
    EXPECT_EQ(find(*view, "beta-stats-result")->property("text").toString(),
              QStringLiteral("Could not send. Nothing was lost; try again later."));
    // A failed send leaves the counts in place, which the message on the card promises.
    EXPECT_TRUE(metrics.hasCounts());

    // Delete does more than clear numbers: it turns counting off, closes the preview, which was
    // open until now, and removes the file from disk.
    QMetaObject::invokeMethod(find(*view, "beta-stats-delete"), "clicked");
    EXPECT_FALSE(metrics.enabled());
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(find(*view, "beta-stats-result")->property("text").toString(), QStringLiteral("Deleted. Counting is off."));
    EXPECT_FALSE(QFile::exists(dir.filePath("beta_stats.json")));
}

TEST(FeedbackSheetScreen, ABuildWithoutAServiceOffersNoSend) {
    // The counters card: no Send, and a sentence that says nothing is sent.
    QTemporaryDir dir;
    BetaMetrics metrics([] { return QDate(2026, 12, 19); });
    metrics.attach(dir.filePath("beta_stats.json"));
    // The empty address stands for a build without a service. The braces matter: with round
    // brackets around QString() the line would declare a function instead of an object.
    HttpMetricsApi counts{QString()};
    BetaStatsCardModel model(metrics, counts);
    auto card = show("import QtQuick\nimport Vorn\nItem { property var model; width: 600; height: 600\n"
                     "BetaStatsCard { width: 560; model: parent.model } }",
                     {{"model", QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(card->rootObject());
    model.setEnabled(true);
    metrics.record("undos");
    // Counting is on and one count exists, the state in which the card with an address shows an
    // enabled Send. The missing address is thus the one reason left for hiding it here.
    EXPECT_FALSE(model.canSend());
    EXPECT_FALSE(find(*card, "beta-stats-send")->isVisible());
    EXPECT_TRUE(findItem(card->contentItem(), QStringLiteral("beta-stats-delete"))->isVisible());
    // Nothing would be sent, so the preview shows what is counted.
    QQuickItem* countsToggle = find(*card, "beta-stats-preview-toggle");
    EXPECT_EQ(countsToggle->property("text").toString(), QStringLiteral("See exactly what is counted"));
    model.togglePreview();
    EXPECT_EQ(countsToggle->property("text").toString(), QStringLiteral("Hide what is counted"));

    // The feedback sheet: no Send; the message can be copied once written.
    HttpFeedbackApi feedback{QString()};
    FeedbackSheetController controller(&feedback, nullptr, {}, [] { return QString(); });
    auto view = show("import QtQuick\nimport Vorn\nItem { id: host; property var controller; property alias sheet: s\n"
                     "FeedbackSheet { id: s; controller: host.controller } }",
                     {{"controller", QVariant::fromValue<QObject*>(&controller)}});
    ASSERT_TRUE(view->rootObject());
    // The host document exposes the sheet through an alias. Its own properties are read from that
    // object, and the items inside it are looked up from its contentItem.
    QObject* sheet = view->rootObject()->property("sheet").value<QObject*>();
    QMetaObject::invokeMethod(sheet, "open");
    // open() may take some time to complete, so the checks on visible items wait for `opened`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 3000));
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    EXPECT_FALSE(findItem(content, QStringLiteral("feedback-send"))->isVisible());
    QQuickItem* copy = findItem(content, QStringLiteral("feedback-copy"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isVisible());
    // Copy is offered from the start but has nothing to carry yet; writing a message enables it.
    EXPECT_FALSE(copy->isEnabled());
    controller.setMessage("it crashed");
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Write feedback"));
    EXPECT_TRUE(sheet->property("message").toString().contains(QStringLiteral("sends nothing")));
    EXPECT_FALSE(sheet->property("message").toString().contains(QStringLiteral("internet")));
    // A copy carries the kind, the message and the ticked details only: the sheet asks for nothing else,
    // and no text on it speaks of sending or of a reply.
    for (const char* key : {"feedback-add-files", "feedback-files-note", "feedback-contact", "feedback-nps-question",
                            "feedback-nps-0"})
        EXPECT_FALSE(findItem(content, QLatin1String(key))->isVisible()) << key;
    QQuickItem* toggle = findItem(content, QStringLiteral("feedback-preview-toggle"));
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("See exactly what would be copied"));
    // Ticking the basic details also opens the preview, without a call to toggle it; the toggle's
    // text reads "Hide" further down for that reason. It also puts more text on show for the word
    // check.
    controller.setIncludeBasic(true);
    QStringList texts;
    shownTexts(content, texts);
    texts << sheet->property("title").toString();
    // The word boundaries make this match whole words in either case: "Sent" is caught, while
    // "sends nothing", which the sheet does say, is not.
    static const QRegularExpression sending(QStringLiteral("\\b(sent|reply)\\b"), QRegularExpression::CaseInsensitiveOption);
    for (const QString& text : texts) EXPECT_FALSE(text.contains(sending)) << text.toStdString();
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Hide what would be copied"));
    // The text sits in the first visual child of the preview item. It must equal copyText(), so
    // that what the user reads is what the clipboard gets.
    EXPECT_EQ(findItem(content, QStringLiteral("feedback-preview"))->childItems().value(0)->property("text").toString(),
              controller.copyText());
}

// Follows one report from an empty form through a refused send and back to editing, then cancels.
// The message typed early on is checked again after the failure, so nothing in between may reset
// it.
TEST(FeedbackSheetScreen, EditingKeysAndSendFollowsTheForm) {
    // A plain http address to another machine counts as a service, so the sheet offers Send, yet
    // the send is refused without a request. That gives a failure that needs no network.
    HttpFeedbackApi api(QStringLiteral("http://example.com"));
    FeedbackSheetController controller(&api, nullptr, {}, [] { return QStringLiteral("Saved Care routines: 0"); });
    auto view = show("import QtQuick\nimport Vorn\nItem { id: host; property var controller; property alias sheet: s\n"
                     "FeedbackSheet { id: s; controller: host.controller } }",
                     {{"controller", QVariant::fromValue<QObject*>(&controller)}});
    ASSERT_TRUE(view->rootObject());
    QObject* sheet = view->rootObject()->property("sheet").value<QObject*>();
    ASSERT_TRUE(sheet);
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 3000));
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    auto item = [&](const char* name) {
        // Like find(), but starts from the sheet's content. It returns null after recording the
        // miss, so the loop below names each absent item.
        auto* found = findItem(content, QLatin1String(name));
        if (!found) ADD_FAILURE() << "no item " << name;
        return found;
    };
    for (const char* key : {"feedback-kind-problem", "feedback-kind-idea", "feedback-kind-praise", "feedback-message",
                            "feedback-add-files", "feedback-files-note", "feedback-contact", "feedback-attach-pro",
                            "feedback-pro-preview", "feedback-nps-0", "feedback-nps-10", "feedback-attach",
                            "feedback-preview-toggle", "feedback-send", "feedback-cancel"})
        EXPECT_TRUE(item(key)) << key;
    // With a service the sheet sends, and says what goes with the message.
    EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Send feedback"));
    for (const char* key : {"feedback-add-files", "feedback-files-note", "feedback-contact", "feedback-nps-question"})
        EXPECT_TRUE(item(key)->isVisible()) << key;
    EXPECT_TRUE(item("feedback-files-note")->property("text").toString().startsWith(
        QStringLiteral("Only the files you choose are sent, with your message.")));
    EXPECT_EQ(item("feedback-preview-toggle")->property("text").toString(), QStringLiteral("See exactly what would be sent"));
    QQuickItem* send = item("feedback-send");
    EXPECT_FALSE(send->isEnabled());
    controller.setMessage("it crashed");
    EXPECT_TRUE(send->isEnabled());
    // A contact the form does not accept disables Send even though the message is fine. It is
    // emptied again before the click, as the contact is optional.
    controller.setContact("me@host");
    EXPECT_FALSE(send->isEnabled());
    controller.setContact("");
    controller.setIncludeBasic(true);
    // The preview is visible without a press on its toggle, because ticking the basic details
    // opens it.
    EXPECT_TRUE(item("feedback-preview")->isVisible());

    // The address is refused before anything leaves: the failed phase, with its three buttons.
    QMetaObject::invokeMethod(send, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == QLatin1String("failed"); }, 5000));
    // The failure is shown by the same sheet object under another object name, so `sheet` and
    // `content` stay usable for the lookups that follow.
    EXPECT_EQ(sheet->objectName(), QStringLiteral("feedback-failed"));
    for (const char* key : {"feedback-retry", "feedback-copy", "feedback-back"}) EXPECT_TRUE(item(key)->isVisible()) << key;
    // Back leaves the failed phase with the message intact, so the user does not have to write it
    // again.
    QMetaObject::invokeMethod(item("feedback-back"), "clicked");
    EXPECT_EQ(controller.phase(), QStringLiteral("editing"));
    EXPECT_EQ(controller.message(), QStringLiteral("it crashed"));

    // The spy must exist before the click, or a signal emitted at once would be missed. Waiting
    // for exactly one also fails if cancel asks to close twice.
    QSignalSpy closed(&controller, &FeedbackSheetController::closeRequested);
    QMetaObject::invokeMethod(item("feedback-cancel"), "clicked");
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 3000));
}

// The sheet as a keyboard user and a reader see it: a focused check box is drawn apart from an unfocused
// one, in both themes; the support details under their box end above the next row's title; and Copy says
// that it copied, until the message changes.
TEST(FeedbackSheetScreen, CheckBoxesDrawFocusRowsStandApartAndCopySaysSo) {
    HttpFeedbackApi feedback{QString()};
    FeedbackSheetController controller(&feedback, nullptr, {}, [] { return QStringLiteral("Saved Care routines: 0"); });
    auto view = show("import QtQuick\nimport Vorn\nItem { id: host; width: 640; height: 900; property var controller; property alias sheet: s\n"
                     "FeedbackSheet { id: s; controller: host.controller } }",
                     {{"controller", QVariant::fromValue<QObject*>(&controller)}});
    ASSERT_TRUE(view->rootObject());
    // An item can hold active focus only in an active window, so the focus checks below depend on
    // this wait.
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isActive(); }, 3000));
    QObject* sheet = view->rootObject()->property("sheet").value<QObject*>();
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 3000));
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    auto item = [&](const char* name) {
        auto* found = findItem(content, QLatin1String(name));
        if (!found) ADD_FAILURE() << "no item " << name;
        return found;
    };

    // Both themes run on the same open sheet, so what one pass changes is still there in the next.
    // Each box is toggled once per theme, twice in all, and ends as it began.
    for (const char* theme : {"light", "dark"}) {
        VornTheme::instance()->setMode(QString::fromLatin1(theme));
        for (const char* row : {"feedback-attach-pro", "feedback-attach"}) {
            // The part names derive from the row: "feedback-attach" gives "feedback-attach-box"
            // and "feedback-attach-focus". `other` is the ring of the row not under test, which
            // must be hidden while this one shows.
            const QByteArray box = QByteArray(row) + "-box", ring = QByteArray(row) + "-focus";
            const QByteArray other = QByteArray(row) == "feedback-attach" ? "feedback-attach-pro-focus" : "feedback-attach-focus";
            QQuickItem* b = item(box.constData());
            ASSERT_TRUE(b) << row;
            // The Tab reason stands for keyboard use; Qt Quick controls tell focus gained by key
            // from focus gained by mouse when they decide on a visible mark.
            b->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return b->hasActiveFocus(); }, 2000)) << row;
            EXPECT_TRUE(item(ring.constData())->isVisible()) << theme << " " << row;
            EXPECT_FALSE(item(other.constData())->isVisible()) << theme << " " << row;
            // In this theme's focus colour, which stands apart from the sheet's ground.
            const QColor ringColour = item(ring.constData())->property("border").value<QObject*>()->property("color").value<QColor>();
            EXPECT_EQ(ringColour, VornTheme::instance()->focusRing()) << theme;
            EXPECT_NE(ringColour, VornTheme::instance()->tk()->surface()) << theme;
            // With VORN_CARE_SHOTS set to a folder, the sheet with the focused box is written there.
            if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
                QTest::qWait(300);
                view->grabWindow().save(shots + "/feedback_" + row + "_focus_" + theme + ".png");
            }
            // Space ticks the focused box.
            const bool before = QByteArray(row) == "feedback-attach" ? controller.includeBasic() : controller.includePro();
            // The key goes to the window, which hands it to the item with active focus, so this
            // also proves that the focused box is the one that reacts.
            QTest::keyClick(view.get(), Qt::Key_Space);
            EXPECT_NE(QByteArray(row) == "feedback-attach" ? controller.includeBasic() : controller.includePro(), before) << row;
        }
    }
    // The theme is one shared instance for the whole process, so the mode is put back for tests
    // that run later.
    VornTheme::instance()->setMode(QStringLiteral("system"));

    // The support details under their box end above the next row's title.
    QQuickItem* details = item("feedback-pro-preview");
    QQuickItem* next = item("feedback-attach");
    ASSERT_TRUE(details && next);
    QQuickItem* own = item("feedback-attach-pro");
    // Gives an item's rectangle in scene coordinates. The items compared have different parents,
    // so their own y values could not be set against each other.
    auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    // Once laid out (layouts and columns settle at a later polish), the row holds its details below its title
    // and the next row starts under them.
    auto settled = [&] {
        // For example, a row from 100 to 180 with details from 130 to 170 and the next row at 190
        // passes: 130 > 100, 170 <= 180 and 180 <= 190.
        return rect(details).top() > rect(own).top() && rect(details).bottom() <= rect(own).bottom() &&
               rect(own).bottom() <= rect(next).top();
    };
    // The outcome of the wait is not used; the expectations below test the edges again and print
    // the numbers when they fail.
    QTest::qWaitFor(settled, 2000);
    // Without a height the details could meet the order checks while showing nothing.
    EXPECT_GT(rect(details).height(), 0);
    EXPECT_LE(rect(details).bottom(), rect(next).top()) << rect(details).bottom() << " " << rect(next).top();
    EXPECT_LE(rect(details).bottom(), rect(own).bottom());

    QQuickItem* copied = item("feedback-copied");
    ASSERT_TRUE(copied);
    // The notice is hidden at first, appears on the click without a wait, and goes away with the
    // next edit, since the clipboard then no longer matches the message.
    EXPECT_FALSE(copied->isVisible());
    controller.setMessage("it crashed");
    QMetaObject::invokeMethod(item("feedback-copy"), "clicked");
    EXPECT_TRUE(copied->isVisible());
    EXPECT_EQ(copied->property("text").toString(), QStringLiteral("Copied to the clipboard"));
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        QTest::qWait(300);
        view->grabWindow().save(shots + "/feedback_copied.png");
    }
    // Compared before the message changes, because copyText() is built from the form's present
    // state.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), controller.copyText());
    controller.setMessage("it crashed twice");
    EXPECT_FALSE(copied->isVisible());
}

}  // namespace
