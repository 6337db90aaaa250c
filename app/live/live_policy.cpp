/*
 * Matches page ids exactly, case included; a hidden app needs no readings.
 */
#include "live/live_policy.h"

namespace vorn {

bool liveSamplerWanted(const QString& pageId, bool appVisible) {
    return appVisible && (pageId == QLatin1String("overview") || pageId == QLatin1String("live"));
}

}  // namespace vorn
