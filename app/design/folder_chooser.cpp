#include "design/folder_chooser.h"

#include "design/format.h"
#include "design/natural_order.h"
#include "design/theme.h"
#include "engine/engine_errors.h"

#include <QDateTime>
#include <QDir>
#include <QFutureInterface>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QUrl>

#include <functional>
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

// Runs a function when a signal of the dialog fires (the dialog's signals are reached by name only).
class DialogCallback : public QObject {
    Q_OBJECT
public:
    DialogCallback(QObject* parent, std::function<void()> run) : QObject(parent), run_(std::move(run)) {}
public slots:
    void run() { run_(); }

private:
    std::function<void()> run_;
};

// Qt's own folder dialogs (drawn in the window where the platform has none of its own) below `owner`. Qt moves
// the one a dialog draws from the dialog to the window when it shows it.
QList<QObject*> drawnDialogsIn(QObject* owner) {
    QList<QObject*> out;
    if (owner)
        for (QObject* o : owner->findChildren<QObject*>())
            if (o->inherits("QQuickFolderDialogImpl")) out.append(o);
    return out;
}

// Qt tells the accessibility bridge of every item that turns visible or hidden, also while it takes an item apart:
// an item of a closed dialog that is not hidden itself turns visible as it loses its parent, and a screen reader
// then reads an item half destroyed, which crashes the app. Hidden first, each item stays hidden to its end and
// nothing is announced.
void hideForRemoval(QObject* drawn) {
    QSet<QQuickItem*> seen;
    std::function<void(QQuickItem*)> hide = [&](QQuickItem* item) {
        if (!item || seen.contains(item)) return;
        seen.insert(item);
        for (QQuickItem* child : item->childItems()) hide(child);
        item->setVisible(false);
    };
    for (QQuickItem* item : drawn->findChildren<QQuickItem*>()) hide(item);
}

// Qt's own dialog takes its colours from the window's palette: the theme's, so that it is not a light box
// on the dark theme, nor its selected row white on pale blue.
void paintWindowForDialogs(QWindow* window) {
    QObject* palette = window ? qvariant_cast<QObject*>(window->property("palette")) : nullptr;
    if (!palette) return;
    const VornTokens& t = VornTheme::instance()->target();
    const std::pair<const char*, QColor> roles[] = {
        {"window", t.surface},         {"windowText", t.ink},    {"base", t.surface},       {"alternateBase", t.surfaceRaised},
        {"text", t.ink},               {"button", t.surfaceRaised}, {"buttonText", t.ink},  {"brightText", t.ink},
        {"light", t.surfaceRaised},    {"midlight", t.hover},    {"mid", t.hairline},       {"dark", t.hairline},
        {"shadow", QColor(Qt::black)}, {"highlight", t.accent},  {"highlightedText", t.ink}, {"placeholderText", t.inkFaint},
        {"toolTipBase", t.surfaceRaised}, {"toolTipText", t.ink},
    };
    for (const auto& [role, colour] : roles) palette->setProperty(role, colour);
    // From now on it follows the theme, once per window.
    if (!window->property("vornPaletteFollowsTheme").toBool()) {
        window->setProperty("vornPaletteFollowsTheme", true);
        QObject::connect(VornTheme::instance(), &VornTheme::darkChanged, window, [window] { paintWindowForDialogs(window); });
    }
}

// The path bar of Qt's own dialog has a white ground of its own, whatever the palette says.
void paintPathBar(QObject* drawn) {
    const VornTokens& t = VornTheme::instance()->target();
    for (QObject* o : drawn->findChildren<QObject*>()) {
        if (!o->inherits("QQuickFolderBreadcrumbBar")) continue;
        if (QObject* ground = qvariant_cast<QObject*>(o->property("background"))) {
            ground->setProperty("color", t.surface);
            if (QObject* border = qvariant_cast<QObject*>(ground->property("border"))) border->setProperty("color", t.hairline);
        }
    }
}

// Qt's own rows write a folder's time in a format of their own: each row's time becomes the app's one
// format. Rows are made as the list scrolls, so every new row is restamped once it is complete.
void restampRows(QQuickItem* list) {
    QQuickItem* rows = list ? qvariant_cast<QQuickItem*>(list->property("contentItem")) : nullptr;
    if (!rows) return;
    for (QQuickItem* row : rows->childItems()) {
        const QDateTime modified = row->property("fileModified").toDateTime();
        if (!modified.isValid()) continue;
        const QString name = row->property("fileName").toString();
        const QString stamp = formatClockTime(modified.toMSecsSinceEpoch(), true);
        for (QObject* o : row->findChildren<QObject*>()) {
            if (!o->inherits("QQuickText")) continue;
            const QString text = o->property("text").toString();
            if (!text.isEmpty() && text != name && text != stamp) o->setProperty("text", stamp);
        }
    }
}

void followRowTimes(QObject* drawn) {
    QQuickItem* list = nullptr;
    for (QObject* o : drawn->findChildren<QObject*>())
        if (o->objectName() == QLatin1String("folderDialogListView")) list = qobject_cast<QQuickItem*>(o);
    QQuickItem* rows = list ? qvariant_cast<QQuickItem*>(list->property("contentItem")) : nullptr;
    if (!rows) return;
    QPointer<QQuickItem> guarded(list);
    QObject::connect(rows, &QQuickItem::childrenChanged, list, [guarded] {
        QTimer::singleShot(0, guarded, [guarded] { restampRows(guarded); });
    });
    restampRows(list);
}

// Qt's own rows come in the byte order of their names (tmp1, tmp10, tmp2): they are listed in the order people
// read names, as every list of the app lists them.
class NaturalRows : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
        return naturalLess(a.data(sortRole()).toString(), b.data(sortRole()).toString());
    }
};

void listNaturally(QObject* drawn) {
    QQuickItem* list = nullptr;
    for (QObject* o : drawn->findChildren<QObject*>())
        if (o->objectName() == QLatin1String("folderDialogListView")) list = qobject_cast<QQuickItem*>(o);
    auto* rows = list ? qobject_cast<QAbstractItemModel*>(qvariant_cast<QObject*>(list->property("model"))) : nullptr;
    const int nameRole = rows ? rows->roleNames().key(QByteArrayLiteral("fileName"), -1) : -1;
    if (nameRole < 0) return;
    auto* natural = new NaturalRows(list);
    natural->setSourceModel(rows);
    natural->setSortRole(nameRole);
    natural->setDynamicSortFilter(true);
    natural->sort(0);
    list->setProperty("model", QVariant::fromValue<QObject*>(natural));
}

// The confirm button names the folder it answers: the one on show, not the row the dialog highlights.
void nameShownFolder(QObject* drawn, const QString& acceptLabel) {
    const QUrl shown = drawn->property("currentFolder").toUrl();
    QString name = shown.fileName();
    if (name.isEmpty()) name = QDir::toNativeSeparators(shown.toLocalFile());
    if (name.isEmpty()) return;
    const QString label = QStringLiteral("Scan \u201C") + name + QStringLiteral("\u201D");
    for (QObject* o : drawn->findChildren<QObject*>()) {
        if (!o->inherits("QQuickAbstractButton")) continue;
        const QString text = o->property("text").toString();
        if (text == acceptLabel || o->property("vornAcceptButton").toBool()) {
            o->setProperty("vornAcceptButton", true);
            o->setProperty("text", label);
        }
    }
}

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
    paintWindowForDialogs(window_);
    const QList<QObject*> drawnBefore = drawnDialogsIn(window_);
    QMetaObject::invokeMethod(dialog, "open");
    // A dialog that cannot show itself (its platform dialog and its QML fallback both missing) stays
    // hidden and says nothing.
    if (!dialog->property("visible").toBool()) {
        delete dialog;
        return fail(QStringLiteral("This system lacks the dialog's parts; reinstalling Vorn may help."));
    }
    dialog_ = dialog;
    QObject* drawn = nullptr;
    for (QObject* o : drawnDialogsIn(dialog) + drawnDialogsIn(window_))
        if (!drawnBefore.contains(o)) drawn = o;
    if (drawn) {
        // Left in the window by Qt once the dialog is gone; it goes with the dialog.
        QObject::connect(dialog, &QObject::destroyed, drawn, [drawn] {
            hideForRemoval(drawn);
            drawn->deleteLater();
        });
        paintPathBar(drawn);
        // Qt's own dialog selects the first subfolder of each folder it enters, and offers nothing to confirm in
        // a folder without subfolders; the confirm button means the folder on show, and says so by its name.
        // Connected before the relay, so the answer is set when the relay reads it.
        const QString acceptLabel = dialog->property("acceptLabel").toString();
        auto offerShownFolder = [drawn, acceptLabel] {
            if (drawn->property("selectedFolder").toUrl().isEmpty())
                drawn->setProperty("selectedFolder", drawn->property("currentFolder"));
            nameShownFolder(drawn, acceptLabel);
        };
        QObject::connect(drawn, SIGNAL(currentFolderChanged(QUrl)), new DialogCallback(drawn, offerShownFolder), SLOT(run()));
        offerShownFolder();
        listNaturally(drawn);
        followRowTimes(drawn);
        QObject::connect(dialog, SIGNAL(accepted()), new DialogCallback(dialog, [dialog, shown = QPointer<QObject>(drawn)] {
            if (shown) dialog->setProperty("selectedFolder", shown->property("currentFolder"));
        }), SLOT(run()));
    }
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
