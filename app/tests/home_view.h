// The home screen shown in a test's view as the shell shows it: over a HomeState and the shell's root
// object, with the application's own QML module; and the home over fake engines that the view suites share.
#pragma once

#include <QDate>
#include <QFuture>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>

#include <memory>

#include "design/theme.h"
#include "fake_diagnostics.h"
#include "history/history_controller.h"
#include "metrics/beta_metrics.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "shell/home_state.h"
#include "startup/screenshot_mode.h"

namespace vorn::test {

// The members the home screen reads from the shell's root object.
inline void fillHomeRoot(QQmlPropertyMap& root, const QString& dataDir, QObject* theme) {
    root.insert("engineVersion", "0.1.9");
    root.insert("appVersion", "0.1.16");
    root.insert("dataDir", dataDir);
    root.insert("theme", QVariant::fromValue<QObject*>(theme));
    root.insert("updates", QVariant::fromValue<QObject*>(nullptr));
}

inline void showHome(QQuickView& view, QObject* state, QObject* root) {
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"state", QVariant::fromValue<QObject*>(state)},
                               {"root", QVariant::fromValue<QObject*>(root)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/shell/Home.qml")));
    view.resize(1360, 900);
    view.show();
}

// History that answers every request at once with one small database's summary.
class ReadyHistory : public HistoryService {
public:
    QFuture<QJsonObject> request(const OrderedJson&) override {
        return QtFuture::makeReadyFuture(QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 1}, {"samples", 3}});
    }
    void close() override {}
};

// The home over a fake engine and a scripted control client. A suite builds its inputs with `inputs()`, adds
// its own, then calls `show()`; what it does not give the home (the driver, the metrics) stays unused.
struct ScriptedHome {
    std::shared_ptr<FakeDiagnostics> diagnostics = std::make_shared<FakeDiagnostics>();
    std::shared_ptr<ScriptedControl> control = std::make_shared<ScriptedControl>();
    MemoryAppPrefs prefs{true};
    FixedFolderChooser chooser{QStringLiteral("/srv/scan")};
    BetaMetrics metrics{[] { return QDate(2026, 12, 19); }};
    ScreenshotDriver driver;
    ThemeController theme;
    QQmlPropertyMap root;
    std::unique_ptr<HomeState> state;
    QQuickView view;

    // The fake engine, the control client, the prefs and the chooser, with motion reduced.
    HomeInputs inputs() {
        VornTheme::instance()->setReduceMotion(true);
        HomeInputs in;
        in.engine = diagnostics;
        in.control = control;
        in.prefs = &prefs;
        in.chooser = &chooser;
        in.dataDir = QStringLiteral("/data/Vorn");
        in.copyText = [](const QString&) {};
        return in;
    }
    // The beta metrics on a fixed day and a fixed clock.
    void fixDay(HomeInputs& in) {
        in.metrics = &metrics;
        in.clockMs = [] { return qint64(1'765'000'000'000); };
    }
    // Makes the home, with history open over `history` when given, and shows it.
    void show(HomeInputs in, std::shared_ptr<HistoryService> history = nullptr) {
        const QString dataDir = in.dataDir;
        state = std::make_unique<HomeState>(std::move(in));
        if (history) {
            HistoryOpenResult ok;
            ok.controller = std::make_shared<HistoryController>(std::move(history),
                                                                std::make_shared<FileHistoryPrefs>("/nonexistent/p.json"));
            state->setHistory(ok);
        }
        fillHomeRoot(root, dataDir, &theme);
        showHome(view, state.get(), &root);
    }
    QQuickItem* item(const QString& name) const { return findItem(view.contentItem(), name); }
    // The control is there and it and every item above it are visible.
    bool shown(const QString& name) const {
        QQuickItem* i = item(name);
        if (!i) return false;
        for (QQuickItem* p = i; p; p = p->parentItem())
            if (!p->isVisible()) return false;
        return true;
    }
    QString text(const QString& name) const {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString();
    }
};

}  // namespace vorn::test
