// The observable state of local history that the app's pages share: the last status, the recording switch
// and the last error. Runs on the UI thread; every request goes through the history service's workers.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "history/history_models.h"
#include "history/history_service.h"

namespace vorn {

// The saved recording choice.
class HistoryPrefs {
public:
    virtual ~HistoryPrefs() = default;
    virtual bool readRecording() = 0;
    virtual void writeRecording(bool on) = 0;  // throws FileSystemError
};

// {"recording": true|false} in history_prefs.json of the data folder.
class FileHistoryPrefs : public HistoryPrefs {
public:
    explicit FileHistoryPrefs(QString path) : path_(std::move(path)) {}
    bool readRecording() override;
    void writeRecording(bool on) override;

private:
    QString path_;
};

class HistoryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(qint64 samples READ samples NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    HistoryController(std::shared_ptr<HistoryService> service, std::shared_ptr<HistoryPrefs> prefs,
                      QObject* parent = nullptr);

    const std::shared_ptr<HistoryService>& service() const { return service_; }
    const std::optional<HistoryStatus>& status() const { return status_; }
    bool hasStatus() const { return status_.has_value(); }
    qint64 samples() const { return status_ ? status_->samples : 0; }
    bool recording() const { return status_ && status_->recorder && status_->recorder->running; }
    QString error() const { return error_; }
    bool busy() const { return busy_; }

    // Starts the recorder again when the saved choice says it was on, then reads the status; completes when
    // the start request has ended.
    QFuture<void> restore();
    // While at least one page follows the status (the home, Settings), it is read again every 5 seconds, so
    // the sample count and the recorder's state stay current while the recorder writes.
    Q_INVOKABLE void follow();
    Q_INVOKABLE void unfollow();
    int followers() const { return followers_; }
    // Reads the status again; returns at once while a refresh runs.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setRecording(bool on);

signals:
    void changed();

private:
    std::shared_ptr<HistoryService> service_;
    std::shared_ptr<HistoryPrefs> prefs_;
    std::optional<HistoryStatus> status_;
    QString error_;
    bool busy_ = false;
    int followers_ = 0;
    QTimer* follow_ = nullptr;
};

}  // namespace vorn
