#include "startup/app_root.h"

#include <QEvent>

#include <cstdio>

#include "startup/alpha.h"
#include "engine/engine_errors.h"

namespace vorn {

AppRoot::AppRoot(std::shared_ptr<FfiDiagnosticsEngine> engine, std::shared_ptr<FfiControlEngine> control,
                 HistoryOpenResult history, std::unique_ptr<AppPrefs> prefs, std::unique_ptr<FolderChooser> chooser,
                 QString dataDir, QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      control_(std::move(control)),
      history_(std::move(history)),
      prefs_(std::move(prefs)),
      chooser_(std::move(chooser)),
      dataDir_(std::move(dataDir)) {
    engineVersion_ = engine_->engineVersion();
    notice_ = history_.notice.value_or(QString());
}

QString AppRoot::appVersion() const { return QLatin1String(kAppVersion); }

void AppRoot::attach(ThemeController* theme, ScreenshotDriver* driver) {
    theme_ = theme;
    driver_ = driver;
    if (theme_) connect(theme_, &ThemeController::modeChanged, this, &AppRoot::darkChanged);
    if (driver_) connect(driver_, &ScreenshotDriver::pageIdChanged, this, &AppRoot::pageIdChanged);
}

void AppRoot::dismissHistoryNotice() {
    if (notice_.isEmpty()) return;
    notice_.clear();
    emit historyNoticeChanged();
}

void closeHistoryForExit(HistoryService& service, const std::function<void(const QString&)>& warn) {
    try {
        service.close();
    } catch (...) {
        warn(QStringLiteral("Vorn: local history could not be closed: ") + errorText(std::current_exception()));
    }
}

void AppRoot::closeHistory() {
    if (!history_.controller) return;
    closeHistoryForExit(*history_.controller->service(), [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    });
}

}  // namespace vorn

namespace vorn {

bool CloseWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && onClose_) onClose_();
    return QObject::eventFilter(watched, event);
}

}  // namespace vorn
