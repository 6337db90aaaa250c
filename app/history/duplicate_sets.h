// The sets of identical files found by a folder scan, as the live page lists them. Every set is kept (its copies'
// paths only), but the list shows a page at a time: the sets that take the most space first, and of each set its
// first copies with a count of the rest, so a set of thousands of copies costs the screen a handful of rows.
// More sets or copies are shown on request, a bounded page each time, as rows inserted after the shown ones:
// a view keeps the rows it has made. UI thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include "design/row_list.h"

namespace vorn {

// One set of files of the same content found by a scan: the size of one copy and the copies' paths, in
// the order people read names.
struct IdenticalFiles {
    qint64 bytesEach = 0;
    QString hash;
    QStringList paths;
};

// The copies shown of one set: its first paths, one row each. It grows only at its end, by inserted rows.
class DuplicatePaths : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ shown NOTIFY countChanged)
    // The places of the rows a view makes for these copies and keeps, each showing one copy near its view at
    // a time; the view grows it (growTo) as far as its view reaches.
    Q_PROPERTY(QObject* places READ places CONSTANT)

public:
    enum Role { PathRole = Qt::UserRole + 1 };

    DuplicatePaths(QStringList paths, int shown, QObject* parent);

    int shown() const { return shown_; }
    int all() const { return int(paths_.size()); }
    QStringList shownPaths() const { return paths_.mid(0, shown_); }
    // The shown copy at `row`; empty for a row not shown. A shown row's path never changes.
    Q_INVOKABLE QString pathAt(int row) const { return row >= 0 && row < shown_ ? paths_[row] : QString(); }
    // Shows up to `more` further copies; false when none was left.
    bool showMore(int more);

    RowList* places() const { return places_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shown_; }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{PathRole, "path"}}; }

signals:
    void countChanged();

private:
    QStringList paths_;  // shares the set's list
    int shown_;
    RowList* places_;
};

class DuplicateSets : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ shownSets NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QString moreSets READ moreSetsText NOTIFY changed)

public:
    static constexpr int kFirstSets = 10, kSetsPage = 10;      // sets shown at first, and added per request
    static constexpr int kFirstCopies = 5, kCopiesPage = 50;   // copies of a set, likewise

    enum Role { HeaderRole = Qt::UserRole + 1, PathsRole, RestRole };

    explicit DuplicateSets(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Replaces the sets (ordered as they are to be listed) and shows the first page of them.
    void reset(QList<IdenticalFiles> sets);
    // Drops every set and gives their memory back.
    void clear();

    int total() const { return int(sets_.size()); }
    int shownSets() const { return int(shown_.size()); }
    // The space the copies beyond the first of each set take.
    qint64 extraBytes() const { return extraBytes_; }
    // The paths shown for set `row` (empty for a row that is not shown).
    QStringList shownPaths(int row) const;
    // The model of those paths (the "paths" role), or none for a row that is not shown.
    DuplicatePaths* pathsOf(int row) const { return row >= 0 && row < shown_.size() ? shown_[row] : nullptr; }
    // "Showing the 10 sets that take the most space, of 57." while some sets are not shown.
    QString moreSetsText() const;

    Q_INVOKABLE void showMoreSets();
    Q_INVOKABLE void showMoreCopies(int row);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownSets(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    void dropShown();

    QList<IdenticalFiles> sets_;
    QList<DuplicatePaths*> shown_;  // the copies shown of each listed set, owned
    qint64 extraBytes_ = 0;
};

}  // namespace vorn
