/*
 * Drops removable and zero-size disks, sorts the rest so the preferred view of a volume comes
 * first, then keeps each disk that matches none already kept. The main volume is then chosen from
 * that reduced list.
 */
#include "history/distinct_volumes.h"

#include <algorithm>
#include <cstdlib>

namespace vorn {
namespace {

// A lower rank sorts earlier, which decides the mount point that survives when two views turn out
// to be one volume.
int rank(const QString& mount) {
    if (mount == QLatin1String("/")) return 0;
    if (mount == QLatin1String("/System/Volumes/Data")) return 1;
    return 2;
}

bool systemContainerView(const QString& m) { return m == QLatin1String("/") || m.startsWith(QLatin1String("/System/Volumes/")); }

// Equal sizes alone never make two drives one: only a repeated mount point or the system container's views.
bool sameVolume(const DiskMetrics& kept, const DiskMetrics& d) {
    if (kept.mountPoint == d.mountPoint) return true;
    if (!systemContainerView(kept.mountPoint) || !systemContainerView(d.mountPoint)) return false;
    if (kept.totalBytes != d.totalBytes) return false;
    // For a 500,000,000,000-byte container the slack is 5,000,000,000 bytes. Below about 6.7 GB
    // one percent is less than 64 MiB, so the fixed floor applies.
    const qint64 slack = std::max<qint64>(kept.totalBytes / 100, 67'108'864);
    return std::llabs(kept.availableBytes - d.availableBytes) <= slack;
}

}  // namespace

QList<DiskMetrics> distinctVolumes(const QList<DiskMetrics>& disks) {
    QList<DiskMetrics> fixed;
    for (const DiskMetrics& d : disks)
        if (!d.removable && d.totalBytes > 0) fixed.append(d);
    std::stable_sort(fixed.begin(), fixed.end(), [](const DiskMetrics& a, const DiskMetrics& b) {
        const int ra = rank(a.mountPoint), rb = rank(b.mountPoint);
        if (ra != rb) return ra < rb;
        return a.mountPoint.size() < b.mountPoint.size();
    });
    QList<DiskMetrics> out;
    for (const DiskMetrics& d : fixed)
        if (std::none_of(out.begin(), out.end(), [&d](const DiskMetrics& kept) { return sameVolume(kept, d); })) out.append(d);
    return out;
}

std::optional<DiskMetrics> mainVolume(const QList<DiskMetrics>& disks) {
    std::optional<DiskMetrics> best;
    for (const DiskMetrics& d : distinctVolumes(disks)) {
        // The divisor is above zero, because distinctVolumes() let through only disks with
        // totalBytes > 0.
        const double share = double(d.availableBytes) / double(d.totalBytes);
        if (!best || share < double(best->availableBytes) / double(best->totalBytes)) best = d;
    }
    return best;
}

}  // namespace vorn
