// The care overview's storage numbers: the main volume's total and free space, from the volume reports when
// there are any and else from the live reading, and the texts of its storage card.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "control/action_models.h"  // VolumeReport: one volume as a volume report gives it
#include "engine/models.h"

namespace vorn {

struct StorageNumbers {
    std::optional<qint64> total, free, available;
    // Total minus free, held within 0 and the total; none when either is absent.
    std::optional<qint64> used() const;
    std::optional<double> usedShare() const;
};

// The main volume of a non-empty list: the first mounted at "/", else at "/System/Volumes/Data", else the
// first not under "/Volumes/", else the first.
const VolumeReport& mainVolume(const QList<VolumeReport>& reports);

// From the main volume report when the list is not empty; else from the first distinct volume of the
// reading's disks (no "available" then); empty without a reading or a fixed volume.
StorageNumbers storageNumbers(const QList<VolumeReport>& reports, const std::optional<Snapshot>& snapshot);
StorageNumbers storageFromSnapshot(const std::optional<Snapshot>& snapshot);

// The storage card: "state" "reading", "unknown" or "known"; "text" when not known; else "used", "label",
// "free", "share", "spoken" and, when the numbers carry one, "available".
QVariantMap storageCard(const StorageNumbers& numbers, bool hasReading);
QVariantMap storageCard(const std::optional<Snapshot>& snapshot);

// A share of 1 as a whole percentage, halves away from zero.
qint64 wholePercent(double share);

}  // namespace vorn
