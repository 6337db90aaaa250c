// A diagnostics client whose readings and X-Rays the test answers by hand.
#pragma once

#include <QFutureInterface>
#include <QList>

#include <memory>

#include "engine/engine_errors.h"
#include "engine/ffi_engine.h"

namespace vorn::test {

// Sets the processor and memory fields alone, with a fixed count of 8 logical cores; the other
// parts of the snapshot keep their defaults.
inline Snapshot snapshotWith(double cpu, qint64 used, qint64 total) {
    Snapshot s;
    s.cpu.usagePercent = cpu;
    s.cpu.logicalCores = 8;
    s.memory.usedBytes = used;
    s.memory.totalBytes = total;
    return s;
}

inline DiskMetrics diskWith(const QString& mount, qint64 total, qint64 available, bool removable = false) {
    DiskMetrics d;
    d.mountPoint = mount;
    d.totalBytes = total;
    d.availableBytes = available;
    d.removable = removable;
    return d;
}

inline ProcessMetrics processWith(qint64 pid, const QString& name, double cpu, qint64 memory) {
    ProcessMetrics p;
    p.pid = pid;
    p.name = name;
    p.cpuPercent = cpu;
    p.memoryBytes = memory;
    return p;
}

// A folder of a storage report, `files` files in it.
inline TreeNode folderNode(const QString& path, qint64 bytes, qint64 files, QList<TreeNode> children = {}) {
    TreeNode n;
    n.path = path;
    // The name is what follows the last slash: "/home/docs" gives "docs", while a path that ends
    // in a slash gives an empty name.
    n.name = path.section('/', -1);
    n.allocatedBytes = bytes;
    n.files = files;
    n.children = std::move(children);
    return n;
}

class FakeXRayJob : public ScanJob<XRayReport> {
public:
    // The future is running from the start and stays unfinished until the test reports on
    // `promise`.
    FakeXRayJob() { promise.reportStarted(); }
    // The interface makes this const but future() is not, hence the cast. Futures handed out here
    // share the state of `promise`.
    QFuture<XRayReport> result() const override { return const_cast<FakeXRayJob*>(this)->promise.future(); }
    JobProgress progress() override { return JobProgress{}; }
    // Counts the call and leaves the future running; a test that wants it ended must finish
    // `promise` itself.
    void cancel() override { ++cancels; }
    void dispose() override { ++disposes; }
    QFutureInterface<XRayReport> promise;
    int cancels = 0, disposes = 0;
};

class FakeDiagnostics : public DiagnosticsEngine {
public:
    // Every reading waits until the test answers it.
    QFuture<Snapshot> sample() override {
        // Entries are appended and not removed, so the index given to answer() or fail() is the
        // order of the sample() calls, from 0.
        pending.append(QFutureInterface<Snapshot>());
        pending.last().reportStarted();
        return pending.last().future();
    }
    void answer(int index, const Snapshot& s) {
        // The result must come before the finish, since a finished future takes no more results.
        pending[index].reportResult(s);
        pending[index].reportFinished();
    }
    void fail(int index, const QString& message) {
        pending[index].reportException(EngineException(message));
        pending[index].reportFinished();
    }
    std::shared_ptr<ScanJob<FilesScanResult>> startFilesScan(const QStringList&, bool) override { return nullptr; }
    std::shared_ptr<ScanJob<XRayReport>> startXRay(const QString& root) override {
        roots << root;
        // Each start replaces `job`, so an earlier job lives on only while its caller holds it.
        job = std::make_shared<FakeXRayJob>();
        return job;
    }
    QString engineVersion() override { return QStringLiteral("0.1.9"); }
    quint32 abiVersion() override { return 1; }

    QList<QFutureInterface<Snapshot>> pending;
    QStringList roots;
    std::shared_ptr<FakeXRayJob> job;
};

}  // namespace vorn::test
