/*
 * Keeps rows as maps and reports the smallest change a view needs. setRows compares the rows both
 * lists share by position, then adds or removes at the end; data and roleNames share one numbering
 * of the roles.
 */
#include "design/row_list.h"

#include <algorithm>

namespace vorn {

RowList::RowList(QByteArrayList roles, QObject* parent) : QAbstractListModel(parent), roles_(std::move(roles)) {}

void RowList::setRows(const QVariantList& rows) {
    const qsizetype kept = std::min(rows_.size(), rows.size());
    for (qsizetype i = 0; i < kept; ++i) {
        QVariantMap next = rows[i].toMap();
        // Rows are matched by position, not identity: a row put in at the top makes the rows after
        // it differ too.
        if (next == rows_[i]) continue;
        QList<int> changed;
        for (int r = 0; r < roles_.size(); ++r)
            if (next.value(QString::fromLatin1(roles_[r])) != rows_[i].value(QString::fromLatin1(roles_[r])))
                changed.append(Qt::UserRole + 1 + r);
        rows_[i] = std::move(next);
        // A change in a key that has no role is stored but not signalled, since data() cannot
        // return it.
        if (!changed.isEmpty()) emit dataChanged(index(int(i)), index(int(i)), changed);
    }
    if (rows.size() > rows_.size()) {
        beginInsertRows({}, int(rows_.size()), int(rows.size() - 1));
        for (qsizetype i = rows_.size(); i < rows.size(); ++i) rows_.append(rows[i].toMap());
        endInsertRows();
        emit countChanged();
    } else if (rows.size() < rows_.size()) {
        // Going from 5 rows to 3 removes 3 to 4; the range is inclusive and must be announced
        // before the list changes.
        beginRemoveRows({}, int(rows.size()), int(rows_.size() - 1));
        rows_.resize(rows.size());
        // resize(0) keeps the capacity; the swap gives the memory back.
        if (rows_.isEmpty()) QList<QVariantMap>().swap(rows_);
        endRemoveRows();
        emit countChanged();
    }
}

void RowList::growTo(int n) {
    if (n <= rows_.size()) return;
    beginInsertRows({}, int(rows_.size()), n - 1);
    rows_.resize(n);
    endInsertRows();
    emit countChanged();
}

QVariant RowList::data(const QModelIndex& index, int role) const {
    // Role UserRole + 1 is roles_[0]; roleNames and setRows must use the same offset.
    const int r = role - (Qt::UserRole + 1);
    if (!index.isValid() || index.row() >= rows_.size() || r < 0 || r >= roles_.size()) return {};
    return rows_[index.row()].value(QString::fromLatin1(roles_[r]));
}

QHash<int, QByteArray> RowList::roleNames() const {
    QHash<int, QByteArray> names;
    for (int r = 0; r < roles_.size(); ++r) names.insert(Qt::UserRole + 1 + r, roles_[r]);
    return names;
}

}  // namespace vorn
