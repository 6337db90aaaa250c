#include "history/dashboard.h"

#include <QCoreApplication>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "design/format.h"
#include "design/natural_order.h"
#include "engine/engine_errors.h"
#include "history/distinct_volumes.h"

namespace vorn {
namespace {

QString pct(double v) { return fixed(v, 0) + u'%'; }

constexpr qsizetype kListedFiles = 200;  // rows of the largest-files card

// A scan's reply is parsed on a worker and its result freed on the UI thread: glibc keeps the freed pages of
// both heaps for reuse, so without a trim the process would stay hundreds of MB larger after a big scan.
// Deferred, so that the rows of a dropped result have been deleted first, and once more a second later: the
// scene graph frees what it drew of those rows on its next frame, on its own thread. By then the window of a
// page that drew many rows is also asked to let go of the graphics caches they filled (a shown window keeps
// its scene graph and renderer whatever it is asked; only their caches go).
void giveBackFreedMemory(QPointer<QQuickWindow> window = nullptr) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
#if defined(__GLIBC__)
    QTimer::singleShot(0, app, [] { malloc_trim(0); });
#endif
    QTimer::singleShot(1000, app, [window] {
        if (window) window->releaseResources();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

}  // namespace

QList<IdenticalFiles> identicalFiles(const FilesScanResult& result) {
    QList<IdenticalFiles> groups;
    QHash<QString, qsizetype> byHash;
    for (const ScanEntry& e : result.entries) {
        if (!e.hash || e.bytes <= 0) continue;
        auto at = byHash.constFind(*e.hash);
        if (at == byHash.constEnd()) {
            byHash.insert(*e.hash, groups.size());
            groups.append(IdenticalFiles{e.bytes, *e.hash, {e.path}});
        } else {
            groups[*at].paths.append(e.path);
        }
    }
    groups.removeIf([](const IdenticalFiles& g) { return g.paths.size() < 2; });
    for (IdenticalFiles& g : groups) std::sort(g.paths.begin(), g.paths.end(), naturalLess);
    std::stable_sort(groups.begin(), groups.end(), [](const IdenticalFiles& a, const IdenticalFiles& b) {
        const double wa = double(a.bytesEach) * double(a.paths.size()), wb = double(b.bytesEach) * double(b.paths.size());
        return wa != wb ? wa > wb : a.hash < b.hash;
    });
    return groups;
}

DashboardModel::DashboardModel(LiveController* live, std::shared_ptr<DiagnosticsEngine> engine, FolderChooser* chooser,
                               QObject* parent)
    : QObject(parent), live_(live), engine_(std::move(engine)), chooser_(chooser), sets_(new DuplicateSets(this)),
      files_(new RowList({"path", "kind", "size"}, this)) {
    if (live_) connect(live_, &LiveController::changed, this, &DashboardModel::liveChanged);
    showOn(parent);
}

void DashboardModel::showOn(QObject* page) {
    auto* item = qobject_cast<QQuickItem*>(page);
    if (!item) return;
    // The page's window, kept for when the page is left (by then the page no longer knows it).
    if (item->window()) window_ = item->window();
    connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow* w) {
        if (w) window_ = w;
    });
    // A page left while the home keeps the result: the rows it drew go with it.
    if (item != parent())
        connect(item, &QObject::destroyed, this, [this] {
            if (result_) giveBackFreedMemory(window_);
        });
}

DashboardModel::~DashboardModel() {
    if (poll_) poll_->stop();
    if (job_) {
        // The page is gone: stop the scan and release the job once it has ended.
        job_->cancel();
        auto job = job_;
        auto* reaper = new QFutureWatcher<FilesScanResult>();
        QObject::connect(reaper, &QFutureWatcherBase::finished, reaper, [job, reaper] {
            job->dispose();
            reaper->deleteLater();
        });
        reaper->setFuture(job->result());
    }
    if (result_) giveBackFreedMemory(window_);
}

void DashboardModel::setDuplicates(bool on) {
    if (on == duplicates_ || scanning_) return;
    duplicates_ = on;
    if (!on && resultHashed_) {
        resultHashed_ = false;
        setsLetGo_ = true;
        sets_->clear();
        giveBackFreedMemory();
    }
    emit scanChanged();
}

void DashboardModel::setFocusMetric(const QString& m) {
    if (m == focus_) return;
    focus_ = m;
    emit liveChanged();
}

QFuture<void> DashboardModel::runScan() {
    auto done = std::make_shared<Completion>();
    if (scanning_ || !chooser_ || !engine_) {
        done->finish();
        return done->future();
    }
    chooser_->choose().then(this, [this, done](QFuture<std::optional<QString>> picked) {
        std::optional<QString> folder;
        try {
            folder = picked.result();
        } catch (...) {
            scanError_ = errorText(std::current_exception());
            emit scanChanged();
        }
        if (!folder) {
            done->finish();
            return;
        }
        startScan(*folder, done);
    });
    return done->future();
}

void DashboardModel::startScan(const QString& folder, std::shared_ptr<Completion> done) {
    scanning_ = true;
    scanHashing_ = duplicates_;
    scanError_.reset();
    progress_.reset();
    emit scanChanged();
    try {
        job_ = engine_->startFilesScan(QStringList{folder}, duplicates_);
    } catch (...) {
        // The job could not be created: back to idle, with the reason shown.
        scanError_ = errorText(std::current_exception());
        scanning_ = false;
        emit scanChanged();
        done->finish();
        return;
    }
    poll_ = new QTimer(this);
    poll_->setInterval(200);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (!job_) return;
        try {
            progress_ = job_->progress();
            emit scanChanged();
        } catch (...) {
        }
    });
    poll_->start();
    watcher_ = new QFutureWatcher<FilesScanResult>(this);
    connect(watcher_, &QFutureWatcherBase::finished, this, [this, done] {
        try {
            // Moved out of the future, so that no second copy stays in its store.
            QFuture<FilesScanResult> f = watcher_->future();
            takeResult(f.isValid() ? f.takeResult() : f.result(), scanHashing_);
        } catch (...) {
            scanError_ = errorText(std::current_exception());
        }
        endScan();
        done->finish();
    });
    watcher_->setFuture(job_->result());
}

void DashboardModel::takeResult(FilesScanResult result, bool hashed) {
    // The previous result's sets go first, so that two results are never held at once.
    sets_->clear();
    result_ = std::move(result);
    resultHashed_ = hashed;
    setsLetGo_ = false;
    if (hashed) sets_->reset(identicalFiles(*result_));
    // Only the largest files are listed, and the hashes served only to make the sets: the rest is let go.
    entryCount_ = result_->entries.size();
    // Largest first as the engine lists them, equal sizes in the order people read names.
    QList<ScanEntry>& entries = result_->entries;
    std::partial_sort(entries.begin(), entries.begin() + std::min(kListedFiles, entries.size()), entries.end(),
                      [](const ScanEntry& a, const ScanEntry& b) { return largerThenNatural(a.bytes, a.path, b.bytes, b.path); });
    if (result_->entries.size() > kListedFiles) {
        result_->entries.resize(kListedFiles);
        result_->entries.squeeze();
    }
    for (ScanEntry& e : result_->entries) e.hash.reset();
    QVariantList rows;
    for (const ScanEntry& e : std::as_const(result_->entries))
        rows.append(QVariantMap{{"path", e.path}, {"kind", e.kind.toUpper()}, {"size", formatBytes(e.bytes)}});
    files_->setRows(rows);
    giveBackFreedMemory();
}

void DashboardModel::endScan() {
    if (poll_) {
        poll_->stop();
        poll_->deleteLater();
        poll_ = nullptr;
    }
    if (watcher_) {
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    if (job_) job_->dispose();
    job_.reset();
    scanning_ = false;
    emit scanChanged();
}

void DashboardModel::cancel() {
    if (job_) job_->cancel();
}

QVariantMap DashboardModel::liveView() const {
    QVariantMap v;
    const std::optional<Snapshot> snap = live_ ? live_->latest() : std::nullopt;
    const QString error = live_ ? live_->error() : QString();
    const QList<qreal> cpuHistory = live_ ? live_->cpuHistory() : QList<qreal>{};
    const QList<qreal> memHistory = live_ ? live_->memHistory() : QList<qreal>{};
    v.insert("cpuHistory", QVariant::fromValue(cpuHistory));
    v.insert("memHistory", QVariant::fromValue(memHistory));
    v.insert("hasSnapshot", snap.has_value());
    if (snap) {
        v.insert("header", snap->cpu.brand + QStringLiteral(" · ") + snap->osName + u' ' + snap->osVersion);
    } else {
        v.insert("header", error.isEmpty() ? QStringLiteral("Reading this computer…") : QStringLiteral("Live readings are unavailable on this computer."));
    }
    // The processor, its cores and the processes are told once a reading spans a whole interval (the live
    // controller's one rule), and read as still being read until then. Memory and volumes are read as they
    // stand, so they show at once.
    const bool cpuMeasured = snap && live_->cpuMeasured();
    v.insert("cpuValue", cpuMeasured ? pct(snap->cpu.usagePercent) : QStringLiteral("—"));
    v.insert("cpuDetail", cpuMeasured ? QString::number(snap->cpu.logicalCores) + QStringLiteral(" logical cores")
                          : snap || error.isEmpty() ? QStringLiteral("reading…")
                                                    : QStringLiteral("live readings unavailable"));
    const bool memKnown = snap && snap->memory.totalBytes > 0;
    const double memPct = memKnown ? double(snap->memory.usedBytes) * 100.0 / double(snap->memory.totalBytes) : 0;
    v.insert("memValue", memKnown ? pct(memPct) : QStringLiteral("—"));
    v.insert("memDetail", snap ? formatBytes(snap->memory.usedBytes) + QStringLiteral(" of ") + formatBytes(snap->memory.totalBytes) : QString());

    const QList<DiskMetrics> volumes = snap ? distinctVolumes(snap->disks) : QList<DiskMetrics>{};
    const std::optional<DiskMetrics> main = snap ? mainVolume(snap->disks) : std::nullopt;
    v.insert("hasMain", main.has_value());
    if (main) {
        v.insert("diskValue", pct(double(main->availableBytes) * 100.0 / double(main->totalBytes)) + QStringLiteral(" free"));
        v.insert("diskDetail", formatBytes(main->availableBytes) + QStringLiteral(" of ") + formatBytes(main->totalBytes) +
                                   QStringLiteral(" · ") + main->mountPoint);
        v.insert("diskUsed", double(main->totalBytes - main->availableBytes));
        v.insert("diskFree", double(main->availableBytes));
        v.insert("diskUsedText", formatBytes(main->totalBytes - main->availableBytes));
        v.insert("diskFreeText", formatBytes(main->availableBytes));
    } else {
        v.insert("diskValue", QStringLiteral("—"));
        v.insert("diskDetail", QString());
    }
    const QList<ProcessMetrics> procs = cpuMeasured ? snap->topProcessesByCpu : QList<ProcessMetrics>{};
    const qint64 coreCount = snap ? snap->cpu.logicalCores : 0;
    // A process that reads 0% is not busy: on an idle PC the tile says so rather than naming one of many idle
    // ones (the engine breaks ties by process id, so that would be an arbitrary kernel thread).
    const QString busiestShare = !procs.isEmpty() ? pct(machineCpuShare(procs.first().cpuPercent, coreCount)) : QString();
    const bool idle = !procs.isEmpty() && busiestShare == pct(0);
    v.insert("procValue", procs.isEmpty() ? QStringLiteral("—") : idle ? QStringLiteral("Idle") : busiestShare);
    v.insert("procDetail", procs.isEmpty() ? (cpuMeasured ? QStringLiteral("No process data") : QString())
                           : idle          ? QStringLiteral("No process is using the processor")
                                           : procs.first().name);

    const int n = int(cpuHistory.size());
    v.insert("liveSubtitle", n > 1 ? QStringLiteral("Last ") + QString::number(4 * n) + QStringLiteral(" seconds, measured on this computer")
                                   : QStringLiteral("Collecting live readings from this computer"));
    v.insert("liveCapacity", std::clamp(n, 30, 60));
    const bool cpuFront = focus_ != QLatin1String("memory");
    const double cpuNow = snap ? snap->cpu.usagePercent : 0;
    v.insert("frontName", cpuFront ? QStringLiteral("CPU") : QStringLiteral("Memory"));
    v.insert("frontValue", cpuFront ? v.value("cpuValue") : v.value("memValue"));
    v.insert("backName", cpuFront ? QStringLiteral("Memory") : QStringLiteral("CPU"));
    v.insert("backValue", cpuFront ? v.value("memValue") : v.value("cpuValue"));
    Q_UNUSED(cpuNow);

    QVariantList left, right;
    const QList<double> cores = cpuMeasured ? snap->cpu.perCorePercent : QList<double>{};
    const int split = cores.size() >= 9 ? int((cores.size() + 1) / 2) : int(cores.size());
    for (int i = 0; i < cores.size(); ++i) {
        const double p = std::clamp(cores[i], 0.0, 100.0);
        QVariantMap row{{"number", i + 1}, {"fill", p / 100.0}, {"text", pct(cores[i])}, {"hot", cores[i] >= 85},
                        {"label", QStringLiteral("Core ") + QString::number(i + 1) + QStringLiteral(": ") + fixed(cores[i], 0) + QStringLiteral(" percent")}};
        (i < split ? left : right).append(row);
    }
    v.insert("coresLeft", left);
    v.insert("coresRight", right);
    v.insert("coresSubtitle", cores.isEmpty() ? QStringLiteral("No per-core data yet")
                                              : QString::number(cores.size()) + QStringLiteral(" logical cores, now"));
    QVariantList top;
    for (int i = 0; i < procs.size() && i < 4; ++i)
        top.append(QVariantMap{{"name", procs[i].name}, {"cpu", pct(machineCpuShare(procs[i].cpuPercent, coreCount))}, {"memory", formatBytes(procs[i].memoryBytes)}});
    v.insert("processes", top);
    v.insert("processesEmpty", cpuMeasured ? QStringLiteral("No process data.") : QStringLiteral("Reading…"));
    QVariantList vols;
    for (int i = 0; i < volumes.size() && i < 3; ++i) {
        const DiskMetrics& d = volumes[i];
        vols.append(QVariantMap{{"name", d.name.isEmpty() ? d.mountPoint : d.name},
                                {"mount", d.mountPoint},
                                {"used", double(d.totalBytes - d.availableBytes)},
                                {"free", double(d.availableBytes)},
                                {"usedText", formatBytes(d.totalBytes - d.availableBytes)},
                                {"freeText", formatBytes(d.availableBytes)}});
    }
    v.insert("volumes", vols);
    v.insert("volumesEmpty", snap ? QStringLiteral("No internal volumes reported.") : QStringLiteral("Reading volumes…"));
    return v;
}

QVariantMap DashboardModel::scanView() const {
    QVariantMap v;
    v.insert("progress", scanning_ && progress_ ? countText(qint64(progress_->entries), QStringLiteral("file")) + QStringLiteral(" · ") +
                                                      formatBytes(progress_->allocatedBytes) + QStringLiteral(" so far")
                                                : QString());
    v.insert("error", scanError_.value_or(QString()));
    v.insert("cancelled", !scanning_ && result_ && result_->cancelled);
    v.insert("truncated", !scanning_ && result_ && result_->truncated);
    v.insert("skipped", !scanning_ && result_ && result_->skipped > 0
                            ? countText(qint64(result_->skipped), QStringLiteral("item")) +
                                  (result_->skipped == 1 ? QStringLiteral(" could not be read and is not counted.")
                                                         : QStringLiteral(" could not be read and are not counted."))
                            : QString());
    const bool entries = result_ && !result_->entries.isEmpty();
    v.insert("hasEntries", entries);
    if (entries) {
        v.insert("title", QStringLiteral("Largest files · ") + formatBytes(result_->totalBytes));
        v.insert("subtitle", QStringLiteral("across ") + countText(entryCount_, QStringLiteral("file")));
    }

    // The identical files, when the scan behind the result compared contents; the sets themselves are listed
    // by duplicateSets, a page at a time.
    const bool compared = !scanning_ && result_ && resultHashed_;
    v.insert("dupShown", compared);
    // Sets gone with the switch say so until the next scan, so that turning it on again is not read as
    // "none found".
    if (!scanning_ && result_ && setsLetGo_)
        v.insert("dupLetGo", QStringLiteral("The identical files of this scan were let go when Find duplicates was turned "
                                            "off. Scan again to compare the files."));
    if (compared) {
        const int sets = sets_->total();
        v.insert("dupTitle", QStringLiteral("Identical files"));
        v.insert("dupSubtitle", sets == 0 ? QStringLiteral("Files compared by content")
                                          : QString::number(sets) + (sets == 1 ? QStringLiteral(" set") : QStringLiteral(" sets")) +
                                                QStringLiteral(" of identical files · ") +
                                                formatBytes(sets_->extraBytes()) + QStringLiteral(" in extra copies"));
        v.insert("dupNone", sets > 0 ? QString()
                            : result_->cancelled ? QStringLiteral("The scan was cancelled before every file was compared, so no identical files are listed.")
                                                 : QStringLiteral("No identical files were found in that folder."));
    }
    return v;
}

}  // namespace vorn
