/*
 * Answers a request for a folder with a future that holds a path, or nothing when no folder was
 * chosen. The fixed chooser finishes its future before returning it; the dialog chooser opens a
 * QML dialog and leaves the answer to a relay object that shares the promise. Every way the dialog
 * can end, its destruction included, goes through the relay's finish, so a waiting caller is
 * released.
 */
#include "startup/folder_chooser.h"

#include <QDir>
#include <QFutureInterface>
#include <QQmlComponent>
#include <QQmlContext>
#include <QUrl>

#include <memory>

namespace vorn {

QFuture<std::optional<QString>> FixedFolderChooser::choose() {
    QFutureInterface<std::optional<QString>> fi;
    fi.reportStarted();
    fi.reportResult(std::optional<QString>(folder_));
    fi.reportFinished();
    return fi.future();
}

namespace {

// Hands the dialog's answer to the waiting future, once, and removes the dialog.
class FolderDialogRelay : public QObject {
    Q_OBJECT
public:
    FolderDialogRelay(QObject* dialog, std::shared_ptr<QFutureInterface<std::optional<QString>>> promise)
        : QObject(dialog), dialog_(dialog), promise_(std::move(promise)) {}
    // The relay is a child of the dialog, so a dialog destroyed unanswered, for instance with the
    // engine, still finishes the future.
    ~FolderDialogRelay() override { finish(std::nullopt); }

public slots:
    void onAccepted() {
        const QUrl url = dialog_->property("selectedFolder").toUrl();
        // A choice that is not a local file is answered like a cancel.
        finish(url.isLocalFile() ? std::optional<QString>(url.toLocalFile()) : std::nullopt);
        dialog_->deleteLater();
    }
    void onRejected() {
        finish(std::nullopt);
        dialog_->deleteLater();
    }

private:
    void finish(std::optional<QString> folder) {
        // After an answer, deleteLater leads to the destructor, which calls finish again; this
        // check drops that second result.
        if (promise_->isFinished()) return;
        promise_->reportResult(folder);
        promise_->reportFinished();
    }
    QObject* dialog_;
    std::shared_ptr<QFutureInterface<std::optional<QString>>> promise_;
};

}  // namespace

QFuture<std::optional<QString>> DialogFolderChooser::choose() {
    auto promise = std::make_shared<QFutureInterface<std::optional<QString>>>();
    promise->reportStarted();
    QFuture<std::optional<QString>> future = promise->future();
    QObject* dialog = nullptr;
    if (engine_) {
        // The property is set between beginCreate and completeCreate, so the dialog has its parent
        // window by the time its creation completes.
        QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Vorn/startup/FolderPicker.qml")));
        dialog = component.beginCreate(engine_->rootContext());
        if (dialog) {
            if (window_) dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window_));
            component.completeCreate();
        }
    }
    // Without an engine, or when the QML cannot be created, the caller gets the same empty answer
    // as for a cancel.
    if (!dialog) {
        promise->reportResult(std::optional<QString>());
        promise->reportFinished();
        return future;
    }
    dialog->setParent(engine_);
    dialog_ = dialog;
    auto* relay = new FolderDialogRelay(dialog, promise);
    // Connected by name because the dialog is known here only as a QObject, and before open so
    // that no answer is missed.
    QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(onRejected()));
    QMetaObject::invokeMethod(dialog, "open");
    return future;
}

bool screenshotRequested() { return !qEnvironmentVariable("VORN_SCREENSHOT_DIR").isEmpty(); }

QString screenshotScanFolder() {
    if (qEnvironmentVariableIsSet("VORN_SCREENSHOT_SCAN")) return qEnvironmentVariable("VORN_SCREENSHOT_SCAN");
    return QDir::currentPath();
}

}  // namespace vorn

#include "folder_chooser.moc"
