// What start-up made, kept for the life of the process and shown to the root QML view: the engine clients,
// the preferences, the theme, the home's state, and local history, which opens in the background.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "control/ffi_control_engine.h"
#include "engine/ffi_engine.h"
#include "history/open_history.h"
#include "shell/home_state.h"
#include "startup/app_prefs.h"
#include "startup/data_folder.h"
#include "design/folder_chooser.h"
#include "startup/screenshot_mode.h"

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

// The longest the exit waits for history to finish opening. The open waits at most 5 s for another
// connection's lock, and once more when it sets a damaged file aside; an open still running after twice that
// is held by something the app cannot end, and the window must still close.
inline constexpr std::chrono::milliseconds kHistoryOpenExitWait{10'000};

struct AppParts {
    std::shared_ptr<FfiDiagnosticsEngine> engine;
    std::shared_ptr<ControlEngine> control;
    std::unique_ptr<AppPrefs> prefs;
    std::unique_ptr<FolderChooser> chooser;
    ThemeController* theme = nullptr;    // owned by the root
    ScreenshotDriver* driver = nullptr;  // screenshot mode only; owned by the root
    QString dataDir;
    DataFolderCheck dataFolder;  // judged once at start
    bool testMode = false;  // never restores the user's recorder
};

class AppRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString engineVersion READ engineVersion CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString dataDir READ dataDir CONSTANT)
    Q_PROPERTY(QObject* home READ homeObject CONSTANT)
    Q_PROPERTY(QObject* theme READ themeObject CONSTANT)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool screenshotMode READ screenshotMode CONSTANT)
    // The updater, or null in the test modes and in builds without an update service.
    Q_PROPERTY(QObject* updates READ updates CONSTANT)

public:
    AppRoot(AppParts parts, QObject* parent = nullptr);
    ~AppRoot() override;

    // Local history as it comes from its background open: handed to the home once it has ended; the recorder
    // is restarted when the saved choice says so (never in a test mode).
    void openHistory(QFuture<HistoryOpenResult> opening);
    // The result once opening has ended; waits for it when it has not.
    std::optional<HistoryOpenResult> historyResult();

    QString engineVersion() const { return engineVersion_; }
    QString appVersion() const;
    QString dataDir() const { return parts_.dataDir; }
    HomeState* home() const { return home_; }
    QObject* homeObject() const { return home_; }
    QObject* themeObject() const { return parts_.theme; }
    bool dark() const;
    bool screenshotMode() const { return parts_.driver != nullptr; }
    const std::shared_ptr<FfiDiagnosticsEngine>& engine() const { return parts_.engine; }
    AppPrefs& prefs() const { return *parts_.prefs; }

    // The updater, or null in the test modes and in builds without an update service.
    void setUpdates(QObject* updates) { updates_ = updates; }
    QObject* updates() const { return updates_; }

    // Closes the history service once, waiting up to `openWait` for a background open to end first; a failure
    // is printed with the "Vorn: " prefix and never stops the app from exiting. An open that is still running
    // then is closed when it ends, if the app still runs.
    void closeHistory(std::chrono::milliseconds openWait = kHistoryOpenExitWait);

signals:
    void darkChanged();

private:
    AppParts parts_;
    HomeState* home_ = nullptr;
    QObject* updates_ = nullptr;
    QString engineVersion_;
    QFuture<HistoryOpenResult> opening_;
    bool opened_ = false;
    bool closed_ = false;
    bool leftOpening_ = false;  // the exit stopped waiting for the open
};

}  // namespace vorn
