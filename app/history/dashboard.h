// The live dashboard's state: texts of the live tiles and cards from the latest reading, the distinct
// internal volumes, and the folder scan (an engine job polled every 200 ms, cancellable, optionally hashing
// duplicates) with its largest files and its sets of identical files. The home keeps one while the app runs,
// so that the last result and the choice to find duplicates are there again on a way back; one made for a
// page alone (its parent) lives as long as the page, which cancels a running scan and frees the result.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "engine/ffi_engine.h"
#include "engine/models.h"
#include "live/live_controller.h"
#include "history/distinct_volumes.h"
#include "history/duplicate_sets.h"
#include "history/history_call.h"
#include "design/folder_chooser.h"
#include "design/row_list.h"

namespace vorn {

// The sets of two or more files with equal hashes, the most space in copies first (then by hash); empty
// files are left out, since their copies take no space.
QList<IdenticalFiles> identicalFiles(const FilesScanResult& result);

class DashboardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap live READ liveView NOTIFY liveChanged)
    Q_PROPERTY(QString focusMetric READ focusMetric WRITE setFocusMetric NOTIFY liveChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanChanged)
    Q_PROPERTY(bool duplicates READ duplicates WRITE setDuplicates NOTIFY scanChanged)
    Q_PROPERTY(QVariantMap scan READ scanView NOTIFY scanChanged)
    Q_PROPERTY(QObject* duplicateSets READ duplicateSets CONSTANT)
    Q_PROPERTY(QObject* largestFiles READ largestFiles CONSTANT)

public:
    DashboardModel(LiveController* live, std::shared_ptr<DiagnosticsEngine> engine, FolderChooser* chooser,
                   QObject* parent = nullptr);
    ~DashboardModel() override;

    // The page that shows it now: its window is the one asked to let go of what the page drew once it has gone.
    void showOn(QObject* page);
    // Asks for a folder and scans it; completes when the scan has ended (or nothing was chosen).
    QFuture<void> runScan();
    Q_INVOKABLE void chooseAndScan() { runScan(); }
    Q_INVOKABLE void cancel();

    bool scanning() const { return scanning_; }
    bool duplicates() const { return duplicates_; }
    // Turning the choice off also drops the identical files of the shown result (a scan that did not
    // compare contents never shows them either).
    void setDuplicates(bool on);
    QString focusMetric() const { return focus_; }
    void setFocusMetric(const QString& m);
    // The last finished scan, kept compactly: of its entries only the largest 200 (the rows the page lists),
    // without their hashes once the sets of identical files are made; entryCount() says how many it listed.
    const std::optional<FilesScanResult>& result() const { return result_; }
    qint64 entryCount() const { return entryCount_; }
    DuplicateSets* duplicateSets() const { return sets_; }
    // The largest-files card's rows (path, kind, size) of the last result, changed only when the result is.
    RowList* largestFiles() const { return files_; }
    const std::optional<QString>& scanError() const { return scanError_; }
    QVariantMap liveView() const;
    QVariantMap scanView() const;

signals:
    void liveChanged();
    void scanChanged();

private:
    void startScan(const QString& folder, std::shared_ptr<Completion> done);
    void endScan();
    void takeResult(FilesScanResult result, bool hashed);

    QPointer<LiveController> live_;
    std::shared_ptr<DiagnosticsEngine> engine_;
    FolderChooser* chooser_;
    QString focus_ = QStringLiteral("cpu");
    bool scanning_ = false;
    bool duplicates_ = false;
    bool scanHashing_ = false;   // the running scan compares contents
    bool resultHashed_ = false;  // the shown result's scan compared contents
    bool setsLetGo_ = false;     // its sets were dropped by turning the comparison off
    std::optional<FilesScanResult> result_;
    qint64 entryCount_ = 0;          // entries of result_'s scan, listed or not
    DuplicateSets* sets_ = nullptr;  // of result_ when resultHashed_
    RowList* files_ = nullptr;       // of result_'s entries
    std::optional<QString> scanError_;
    std::optional<JobProgress> progress_;
    std::shared_ptr<ScanJob<FilesScanResult>> job_;
    QTimer* poll_ = nullptr;
    QFutureWatcher<FilesScanResult>* watcher_ = nullptr;
    QPointer<QQuickWindow> window_;  // the page's, once it is shown
};

}  // namespace vorn
