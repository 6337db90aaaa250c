/*
 * Maps live readings to x positions and back, and words their ages. liveX and liveHoverIndex are
 * inverses over the same slots, so a change to one needs the matching change in the other; both
 * rely on liveDrawable to rule out a zero divisor.
 */
#include "design/live_geometry.h"

#include <algorithm>
#include <cmath>

namespace vorn {

bool liveDrawable(int capacity, double width) { return capacity >= 2 && std::isfinite(width) && width > kLiveLeft; }

double liveX(int k, int n, int capacity, double width) {
    if (!liveDrawable(capacity, width)) return kLiveLeft;
    // With capacity 5, width 434 and n 3, reading 0 lies at 34 + 400 × 2 ÷ 4 = 234 and the newest,
    // reading 2, at 434.
    return kLiveLeft + (width - kLiveLeft) * static_cast<double>(capacity + k - n) / static_cast<double>(capacity - 1);
}

std::optional<int> liveHoverIndex(double x, int n, int capacity, double width) {
    if (n <= 0 || !liveDrawable(capacity, width) || !std::isfinite(x)) return std::nullopt;
    const double slot = std::round((x - kLiveLeft) / (width - kLiveLeft) * (capacity - 1));
    // In that plot x 334 is slot 3, so index 3 + 3 − 5 = 1. Clamping before the cast keeps a
    // far-off x within int.
    const double index = slot + n - capacity;
    return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(n - 1)));
}

double liveReadoutLeft(int hovered, int n, int capacity, double width) {
    const double right = width - 150;
    if (!(right > 0)) return 0;
    return std::clamp(liveX(hovered, n, capacity, width) + 10, 0.0, right);
}

QString liveAgeText(int hovered, int n, double stepSeconds) {
    const double seconds = std::round((n - hovered - 1) * stepSeconds);
    if (!std::isfinite(seconds) || seconds == 0) return QStringLiteral("Now");
    return QString::number(static_cast<long long>(seconds)) + QStringLiteral(" s ago");
}

QString liveAccessibleLabel(const QStringList& labels, int n, double stepSeconds) {
    const double seconds = std::round(n * stepSeconds);
    return QStringLiteral("Live ") + labels.join(QStringLiteral(" and ")) + QStringLiteral(" chart, last ") +
           QString::number(static_cast<long long>(std::isfinite(seconds) ? seconds : 0)) + QStringLiteral(" seconds");
}

}  // namespace vorn
