// The screenshot session (VORN_SCREENSHOT_DIR): drives the running app through a fixed list of pages in the
// dark and the light theme, captures each as a PNG, writes manifest.json, prints one result line and ends
// the process. Runs on the UI thread after the first frame.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QQuickWindow;

namespace vorn {

class DiagnosticsEngine;

// The theme choice: "system", "dark" or "light"; notifies only on a change.
class ThemeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    using QObject::QObject;
    QString mode() const { return mode_; }
    void setMode(const QString& mode);
signals:
    void modeChanged();

private:
    QString mode_ = QStringLiteral("system");
};

// The page the home shows during the session, and the storage map's scan that the home hands over.
class ScreenshotDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pageId READ pageId WRITE setPageId NOTIFY pageIdChanged)
public:
    using QObject::QObject;
    QString pageId() const { return pageId_; }
    void setPageId(const QString& id);
    std::function<QFuture<void>()> scan;
    // Shows the storage map one level down (its largest subfolder with subfolders), or back at its root.
    std::function<void(bool down)> drill;
    // Shows a screen pushed over the home: "hub" the tools hub, another id that tool of the hub, and the empty
    // text none (back to the home).
    std::function<void(const QString& tool)> openTool;
    // Whether the data folder is Vorn's own; the session seeds its care routines only there.
    bool dataFolderHeld = true;
signals:
    void pageIdChanged();

private:
    QString pageId_ = QStringLiteral("overview");
};

// The shot names of a whole session, in order (69).
QStringList screenshotShotNames();

// The warm-up before the first shot: VORN_SCREENSHOT_WARMUP whole seconds, 40 when unset or not whole.
int screenshotWarmupSeconds();

// Waits, with events running, until the window's page has settled before a shot: no engine call is running, no
// QML is being made in the background, and a frame has been drawn and then none for a short quiet stretch.
// False when the page was still busy at the limit of a few seconds (an animation that never ends).
bool waitUntilSettled(QQuickWindow* window);

// Runs the session and ends the application with 0 or 1.
void runScreenshotSession(ScreenshotDriver* driver, std::shared_ptr<DiagnosticsEngine> engine, ThemeController* theme,
                          QQuickWindow* window);

}  // namespace vorn
