// The one order of every list sorted by name, as people read names.
#pragma once

#include <QString>

namespace vorn {

// Orders names as people read them: letters without regard to case, runs of digits by their value
// ("tmp2" before "tmp19"); names equal that way fall back to their plain order, so the order is total.
bool naturalLess(const QString& a, const QString& b);

// The order of a list of the largest files: largest first, equal sizes by name as above.
inline bool largerThenNatural(qint64 aBytes, const QString& a, qint64 bBytes, const QString& b) {
    return aBytes != bBytes ? aBytes > bBytes : naturalLess(a, b);
}

}  // namespace vorn
