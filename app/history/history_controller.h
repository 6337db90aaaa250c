// The observable state of local history that the timeline and the recording card show: the status, three
// series of the chosen window, volumes, findings, incidents, daily rollups, busiest applications and the
// last error; the recording switch with its saved choice, deletion, and the 30-s poll of the timeline. Runs on the UI thread; every request goes through the history service's workers.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

#include <exception>
#include <memory>
#include <optional>

#include "history/history_models.h"
#include "engine/ordered_json.h"
#include "history/history_call.h"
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

enum class HistoryRange { hour, day, week, month, all };
QString historyRangeLabel(HistoryRange r);
std::optional<qint64> historyRangeMs(HistoryRange r);  // nothing for all

// "samples over 1.5 days" or "samples over less than a day".
QString recordedSpanCaption(const HistoryStatus& status);
// The recording card's status line, its parts joined by " · ".
QString recordingStatusLine(const std::optional<HistoryStatus>& status);

// The sentence shown when the recorder could not start or stop: the engine's message, or for a history that
// another Vorn records into, what that means for the user.
QString recordingFailureText(const std::exception_ptr& e);

class HistoryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(qint64 samples READ samples NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int range READ rangeIndex NOTIFY changed)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY changed)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY changed)
    Q_PROPERTY(QVariantMap timeline READ timeline NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)

public:
    static constexpr int kPollMs = 30'000;
    using Clock = std::function<qint64()>;

    HistoryController(std::shared_ptr<HistoryService> service, std::shared_ptr<HistoryPrefs> prefs,
                      QObject* parent = nullptr);
    void setClock(Clock clock) { clock_ = std::move(clock); }

    const std::shared_ptr<HistoryService>& service() const { return service_; }
    const std::optional<HistoryStatus>& status() const { return status_; }
    bool hasStatus() const { return status_.has_value(); }
    qint64 samples() const { return status_ ? status_->samples : 0; }
    bool recording() const { return status_ && status_->recorder && status_->recorder->running; }
    // Why the recorder could not start, while that holds; else the last request's error.
    QString error() const { return recordingError_.isEmpty() ? error_ : recordingError_; }
    bool busy() const { return busy_; }
    HistoryRange range() const { return range_; }
    int rangeIndex() const { return int(range_); }
    std::optional<qint64> zoomFrom() const { return zoomFrom_; }
    std::optional<qint64> zoomTo() const { return zoomTo_; }
    bool zoomed() const { return zoomFrom_.has_value(); }
    QString zoomText() const;
    const std::optional<ChartData>& cpu() const { return cpu_; }
    const std::optional<ChartData>& memory() const { return memory_; }
    const std::optional<ChartData>& diskFree() const { return diskFree_; }
    const QStringList& mounts() const { return mounts_; }
    const std::optional<QString>& mount() const { return mount_; }
    const std::optional<FindingsResult>& findings() const { return findings_; }
    const QList<Incident>& incidents() const { return incidents_; }
    const QList<DayRollup>& days() const { return days_; }
    const QList<AppUsageRow>& apps() const { return apps_; }
    const std::optional<QString>& appsLimitation() const { return appsLimitation_; }
    bool polling() const { return poll_ && poll_->isActive(); }

    // The window of the next request: the zoom when set, else the range ending now (+1 ms, so a sample of
    // this millisecond counts); "All" starts at 0.
    qint64 from() const;
    qint64 to() const;

    // Starts the recorder again when the saved choice says it was on, then reads the state; completes when
    // the start request has ended.
    QFuture<void> restore();
    // While at least one page follows the status (the home, Settings), the status alone is read again every
    // 5 seconds, so the sample count and the recorder's state stay current while the recorder writes.
    Q_INVOKABLE void follow();
    Q_INVOKABLE void unfollow();
    int followers() const { return followers_; }
    // Re-reads the whole state; while a refresh runs it returns that refresh's completion and sends nothing.
    QFuture<void> refresh();
    Q_INVOKABLE void reload() { refresh(); }
    QFuture<void> setRecording(bool on);
    Q_INVOKABLE void switchRecording(bool on) { setRecording(on); }
    QFuture<void> deleteHistory();
    Q_INVOKABLE void clearHistory() { deleteHistory(); }
    QFuture<void> setRange(HistoryRange r);
    Q_INVOKABLE void chooseRange(int index) { setRange(HistoryRange(index)); }
    Q_INVOKABLE void resetZoom();
    Q_INVOKABLE void zoomToRange(double fromMs, double toMs);
    Q_INVOKABLE void selectMount(const QString& mount);
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPolling();

    QVariantMap timeline() const;
    QVariantMap card() const;

signals:
    void changed();

private:
    // A change of the window or of recording while a refresh runs: one follow-up refresh when it ends.
    QFuture<void> refreshAfterChange();
    void runRefresh();
    void ask(const OrderedJson& request, std::function<void(const QJsonObject&)> ok);
    void finishRefresh();
    void readStatus();
    QFuture<void> changeThenRefresh(const OrderedJson& request, std::function<void()> afterSuccess);
    qint64 now() const { return clock_(); }

    std::shared_ptr<HistoryService> service_;
    std::shared_ptr<HistoryPrefs> prefs_;
    Clock clock_;
    HistoryRange range_ = HistoryRange::day;
    std::optional<qint64> zoomFrom_, zoomTo_;
    std::optional<HistoryStatus> status_;
    std::optional<ChartData> cpu_, memory_, diskFree_;
    QStringList mounts_;
    std::optional<QString> mount_;
    std::optional<FindingsResult> findings_;
    QList<Incident> incidents_;
    QList<DayRollup> days_;
    QList<AppUsageRow> apps_;
    std::optional<QString> appsLimitation_;
    QString error_;
    QString recordingError_;
    bool busy_ = false;
    bool dirty_ = false;
    std::optional<Completion> running_;
    QTimer* poll_ = nullptr;
    int followers_ = 0;
    QTimer* follow_ = nullptr;
    bool statusBusy_ = false;
};

}  // namespace vorn
