/*
 * Backs two nested list models: an outer one with a row per set of identical files, and an inner
 * one per listed set with a row per copy. The outer model keeps the full data in sets_ and creates
 * an inner model only when a set gets listed, so shown_[i] belongs to sets_[i] and shown_ is never
 * the longer list. Paging only appends to either list, while reset() and clear() replace
 * everything inside a model reset.
 */
#include "history/duplicate_sets.h"

#include <algorithm>

#include "design/format.h"

namespace vorn {

// paths_ is declared before shown_, so it is already filled when the clamp reads its size; the
// parameter itself has been moved from by then.
DuplicatePaths::DuplicatePaths(QStringList paths, int shown, QObject* parent)
    : QAbstractListModel(parent), paths_(std::move(paths)), shown_(std::clamp(shown, 0, int(paths_.size()))),
      places_(new RowList({}, this)) {}

bool DuplicatePaths::showMore(int more) {
    // The sum is made in qsizetype so a large request cannot overflow int, and a negative one
    // counts as 0. With 120 paths, 5 shown and steps of 50, the count goes 55, 105, 120, and the
    // next call returns false.
    const int to = int(std::min<qsizetype>(paths_.size(), qsizetype(shown_) + std::max(more, 0)));
    if (to <= shown_) return false;
    beginInsertRows({}, shown_, to - 1);
    shown_ = to;
    endInsertRows();
    emit countChanged();
    return true;
}

QVariant DuplicatePaths::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_ || (role != PathRole && role != Qt::DisplayRole)) return {};
    return paths_[index.row()];
}

void DuplicateSets::dropShown() {
    // Later, not at once: the rows a view made for a set still refer to its model until they are deleted.
    for (DuplicatePaths* p : std::as_const(shown_)) p->deleteLater();
    QList<DuplicatePaths*>().swap(shown_);
}

void DuplicateSets::reset(QList<IdenticalFiles> sets) {
    beginResetModel();
    dropShown();
    sets_ = std::move(sets);
    extraBytes_ = 0;
    // The first copy is not counted: three copies of 10 MB add 20 MB.
    for (const IdenticalFiles& s : sets_) extraBytes_ += s.bytesEach * (s.paths.size() - 1);
    for (qsizetype i = 0; i < sets_.size() && i < kFirstSets; ++i) shown_.append(new DuplicatePaths(sets_[i].paths, kFirstCopies, this));
    endResetModel();
    emit changed();
}

void DuplicateSets::clear() {
    beginResetModel();
    dropShown();
    // Swapping with an empty list frees the storage; clear() would keep it for reuse.
    QList<IdenticalFiles>().swap(sets_);
    extraBytes_ = 0;
    endResetModel();
    emit changed();
}

QStringList DuplicateSets::shownPaths(int row) const {
    const DuplicatePaths* p = pathsOf(row);
    return p ? p->shownPaths() : QStringList();
}

QString DuplicateSets::moreSetsText() const {
    if (shown_.size() >= sets_.size()) return {};
    return QStringLiteral("Showing the %1 sets that take the most space, of %2.").arg(shown_.size()).arg(sets_.size());
}

void DuplicateSets::showMoreSets() {
    const int from = int(shown_.size());
    // With 57 sets the listed count goes 10, 20, 30, 40, 50, 57; after that the call returns
    // without a signal.
    const int to = int(std::min<qsizetype>(sets_.size(), from + kSetsPage));
    if (to <= from) return;
    beginInsertRows({}, from, to - 1);
    for (int i = from; i < to; ++i) shown_.append(new DuplicatePaths(sets_[i].paths, kFirstCopies, this));
    endInsertRows();
    emit changed();
}

void DuplicateSets::showMoreCopies(int row) {
    DuplicatePaths* p = pathsOf(row);
    // The copies come as rows added to the set's own list; of the set's row only the count of the rest changes.
    if (p && p->showMore(kCopiesPage)) emit dataChanged(index(row), index(row), {RestRole});
}

QVariant DuplicateSets::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    const IdenticalFiles& s = sets_[index.row()];
    switch (role) {
    case HeaderRole:
        return QString::number(s.paths.size()) + QStringLiteral(" identical copies · ") + formatBytes(s.bytesEach) + QStringLiteral(" each");
    case PathsRole:
        return QVariant::fromValue<QObject*>(shown_[index.row()]);
    case RestRole: {
        // Counts against what the inner model shows now, so showMoreCopies() has to announce this
        // role. For 12 copies with 5 shown the text is "and 7 more".
        const qsizetype rest = s.paths.size() - shown_[index.row()]->shown();
        return rest > 0 ? QStringLiteral("and %1 more").arg(rest) : QString();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> DuplicateSets::roleNames() const {
    return {{HeaderRole, "header"}, {PathsRole, "paths"}, {RestRole, "rest"}};
}

}  // namespace vorn
