#include "xray/subfolder_fold.h"

#include <algorithm>

#include "design/format.h"

namespace vorn {
namespace {

// The number of folders an engine stand-in holds, read from its name; 1 when the name gives none.
qint64 foldedCount(const TreeNode& fold) {
    // "(12 smaller items)" starts at index 1 and yields 12. No digits, zero or a number too large
    // for 64 bits counts as 1.
    qsizetype i = fold.name.startsWith(u'(') ? 1 : 0;
    qsizetype j = i;
    while (j < fold.name.size() && fold.name[j].isDigit()) ++j;
    bool ok = false;
    const qint64 n = fold.name.mid(i, j - i).toLongLong(&ok);
    return ok && n > 0 ? n : 1;
}

}  // namespace

bool isEngineFold(const TreeNode& node) { return node.path.isEmpty(); }

SubfolderFold foldSubfolders(const TreeNode& folder, int shown) {
    SubfolderFold out;
    QList<TreeNode> subs;
    for (const TreeNode& c : folder.children) {
        out.subfolderBytes += c.allocatedBytes;
        if (isEngineFold(c)) {
            out.restCount += foldedCount(c);
            out.restBytes += c.allocatedBytes;
        } else {
            subs.append(c);
        }
    }
    // The stable sort keeps equal sizes in the engine's order, so the cut below falls the same way
    // for the same report.
    std::stable_sort(subs.begin(), subs.end(),
                     [](const TreeNode& a, const TreeNode& b) { return a.allocatedBytes > b.allocatedBytes; });
    // A negative `shown` keeps none, and one beyond the list keeps all.
    const qsizetype keep = std::clamp<qsizetype>(shown, 0, subs.size());
    for (qsizetype i = keep; i < subs.size(); ++i) {
        ++out.restCount;
        out.restBytes += subs[i].allocatedBytes;
    }
    subs.resize(keep);
    out.shown = std::move(subs);
    return out;
}

QString smallerFoldersText(qint64 count) { return countText(count, QStringLiteral("smaller folder")); }

}  // namespace vorn
