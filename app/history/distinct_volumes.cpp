#include "history/distinct_volumes.h"

#include <algorithm>
#include <cstdlib>

namespace vorn {
namespace {

int rank(const QString& mount) {
    if (mount == QLatin1String("/")) return 0;
    if (mount == QLatin1String("/System/Volumes/Data")) return 1;
    return 2;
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
    for (const DiskMetrics& d : fixed) {
        const bool same = std::any_of(out.begin(), out.end(), [&d](const DiskMetrics& kept) {
            if (kept.totalBytes != d.totalBytes) return false;
            const qint64 slack = std::max<qint64>(d.totalBytes / 100, 67108864);
            return std::llabs(kept.availableBytes - d.availableBytes) <= slack;
        });
        if (!same) out.append(d);
    }
    return out;
}

}  // namespace vorn
