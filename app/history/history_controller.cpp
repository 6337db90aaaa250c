/*
 * Reads recorded history through the history service and turns it into the values its pages show,
 * and also starts, stops and clears the recording. Data arrives through a refresh, a chain of
 * requests sent one after the other, each storing its part of the state before the next is sent.
 * At most one refresh runs at a time: callers that only want fresh data join it, while a changed
 * window, mount or recording marks it dirty so that it runs again before anyone waiting is told. A
 * lighter status read serves pages that follow along, and gives way to a refresh. The timeline and
 * card maps are built from the stored state alone and request nothing.
 */
#include "history/history_controller.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include "engine/atomic_file.h"
#include "engine/models.h"
#include "engine/engine_errors.h"
#include "control/cleanup_models.h"
#include "design/finding_view.h"
#include "design/format.h"
#include "engine/reply.h"
#include "history/explorer_controllers.h"

namespace vorn {

// Anything but a JSON object whose "recording" is the boolean true counts as off: no readable
// text, broken JSON, a missing key, or a value such as 1 or "true". Recording therefore resumes at
// a restore only after an explicit earlier choice.
bool FileHistoryPrefs::readRecording() {
    const StateFileText read = readStateFile(path_, kSmallStateFileLimit);
    if (!read.text) return false;
    QJsonDocument doc = QJsonDocument::fromJson(*read.text);
    return doc.isObject() && doc.object().value(QStringLiteral("recording")) == QJsonValue(true);
}

void FileHistoryPrefs::writeRecording(bool on) {
    // The saved choice is either the old one or the new one.
    const QByteArray text = on ? QByteArrayLiteral("{\"recording\":true}") : QByteArrayLiteral("{\"recording\":false}");
    writeFileAtomically(path_, text);
}

QString historyRangeLabel(HistoryRange r) {
    switch (r) {
    case HistoryRange::hour: return QStringLiteral("1 h");
    case HistoryRange::day: return QStringLiteral("24 h");
    case HistoryRange::week: return QStringLiteral("7 d");
    case HistoryRange::month: return QStringLiteral("30 d");
    case HistoryRange::all: return QStringLiteral("All");
    }
    // Reached only with a value outside the enum, which a cast from an integer can produce.
    return {};
}

// The length of a range, or nothing for All, which has no fixed length. Callers must check for the
// empty case before using the value, as from() does.
std::optional<qint64> historyRangeMs(HistoryRange r) {
    switch (r) {
    case HistoryRange::hour: return 3'600'000;
    case HistoryRange::day: return 86'400'000;
    case HistoryRange::week: return 604'800'000;
    case HistoryRange::month: return 2'592'000'000;
    case HistoryRange::all: return std::nullopt;
    }
    return std::nullopt;
}

// Without an oldest sample the span is 0, and without a newest one it is zero or negative for any
// oldest time from the epoch on; both give the "less than a day" text. For example, 129,600,000 ms
// between the two is 1.5 days, while 80,000,000 ms is about 0.93 and stays below the limit.
QString recordedSpanCaption(const HistoryStatus& status) {
    const double span = status.oldestMs ? double(status.newestMs.value_or(0) - *status.oldestMs) / 86'400'000.0 : 0;
    if (span >= 1.0) return QStringLiteral("samples over ") + fixed(span, 1) + QStringLiteral(" days");
    return QStringLiteral("samples over less than a day");
}

// Builds the line from the parts that apply, joined with dots. With no status it is just "Not
// recording"; with a status but no running recorder, the sample count and size on disk still
// follow.
QString recordingStatusLine(const std::optional<HistoryStatus>& status) {
    QStringList parts;
    const bool on = status && status->recorder && status->recorder->running;
    if (on) {
        const RecorderState& r = *status->recorder;
        // The recorder names its wait only once its first pass has ended; until then it is starting.
        parts.append(r.intervalSecs == 0 ? QStringLiteral("Starting to record")
                                         : QStringLiteral("Recording every ") + QString::number(r.intervalSecs) +
                                               QStringLiteral(" s"));
        // An unknown power source is treated as not on battery, and the percentage is added only
        // when the recorder reports one.
        if (r.onBattery.value_or(false))
            parts.append(QStringLiteral("slower on battery") +
                         (r.batteryPercent ? QStringLiteral(" (") + fixed(*r.batteryPercent, 0) + QStringLiteral("%)") : QString()));
        if (r.inBurst) parts.append(QStringLiteral("detail mode while busy"));
    } else {
        parts.append(QStringLiteral("Not recording"));
    }
    if (status)
        parts.append(countText(status->samples, QStringLiteral("sample")) + QStringLiteral(" · ") + formatDecimal(status->dbBytes) +
                     QStringLiteral(" on disk"));
    return parts.join(QStringLiteral(" · "));
}

HistoryController::HistoryController(std::shared_ptr<HistoryService> service, std::shared_ptr<HistoryPrefs> prefs,
                                     QObject* parent)
    : QObject(parent), service_(std::move(service)), prefs_(std::move(prefs)),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

namespace {
// Must receive a non-null exception, since it rethrows it to find its type. The engine's own
// message is passed on unchanged; other failures get the "Could not read the history" lead only
// when the caller was reading, because that sentence would mislead after a failed start or stop.
QString historyFailureText(const std::exception_ptr& e, bool prefixOther) {
    try {
        std::rethrow_exception(e);
    } catch (const HistoryException& h) {
        return h.message();
    } catch (...) {
        return prefixOther ? QStringLiteral("Could not read the history: ") + errorText(std::current_exception())
                           : errorText(std::current_exception());
    }
}

OrderedJson op(const char* name) { return OrderedJson{{QStringLiteral("op"), QLatin1String(name)}}; }

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Uses the UTC date, so the machine's time zone cannot move a day to its neighbour: 86,400,000 ms
// gives "Jan 2" everywhere. The month names come from the fixed table, not from the system's
// language.
QString utcDay(qint64 ms) {
    const QDate d = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date();
    return QLatin1String(kMonths[d.month() - 1]) + u' ' + QString::number(d.day());
}

// Rounds to the nearest whole number with halves going up, so 12.5 becomes "13" and 12.4 becomes
// "12".
QString wholePercent(double v) { return QString::number(qint64(std::floor(v + 0.5))); }
}  // namespace

// A zoom wins over the range. Otherwise the start is counted back from the present at each call,
// so the window moves on with every refresh: for the 1 h range at time 10,000,000 it is 6,400,000.
// All needs a status with an oldest sample, which is one reason why a refresh reads the status
// first.
qint64 HistoryController::from() const {
    if (zoomFrom_) return *zoomFrom_;
    const auto d = historyRangeMs(range_);
    if (d) return now() - *d;
    // All is the recorded span: from 0 the buckets would be as wide as the decades before the first sample.
    return status_ && status_->oldestMs ? *status_->oldestMs : 0;
}

// Without a zoom the window ends one millisecond after the present, so it is never empty even when
// it starts at this very moment.
qint64 HistoryController::to() const { return zoomTo_ ? *zoomTo_ : now() + 1; }

QString HistoryController::zoomText() const {
    if (!zoomFrom_ || !zoomTo_) return {};
    return QStringLiteral("Zoomed: ") + formatClockTime(*zoomFrom_, true) + QStringLiteral(" – ") + formatClockTime(*zoomTo_, true);
}

// Recognises the case of a second recorder by a phrase inside the failure text. If the engine
// rewords that message, this check must change with it, or the user sees the raw text without the
// advice.
QString recordingFailureText(const std::exception_ptr& e) {
    const QString text = historyFailureText(e, false);
    if (text.contains(QLatin1String("another Vorn is recording")))
        return QStringLiteral("Another Vorn is already recording this history, so recording stays off here. Close "
                              "the other Vorn, then turn recording on again.");
    return text;
}

// Starts the recorder again if the saved choice says so, and refreshes whether or not that worked.
// The returned future ends once that refresh has been asked for; it does not wait for its data.
QFuture<void> HistoryController::restore() {
    if (!prefs_->readRecording()) return finishedFuture();
    // A recorder that cannot start (another Vorn records into this history) stays shown until a start or stop
    // succeeds; the refreshes do not clear it.
    return service_->request(op("recorder_start")).then(this, [this](QFuture<QJsonObject> f) {
        // The reply's content is not needed; result() is called because it rethrows a failed
        // request.
        try {
            f.result();
            recordingError_.clear();
        } catch (...) {
            recordingError_ = recordingFailureText(std::current_exception());
        }
        refresh();
    });
}

// Counts its callers, so several pages can follow at once and share one timer. Each follow() needs
// one matching unfollow(). The first follower triggers a full refresh if no status is known yet,
// rather than waiting five seconds for the first tick.
void HistoryController::follow() {
    if (followers_++ > 0) return;
    if (!follow_) {
        follow_ = new QTimer(this);
        follow_->setInterval(5000);
        connect(follow_, &QTimer::timeout, this, &HistoryController::readStatus);
    }
    follow_->start();
    if (!status_) refresh();
}

void HistoryController::unfollow() {
    // Keeps the count from going below zero; at -1 the next follow() would see a negative count
    // and the one after it would restart the timer too early.
    if (followers_ == 0) return;
    if (--followers_ == 0 && follow_) follow_->stop();
}

// The status alone, for the pages that follow it; skipped while any read runs.
void HistoryController::readStatus() {
    // A tick is dropped, not queued, while an earlier status request is still open, so a slow
    // service does not collect a backlog.
    if (busy_ || statusBusy_) return;
    statusBusy_ = true;
    continueWith(service_->request(op("status")), this,
        [this](const QJsonObject& reply) {
            statusBusy_ = false;
            HistoryStatus s = HistoryStatus::fromJson(reply);
            if (busy_) return;  // a full refresh started meanwhile; it reads the status itself
            // Must be taken before the new status replaces the old one, since the change from no
            // samples to some is what triggers the full read.
            const bool hadSamples = status_ && status_->samples > 0;
            status_ = std::move(s);
            emit changed();
            if (!hadSamples && status_->samples > 0) refresh();  // the first samples: read the charts too
        },
        [this](std::exception_ptr) { statusBusy_ = false; });
}

// A caller that arrives during a refresh gets the future of the one already running, and no second
// pass is started. Use refreshAfterChange() when the running pass may have used outdated settings.
QFuture<void> HistoryController::refresh() {
    if (busy_) return running_->future();
    running_ = Completion();
    runRefresh();
    return running_->future();
}

// For callers that have just changed what a refresh would ask for. During a running refresh it
// only sets the dirty mark; the future it returns ends after the repeated pass, so the caller sees
// data for the new settings.
QFuture<void> HistoryController::refreshAfterChange() {
    if (busy_) {
        dirty_ = true;
        return running_->future();
    }
    return refresh();
}

// Sends one step of a refresh. A failed request, or a reply that `ok` refuses by throwing, ends
// the chain here: the later steps are not sent and their fields keep what the previous refresh
// stored.
void HistoryController::ask(const OrderedJson& request, std::function<void(const QJsonObject&)> ok) {
    continueWith(service_->request(request), this, std::move(ok), [this](std::exception_ptr e) {
        error_ = historyFailureText(e, true);
        finishRefresh();
    });
}

// The steps below are defined last one first, because each captures its successor by value; they
// run from the bottom up: status, mounts, processor, memory, free space, findings, incidents,
// days, apps. The reply passed from step to step is only there to give them one signature. Every
// branch must end in the next step or in finishRefresh(), otherwise busy_ stays set and no further
// refresh can start.
void HistoryController::runRefresh() {
    busy_ = true;
    // Cleared at the start, not the end, so that a change made while this pass runs is noticed by
    // finishRefresh().
    dirty_ = false;
    error_.clear();
    emit changed();
    auto window = [this](const char* name) {
        return OrderedJson{{QStringLiteral("op"), QLatin1String(name)}, {QStringLiteral("from"), from()}, {QStringLiteral("to"), to()}};
    };
    auto series = [this](const char* metric) {
        return OrderedJson{{QStringLiteral("op"), QStringLiteral("series")},
                           {QStringLiteral("metric"), QLatin1String(metric)},
                           {QStringLiteral("from"), from()},
                           {QStringLiteral("to"), to()},
                           {QStringLiteral("max_buckets"), 240}};
    };
    auto appUsage = [this, window](const QJsonObject&) {
        ask(window("app_usage"), [this](const QJsonObject& reply) {
            QList<AppUsageRow> rows;
            for (const QJsonValue& v : castArray(reply.value(QStringLiteral("apps")))) rows.append(AppUsageRow::fromJson(castObject(v)));
            // Both parts of the reply are read before either is stored, so a refused reply cannot
            // leave new rows beside an old limitation.
            std::optional<QString> limitation = castOptString(reply.value(QStringLiteral("limitation")));
            apps_ = rows;
            appsLimitation_ = limitation;
            finishRefresh();
        });
    };
    auto rollups = [this, window, appUsage](const QJsonObject&) {
        ask(window("rollups"), [this, appUsage](const QJsonObject& reply) {
            QList<DayRollup> list;
            for (const QJsonValue& v : castArray(reply.value(QStringLiteral("days")))) list.append(DayRollup::fromJson(castObject(v)));
            days_ = list;
            appUsage(reply);
        });
    };
    auto incidents = [this, window, rollups](const QJsonObject&) {
        ask(window("incidents"), [this, rollups](const QJsonObject& reply) {
            QList<Incident> list;
            for (const QJsonValue& v : castArray(reply.value(QStringLiteral("incidents")))) list.append(Incident::fromJson(castObject(v)));
            incidents_ = list;
            rollups(reply);
        });
    };
    auto findings = [this, window, incidents](const QJsonObject&) {
        ask(window("findings"), [this, incidents](const QJsonObject& reply) {
            findings_ = FindingsResult::fromJson(reply);
            incidents(reply);
        });
    };
    auto disk = [this, series, findings](const QJsonObject& prev) {
        // With no mount there is nothing to ask for; the old curve is dropped so that it is not
        // shown for a drive that is gone, and the chain goes on.
        if (!mount_) {
            diskFree_.reset();
            findings(prev);
            return;
        }
        OrderedJson request = series("disk_free_bytes");
        request.insert(QStringLiteral("mount"), *mount_);
        ask(request, [this, findings](const QJsonObject& reply) {
            diskFree_ = ChartData::fromResponse(reply);
            findings(reply);
        });
    };
    auto charts = [this, series, disk](const QJsonObject&) {
        ask(series("cpu"), [this, series, disk](const QJsonObject& reply) {
            cpu_ = ChartData::fromResponse(reply);
            ask(series("memory"), [this, disk](const QJsonObject& reply) {
                memory_ = ChartData::fromResponse(reply);
                disk(reply);
            });
        });
    };
    ask(op("status"), [this, charts](const QJsonObject& reply) {
        status_ = HistoryStatus::fromJson(reply);
        // An empty history ends the refresh after one request, and the results of earlier
        // refreshes are cleared so that deleted data does not stay on screen. The chosen mount is
        // kept and applies again if it is still listed once there are samples.
        if (status_->samples == 0) {
            cpu_.reset();
            memory_.reset();
            diskFree_.reset();
            findings_.reset();
            incidents_.clear();
            days_.clear();
            apps_.clear();
            mounts_.clear();
            finishRefresh();
            return;
        }
        ask(op("mounts"), [this, charts](const QJsonObject& reply) {
            QStringList list;
            for (const QJsonValue& v : castArray(reply.value(QStringLiteral("mounts")))) list.append(castString(v));
            mounts_ = list;
            // Keeps the user's mount while it is still listed, else takes the first one. With D:
            // chosen and only C: in the reply, C: is selected; an empty list leaves no mount.
            if (!mount_ || !mounts_.contains(*mount_)) mount_ = mounts_.isEmpty() ? std::nullopt : std::optional<QString>(mounts_.first());
            charts(reply);
        });
    });
}

// The common end of a refresh, successful or not. On a repeat, busy_ stays set and running_ stays
// unfinished, so those waiting are told only after the last pass.
void HistoryController::finishRefresh() {
    if (dirty_) {
        // The window or recording changed while this refresh ran: read everything once more.
        runRefresh();
        return;
    }
    // Cleared before changed() is emitted, so handlers of the signal already see the refresh as
    // ended.
    busy_ = false;
    emit changed();
    // The local copy shares the promise and keeps it alive while finish() runs, even if code
    // waiting on it starts a new refresh and replaces running_.
    std::optional<Completion> done = running_;
    if (done) done->finish();
}

// Sends a request that alters the recording, then refreshes in any case. The returned future ends
// after that refresh and carries no failure; callers find it in the error text. An exception
// thrown by `afterSuccess` is handled like a failed request.
QFuture<void> HistoryController::changeThenRefresh(const OrderedJson& request, std::function<void()> afterSuccess) {
    Completion done;
    service_->request(request).then(this, [this, request, afterSuccess, done](QFuture<QJsonObject> f) {
        QString failure;
        const bool starts = request.value(QStringLiteral("op")) == QJsonValue(QStringLiteral("recorder_start"));
        try {
            f.result();
            if (afterSuccess) afterSuccess();
        } catch (...) {
            failure = recordingFailureText(std::current_exception());
            // Only a failed start is kept here, where it outlives later refreshes; a failed stop
            // or clear is shown through error_ alone.
            if (starts) recordingError_ = failure;
        }
        refreshAfterChange().then(this, [this, failure, done] {
            if (!failure.isEmpty()) {
                // Set only after the refresh, because runRefresh() clears error_ when it begins
                // and the message would be lost.
                error_ = failure;
                emit changed();
            }
            done.finish();
        });
    });
    return done.future();
}

// The choice is saved only once the engine has accepted it, so a refused start does not make the
// next restore() try again by itself.
QFuture<void> HistoryController::setRecording(bool on) {
    return changeThenRefresh(op(on ? "recorder_start" : "recorder_stop"), [this, on] {
        recordingError_.clear();
        prefs_->writeRecording(on);
    });
}

QFuture<void> HistoryController::deleteHistory() { return changeThenRefresh(op("clear"), nullptr); }

// Drops the zoom as well, since from() and to() prefer it and the new range would otherwise have
// no effect. changed() is emitted at once so the page shows the choice before the replies arrive.
QFuture<void> HistoryController::setRange(HistoryRange r) {
    range_ = r;
    zoomFrom_.reset();
    zoomTo_.reset();
    emit changed();
    return refreshAfterChange();
}

void HistoryController::resetZoom() {
    zoomFrom_.reset();
    zoomTo_.reset();
    emit changed();
    refreshAfterChange();
}

// The times come as doubles from the page and lose any fraction: 1000.9 becomes 1000. The window
// then stays fixed, so later refreshes read the same span until the zoom is reset or a range is
// chosen.
void HistoryController::zoomToRange(double fromMs, double toMs) {
    zoomFrom_ = qint64(fromMs);
    zoomTo_ = qint64(toMs);
    emit changed();
    refreshAfterChange();
}

// The whole chain runs again, although only the free space curve depends on the mount. A name that
// the service does not list is replaced during that refresh.
void HistoryController::selectMount(const QString& mount) {
    mount_ = mount;
    refreshAfterChange();
}

// Stops an earlier timer first, so repeated calls never leave two running. A tick during a refresh
// joins it through refresh() and does not force a repeat.
void HistoryController::startPolling() {
    stopPolling();
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
    poll_->start();
}

void HistoryController::stopPolling() {
    if (!poll_) return;
    poll_->stop();
    // Deleted later rather than at once, because this may be called from a handler of the timer's
    // own signal.
    poll_->deleteLater();
    poll_ = nullptr;
}

// Builds everything the timeline page shows in one map. Before the first status it holds only
// hasStatus = false, so the page must check that before reading other keys. Times and counts are
// passed as doubles, the number type of QML's JavaScript, which holds millisecond times exactly.
QVariantMap HistoryController::timeline() const {
    QVariantMap out;
    out.insert("hasStatus", status_.has_value());
    if (!status_) return out;
    const HistoryStatus& s = *status_;
    out.insert("samples", double(s.samples));
    out.insert("spanCaption", recordedSpanCaption(s));
    out.insert("incidentCount", int(incidents_.size()));
    out.insert("dbSize", formatDecimal(s.dbBytes));
    out.insert("intervalCaption", !recording()                     ? QStringLiteral("not recording")
                                  : s.recorder->intervalSecs == 0 ? QStringLiteral("starting to record")
                                                                  : QStringLiteral("recording every ") +
                                                                        QString::number(s.recorder->intervalSecs) +
                                                                        QStringLiteral(" s"));
    out.insert("cpu", chartVariant(cpu_));
    out.insert("memory", chartVariant(memory_));
    out.insert("diskFree", chartVariant(diskFree_));
    out.insert("mounts", mounts_);
    out.insert("mountIndex", mount_ ? int(mounts_.indexOf(*mount_)) : -1);
    out.insert("diskTitle", QStringLiteral("Free space on ") + mount_.value_or(QString()));
    // All: the axis runs from the first sample to now, whatever the buckets' rounding; the other ranges run
    // over their whole window to now, not to the last sample.
    if (range_ == HistoryRange::all && !zoomFrom_ && s.oldestMs) {
        out.insert("windowFrom", double(*s.oldestMs));
        // At least one millisecond after the start, so the axis keeps a positive width even if the
        // clock stands before the first sample.
        out.insert("windowTo", double(std::max(now(), *s.oldestMs + 1)));
    } else if (range_ != HistoryRange::all && !zoomFrom_) {
        // Read once for both ends, so the axis is exactly as wide as the range. The length can be
        // used unchecked because All is excluded by the condition. While zoomed neither key is
        // set.
        const qint64 end = now();
        out.insert("windowFrom", double(end - *historyRangeMs(range_)));
        out.insert("windowTo", double(end));
    }

    QVariantList markers;
    for (int i = 0; i < incidents_.size(); ++i) {
        const Incident& inc = incidents_[i];
        markers.append(QVariantMap{{"start", double(inc.startMs)}, {"end", double(inc.endMs)},
                                   {"label", inc.metric == QLatin1String("cpu") ? QStringLiteral("CPU incident") : QStringLiteral("Memory incident")},
                                   {"strong", false},
                                   {"payload", QVariantMap{{"startMs", double(inc.startMs)}, {"metric", inc.metric}}}});
    }
    out.insert("markers", markers);

    out.insert("hasFindings", findings_.has_value());
    QVariantList findings;
    QStringList uncovered;
    if (findings_) {
        for (const Finding& f : findings_->findings) {
            QVariantMap m{{"finding", findingToVariant(f)}, {"replay", QVariant()}};
            // The start time is taken from after the last dot of the id, so an id such as
            // "incident.cpu.5000" leads to the incident that began at 5000. If the number cannot
            // be read or no loaded incident starts then, "replay" stays an empty value, yet the
            // finding is still marked as an incident's.
            if (f.id.startsWith(QLatin1String("incident."))) {
                bool ok = false;
                const qint64 start = f.id.mid(f.id.lastIndexOf(u'.') + 1).toLongLong(&ok);
                if (ok)
                    for (const Incident& inc : incidents_)
                        if (inc.startMs == start) {
                            m.insert("replay", QVariantMap{{"startMs", double(inc.startMs)}, {"metric", inc.metric}});
                            break;
                        }
                m.insert("incidentFinding", true);
            }
            findings.append(m);
        }
        for (const Coverage& c : findings_->coverage)
            if (!c.assessable) uncovered.append(c.subject + QStringLiteral(": ") + c.needs);
    }
    out.insert("findings", findings);
    out.insert("uncovered", uncovered);

    QVariantList days;
    // Takes at most 30 entries from the end of the list, last one first: of 45 days, indexes 44
    // down to 15.
    for (int i = int(days_.size()) - 1, n = 0; i >= 0 && n < 30; --i, ++n) {
        const DayRollup& d = days_[i];
        const QString date = utcDay(d.dayStartMs);
        QString free, label = date + QStringLiteral(": median CPU ") + wholePercent(d.cpuMedian) +
                              QStringLiteral(" percent, median memory ") + wholePercent(d.memoryMedianPercent) + QStringLiteral(" percent");
        // Without a recorded minimum, "free" stays empty and the spoken label leaves the free
        // space out.
        if (d.minAvailableBytes) {
            free = QStringLiteral("Free ≥ ") + formatDecimal(*d.minAvailableBytes);
            label += QStringLiteral(", lowest free space ") + formatDecimal(*d.minAvailableBytes);
        }
        days.append(QVariantMap{{"key", QStringLiteral("day-") + QString::number(d.dayStartMs)},
                                {"start", double(d.dayStartMs)},
                                {"date", date},
                                // Named as what it is: the chart of the same day gives the mean ("avg").
                                {"cpu", QStringLiteral("CPU median ") + wholePercent(d.cpuMedian) + QStringLiteral("% · max ") + wholePercent(d.cpuMax) + u'%'},
                                {"mem", QStringLiteral("Mem median ") + wholePercent(d.memoryMedianPercent) + QStringLiteral("% · max ") +
                                            wholePercent(d.memoryMaxPercent) + u'%'},
                                {"free", free},
                                {"label", label + QStringLiteral(". Zoom to this day.")}});
    }
    out.insert("days", days);

    QVariantList apps;
    // The first eight apps in the order of the reply; nothing is sorted here.
    for (int i = 0; i < apps_.size() && i < 8; ++i) {
        const AppUsageRow& a = apps_[i];
        apps.append(QVariantMap{{"name", a.name},
                                // On the scale of the processor chart above it, as the live pages show processes.
                                {"line", processCpuText(a.meanCpuPercent) + QStringLiteral(" · ") + formatBytes(a.meanMemoryBytes) +
                                             QStringLiteral(" · ") + countText(a.snapshotsSeen, QStringLiteral("snapshot"))},
                                {"fill", std::clamp(machineCpuShare(a.meanCpuPercent, rememberedLogicalCores()) / 100.0, 0.0, 1.0)}});
    }
    out.insert("apps", apps);
    out.insert("appsLimitation", appsLimitation_.value_or(QString()));
    return out;
}

// Unlike timeline(), this sets every key even before a status has arrived, with empty texts and
// false flags. Deleting is offered only when at least one sample exists.
QVariantMap HistoryController::card() const {
    QVariantMap out{{"recording", recording()},
                    {"statusLine", recordingStatusLine(status_)},
                    {"hasStatus", status_.has_value()},
                    // Shown in the platform's own spelling (backslashes on Windows).
                    {"path", status_ ? QDir::toNativeSeparators(status_->path) : QString()},
                    {"recorderError", status_ && status_->recorder && status_->recorder->lastError
                                          ? QStringLiteral("Recorder problem: ") + *status_->recorder->lastError
                                          : QString()},
                    {"recovered", status_ && status_->recoveredFrom.has_value()},
                    {"canDelete", status_ && status_->samples >= 1}};
    return out;
}

}  // namespace vorn
