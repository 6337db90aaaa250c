// The category list of a clean-up page as list models: one row per shown category card and, under each, one
// row per listed item. A change of the controller updates the rows in place when the same cards and items
// are shown in the same order (a tick, a count), so the views keep their delegates, their place and the
// keyboard focus; a new set or order of rows resets the list. UI thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vorn {

class CleanupController;

// One category's listed items, as the controller's category view gives them.
class CleanupRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ItemId = Qt::UserRole + 1, Path, Detail, Consequence, Size, Ticked };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the rows (maps with "id", "path", "detail", "consequence", "size", "ticked"), shown as the roles
    // itemId, itemPath, itemDetail, itemConsequence, itemSize and itemTicked.
    void update(const QVariantList& rows);

private:
    QList<QVariantMap> rows_;
};

// The shown category cards: the roles cardId, card (the card's map without its items) and rows (its items'
// CleanupRowsModel).
class CleanupCardsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { CardId = Qt::UserRole + 1, Card, Rows };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the "cards" of the controller's category view.
    void update(const QVariantList& cards);

private:
    struct Entry {
        QString id;
        QVariantMap card;
        CleanupRowsModel* rows = nullptr;  // owned by this model
    };
    QList<Entry> entries_;
};

// What a page's list binds to: the controller, the list's tab and order, and the cards model that follows
// them and every change of the controller.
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
    CleanupCardsModel* cards_;
};

}  // namespace vorn
