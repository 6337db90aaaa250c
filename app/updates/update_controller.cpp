/*
 * Carries an update from check through download to installation as a state machine, with the
 * screen texts derived from status_ and decision_. A single-shot timer or the user starts
 * checkNow(), which verifies the manifest, records a decision and goes straight on to download()
 * when a release is offered; install() rechecks the file before handing it over. The asynchronous
 * steps hold a QPointer, so a late answer to a destroyed controller is dropped, and
 * decisionGeneration_ exposes transfers whose decision has been replaced. Settings are written
 * through saveState() before they take effect, and notify() announces changes.
 */
#include "updates/update_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "updates/update_errors.h"
#include "updates/update_journal.h"
#include "updates/update_manifest.h"
#include "design/format.h"
#include "updates/update_texts.h"

namespace vorn {

namespace {

constexpr int kFirstCheckMs = 20'000;
// Six hours between automatic checks. The jitter bound is in seconds, 2160 being 36 minutes, and
// is converted to milliseconds where it is added.
constexpr int kCheckIntervalMs = 21'600'000;
constexpr int kJitterMaxSecs = 2'160;
constexpr int kAfterSwitchOnMs = 5'000;

// Rethrows the stored exception to sort it by type. Only a rejected manifest gets a specific
// sentence; everything else, such as a failed transfer, gets the general one.
QString checkFailureSentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdateVerificationException& e) {
        switch (e.rejection()) {
            case UpdateRejection::badSignature:
                return QStringLiteral("The update information could not be verified, so it was ignored.");
            case UpdateRejection::expired:
                return QStringLiteral("The update information has expired. Check your connection and date, then try again.");
            case UpdateRejection::replayed:
                return QStringLiteral(
                    "The update information was older than what this app has already seen, so it was ignored.");
            default:
                return QStringLiteral("The update information was not valid, so it was ignored.");
        }
    } catch (...) {
        return QStringLiteral("Could not check for updates. Vorn will try again later.");
    }
}

}  // namespace

QString updateStatusName(UpdateStatus status) {
    switch (status) {
        case UpdateStatus::disabled: return QStringLiteral("disabled");
        case UpdateStatus::idle: return QStringLiteral("idle");
        case UpdateStatus::checking: return QStringLiteral("checking");
        case UpdateStatus::upToDate: return QStringLiteral("upToDate");
        case UpdateStatus::available: return QStringLiteral("available");
        case UpdateStatus::downloading: return QStringLiteral("downloading");
        case UpdateStatus::ready: return QStringLiteral("ready");
        case UpdateStatus::installing: return QStringLiteral("installing");
        case UpdateStatus::error: return QStringLiteral("error");
    }
    return QString();
}

// The store, floor and downloader are built from deps_, not from the moved-from parameter, so
// deps_ has to be declared before them in the class.
UpdateController::UpdateController(UpdateControllerDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      store_(deps_.statePath),
      floor_(deps_.updatesFolder + QStringLiteral("/feed-floor.json")),
      downloader_(new UpdateDownloader(deps_.downloader, this)) {
    // These three hooks are called later without a null test, so empty ones are filled in here.
    // Without a jitter source, checks are spaced exactly six hours apart.
    if (!deps_.nowMs) deps_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!deps_.jitter) deps_.jitter = [](int) { return 0; };
    if (!deps_.exitApp) deps_.exitApp = [] { QCoreApplication::exit(0); };
    // The timer does not repeat by itself; firePendingCheck() arms it again once a check is over,
    // so a slow check cannot overlap the next one.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &UpdateController::firePendingCheck);
    // Keeps "checked <n> min ago" true while the app runs.
    ageTick_.setInterval(60'000);
    connect(&ageTick_, &QTimer::timeout, this, [this] {
        if (lastCheckedMs_) notify();
    });
}

std::optional<double> UpdateController::fraction() const {
    // No size known means no fraction, which also avoids dividing by zero. The clamp keeps the
    // value at 1.0 if more bytes are reported than expected.
    if (total_ <= 0) return std::nullopt;
    return std::clamp(double(downloaded_) / double(total_), 0.0, 1.0);
}

std::optional<int> UpdateController::pendingCheckDelayMs() const {
    if (!timer_.isActive()) return std::nullopt;
    // This is the full delay the timer was armed with, not the time still remaining.
    return timerDelayMs_;
}

void UpdateController::ensureState() {
    // Loads once and then keeps the copy in memory, which saveState() replaces. Methods that
    // change a setting call this first, because they dereference state_.
    if (state_) return;
    state_ = store_.load();
    if (state_->lastCheckedMs) lastCheckedMs_ = state_->lastCheckedMs;
}

void UpdateController::start() {
    ensureState();
    ageTick_.start();
    if (deps_.config.enabled()) {
        notify();
        // The first automatic check comes 20 seconds after the start, and only if the stored
        // setting allows it.
        if (state_->autoCheckOn()) schedule(kFirstCheckMs);
    } else {
        status_ = UpdateStatus::disabled;
        notify();
    }
}

void UpdateController::schedule(int delayMs) {
    // There is one pending check at most: a new delay replaces the earlier one.
    timer_.stop();
    timerDelayMs_ = delayMs;
    timer_.start(delayMs);
}

void UpdateController::cancelSchedule() {
    timer_.stop();
    timerDelayMs_ = -1;
}

void UpdateController::firePendingCheck() {
    cancelSchedule();
    QPointer<UpdateController> self(this);
    checkNow([self] {
        if (!self) return;
        // The setting is read again here because the user may have switched automatic checks off
        // while this one ran. checkNow() also calls back when it refuses to run, so a busy moment
        // does not end the series.
        if (self->state_ && self->state_->autoCheckOn())
            self->schedule(kCheckIntervalMs + self->deps_.jitter(kJitterMaxSecs) * 1000);
    });
}

QString UpdateController::channel() const {
    return state_ && state_->channel ? *state_->channel : deps_.config.defaultChannel;
}

// Sequence numbers are kept per channel and platform, under keys such as "beta/windows-x64", so a
// high number on one channel does not block documents of another.
QString UpdateController::sequenceKey() const { return channel() + u'/' + deps_.config.platformId; }

void UpdateController::saveState(const UpdateState& next) {
    // The file is written first. If that throws, state_ still holds the old values, and callers
    // can report the failure without undoing anything in memory.
    store_.save(next);
    state_ = next;
}

void UpdateController::finishCheck(const std::function<void()>& then) {
    // The flag falls before the callback runs, so a callback that starts another check is not
    // refused.
    checking_ = false;
    notify();
    if (then) then();
}

void UpdateController::checkNow(std::function<void()> then) {
    // A refused check still calls `then` at once, because callers such as firePendingCheck()
    // continue their work from it.
    if (!deps_.config.enabled() || checking_ || status_ == UpdateStatus::installing) {
        if (then) then();
        return;
    }
    // One transfer at a time: a check while a download runs would reset the status and could start a
    // second writer of the same partial file.
    if (downloadInFlight_) {
        if (then) then();
        return;
    }
    checking_ = true;
    // The stored state must be loaded before channel() is read below; otherwise the default
    // channel would be used instead of the one the user chose.
    ensureState();
    status_ = UpdateStatus::checking;
    message_.clear();
    notify();
    // The channel and key are captured now, so the answer can be matched against the channel it
    // was requested for.
    const QString channelName = channel();
    const QString key = sequenceKey();
    QPointer<UpdateController> self(this);
    deps_.fetchManifest(deps_.config.manifestUri(channelName), this, [self, channelName, key, then](QByteArray body, std::exception_ptr error) {
        if (!self) return;
        UpdateController& c = *self;
        if (c.channel() != channelName) {
            // The channel changed while this document was on its way: it answers for the old one.
            c.status_ = UpdateStatus::idle;
            // Clears checking_ without calling `then`; the new check below would otherwise be
            // refused. It takes over `then`, which runs when that check finishes.
            c.finishCheck(nullptr);
            c.checkNow(then);
            return;
        }
        try {
            // A fetch error is raised inside the try, so transfer, verification and saving
            // failures all end in the same catch.
            rethrowIfSet(error);
            VerifyRequest request;
            request.allowLocalHttp = c.deps_.config.allowLocalHttp;
            request.publicKeyBase64 = c.deps_.config.publicKey;
            request.expectedChannel = channelName;
            request.expectedPlatform = c.deps_.config.platformId;
            // The floor kept beside the journal holds even when updates.json was lost.
            request.lastSequence = std::max(c.state_->lastSequence.value(key, 0), c.floor_.floorFor(key));
            request.nowMs = c.deps_.nowMs();
            const UpdateManifest manifest = verifyManifest(body, request);

            UpdateState next = *c.state_;
            // Keeps the larger number, so the stored sequence does not go down.
            next.lastSequence[key] = std::max(next.lastSequence.value(key, 0), manifest.sequence);
            next.lastCheckedMs = request.nowMs;
            // A stored text that does not parse counts as no skipped version and does not fail the
            // check.
            const std::optional<SemVer> skipped = next.skipped ? SemVer::tryParse(*next.skipped) : std::nullopt;
            UpdateDecision decision =
                decide(SemVer::parse(c.deps_.config.version), manifest, c.deps_.osVersion, next.seed, skipped);
            // The floor is raised and the state saved before decision_ changes. If either throws,
            // the earlier decision remains and the check ends as an error.
            c.floor_.raise(key, manifest.sequence);
            c.saveState(next);
            c.lastCheckedMs_ = request.nowMs;
            c.decision_ = decision;
            ++c.decisionGeneration_;
            if (decision.offersDownload()) {
                // The wish to stay on a version gives way to a required or critical release, which
                // is still offered and downloaded.
                if (next.stayOnVersion && !decision.required && !decision.release->critical) {
                    // The replacement decision carries no release, so there is nothing to download
                    // and no update chip; its message becomes the headline.
                    UpdateDecision held;
                    held.outcome = UpdateOutcome::skipped;
                    held.message = QStringLiteral(
                        "Staying on this version, as you chose. Turn that off in Expert options to update.");
                    c.decision_ = held;
                    c.status_ = UpdateStatus::upToDate;
                } else {
                    c.status_ = UpdateStatus::available;
                    // Listeners see the offer with the check already over, before download() moves
                    // the status on.
                    c.checking_ = false;
                    c.notify();
                    c.download();
                }
            } else {
                c.status_ = UpdateStatus::upToDate;
            }
        } catch (...) {
            c.status_ = UpdateStatus::error;
            c.message_ = checkFailureSentence(std::current_exception());
        }
        c.finishCheck(then);
    });
}

void UpdateController::download(std::function<void()> then) {
    // A failed download keeps its decision, so calling this again from the error status starts
    // another attempt.
    if (!decision_ || !decision_->offersDownload() || status_ == UpdateStatus::downloading || downloadInFlight_) {
        if (then) then();
        return;
    }
    // A copy is needed because a channel change can reset decision_ while the transfer runs.
    const ReleaseInfo release = *decision_->release;
    status_ = UpdateStatus::downloading;
    message_.clear();
    downloaded_ = 0;
    // The size from the manifest gives the progress display its total before the first report
    // arrives.
    total_ = release.artifact.size;
    token_ = std::make_shared<CancelToken>();
    // Follows the transfer itself, not the status shown: after a skip or a channel change the
    // status moves on, while this stays set until the completion callback.
    downloadInFlight_ = true;
    notify();
    // If this is 3 and the channel changes, the counter becomes 4, and progress and outcome
    // carrying 3 no longer touch the status.
    const quint64 generation = decisionGeneration_;
    const QString name = installerFileName(release.version, deps_.config.platformId, release.artifact.kind);
    QPointer<UpdateController> self(this);
    downloader_->download(
        release.artifact, token_, deps_.downloadsFolder, name,
        [self, generation](qint64 received, qint64 total) {
            if (!self || self->decisionGeneration_ != generation) return;
            self->downloaded_ = received;
            self->total_ = total;
            self->notify();
        },
        [self, generation, release, then](QString file, std::exception_ptr error) {
            if (!self) return;
            UpdateController& c = *self;
            // Cleared even for an outdated transfer, since new checks and downloads are refused as
            // long as it is set.
            c.downloadInFlight_ = false;
            // The decision was replaced while the transfer ran (a channel change): its outcome no longer counts.
            if (c.decisionGeneration_ == generation) {
                if (!error) {
                    try {
                        c.installerFile_ = file;
                        // The version is recorded before the status becomes ready; if saving
                        // fails, the status is error and install() refuses.
                        UpdateState next = *c.state_;
                        next.pendingVersion = release.version.toString();
                        c.saveState(next);
                        c.status_ = UpdateStatus::ready;
                    } catch (...) {
                        c.status_ = UpdateStatus::error;
                        c.message_ = QStringLiteral("The download failed. It will resume where it stopped.");
                    }
                } else {
                    try {
                        std::rethrow_exception(error);
                    } catch (const DownloadException& d) {
                        // Cancelling is recognised by the exact text "cancelled", so this must
                        // stay in step with the downloader's message. It is not shown as a
                        // failure: the release goes back to being available.
                        if (!d.mismatch() && d.message() == QLatin1String("cancelled")) {
                            c.status_ = UpdateStatus::available;
                            c.message_.clear();
                        } else if (d.mismatch()) {
                            c.status_ = UpdateStatus::error;
                            c.message_ = QStringLiteral("The downloaded update did not match its signature and was discarded.");
                        } else {
                            c.status_ = UpdateStatus::error;
                            c.message_ = QStringLiteral("The download was interrupted. It will resume where it stopped.");
                        }
                    } catch (...) {
                        c.status_ = UpdateStatus::error;
                        c.message_ = QStringLiteral("The download failed. It will resume where it stopped.");
                    }
                }
            }
            c.notify();
            if (then) then();
            if (c.checkAfterDownload_) {
                // Reset before the check starts, so the postponed check runs once.
                // downloadInFlight_ is already false here, so checkNow() is not refused on its
                // account.
                c.checkAfterDownload_ = false;
                c.checkNow();
            }
        });
}

std::optional<bool> UpdateController::cancelDownload() {
    // Without a token no download has been started, which the empty result tells the caller.
    // Otherwise this only asks for a stop; the status changes when the completion callback runs.
    if (!token_) return std::nullopt;
    token_->cancel();
    return true;
}

void UpdateController::install(std::function<void()> then) {
    if (status_ != UpdateStatus::ready || !decision_ || !decision_->release || installerFile_.isEmpty()) {
        if (then) then();
        return;
    }
    // The installing status makes checkNow() refuse, so a timed check cannot replace the decision
    // during the handover.
    status_ = UpdateStatus::installing;
    notify();
    const QString file = installerFile_;
    const ReleaseArtifact artifact = decision_->release->artifact;
    QPointer<UpdateController> self(this);
    // The file lay in a folder the user can write to since it was verified: it is checked again against the
    // signed size and hash right before it is handed over.
    matchesArtifact(file, artifact, this, [self, file, then](bool matches, std::exception_ptr) {
        if (!self) return;
        UpdateController& c = *self;
        if (!matches) {
            // A failed deletion is ignored; clearing installerFile_ already keeps install() from
            // using this file again. The decision stays, so the release can be downloaded anew.
            try {
                removeEntry(file);
            } catch (...) {
            }
            c.installerFile_.clear();
            c.status_ = UpdateStatus::error;
            c.message_ = QStringLiteral(
                "The downloaded update changed on disk after it was verified, so it was deleted. Download it again.");
            c.notify();
            if (then) then();
            return;
        }
        try {
            const InstallResult result = c.deps_.reveal.install(file);
            // On relaunching the app exits with the status still at installing. After a reveal it
            // returns to ready, so the user can open the folder again.
            if (result == InstallResult::relaunching) {
                c.deps_.exitApp();
            } else {
                c.status_ = UpdateStatus::ready;
                c.message_.clear();
            }
        } catch (const InstallException& e) {
            // A failed handover goes back to ready and not to error, because the file passed its
            // check and the user can retry.
            c.status_ = UpdateStatus::ready;
            c.message_ = QStringLiteral("Could not install automatically: ") + e.message() +
                         QStringLiteral(". The verified installer is still on disk.");
        } catch (...) {
            c.status_ = UpdateStatus::ready;
            c.message_ = QStringLiteral("Could not install automatically. The verified installer is still on disk.");
        }
        c.notify();
        if (then) then();
    });
}

bool UpdateController::skipAllowed() const {
    return decision_ && decision_->release && !decision_->required && !decision_->release->critical;
}

void UpdateController::skipVersion() {
    if (!skipAllowed()) return;
    ensureState();
    UpdateState next = *state_;
    // Stored as text; the next check parses it and passes it to decide().
    next.skipped = decision_->release->version.toString();
    try {
        saveState(next);
    } catch (const VornError& e) {
        message_ = QStringLiteral("Vorn could not save your choice: ") + e.message();
        notify();
        return;
    }
    if (token_ && downloadInFlight_) token_->cancel();
    status_ = UpdateStatus::upToDate;
    decision_ = UpdateDecision{UpdateOutcome::skipped, std::nullopt, QString(), false};
    // The cancelled transfer still reports back. Without a new generation its callback would set
    // the status to available and bring the skipped release back.
    ++decisionGeneration_;
    notify();
}

void UpdateController::setChannel(const QString& channelName, std::function<void()> then) {
    static const QStringList channels{QStringLiteral("stable"), QStringLiteral("beta"), QStringLiteral("alpha")};
    ensureState();
    // An unknown name or the current channel changes nothing, but `then` still runs.
    if (!channels.contains(channelName) || channelName == channel()) {
        if (then) then();
        return;
    }
    UpdateState next = *state_;
    next.channel = channelName;
    // The skipped version was chosen on the old channel and does not carry over to the new one.
    next.skipped.reset();
    try {
        saveState(next);
    } catch (const VornError& e) {
        message_ = QStringLiteral("Vorn could not save your choice: ") + e.message();
        notify();
        if (then) then();
        return;
    }
    decision_.reset();
    // Makes the outcome of a transfer still running for the old channel count for nothing.
    ++decisionGeneration_;
    status_ = UpdateStatus::idle;
    notify();
    if (downloadInFlight_) {
        // The running transfer belongs to the old channel: stop it, and check once it has let go of its file.
        if (token_) token_->cancel();
        // checkNow() would refuse while the transfer is in flight, so the completion callback
        // starts the check. `then` runs now and does not wait for it.
        checkAfterDownload_ = true;
        if (then) then();
        return;
    }
    // If a check is already running, this call is refused, but that check notices the changed
    // channel when its answer arrives and starts over.
    checkNow(std::move(then));
}

void UpdateController::setAutoCheck(bool on) {
    ensureState();
    UpdateState next = *state_;
    next.autoCheck = on;
    try {
        saveState(next);
    } catch (const VornError& e) {
        message_ = QStringLiteral("Vorn could not save your choice: ") + e.message();
        notify();
        return;
    }
    // Switching on checks after 5 seconds and replaces a pending longer delay. Switching off
    // removes the pending check but does not stop one already running.
    if (on && deps_.config.enabled()) schedule(kAfterSwitchOnMs);
    else cancelSchedule();
    notify();
}

void UpdateController::setStayOnVersion(bool on, std::function<void()> then) {
    ensureState();
    UpdateState next = *state_;
    next.stayOnVersion = on;
    try {
        saveState(next);
    } catch (const VornError& e) {
        message_ = QStringLiteral("Vorn could not save your choice: ") + e.message();
        notify();
        if (then) then();
        return;
    }
    notify();
    // Turning the hold off checks at once, so a release held back until now is offered. Turning it
    // on is only saved here and applied by the next check.
    if (!on) checkNow(std::move(then));
    else if (then) then();
}

void UpdateController::cleanDownloads() {
    const QDir dir(deps_.downloadsFolder);
    if (!dir.exists()) return;
    QString keepPrefix;
    // For release 1.4.0 on windows-x64 the prefix is "Vorn-1.4.0-windows-x64", which also spares
    // names that continue after it. Without a decided release the prefix stays empty and nothing
    // is spared.
    if (decision_ && decision_->release)
        keepPrefix = QStringLiteral("Vorn-") + decision_->release->version.toString() + u'-' + deps_.config.platformId;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!keepPrefix.isEmpty() && entry.fileName().startsWith(keepPrefix)) continue;
        // One entry that cannot be removed does not stop the clearing of the rest.
        try {
            removeEntry(entry.filePath());
        } catch (...) {
        }
    }
}

// Screen texts.

QString UpdateController::subtitle() const {
    if (status_ == UpdateStatus::disabled) return QStringLiteral("Vorn ") + version();
    return QStringLiteral("Vorn ") + version() + QStringLiteral(" · ") + channel() + QStringLiteral(" channel · checked ") +
           updateAgo(lastCheckedMs_, deps_.nowMs());
}

QString UpdateController::headline() const {
    const QString v = releaseVersion();
    switch (status_) {
        case UpdateStatus::checking: return QStringLiteral("Checking for updates…");
        case UpdateStatus::available: return QStringLiteral("Vorn ") + v + QStringLiteral(" is available");
        case UpdateStatus::downloading: return QStringLiteral("Downloading Vorn ") + v + QStringLiteral("…");
        case UpdateStatus::ready: return QStringLiteral("Vorn ") + v + QStringLiteral(" is downloaded and verified");
        case UpdateStatus::installing: return QStringLiteral("Installing…");
        case UpdateStatus::error: return QStringLiteral("Update check failed");
        case UpdateStatus::disabled:
            return QStringLiteral("Automatic updates are not configured in this build, so Vorn makes no update "
                                  "requests. Release builds check a signed update feed.");
        case UpdateStatus::idle:
        case UpdateStatus::upToDate:
            // A decision's own message, such as the one about staying on this version, takes the
            // place of the general sentence.
            if (decision_ && !decision_->message.isEmpty()) return decision_->message;
            return QStringLiteral("Vorn is up to date");
    }
    return QString();
}

QString UpdateController::resultLine() const {
    // Needs both a finished check without an offer and a known time, so nothing is shown before
    // the first check.
    if (status_ != UpdateStatus::upToDate || !lastCheckedMs_) return QString();
    const QString tail = decision_ && !decision_->message.isEmpty()
                             ? decision_->message
                             : QStringLiteral("you have the latest version (Vorn ") + version() + QStringLiteral(").");
    return QStringLiteral("Checked ") + formatClockTime(*lastCheckedMs_) + QStringLiteral(": ") + tail;
}

QString UpdateController::progressText() const {
    if (status_ != UpdateStatus::downloading) return QString();
    return formatBytes(downloaded_) + QStringLiteral(" of ") + formatBytes(total_);
}

QStringList UpdateController::shownNotes() const {
    const bool shown = status_ == UpdateStatus::available || status_ == UpdateStatus::downloading ||
                       status_ == UpdateStatus::ready;
    if (!shown || !hasRelease()) return {};
    return decision_->release->notes;
}

QString UpdateController::shownDecisionMessage() const {
    // When up to date, headline() and resultLine() already carry this message, so it is left out
    // here to avoid repeating it.
    if (!decision_ || decision_->message.isEmpty() || status_ == UpdateStatus::upToDate) return QString();
    return decision_->message;
}

bool UpdateController::chipVisible() const {
    // The chip needs a release as well as a fitting status, because its text names the version.
    return hasRelease() && (status_ == UpdateStatus::available || status_ == UpdateStatus::downloading ||
                            status_ == UpdateStatus::ready);
}

QString UpdateController::chipText() const {
    if (!chipVisible()) return QString();
    const QString v = releaseVersion();
    if (status_ == UpdateStatus::ready) return QStringLiteral("Update ") + v + QStringLiteral(" ready");
    if (status_ == UpdateStatus::downloading) return QStringLiteral("Downloading ") + v + QStringLiteral("…");
    return QStringLiteral("Update ") + v;
}

QString UpdateController::chipAccessibleName() const {
    if (!chipVisible()) return QString();
    const QString v = releaseVersion();
    return status_ == UpdateStatus::ready ? QStringLiteral("Update ") + v + QStringLiteral(" ready to install")
                                          : QStringLiteral("Update ") + v + QStringLiteral(" available");
}

}  // namespace vorn
