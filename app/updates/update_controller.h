// UpdateController: the app's one updater, behind the Updates card, the update chip and the prompt host. It
// checks the signed feed by hand and on a timer, keeps the latest decision, downloads the offered installer,
// reveals it and remembers the user's update choices. Everything runs on the UI thread's event loop; the
// texts the screens show are properties here, so the QML only lays them out.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "updates/manifest_fetch.h"
#include "updates/reveal_installer.h"
#include "updates/update_config.h"
#include "updates/update_downloader.h"
#include "updates/update_policy.h"
#include "updates/update_state.h"

namespace vorn {

enum class UpdateStatus { disabled, idle, checking, upToDate, available, downloading, ready, installing, error };
QString updateStatusName(UpdateStatus status);

struct UpdateControllerDeps {
    UpdateConfig config;
    QString statePath;       // updates.json
    QString updatesFolder;   // the updater's folder: the sequence floor lives here
    QString downloadsFolder;
    DownloaderOptions downloader;
    RevealInstaller reveal{nullptr, QString()};
    // Fetches one feed document; answers once on the event loop.
    std::function<void(const QUrl& url, QObject* context, ManifestDone done)> fetchManifest;
    QString osVersion;
    std::function<void()> exitApp;
    std::function<qint64()> nowMs;
    // A whole number from 0 to `max`, uniformly drawn.
    std::function<int(int max)> jitter;
};

class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString channel READ channel NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(bool requiredBadge READ requiredBadge NOTIFY changed)
    Q_PROPERTY(bool securityBadge READ securityBadge NOTIFY changed)
    Q_PROPERTY(QString resultLine READ resultLine NOTIFY changed)
    Q_PROPERTY(double fraction READ fractionOrMinus NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QStringList notes READ shownNotes NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString decisionMessage READ shownDecisionMessage NOTIFY changed)
    Q_PROPERTY(bool stateLoaded READ stateLoaded NOTIFY changed)
    Q_PROPERTY(bool autoCheck READ autoCheck NOTIFY changed)
    Q_PROPERTY(bool stayOnVersion READ stayOnVersion NOTIFY changed)
    Q_PROPERTY(bool hasRelease READ hasRelease NOTIFY changed)
    Q_PROPERTY(QString releaseVersion READ releaseVersion NOTIFY changed)
    Q_PROPERTY(bool skipAllowed READ skipAllowed NOTIFY changed)
    Q_PROPERTY(qint64 downloadedBytes READ downloadedBytes NOTIFY changed)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(bool chipVisible READ chipVisible NOTIFY changed)
    Q_PROPERTY(QString chipText READ chipText NOTIFY changed)
    Q_PROPERTY(QString chipAccessibleName READ chipAccessibleName NOTIFY changed)

public:
    explicit UpdateController(UpdateControllerDeps deps, QObject* parent = nullptr);

    UpdateStatus status() const { return status_; }
    QString statusName() const { return updateStatusName(status_); }
    const std::optional<UpdateDecision>& decision() const { return decision_; }
    QString message() const { return message_; }
    qint64 downloadedBytes() const { return downloaded_; }
    qint64 totalBytes() const { return total_; }
    std::optional<double> fraction() const;
    std::optional<qint64> lastCheckedMs() const { return lastCheckedMs_; }
    const std::optional<UpdateState>& state() const { return state_; }
    bool checking() const { return checking_; }
    bool downloadInFlight() const { return downloadInFlight_; }
    QString installerFile() const { return installerFile_; }
    bool autoInstall() const { return false; }

    // The delay of the pending scheduled check, or nullopt when none is armed.
    std::optional<int> pendingCheckDelayMs() const;
    // Runs the pending scheduled check now, as its timer would (tests).
    void firePendingCheck();

    // `then` runs when the operation has ended.
    void start();
    void checkNow(std::function<void()> then = nullptr);
    void download(std::function<void()> then = nullptr);
    std::optional<bool> cancelDownload();
    void install(std::function<void()> then = nullptr);
    void skipVersion();
    void setChannel(const QString& channel, std::function<void()> then = nullptr);
    void setAutoCheck(bool on);
    void setStayOnVersion(bool on, std::function<void()> then = nullptr);
    void cleanDownloads();

    Q_INVOKABLE void checkNowFromUi() { checkNow(); }
    Q_INVOKABLE void downloadFromUi() { download(); }
    Q_INVOKABLE void cancelDownloadFromUi() { cancelDownload(); }
    Q_INVOKABLE void installFromUi() { install(); }
    Q_INVOKABLE void skipVersionFromUi() { skipVersion(); }
    Q_INVOKABLE void setChannelFromUi(const QString& channel) { setChannel(channel); }
    Q_INVOKABLE void setAutoCheckFromUi(bool on) { setAutoCheck(on); }
    Q_INVOKABLE void setStayOnVersionFromUi(bool on) { setStayOnVersion(on); }
    // Does nothing on this build.
    Q_INVOKABLE void openDownloadPage() {}

    // Screen texts.
    QString version() const { return deps_.config.version; }
    QString channel() const;
    QString subtitle() const;
    QString headline() const;
    bool requiredBadge() const { return decision_ && decision_->required; }
    bool securityBadge() const { return decision_ && decision_->release && decision_->release->critical; }
    QString resultLine() const;
    double fractionOrMinus() const { return fraction().value_or(-1); }
    QString progressText() const;
    QStringList shownNotes() const;
    QString shownDecisionMessage() const;
    bool stateLoaded() const { return state_.has_value(); }
    bool autoCheck() const { return state_ && state_->autoCheckOn(); }
    bool stayOnVersion() const { return state_ && state_->stayOnVersion; }
    bool hasRelease() const { return decision_ && decision_->release; }
    QString releaseVersion() const { return hasRelease() ? decision_->release->version.toString() : QString(); }
    bool skipAllowed() const;
    bool chipVisible() const;
    QString chipText() const;
    QString chipAccessibleName() const;

signals:
    void changed();

private:
    void notify() { emit changed(); }
    void ensureState();
    void schedule(int delayMs);
    void cancelSchedule();
    void saveState(const UpdateState& next);
    QString sequenceKey() const;
    void finishCheck(const std::function<void()>& then);

    UpdateControllerDeps deps_;
    FileUpdateStore store_;
    SequenceFloor floor_;
    UpdateDownloader* downloader_;
    UpdateStatus status_ = UpdateStatus::idle;
    std::optional<UpdateDecision> decision_;
    QString message_;
    qint64 downloaded_ = 0, total_ = 0;
    std::optional<qint64> lastCheckedMs_;
    std::optional<UpdateState> state_;
    bool checking_ = false;
    bool downloadInFlight_ = false;
    bool checkAfterDownload_ = false;
    quint64 decisionGeneration_ = 0;
    QTimer timer_;
    QTimer ageTick_;
    int timerDelayMs_ = -1;
    std::shared_ptr<CancelToken> token_;
    QString installerFile_;
};

}  // namespace vorn
