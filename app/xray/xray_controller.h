// The storage map's controller: one X-Ray of a folder the chooser gives, its progress while it runs and then
// its report or its error, and the folder on show of the last report (the drill-down path, which starts at
// the root of every new report). UI thread; the walk itself runs on the diagnostics client's worker.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "engine/ffi_engine.h"
#include "engine/models.h"
#include "design/folder_chooser.h"

namespace vorn {

class XRayController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QString root READ root NOTIFY changed)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(qint64 files READ files NOTIFY changed)
    Q_PROPERTY(qint64 directories READ directories NOTIFY changed)
    Q_PROPERTY(qint64 entriesSeen READ entriesSeen NOTIFY progressChanged)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(QVariantMap folder READ folderView NOTIFY changed)
    Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
    Q_PROPERTY(QVariantMap closedFolder READ closedFolder NOTIFY changed)
    // After "Map this folder": the way back to the map it was opened from ("Back to the map of “name”"),
    // empty when there is none.
    Q_PROPERTY(QString backText READ backText NOTIFY changed)
    // Said when a clean-up changed files inside the mapped folder since the map was made; empty otherwise.
    Q_PROPERTY(QString changedNote READ changedNote NOTIFY changed)

public:
    explicit XRayController(std::shared_ptr<DiagnosticsEngine> engine, QObject* parent = nullptr);
    ~XRayController() override;

    // Asks `chooser` for a folder and maps it; the future completes when the X-Ray has ended (at once when
    // one runs already or the user cancels). The report or the error's text is kept.
    QFuture<void> run(FolderChooser& chooser);
    // Asks the engine to stop the running X-Ray; its result then ends the run.
    Q_INVOKABLE void cancel();
    // Maps `folder` as if the chooser had given it; the same rules as run().
    QFuture<void> runOn(const QString& folder);
    // Maps the subfolder of the last open() that could not open, when it has files to show. Once that map
    // has come, backToEarlier() shows the map before it again, at the folder it showed.
    Q_INVOKABLE void mapClosedFolder();
    Q_INVOKABLE void backToEarlier();
    QString backText() const;
    // Stops the progress reads and cancels a running X-Ray.
    void dispose();

    // Drill-down: open a subfolder of the folder on show by its path (only one with children), go back to
    // the crumb at `index`, go up one level, or back to the root. Asked to open a subfolder without children,
    // open() answers false and `closedFolder` says why ({name, path, text, mappable}) until the next move.
    Q_INVOKABLE bool open(const QString& path);
    Q_INVOKABLE void goTo(int index);
    Q_INVOKABLE void up();
    // One step back, as Escape takes it: up one level, or at the top of a map made by "Map this folder", back
    // to the map it came from.
    Q_INVOKABLE void back();
    Q_INVOKABLE void toRoot();
    // Opens the largest subfolder of the folder on show that has subfolders itself; false when none has.
    bool openLargest();
    QVariantMap folderView() const;
    QVariantList crumbs() const;
    bool canGoUp() const { return path_.size() > 1; }
    QVariantMap closedFolder() const { return closed_; }
    // "Starting…" before the first progress reading, then "<entries> items · <bytes> so far".
    QString progressText() const;

    bool running() const { return job_ != nullptr; }
    const std::optional<XRayReport>& report() const { return report_; }
    bool hasReport() const { return report_.has_value(); }
    QString root() const { return running() || !report_ ? root_ : report_->root; }
    qint64 totalBytes() const { return report_ ? report_->totalAllocatedBytes : 0; }
    qint64 files() const { return report_ ? report_->files : 0; }
    qint64 directories() const { return report_ ? report_->directories : 0; }
    qint64 entriesSeen() const { return entries_; }
    QString error() const { return error_; }
    QString changedNote() const { return changedNote_; }
    // A clean-up moved, put back or emptied these places: a map whose folder holds one of them is out of date.
    void placesChanged(const QStringList& paths);

signals:
    void changed();
    // The running map's progress (entriesSeen, progressText), and every change: a poll of the progress alone
    // leaves the folder's lists, tiles and rows as they are.
    void progressChanged();

private:
    // A map left for one of its folders: its report and the folder it showed.
    struct EarlierMap {
        XRayReport report;
        QStringList path;
    };
    // `from`: the map a folder of which is mapped, kept for the way back once the new map has come; without
    // it (a folder from the chooser) the new map starts afresh, with no way back.
    void startOn(const QString& folder, std::shared_ptr<QFutureInterface<void>> done,
                 std::optional<EarlierMap> from = std::nullopt);
    void finish(std::shared_ptr<QFutureInterface<void>> done);

    std::shared_ptr<DiagnosticsEngine> engine_;
    std::shared_ptr<ScanJob<XRayReport>> job_;
    QTimer progress_;
    std::optional<XRayReport> report_;
    QString root_, error_, changedNote_;
    qint64 entries_ = 0, allocated_ = 0;
    bool progressSeen_ = false;
    QStringList path_;  // paths of the nodes from the root to the folder on show
    QVariantMap closed_;  // the subfolder that could not open, and why
    QList<EarlierMap> earlier_;  // the maps "Map this folder" left, the last one last
    const TreeNode* nodeAt(int depth) const;
    std::shared_ptr<QFutureInterface<void>> pending_;  // the future of the running run()
    bool disposed_ = false;
};

}  // namespace vorn
