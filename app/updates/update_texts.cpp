/*
 * Picks the largest whole unit that fits an elapsed time, so 5'400'000 ms (90 minutes) reads "1 h
 * ago" and a negative difference falls under "just now".
 */
#include "updates/update_texts.h"

namespace vorn {

QString updateAgo(std::optional<qint64> thenMs, qint64 nowMs) {
    if (!thenMs) return QStringLiteral("never");
    const qint64 elapsed = nowMs - *thenMs;
    if (elapsed < 60'000) return QStringLiteral("just now");
    if (elapsed < 3'600'000) return QStringLiteral("%1 min ago").arg(elapsed / 60'000);
    if (elapsed >= 86'400'000) return QStringLiteral("%1 d ago").arg(elapsed / 86'400'000);
    return QStringLiteral("%1 h ago").arg(elapsed / 3'600'000);
}

}  // namespace vorn
