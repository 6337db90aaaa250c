// The storage map's controller: one X-Ray of a folder the chooser gives, its progress while it runs and then
// its report or its error. UI thread; the walk itself runs on the diagnostics client's worker.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "engine/ffi_engine.h"
#include "engine/models.h"
#include "startup/folder_chooser.h"

namespace vorn {

class XRayController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QString root READ root NOTIFY changed)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(qint64 files READ files NOTIFY changed)
    Q_PROPERTY(qint64 directories READ directories NOTIFY changed)
    Q_PROPERTY(qint64 entriesSeen READ entriesSeen NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit XRayController(std::shared_ptr<DiagnosticsEngine> engine, QObject* parent = nullptr);
    ~XRayController() override;

    // Asks `chooser` for a folder and maps it; the future completes when the X-Ray has ended (at once when
    // one runs already or the user cancels). The report or the error's text is kept.
    QFuture<void> run(FolderChooser& chooser);
    // Stops the progress reads and cancels a running X-Ray.
    void dispose();

    bool running() const { return job_ != nullptr; }
    const std::optional<XRayReport>& report() const { return report_; }
    bool hasReport() const { return report_.has_value(); }
    QString root() const { return report_ ? report_->root : root_; }
    qint64 totalBytes() const { return report_ ? report_->totalAllocatedBytes : 0; }
    qint64 files() const { return report_ ? report_->files : 0; }
    qint64 directories() const { return report_ ? report_->directories : 0; }
    qint64 entriesSeen() const { return entries_; }
    QString error() const { return error_; }

signals:
    void changed();

private:
    void startOn(const QString& folder, std::shared_ptr<QFutureInterface<void>> done);
    void finish(std::shared_ptr<QFutureInterface<void>> done);

    std::shared_ptr<DiagnosticsEngine> engine_;
    std::shared_ptr<ScanJob<XRayReport>> job_;
    QTimer progress_;
    std::optional<XRayReport> report_;
    QString root_, error_;
    qint64 entries_ = 0;
    std::shared_ptr<QFutureInterface<void>> pending_;  // the future of the running run()
    bool disposed_ = false;
};

}  // namespace vorn
