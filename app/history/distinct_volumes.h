// The internal volumes of a live reading: removable and empty disks dropped; "/" first, then
// "/System/Volumes/Data", then the rest by mount-point length (stable). A disk is dropped as a second view of a
// kept one only when it is the same volume: the same mount point, or the two views of one storage container
// of the system volume ("/" beside "/System/Volumes/…", equal total size, free space within
// max(total / 100, 64 MiB)). Two separate drives of equal size are both kept.
#pragma once

#include <QList>

#include <optional>

#include "engine/models.h"

namespace vorn {

QList<DiskMetrics> distinctVolumes(const QList<DiskMetrics>& disks);
// The distinct volume with the smallest free share (the earlier on a tie), or nothing.
std::optional<DiskMetrics> mainVolume(const QList<DiskMetrics>& disks);

}  // namespace vorn
