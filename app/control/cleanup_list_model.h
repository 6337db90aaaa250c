// The lists of a clean-up page as list models: the category cards with their listed items, and the runs of
// the history with their files. A change of the controller updates the rows in place when the same rows are
// shown in the same order (a tick, a count, a run's state), so the views keep their delegates, their place
// and the keyboard focus; a new set or order of rows resets the list. UI thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <utility>
#include <QtQml/qqmlregistration.h>

namespace vorn {

class CleanupController;

// Rows given as maps, each shown by the roles `fields` names ({map key, role name}). While the same rows (by
// their `key` field) stand in the same order, a change updates the rows that differ; another set or order
// resets the list.
class KeyedRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using Fields = QList<std::pair<QString, QByteArray>>;
    KeyedRowsModel(QString key, Fields fields, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QVariantList& rows);

private:
    QString key_;
    Fields fields_;
    QList<QVariantMap> rows_;
};

// Groups given as maps, each holding a list of rows: the roles `keyRole` (the group's `key` field),
// `groupRole` (its map without the rows) and `rowsRole` (a KeyedRowsModel of the list under `rowsField`),
// kept in place like the rows.
class KeyedGroupsModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Shape {
        QString key, rowsField;
        QByteArray keyRole, groupRole, rowsRole;
        QString rowKey;
        KeyedRowsModel::Fields rowFields;
    };
    enum Role { Key = Qt::UserRole + 1, Group, Rows };
    explicit KeyedGroupsModel(Shape shape, QObject* parent = nullptr) : QAbstractListModel(parent), shape_(std::move(shape)) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QVariantList& groups);

private:
    struct Entry {
        QString id;
        QVariantMap group;
        KeyedRowsModel* rows = nullptr;  // owned by this model
    };
    Shape shape_;
    QList<Entry> entries_;
};

// What a page's category list binds to: the controller, the list's tab and order, and the cards model that
// follows them and every change of the controller: the roles cardId, card (the card's map without its
// items) and rows (its items, as itemId, itemPath, itemDetail, itemConsequence, itemSize and itemTicked).
class CleanupList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The list's filter tab ("all", "safe", "check") and order, as the controller's category view takes them.
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool sizeOrder READ sizeOrder WRITE setSizeOrder NOTIFY sizeOrderChanged)
    Q_PROPERTY(QObject* cards READ cards CONSTANT)

public:
    explicit CleanupList(QObject* parent = nullptr);

    QObject* controller() const;
    void setController(QObject* controller);
    QString tab() const { return tab_; }
    void setTab(const QString& tab);
    bool sizeOrder() const { return sizeOrder_; }
    void setSizeOrder(bool on);
    QObject* cards() const { return cards_; }

    // Reads the controller's category view again and brings the cards to it.
    void refresh();

signals:
    void controllerChanged();
    void tabChanged();
    void sizeOrderChanged();

private:
    QPointer<CleanupController> controller_;
    QMetaObject::Connection changedConnection_;
    QString tab_ = QStringLiteral("all");
    bool sizeOrder_ = true;
    KeyedGroupsModel* cards_;
};

// What the history binds to: the controller and its runs, following every change of the controller: the
// roles runId, run (the run's map without its files) and files (as fileId, filePlace, fileState, fileSize).
class CleanupRunList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QObject* runs READ runs CONSTANT)

public:
    explicit CleanupRunList(QObject* parent = nullptr);

    QObject* controller() const;
    void setController(QObject* controller);
    QObject* runs() const { return runs_; }

    void refresh();

signals:
    void controllerChanged();

private:
    QPointer<CleanupController> controller_;
    QMetaObject::Connection changedConnection_;
    KeyedGroupsModel* runs_;
};

}  // namespace vorn
