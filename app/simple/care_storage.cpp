/*
 * Picks one volume, reduces it to total, free and available bytes, and turns those into the map
 * the storage card shows. Volume reports take precedence over the live snapshot, and the two are
 * not mixed. An absent number stays an empty optional up to the card, which then says so instead
 * of showing zero.
 */
#include "simple/care_storage.h"

#include <algorithm>
#include <cmath>

#include "control/cleanup_models.h"
#include "history/distinct_volumes.h"

namespace vorn {

std::optional<qint64> StorageNumbers::used() const {
    if (!total || !free) return std::nullopt;
    // Free space above the total gives 0, not a negative size. The upper bound is raised to at
    // least 0 because std::clamp is undefined when its bounds are reversed.
    return std::clamp<qint64>(*total - *free, 0, std::max<qint64>(*total, 0));
}

std::optional<double> StorageNumbers::usedShare() const {
    auto u = used();
    // A value from used() proves that total is set; a total of 0 is refused before the division.
    if (!u || *total <= 0) return std::nullopt;
    return static_cast<double>(*u) / static_cast<double>(*total);
}

// The outer loop runs over the mounts, so "/" wins wherever it stands in the list. The result
// refers into the caller's list and must not outlive it.
const VolumeReport& mainVolume(const QList<VolumeReport>& reports) {
    Q_ASSERT(!reports.isEmpty());
    for (const char* mount : {"/", "/System/Volumes/Data"})
        for (const VolumeReport& r : reports)
            if (r.mount == QLatin1String(mount)) return r;
    for (const VolumeReport& r : reports)
        if (!r.mount.startsWith(QLatin1String("/Volumes/"))) return r;
    return reports.first();
}

StorageNumbers storageNumbers(const QList<VolumeReport>& reports, const std::optional<Snapshot>& snapshot) {
    if (reports.isEmpty()) return storageFromSnapshot(snapshot);
    const VolumeReport& v = mainVolume(reports);
    return {v.total, v.free, v.available};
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

qint64 wholePercent(double share) { return std::llround(share * 100); }  // llround: halves away from zero

QVariantMap storageCard(const StorageNumbers& n, bool hasReading) {
    // Past this test total and free are both set, which the dereferences below rely on.
    if (!n.used() || !n.total) {
        return {{"state", hasReading ? "unknown" : "reading"},
                {"text", hasReading ? "Disk size was not reported on this computer." : "Reading your disk…"}};
    }
    // A total of 0 has no share, so the card shows it as 0.
    const double share = std::clamp(n.usedShare().value_or(0.0), 0.0, 1.0);
    const QString usedText = formatDecimal(*n.used()) + QStringLiteral(" used of ") + formatDecimal(*n.total);
    QVariantMap card{{"state", "known"},
                     {"used", usedText},
                     {"label", QStringLiteral("Storage: ") + usedText},
                     {"free", QStringLiteral("Free right now ") + formatDecimal(*n.free)},
                     {"share", share},
                     {"spoken", QString::number(wholePercent(n.usedShare().value_or(0.0))) +
                                    QStringLiteral(" percent of the disk is used")}};
    if (n.available) {
        card.insert("available", formatDecimal(*n.available) +
                                     QStringLiteral(" is available when Windows makes room for important things."));
    }
    return card;
}

QVariantMap storageCard(const std::optional<Snapshot>& snapshot) {
    return storageCard(storageFromSnapshot(snapshot), snapshot.has_value());
}

}  // namespace vorn
