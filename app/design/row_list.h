// A list of rows for a view whose rows change as a whole now and then (a rescan, a progress poll that rebuilds
// the page's texts): each row a map of texts and values, one role a key. Setting the rows again changes the rows
// in place (dataChanged for those that differ, rows inserted or removed at the end), so that a view keeps the
// rows it made instead of making all of them anew at every change. Without roles it is a list of places that
// only grows (growTo), for rows a view makes once and keeps. UI thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantList>
#include <QVariantMap>

namespace vorn {

class RowList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles`: the keys of the rows a delegate reads, each a role of that name.
    explicit RowList(QByteArrayList roles, QObject* parent = nullptr);

    void setRows(const QVariantList& rows);
    // Empty rows added at the end until there are `n`.
    Q_INVOKABLE void growTo(int n);
    int count() const { return int(rows_.size()); }
    QVariantMap row(int i) const { return i >= 0 && i < rows_.size() ? rows_[i] : QVariantMap(); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QByteArrayList roles_;
    QList<QVariantMap> rows_;
};

}  // namespace vorn
