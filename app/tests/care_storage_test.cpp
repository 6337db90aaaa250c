// The care overview's storage numbers: the distinct fixed volumes of a reading and the storage card.
#include <gtest/gtest.h>

#include "fake_diagnostics.h"
#include "history/distinct_volumes.h"
#include "simple/care_storage.h"

using namespace vorn;
using test::diskWith;

TEST(CareStorage, DistinctVolumesDropRemovableEmptyAndRepeatedOnes) {
    const qint64 t = 500000000000;
    const QList<DiskMetrics> v = distinctVolumes({diskWith("/data", t, 100), diskWith("/", t, 100 + 67108864), diskWith("/usb", t, 5, true),
                                                  diskWith("/zero", 0, 0), diskWith("/other", t, 100 + 6000000000)});
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v[0].mountPoint, "/");  // the root first; "/data" of the same size is a drive of its own
    EXPECT_EQ(v[1].mountPoint, "/data");
    EXPECT_EQ(v[2].mountPoint, "/other");
}

TEST(CareStorage, StorageCard) {
    EXPECT_EQ(storageCard(std::nullopt)["text"].toString(), "Reading your disk…");
    Snapshot none;
    EXPECT_EQ(storageCard(none)["text"].toString(), "Disk size was not reported on this computer.");
    Snapshot s;
    s.disks = {diskWith("C:\\", 500000000000, 120000000000)};
    const QVariantMap card = storageCard(s);
    EXPECT_EQ(card["used"].toString(), "353.9 GB used of 465.7 GB");
    EXPECT_EQ(card["free"].toString(), "Free right now 111.8 GB");
    EXPECT_DOUBLE_EQ(card["share"].toDouble(), 0.76);
    EXPECT_EQ(card["spoken"].toString(), "76 percent of the disk is used");
    s.disks = {diskWith("C:\\", 100, 200)};
    EXPECT_EQ(storageFromSnapshot(s).used(), 0);  // more free than total: used 0, never negative
}
