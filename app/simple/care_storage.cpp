#include "simple/care_storage.h"

#include <algorithm>
#include <cmath>

#include "control/cleanup_models.h"
#include "history/distinct_volumes.h"

namespace vorn {

std::optional<qint64> StorageNumbers::used() const {
    if (!total || !free) return std::nullopt;
    return std::clamp<qint64>(*total - *free, 0, *total);
}

std::optional<double> StorageNumbers::usedShare() const {
    auto u = used();
    if (!u || *total <= 0) return std::nullopt;
    return static_cast<double>(*u) / static_cast<double>(*total);
}

StorageNumbers storageFromSnapshot(const std::optional<Snapshot>& snapshot) {
    StorageNumbers n;
    if (!snapshot) return n;
    const QList<DiskMetrics> volumes = distinctVolumes(snapshot->disks);
    if (volumes.isEmpty()) return n;
    n.total = volumes.first().totalBytes;
    n.free = volumes.first().availableBytes;
    return n;
}

QVariantMap storageCard(const std::optional<Snapshot>& snapshot) {
    const StorageNumbers n = storageFromSnapshot(snapshot);
    if (!n.used()) {
        return {{"state", snapshot ? "unknown" : "reading"},
                {"text", snapshot ? "Disk size was not reported on this computer." : "Reading your disk…"}};
    }
    const double share = std::clamp(n.usedShare().value_or(0.0), 0.0, 1.0);
    const QString usedText = formatDecimal(*n.used()) + QStringLiteral(" used of ") + formatDecimal(*n.total);
    return {{"state", "known"},
            {"used", usedText},
            {"label", QStringLiteral("Storage: ") + usedText},
            {"free", QStringLiteral("Free right now ") + formatDecimal(*n.free)},
            {"share", share},
            {"spoken", QString::number(std::llround(share * 100)) + QStringLiteral(" percent of the disk is used")}};
}

}  // namespace vorn
