/*
 * Turns the controller's map-based views into two-level list models: an outer list of groups, each
 * carrying an inner list of rows. Two wrapper objects listen to the controller's changed signal,
 * read a whole view again and hand it to the outer model's update, which passes each group's rows
 * on to that group's inner model. Both levels compare keys position by position, then either
 * rewrite what differs or reset. The wrappers keep no rows themselves, so the controller stays the
 * one source of what is shown.
 */
#include "control/cleanup_list_model.h"

#include "control/cleanup_controller.h"

namespace vorn {

KeyedRowsModel::KeyedRowsModel(QString key, Fields fields, QObject* parent)
    : QAbstractListModel(parent), key_(std::move(key)), fields_(std::move(fields)) {}

int KeyedRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Role numbers run from Qt::UserRole + 1 in the order of the fields: Qt::UserRole + 3 reads field
// 2. This must stay in step with roleNames. Built-in roles such as Qt::DisplayRole give a negative
// field and so an empty value.
QVariant KeyedRowsModel::data(const QModelIndex& index, int role) const {
    const int field = role - (Qt::UserRole + 1);
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size() || field < 0 || field >= fields_.size()) return {};
    return rows_.at(index.row()).value(fields_.at(field).first);
}

QHash<int, QByteArray> KeyedRowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < fields_.size(); ++i) names.insert(Qt::UserRole + 1 + int(i), fields_.at(i).second);
    return names;
}

void KeyedRowsModel::update(const QVariantList& rows) {
    // The sizes are compared first, which keeps rows_.at(i) in range in the loop. Keys a, b
    // followed by b, a count as another list.
    bool sameKeys = rows.size() == rows_.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i) sameKeys = rows.at(i).toMap().value(key_) == rows_.at(i).value(key_);
    if (!sameKeys) {
        beginResetModel();
        rows_.clear();
        for (const QVariant& r : rows) rows_.append(r.toMap());
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVariantMap next = rows.at(i).toMap();
        if (next == rows_.at(i)) continue;
        // Stored before the signal, because views read data() again while they handle dataChanged.
        rows_[i] = std::move(next);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int KeyedGroupsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant KeyedGroupsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= entries_.size()) return {};
    const Entry& e = entries_.at(index.row());
    switch (role) {
    case Key: return e.id;
    case Group: return e.group;
    // Passed as a QObject pointer so that a QML delegate can use it as the model of its inner
    // list.
    case Rows: return QVariant::fromValue<QObject*>(e.rows);
    default: return {};
    }
}

QHash<int, QByteArray> KeyedGroupsModel::roleNames() const {
    return {{Key, shape_.keyRole}, {Group, shape_.groupRole}, {Rows, shape_.rowsRole}};
}

void KeyedGroupsModel::update(const QVariantList& groups) {
    bool sameKeys = groups.size() == entries_.size();
    for (qsizetype i = 0; sameKeys && i < groups.size(); ++i)
        sameKeys = groups.at(i).toMap().value(shape_.key).toString() == entries_.at(i).id;
    if (!sameKeys) {
        // Another set or order of groups: their rows models are made again with them.
        beginResetModel();
        // Deleted later, not at once: delegates may still be bound to the old rows models until
        // the reset has gone through.
        for (const Entry& e : entries_) e.rows->deleteLater();
        entries_.clear();
        for (const QVariant& g : groups) {
            QVariantMap group = g.toMap();
            Entry e{group.value(shape_.key).toString(), {}, new KeyedRowsModel(shape_.rowKey, shape_.rowFields, this)};
            // take() also removes the list from the map, so the group role carries only the
            // group's own fields and a changed row does not by itself make the group differ.
            e.rows->update(group.take(shape_.rowsField).toList());
            e.group = std::move(group);
            entries_.append(std::move(e));
        }
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        QVariantMap group = groups.at(i).toMap();
        Entry& e = entries_[i];
        // The inner model reports its own changes. A tick that alters one row is signalled there,
        // and the outer row is signalled only if the group's own fields, such as a count, changed
        // too.
        e.rows->update(group.take(shape_.rowsField).toList());
        if (group == e.group) continue;
        e.group = std::move(group);
        emit dataChanged(index(int(i)), index(int(i)), {Group});
    }
}

// The shape is filled by position: group key, rows field, the three outer role names, the row key,
// then the row fields. Swapping two of the strings still compiles but leaves the views without
// their data.
CleanupList::CleanupList(QObject* parent)
    : QObject(parent),
      cards_(new KeyedGroupsModel({QStringLiteral("id"),
                                   QStringLiteral("items"),
                                   "cardId",
                                   "card",
                                   "rows",
                                   QStringLiteral("id"),
                                   {{QStringLiteral("id"), "itemId"},
                                    {QStringLiteral("path"), "itemPath"},
                                    {QStringLiteral("detail"), "itemDetail"},
                                    {QStringLiteral("consequence"), "itemConsequence"},
                                    {QStringLiteral("size"), "itemSize"},
                                    {QStringLiteral("ticked"), "itemTicked"}}},
                                  this)) {}

QObject* CleanupList::controller() const { return controller_.data(); }

void CleanupList::setController(QObject* controller) {
    // An object of another type casts to null, which detaches the list and empties it just as
    // passing null does.
    auto* c = qobject_cast<CleanupController*>(controller);
    if (c == controller_) return;
    // The old connection goes first; otherwise the former controller's changes would keep
    // triggering refreshes here. On the first call there is none, and disconnecting an empty
    // connection does nothing.
    disconnect(changedConnection_);
    controller_ = c;
    if (c) changedConnection_ = connect(c, &CleanupController::changed, this, &CleanupList::refresh);
    // Refreshed before the signal, so handlers of controllerChanged already find the new
    // controller's cards.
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

// The guarded pointer turns null when the controller is destroyed, so a refresh after that shows
// an empty list.
void CleanupList::refresh() {
    cards_->update(controller_ ? controller_->categoryView(tab_, sizeOrder_).value(QStringLiteral("cards")).toList()
                               : QVariantList());
}

// Same positional shape as the category cards. A run whose map has no files list gets an empty
// inner model.
CleanupRunList::CleanupRunList(QObject* parent)
    : QObject(parent),
      runs_(new KeyedGroupsModel({QStringLiteral("runId"),
                                  QStringLiteral("files"),
                                  "runId",
                                  "run",
                                  "files",
                                  QStringLiteral("id"),
                                  {{QStringLiteral("id"), "fileId"},
                                   {QStringLiteral("place"), "filePlace"},
                                   {QStringLiteral("state"), "fileState"},
                                   {QStringLiteral("size"), "fileSize"}}},
                                 this)) {}

QObject* CleanupRunList::controller() const { return controller_.data(); }

void CleanupRunList::setController(QObject* controller) {
    auto* c = qobject_cast<CleanupController*>(controller);
    if (c == controller_) return;
    disconnect(changedConnection_);
    controller_ = c;
    if (c) changedConnection_ = connect(c, &CleanupController::changed, this, &CleanupRunList::refresh);
    refresh();
    emit controllerChanged();
}

// runRows() gives a QVariant, and one that holds no list converts to an empty list, so no runs are
// shown then.
void CleanupRunList::refresh() { runs_->update(controller_ ? controller_->runRows().toList() : QVariantList()); }

}  // namespace vorn
