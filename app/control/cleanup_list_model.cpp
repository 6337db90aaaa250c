#include "control/cleanup_list_model.h"

#include "control/cleanup_controller.h"

namespace vorn {

namespace {

QString rowId(const QVariant& row) { return row.toMap().value(QStringLiteral("id")).toString(); }

}  // namespace

int CleanupRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CleanupRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
    const QVariantMap& r = rows_.at(index.row());
    switch (role) {
    case ItemId: return r.value(QStringLiteral("id"));
    case Path: return r.value(QStringLiteral("path"));
    case Detail: return r.value(QStringLiteral("detail"));
    case Consequence: return r.value(QStringLiteral("consequence"));
    case Size: return r.value(QStringLiteral("size"));
    case Ticked: return r.value(QStringLiteral("ticked")).toBool();
    default: return {};
    }
}

QHash<int, QByteArray> CleanupRowsModel::roleNames() const {
    return {{ItemId, "itemId"},           {Path, "itemPath"}, {Detail, "itemDetail"},
            {Consequence, "itemConsequence"}, {Size, "itemSize"}, {Ticked, "itemTicked"}};
}

void CleanupRowsModel::update(const QVariantList& rows) {
    bool sameIds = rows.size() == rows_.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rowId(rows.at(i)) == rows_.at(i).value(QStringLiteral("id")).toString();
    if (!sameIds) {
        beginResetModel();
        rows_.clear();
        for (const QVariant& r : rows) rows_.append(r.toMap());
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVariantMap next = rows.at(i).toMap();
        if (next == rows_.at(i)) continue;
        rows_[i] = std::move(next);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int CleanupCardsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant CleanupCardsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= entries_.size()) return {};
    const Entry& e = entries_.at(index.row());
    switch (role) {
    case CardId: return e.id;
    case Card: return e.card;
    case Rows: return QVariant::fromValue<QObject*>(e.rows);
    default: return {};
    }
}

QHash<int, QByteArray> CleanupCardsModel::roleNames() const {
    return {{CardId, "cardId"}, {Card, "card"}, {Rows, "rows"}};
}

void CleanupCardsModel::update(const QVariantList& cards) {
    bool sameIds = cards.size() == entries_.size();
    for (qsizetype i = 0; sameIds && i < cards.size(); ++i) sameIds = rowId(cards.at(i)) == entries_.at(i).id;
    if (!sameIds) {
        // Another set or order of cards: their rows models are made again with them.
        beginResetModel();
        for (const Entry& e : entries_) e.rows->deleteLater();
        entries_.clear();
        for (const QVariant& c : cards) {
            QVariantMap card = c.toMap();
            Entry e{card.value(QStringLiteral("id")).toString(), {}, new CleanupRowsModel(this)};
            e.rows->update(card.take(QStringLiteral("items")).toList());
            e.card = std::move(card);
            entries_.append(std::move(e));
        }
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        QVariantMap card = cards.at(i).toMap();
        Entry& e = entries_[i];
        e.rows->update(card.take(QStringLiteral("items")).toList());
        if (card == e.card) continue;
        e.card = std::move(card);
        emit dataChanged(index(int(i)), index(int(i)), {Card});
    }
}

CleanupList::CleanupList(QObject* parent) : QObject(parent), cards_(new CleanupCardsModel(this)) {}

QObject* CleanupList::controller() const { return controller_.data(); }

void CleanupList::setController(QObject* controller) {
    auto* c = qobject_cast<CleanupController*>(controller);
    if (c == controller_) return;
    disconnect(changedConnection_);
    controller_ = c;
    if (c) changedConnection_ = connect(c, &CleanupController::changed, this, &CleanupList::refresh);
    refresh();
    emit controllerChanged();
}

void CleanupList::setTab(const QString& tab) {
    if (tab == tab_) return;
    tab_ = tab;
    refresh();
    emit tabChanged();
}

void CleanupList::setSizeOrder(bool on) {
    if (on == sizeOrder_) return;
    sizeOrder_ = on;
    refresh();
    emit sizeOrderChanged();
}

void CleanupList::refresh() {
    cards_->update(controller_ ? controller_->categoryView(tab_, sizeOrder_).value(QStringLiteral("cards")).toList()
                               : QVariantList());
}

}  // namespace vorn
