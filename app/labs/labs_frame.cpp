/*
 * Formats a length in hours as short text.
 */
#include "labs/labs_frame.h"

#include <cmath>

namespace vorn {

QString hoursText(double hours) {
    // Rounded before the split so the remainder stays under 60: 1.999 h gives 120 minutes, hence
    // "2 h".
    const long long m = std::llround(hours * 60);
    if (m < 60) return QString::number(m) + QStringLiteral(" min");
    const long long h = m / 60, r = m % 60;
    return r == 0 ? QString::number(h) + QStringLiteral(" h")
                  : QString::number(h) + QStringLiteral(" h ") + QString::number(r) + QStringLiteral(" min");
}

}  // namespace vorn
