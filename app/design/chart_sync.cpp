/*
 * Holds the cursor time charts share; the QVariant overload reduces its input to a whole
 * millisecond or none, then calls the other.
 */
#include "design/chart_sync.h"

#include <cmath>

namespace vorn {

void ChartSync::moveCursor(std::optional<qint64> t) {
    if (t == cursor_) return;
    cursor_ = t;
    emit cursorChanged();
}

void ChartSync::moveCursor(const QVariant& t) {
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!t.isValid() || t.isNull() || !ok || !std::isfinite(v)) moveCursor(std::optional<qint64>());
    else moveCursor(std::optional<qint64>(std::llround(v)));
}

}  // namespace vorn
