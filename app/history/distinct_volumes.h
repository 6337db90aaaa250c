// The fixed volumes of a live reading, main volume first, without the second and later entries that are the
// same volume seen twice (same total, available bytes within a hundredth of the total or 64 MiB).
#pragma once

#include <QList>

#include "engine/models.h"

namespace vorn {

QList<DiskMetrics> distinctVolumes(const QList<DiskMetrics>& disks);

}  // namespace vorn
