#include "design/folder_chooser.h"

#include "engine/engine_errors.h"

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
    ~FolderDialogRelay() override { finish(std::nullopt); }

public slots:
    void onAccepted() {
        finish(folderFromDialog(dialog_->property("selectedFolder").toUrl()));
        dialog_->deleteLater();
    }
    void onRejected() {
        finish(std::nullopt);
        dialog_->deleteLater();
    }

private:
    void finish(std::optional<QString> folder) {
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
    auto fail = [&](const QString& detail) {
        promise->reportException(VornError(QStringLiteral("The folder chooser could not open. ") + detail));
        promise->reportFinished();
        return future;
    };
    if (!engine_) return fail(QStringLiteral("The window is closing."));
    QQmlComponent component(engine_, dialogUrl_);
    QObject* dialog = component.beginCreate(engine_->rootContext());
    if (!dialog) {
        const QList<QQmlError> errors = component.errors();
        return fail(errors.isEmpty() ? QString() : errors.first().description());
    }
    if (window_) dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(window_));
    if (!startFolder_.isEmpty()) dialog->setProperty("currentFolder", QUrl::fromLocalFile(startFolder_));
    component.completeCreate();
    dialog->setParent(engine_);
    QMetaObject::invokeMethod(dialog, "open");
    // A dialog that cannot show itself (its platform dialog and its QML fallback both missing) stays
    // hidden and says nothing.
    if (!dialog->property("visible").toBool()) {
        delete dialog;
        return fail(QStringLiteral("This system lacks the dialog's parts; reinstalling Vorn may help."));
    }
    dialog_ = dialog;
    auto* relay = new FolderDialogRelay(dialog, promise);
    QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(onRejected()));
    return future;
}

std::optional<QString> folderFromDialog(const QUrl& selected) {
    if (!selected.isLocalFile()) return std::nullopt;
    return QDir::toNativeSeparators(selected.toLocalFile());
}

bool screenshotRequested() { return !qEnvironmentVariable("VORN_SCREENSHOT_DIR").isEmpty(); }

QString screenshotScanFolder() {
    if (qEnvironmentVariableIsSet("VORN_SCREENSHOT_SCAN")) return qEnvironmentVariable("VORN_SCREENSHOT_SCAN");
    return QDir::currentPath();
}

}  // namespace vorn

#include "folder_chooser.moc"
