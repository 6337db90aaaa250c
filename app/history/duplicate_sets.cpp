#include "history/duplicate_sets.h"

#include <algorithm>

#include "design/format.h"

namespace vorn {

void DuplicateSets::reset(QList<IdenticalFiles> sets) {
    beginResetModel();
    sets_ = std::move(sets);
    extraBytes_ = 0;
    for (const IdenticalFiles& s : sets_) extraBytes_ += s.bytesEach * (s.paths.size() - 1);
    shown_.clear();
    for (qsizetype i = 0; i < sets_.size() && i < kFirstSets; ++i) shown_.append(int(std::min<qsizetype>(sets_[i].paths.size(), kFirstCopies)));
    endResetModel();
    emit changed();
}

void DuplicateSets::clear() {
    beginResetModel();
    // Swapping with empty lists frees the storage; clear() would keep it for reuse.
    QList<IdenticalFiles>().swap(sets_);
    QList<int>().swap(shown_);
    extraBytes_ = 0;
    endResetModel();
    emit changed();
}

QStringList DuplicateSets::shownPaths(int row) const {
    if (row < 0 || row >= shown_.size()) return {};
    return sets_[row].paths.mid(0, shown_[row]);
}

QString DuplicateSets::moreSetsText() const {
    if (shown_.size() >= sets_.size()) return {};
    return QStringLiteral("Showing the %1 sets that take the most space, of %2.").arg(shown_.size()).arg(sets_.size());
}

void DuplicateSets::showMoreSets() {
    const int from = int(shown_.size());
    const int to = int(std::min<qsizetype>(sets_.size(), from + kSetsPage));
    if (to <= from) return;
    beginInsertRows({}, from, to - 1);
    for (int i = from; i < to; ++i) shown_.append(int(std::min<qsizetype>(sets_[i].paths.size(), kFirstCopies)));
    endInsertRows();
    emit changed();
}

void DuplicateSets::showMoreCopies(int row) {
    if (row < 0 || row >= shown_.size()) return;
    const int all = int(sets_[row].paths.size());
    if (shown_[row] >= all) return;
    shown_[row] = std::min(all, shown_[row] + kCopiesPage);
    emit dataChanged(index(row), index(row), {PathsRole, RestRole});
}

QVariant DuplicateSets::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    const IdenticalFiles& s = sets_[index.row()];
    switch (role) {
    case HeaderRole:
        return QString::number(s.paths.size()) + QStringLiteral(" identical copies · ") + formatBytes(s.bytesEach) + QStringLiteral(" each");
    case PathsRole:
        return shownPaths(index.row());
    case RestRole: {
        const qsizetype rest = s.paths.size() - shown_[index.row()];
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
