// The care overview's storage numbers: the main volume's total and free space from the live reading, and
// the texts of its storage card.
#pragma once

#include <QVariantMap>

#include <optional>

#include "engine/models.h"

namespace vorn {

struct StorageNumbers {
    std::optional<qint64> total, free, available;
    // Total minus free, held within 0 and the total; none when either is absent.
    std::optional<qint64> used() const;
    std::optional<double> usedShare() const;
};

// From the first distinct volume of the reading's disks; empty without a reading or a fixed volume.
StorageNumbers storageFromSnapshot(const std::optional<Snapshot>& snapshot);

// The storage card: "state" "reading", "unknown" or "known", with "used", "free", "share" and "spoken".
QVariantMap storageCard(const std::optional<Snapshot>& snapshot);

}  // namespace vorn
