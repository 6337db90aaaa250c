// What start-up made, kept for the life of the process and shown to the root QML view.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "startup/app_prefs.h"
#include "control/ffi_control_engine.h"
#include "engine/ffi_engine.h"
#include "startup/folder_chooser.h"
#include "startup/screenshot_mode.h"
#include "history/open_history.h"

namespace vorn {

// Closes a history service for the app's exit; a failure becomes one "Vorn: " line through `warn`.
void closeHistoryForExit(HistoryService& service, const std::function<void(const QString&)>& warn);

// Watches a window: its close request runs `onClose` first, and the close goes on whatever happens there.
class CloseWatcher : public QObject {
public:
    CloseWatcher(std::function<void()> onClose, QObject* parent) : QObject(parent), onClose_(std::move(onClose)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onClose_;
};

class AppRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString engineVersion READ engineVersion CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString dataDir READ dataDir CONSTANT)
    Q_PROPERTY(QString historyNotice READ historyNotice NOTIFY historyNoticeChanged)
    Q_PROPERTY(bool historyOpen READ historyOpen CONSTANT)
    Q_PROPERTY(QString historyFailureTitle READ historyFailureTitle CONSTANT)
    Q_PROPERTY(QString historyFailureExplanation READ historyFailureExplanation CONSTANT)
    Q_PROPERTY(QString historyFailureAdvice READ historyFailureAdvice CONSTANT)
    Q_PROPERTY(QString historyFailureDetails READ historyFailureDetails CONSTANT)
    Q_PROPERTY(QString historyFailureFolder READ historyFailureFolder CONSTANT)
    Q_PROPERTY(QObject* history READ history CONSTANT)
    Q_PROPERTY(QString pageId READ pageId NOTIFY pageIdChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    // The updater, or null in the test modes and in builds without an update service.
    Q_PROPERTY(QObject* updates READ updates CONSTANT)

public:
    AppRoot(std::shared_ptr<FfiDiagnosticsEngine> engine, std::shared_ptr<FfiControlEngine> control,
            HistoryOpenResult history, std::unique_ptr<AppPrefs> prefs, std::unique_ptr<FolderChooser> chooser,
            QString dataDir, QObject* parent = nullptr);

    QString engineVersion() const { return engineVersion_; }
    QString appVersion() const;
    QString dataDir() const { return dataDir_; }
    QString historyNotice() const { return notice_; }
    bool historyOpen() const { return history_.controller != nullptr; }
    QString historyFailureTitle() const { return failure().title; }
    QString historyFailureExplanation() const { return failure().explanation; }
    QString historyFailureAdvice() const { return failure().advice; }
    QString historyFailureDetails() const { return failure().details; }
    QString historyFailureFolder() const { return failure().folder; }
    QObject* history() const { return history_.controller.get(); }

    const std::shared_ptr<FfiDiagnosticsEngine>& engine() const { return engine_; }
    const std::shared_ptr<FfiControlEngine>& control() const { return control_; }
    const std::shared_ptr<HistoryController>& historyController() const { return history_.controller; }
    FolderChooser& folderChooser() const { return *chooser_; }
    AppPrefs& prefs() const { return *prefs_; }

    Q_INVOKABLE void dismissHistoryNotice();

    // The theme choice, and in the screenshot mode the driver whose page the home follows.
    void attach(ThemeController* theme, ScreenshotDriver* driver);
    QString pageId() const { return driver_ ? driver_->pageId() : QStringLiteral("overview"); }
    bool dark() const { return !theme_ || theme_->mode() != QLatin1String("light"); }

    void setUpdates(QObject* updates) { updates_ = updates; }
    QObject* updates() const { return updates_; }

    // Closes the history service once; a failure is printed with the "Vorn: " prefix and never stops the
    // window from closing.
    void closeHistory();

signals:
    void historyNoticeChanged();
    void pageIdChanged();
    void darkChanged();

private:
    HistoryOpenFailure failure() const { return history_.failure.value_or(HistoryOpenFailure{}); }

    std::shared_ptr<FfiDiagnosticsEngine> engine_;
    std::shared_ptr<FfiControlEngine> control_;
    HistoryOpenResult history_;
    std::unique_ptr<AppPrefs> prefs_;
    std::unique_ptr<FolderChooser> chooser_;
    ThemeController* theme_ = nullptr;
    ScreenshotDriver* driver_ = nullptr;
    QObject* updates_ = nullptr;
    QString dataDir_;
    QString engineVersion_;
    QString notice_;
};

}  // namespace vorn
