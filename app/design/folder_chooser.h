// The folder chooser the home hands to the storage pages: the platform's folder dialog with the confirm
// button "Scan this folder" (in the dialog Qt draws, "Scan “<the folder on show>”", with times in the app's
// format), or, in the screenshot mode, a fixed folder.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QWindow>

#include <optional>

namespace vorn {

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folder, or nothing when the user cancels. Fails with a VornError (its text for the user)
    // when no chooser can be shown.
    virtual QFuture<std::optional<QString>> choose() = 0;
};

class FixedFolderChooser : public FolderChooser {
public:
    explicit FixedFolderChooser(QString folder) : folder_(std::move(folder)) {}
    QFuture<std::optional<QString>> choose() override;

private:
    QString folder_;
};

class DialogFolderChooser : public FolderChooser {
public:
    // The dialog belongs to `window` (the main window), in that window's engine, and opens in `startFolder`.
    // `dialogUrl` is the dialog's QML (tests give one that cannot load).
    DialogFolderChooser(QQmlEngine* engine, QWindow* window, QString startFolder,
                        QUrl dialogUrl = QUrl(QStringLiteral("qrc:/Vorn/startup/FolderPicker.qml")))
        : engine_(engine), window_(window), startFolder_(std::move(startFolder)), dialogUrl_(std::move(dialogUrl)) {}
    QFuture<std::optional<QString>> choose() override;
    // The dialog of the last choose() while it is open (tests answer it).
    QObject* openDialog() const { return dialog_; }

private:
    QPointer<QQmlEngine> engine_;
    QPointer<QWindow> window_;
    QString startFolder_;
    QUrl dialogUrl_;
    QPointer<QObject> dialog_;
};

// The folder a dialog answered with, as the user reads paths: with this platform's separators. Nothing for an
// address that is not a local folder.
std::optional<QString> folderFromDialog(const QUrl& selected);

// VORN_SCREENSHOT_DIR set and not empty.
bool screenshotRequested();
// VORN_SCREENSHOT_SCAN unchanged when set (even empty), else the working folder.
QString screenshotScanFolder();

}  // namespace vorn
