/*
 * Turns history requests into state that a view can bind to, through three controllers: one
 * compares two adjacent periods, one lists incidents and replays a chosen one, one asks a question
 * about a time window. Each builds a JSON request, sends it to the shared HistoryService and
 * stores the parsed reply in members, then emits changed(). Each request takes a generation number
 * first, and its callbacks write members only while that number is still the latest. The returned
 * future is finished on success, on failure and for outdated replies alike. The free functions
 * supply the wording and the window lengths.
 */
#include "history/explorer_controllers.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

#include "engine/models.h"
#include "design/finding_view.h"
#include "design/format.h"
#include "engine/ordered_json.h"
#include "engine/reply.h"
#include "history/history_call.h"

namespace vorn {

MsClock systemMsClock() {
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

namespace {
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;

// Anything other than "cpu" is named Memory, so a third metric would need its own case here and in
// shiftTile() and incidentTimeline().
QString metricName(const QString& metric) {
    return metric == QLatin1String("cpu") ? QStringLiteral("CPU") : QStringLiteral("Memory");
}
}  // namespace

// No data becomes an invalid QVariant rather than an empty chart, so the two cases stay
// distinguishable to the reader of the property.
QVariant chartVariant(const std::optional<ChartData>& data) {
    return data ? QVariant::fromValue(*data) : QVariant();
}

QString comparePresetLabel(ComparePreset p) {
    switch (p) {
    case ComparePreset::day: return QStringLiteral("Last 24 h vs the 24 h before");
    case ComparePreset::week: return QStringLiteral("Last 7 days vs the 7 days before");
    case ComparePreset::month: return QStringLiteral("Last 30 days vs the 30 days before");
    }
    return {};
}

QString comparePresetShort(ComparePreset p) {
    switch (p) {
    case ComparePreset::day: return QStringLiteral("24 h");
    case ComparePreset::week: return QStringLiteral("7 d");
    case ComparePreset::month: return QStringLiteral("30 d");
    }
    return {};
}

// The length of one of the two compared periods; run() reaches back twice as far. The final return
// covers a value outside the enumerators.
qint64 comparePresetMs(ComparePreset p) {
    switch (p) {
    case ComparePreset::day: return kDayMs;
    case ComparePreset::week: return 7 * kDayMs;
    case ComparePreset::month: return 30 * kDayMs;
    }
    return kDayMs;
}

QString detectiveQuestionWire(DetectiveQuestion q) {
    return q == DetectiveQuestion::whySlow ? QStringLiteral("why_slow") : QStringLiteral("storage_filled");
}

QString detectiveQuestionLabel(DetectiveQuestion q) {
    return q == DetectiveQuestion::whySlow ? QStringLiteral("Why does my computer feel slow?")
                                           : QStringLiteral("Why did my free space shrink?");
}

QString detectiveWindowLabel(DetectiveWindow w) {
    switch (w) {
    case DetectiveWindow::hour: return QStringLiteral("1 h");
    case DetectiveWindow::day: return QStringLiteral("24 h");
    case DetectiveWindow::week: return QStringLiteral("7 d");
    case DetectiveWindow::month: return QStringLiteral("30 d");
    }
    return {};
}

qint64 detectiveWindowMs(DetectiveWindow w) {
    switch (w) {
    case DetectiveWindow::hour: return kHourMs;
    case DetectiveWindow::day: return kDayMs;
    case DetectiveWindow::week: return 7 * kDayMs;
    case DetectiveWindow::month: return 30 * kDayMs;
    }
    return kDayMs;
}

// A change from 22 to 41 with z 4.2 reads "22% → 41%" and gets the threshold badge with caution.
// Only a rise is marked as caution: the same z with a negative delta keeps the badge but not the
// flag.
ShiftTile shiftTile(const MetricShiftRow& row) {
    ShiftTile t;
    t.label = (row.metric == QLatin1String("cpu") ? QStringLiteral("CPU") : QStringLiteral("Memory")) +
              QStringLiteral(" median");
    t.value = fixed(row.before, 0) + QStringLiteral("% → ") + fixed(row.after, 0) + QStringLiteral("%");
    // Only the plus sign is added by hand, since a negative number brings its own minus; a delta
    // of exactly 0 gets a plus too.
    t.detail = (row.delta >= 0 ? QStringLiteral("+") : QString()) + fixed(row.delta, 1) +
               QStringLiteral(" points · robust z ") + fixed(row.robustZ, 1) + QStringLiteral(" · ") +
               QString::number(row.beforeSamples) + QStringLiteral("/") + QString::number(row.afterSamples) +
               QStringLiteral(" samples");
    // The threshold itself counts as beyond, matching the "≥" in the badge text. The limit is
    // written both here and in that text, so change them together.
    const bool beyond = row.robustZ >= 3.5;
    t.caution = beyond && row.delta > 0;
    t.badge = beyond ? QStringLiteral("Beyond threshold (z ≥ 3.5)") : QStringLiteral("Within normal variation");
    return t;
}

QString windowText(const TimeWindow& w) {
    return formatClockTime(w.fromMs, true) + QStringLiteral(" – ") + formatClockTime(w.toMs, true);
}

// Rounds down to whole minutes: 59,999 ms gives "0 min", and 8,100,000 ms is 135 minutes, giving
// "2 h 15 min".
QString durationText(qint64 ms) {
    const qint64 m = ms / 60'000;
    if (m < 60) return QString::number(m) + QStringLiteral(" min");
    return QString::number(m / 60) + QStringLiteral(" h ") + QString::number(m % 60) + QStringLiteral(" min");
}

// The steps come in a fixed reading order, not sorted by time: the applications step carries the
// start time yet follows the peak. The peak step is left out when no bucket qualifies, so the
// result has three or four entries.
QList<IncidentStep> incidentTimeline(const Incident& incident, const ReplayData& replay) {
    const QString name = metricName(incident.metric);
    QList<IncidentStep> steps;
    steps.append({incident.startMs, QStringLiteral("Started"), name + QStringLiteral(" reached the 90% threshold and stayed there.")});

    const ChartData& own = incident.metric == QLatin1String("cpu") ? replay.cpu : replay.memory;
    const ChartBucket* peak = nullptr;
    for (const ChartBucket& b : own.buckets) {
        // A bucket must lie wholly between one minute before the start and two minutes after the
        // end. For an incident from 600,000 to 900,000 ms, a bucket of 540,000–600,000 still
        // counts, and so does one of 960,000–1,020,000.
        if (b.start < incident.startMs - 60'000 || b.end > incident.endMs + 120'000) continue;
        // A NaN taken as the first peak would never be replaced, because every comparison with NaN
        // is false.
        if (std::isnan(b.max)) continue;
        // The strict comparison keeps the earliest of equal maxima. The pointer refers into the
        // caller's replay data, which outlives this function's use of it.
        if (!peak || b.max > peak->max) peak = &b;
    }
    if (peak) {
        // A bucket gives no exact moment for its maximum, so its midpoint is used: 600,000–660,000
        // gives 630,000.
        steps.append({(peak->start + peak->end) / 2, QStringLiteral("Peak"),
                      QStringLiteral("Highest recorded ") + name + QStringLiteral(" value in this period: ") +
                          fixed(peak->max, 0) + QStringLiteral("%.")});
    }
    // These are the applications stored with the incident itself; the ones in the replay are
    // listed separately by replayVariant().
    if (!incident.apps.isEmpty()) {
        QStringList parts;
        for (const IncidentApp& a : incident.apps)
            parts.append(a.name + QStringLiteral(" (") + processCpuText(a.meanCpuPercent) + QStringLiteral(", ") +
                         formatBytes(a.meanMemoryBytes) + QStringLiteral(")"));
        steps.append({incident.startMs, QStringLiteral("Recorded top consumers"), parts.join(QStringLiteral(" · "))});
    } else {
        steps.append({incident.startMs, QStringLiteral("Applications"),
                      QStringLiteral("No application data was recorded during this period.")});
    }
    steps.append({incident.endMs, QStringLiteral("Ended"),
                  name + QStringLiteral(" dropped back below the threshold. Lasted ") + durationText(incident.duration()) +
                      QStringLiteral(" across ") + countText(incident.samples, QStringLiteral("sample")) + u'.'});
    return steps;
}

// ---- What changed

WhatChangedController::WhatChangedController(std::shared_ptr<HistoryService> service, MsClock clock, QObject* parent)
    : QObject(parent), service_(std::move(service)), clock_(std::move(clock)) {}

QFuture<void> WhatChangedController::setPreset(ComparePreset p) {
    preset_ = p;
    return run();
}

// Sends four requests one after another: status, compare, the CPU series, the memory series. Each
// is sent from the callback of the one before, and the members are filled together at the end, so
// a view never sees a result beside charts from another run. A newer run does not stop an older
// chain; it only keeps that chain from writing.
QFuture<void> WhatChangedController::run() {
    Completion done;
    const int g = begin();
    loading_ = true;
    // The old answer is cleared before the first changed(), so a view does not show figures of the
    // previous preset under the new period labels.
    error_.reset();
    result_.reset();
    cpu_.reset();
    memory_.reset();
    const qint64 now = clock_();
    const qint64 d = comparePresetMs(preset_);
    // The periods meet at now - d, and the later one ends 1 ms past now. With the day preset and
    // now = 1,000,000,000, the later is 913,600,000 to 1,000,000,001 and the earlier 827,200,000
    // to 913,600,000.
    after_ = TimeWindow{now - d, now + 1};
    before_ = TimeWindow{now - 2 * d, now - d};
    emit changed();

    // Copies for the callbacks: a later run() overwrites the members while this chain may still be
    // waiting, and each chain must ask about its own periods.
    const TimeWindow before = *before_, after = *after_;
    struct Run {
        qint64 samples = 0;
        std::optional<CompareResult> result;
        std::optional<ChartData> cpu;
    };
    // Holds the partial answers between callbacks. The lambdas capture by value, so the shared
    // pointer is what makes them all work on one Run.
    auto state = std::make_shared<Run>();
    // Shared by all four steps. The first failure ends the chain, and the answers already
    // collected in the state are dropped with it. The future is finished even when the run is
    // outdated, or its waiter would hang.
    auto fail = [this, g, done](std::exception_ptr e) {
        if (current(g)) {
            error_ = explorerFailureText(e);
            loading_ = false;
            emit changed();
        }
        done.finish();
    };
    // One series spans both periods, so a chart shows them side by side and markers() tells them
    // apart. For the day preset the span is 48 hours, which makes 240 buckets 12 minutes each.
    auto series = [before, after](const char* metric) {
        return OrderedJson{{QStringLiteral("op"), QStringLiteral("series")},
                           {QStringLiteral("metric"), QLatin1String(metric)},
                           {QStringLiteral("from"), before.fromMs},
                           {QStringLiteral("to"), after.toMs},
                           {QStringLiteral("max_buckets"), 240}};
    };
    auto svc = service_;
    continueWith(svc->request(OrderedJson{{QStringLiteral("op"), QStringLiteral("status")}}), this,
        [=, this](const QJsonObject& status) {
            // An absent or null count is read as 0 and is not passed to the cast.
            QJsonValue n = status.value(QStringLiteral("samples"));
            state->samples = (n.isNull() || n.isUndefined()) ? 0 : castNumberAsInt(n);
            OrderedJson compare{{QStringLiteral("op"), QStringLiteral("compare")},
                                {QStringLiteral("before"), QJsonArray{before.fromMs, before.toMs}},
                                {QStringLiteral("after"), QJsonArray{after.fromMs, after.toMs}}};
            continueWith(svc->request(compare), this,
                [=, this](const QJsonObject& reply) {
                    state->result = CompareResult::fromJson(reply);
                    continueWith(svc->request(series("cpu")), this,
                        [=, this](const QJsonObject& cpuReply) {
                            state->cpu = ChartData::fromResponse(cpuReply);
                            continueWith(svc->request(series("memory")), this,
                                [=, this](const QJsonObject& memReply) {
                                    ChartData mem = ChartData::fromResponse(memReply);
                                    // The only place where a successful run touches the members.
                                    // loaded_ is set here and not cleared when a later run starts
                                    // or fails, so it means that some run has succeeded.
                                    if (current(g)) {
                                        samples_ = state->samples;
                                        result_ = state->result;
                                        cpu_ = state->cpu;
                                        memory_ = mem;
                                        loaded_ = true;
                                        loading_ = false;
                                        emit changed();
                                    }
                                    done.finish();
                                },
                                fail);
                        },
                        fail);
                },
                fail);
        },
        fail);
    return done.future();
}

// Gives an empty list while no result is held, which includes the time a run is under way and
// after it failed.
QVariantList WhatChangedController::shiftsVariant() const {
    QVariantList out;
    if (!result_) return out;
    for (const MetricShiftRow& r : result_->shifts) {
        ShiftTile t = shiftTile(r);
        out.append(QVariantMap{{"metric", r.metric}, {"label", t.label}, {"value", t.value}, {"detail", t.detail},
                               {"badge", t.badge}, {"caution", t.caution}});
    }
    return out;
}

QVariantList WhatChangedController::findingsVariant() const {
    QVariantList out;
    if (result_)
        for (const Finding& f : result_->findings) out.append(findingToVariant(f));
    return out;
}

QString WhatChangedController::periodsText() const {
    if (!before_ || !after_) return {};
    return QStringLiteral("Earlier: ") + windowText(*before_) + QStringLiteral("   ·   Later: ") + windowText(*after_);
}

QVariant WhatChangedController::cpuVariant() const { return chartVariant(cpu_); }
QVariant WhatChangedController::memoryVariant() const { return chartVariant(memory_); }

// The bands for the charts, with the later period drawn as the strong one. Times are passed as
// double, which is exact for millisecond values of this size.
QVariantList WhatChangedController::markers() const {
    QVariantList out;
    if (before_)
        out.append(QVariantMap{{"start", double(before_->fromMs)}, {"end", double(before_->toMs)},
                               {"label", QStringLiteral("earlier period")}, {"strong", false}});
    if (after_)
        out.append(QVariantMap{{"start", double(after_->fromMs)}, {"end", double(after_->toMs)},
                               {"label", QStringLiteral("later period")}, {"strong", true}});
    return out;
}

// ---- Incidents

IncidentsController::IncidentsController(std::shared_ptr<HistoryService> service, MsClock clock, QObject* parent)
    : QObject(parent), service_(std::move(service)), clock_(std::move(clock)),
      rowList_(new RowList({"key", "metricName", "when", "line", "label", "selected"}, this)) {
    // The row list is refreshed only through changed(), so code that alters the incidents or the
    // selection must emit it or the rows go stale. The names given to the RowList above are the
    // keys that rows() fills in.
    connect(this, &IncidentsController::changed, rowList_, [this] { rowList_->setRows(rows()); });
}

// The previous incidents stay in place while loading and after a failure; only a current reply
// replaces them.
QFuture<void> IncidentsController::load() {
    Completion done;
    const int g = begin();
    loading_ = true;
    error_.reset();
    emit changed();
    const qint64 now = clock_();
    OrderedJson request{{QStringLiteral("op"), QStringLiteral("incidents")},
                        {QStringLiteral("from"), now - kWindowMs},
                        {QStringLiteral("to"), now + 1}};
    continueWith(service_->request(request), this,
        [this, g, done](const QJsonObject& reply) {
            // An outdated reply is dropped before parsing, but its future must still be finished
            // for whoever waits on it.
            if (!current(g)) {
                done.finish();
                return;
            }
            // Prepending reverses the reply: incidents sent as A, B, C are listed as C, B, A.
            QList<Incident> list;
            for (const QJsonValue& v : castArray(reply.value(QStringLiteral("incidents"))))
                list.prepend(Incident::fromJson(castObject(v)));
            incidents_ = list;
            loaded_ = true;
            // A reload keeps the user's selection as long as the incident is still in the new
            // list. Otherwise its replay goes too, as it would belong to nothing listed.
            if (selected_ && indexOf(selected_->startMs, selected_->metric) < 0) {
                selected_.reset();
                replay_.reset();
            }
            loading_ = false;
            emit changed();
            done.finish();
        },
        [this, g, done](std::exception_ptr e) {
            if (current(g)) {
                error_ = explorerFailureText(e);
                loading_ = false;
                emit changed();
            }
            done.finish();
        });
    return done.future();
}

// Start time and metric together identify an incident, since a CPU and a memory incident may begin
// at the same millisecond. Positions cannot serve for this, because a reload can shift them.
int IncidentsController::indexOf(qint64 startMs, const QString& metric) const {
    for (int i = 0; i < incidents_.size(); ++i)
        if (incidents_[i].startMs == startMs && incidents_[i].metric == metric) return i;
    return -1;
}

void IncidentsController::selectRow(int index) { selectIndex(index); }

QFuture<void> IncidentsController::selectIndex(int index) {
    // An index outside the list changes nothing and returns a future that is already finished, so
    // callers can wait on it without a special case.
    if (index < 0 || index >= incidents_.size()) {
        Completion done;
        done.finish();
        return done.future();
    }
    return select(incidents_[index]);
}

QFuture<void> IncidentsController::select(const Incident& incident) {
    Completion done;
    // Replays have their own counter, apart from the number load() takes, so reloading the list
    // does not discard a replay in progress. Of several quick selections only the last one's reply
    // is stored.
    const int r = ++replayGeneration_;
    selected_ = incident;
    replay_.reset();
    replayError_.reset();
    emit changed();
    OrderedJson request{{QStringLiteral("op"), QStringLiteral("replay")},
                        {QStringLiteral("start_ms"), incident.startMs},
                        {QStringLiteral("end_ms"), incident.endMs},
                        {QStringLiteral("pad_ms"), kPadMs}};
    continueWith(service_->request(request), this,
        [this, r, done](const QJsonObject& reply) {
            ReplayData data;
            // The replay reply holds each series under its own key, so it is wrapped with a unit
            // into the single-series shape that is handed to ChartData::fromResponse.
            auto wrap = [&](const char* key) {
                return QJsonObject{{QStringLiteral("series"), reply.value(QLatin1String(key))},
                                   {QStringLiteral("unit"), QStringLiteral("percent")}};
            };
            data.cpu = ChartData::fromResponse(wrap("cpu"));
            data.memory = ChartData::fromResponse(wrap("memory"));
            for (const QJsonValue& v : castArray(reply.value(QStringLiteral("apps"))))
                data.apps.append(AppUsageRow::fromJson(castObject(v)));
            data.fromMs = castNumberAsInt(reply.value(QStringLiteral("from_ms")));
            data.toMs = castNumberAsInt(reply.value(QStringLiteral("to_ms")));
            // Parsing is finished before this check, so replay_ receives a complete value or is
            // left untouched.
            if (r == replayGeneration_) {
                replay_ = std::move(data);
                emit changed();
            }
            done.finish();
        },
        [this, r, done](std::exception_ptr e) {
            if (r == replayGeneration_) {
                replayError_ = explorerFailureText(e);
                emit changed();
            }
            done.finish();
        });
    return done.future();
}

QVariantList IncidentsController::rows() const {
    QVariantList out;
    for (const Incident& i : incidents_) {
        const QString name = metricName(i.metric);
        const QString when = formatClockTime(i.startMs, true);
        const QString dur = durationText(i.duration());
        // Uses the same identity as indexOf(), so the mark follows the incident when its row
        // moves.
        const bool chosen = selected_ && selected_->startMs == i.startMs && selected_->metric == i.metric;
        out.append(QVariantMap{
            {"key", QStringLiteral("incident-") + i.metric + QStringLiteral("-") + QString::number(i.startMs)},
            {"metricName", name},
            {"when", when},
            {"line", dur + QStringLiteral(" · peak ") + fixed(i.peak, 0) + QStringLiteral("% · mean ") + fixed(i.mean, 0) +
                         QStringLiteral("%")},
            {"label", name + QStringLiteral(" incident ") + when + QStringLiteral(", ") + dur + QStringLiteral(", peak ") +
                          fixed(i.peak, 0) + QStringLiteral(" percent")},
            {"selected", chosen}});
    }
    return out;
}

QVariantMap IncidentsController::replayVariant() const {
    // Both are needed: load() may drop the selection while a replay request is pending, and that
    // reply then sets replay_ with nothing selected.
    if (!selected_ || !replay_) return {};
    const Incident& i = *selected_;
    QVariantList steps;
    const QList<IncidentStep> timeline = incidentTimeline(i, *replay_);
    for (int k = 0; k < timeline.size(); ++k)
        steps.append(QVariantMap{{"time", formatClockTime(timeline[k].atMs, false)},
                                 {"title", timeline[k].title},
                                 {"text", timeline[k].text},
                                 {"last", k == timeline.size() - 1}});
    QVariantList apps;
    // Takes at most the first six applications, in the order of the reply.
    for (int k = 0; k < replay_->apps.size() && k < 6; ++k) {
        const AppUsageRow& a = replay_->apps[k];
        apps.append(QVariantMap{{"name", a.name},
                                {"figures", processCpuText(a.meanCpuPercent) + QStringLiteral(" · ") + formatBytes(a.meanMemoryBytes)}});
    }
    QVariantList markers{QVariantMap{{"start", double(i.startMs)}, {"end", double(i.endMs)},
                                     {"label", metricName(i.metric) + QStringLiteral(" incident")}, {"strong", true}}};
    return {{"cpu", QVariant::fromValue(replay_->cpu)},
            {"memory", QVariant::fromValue(replay_->memory)},
            {"fromMs", double(replay_->fromMs)},
            {"toMs", double(replay_->toMs)},
            {"markers", markers},
            {"timeline", steps},
            {"apps", apps}};
}

// ---- Detective

DetectiveController::DetectiveController(std::shared_ptr<HistoryService> service, MsClock clock, QObject* parent)
    : QObject(parent), service_(std::move(service)), clock_(std::move(clock)) {}

// The earlier report stays available while the new request runs and also if it fails; only reset()
// or a current reply replaces it.
QFuture<void> DetectiveController::investigate() {
    Completion done;
    const int g = begin();
    busy_ = true;
    error_.reset();
    emit changed();
    const qint64 now = clock_();
    OrderedJson request{{QStringLiteral("op"), QStringLiteral("detective")},
                        {QStringLiteral("question"), detectiveQuestionWire(question_)},
                        {QStringLiteral("from"), now - detectiveWindowMs(window_)},
                        {QStringLiteral("to"), now + 1}};
    continueWith(service_->request(request), this,
        [this, g, done](const QJsonObject& reply) {
            DetectiveReport report = DetectiveReport::fromJson(reply);
            if (current(g)) {
                report_ = std::move(report);
                busy_ = false;
                emit changed();
            }
            done.finish();
        },
        [this, g, done](std::exception_ptr e) {
            if (current(g)) {
                error_ = explorerFailureText(e);
                busy_ = false;
                emit changed();
            }
            done.finish();
        });
    return done.future();
}

void DetectiveController::reset() {
    report_.reset();
    // Called only to take a new number, which makes a request still under way outdated. Its
    // callbacks will then not clear busy_, so that has to happen here.
    begin();
    busy_ = false;
    emit changed();
}

// The held report answers the old question, so it is dropped. No new request is sent; that takes a
// call to investigate(). The same goes for setWindow().
void DetectiveController::setQuestion(DetectiveQuestion q) {
    question_ = q;
    reset();
}

void DetectiveController::setWindow(DetectiveWindow w) {
    window_ = w;
    reset();
}

// Only the first letter is raised: "medium" becomes "Medium confidence".
QString confidenceBadgeText(const QString& confidence) {
    if (confidence.isEmpty()) return QStringLiteral("Confidence not stated");
    return confidence.left(1).toUpper() + confidence.mid(1) + QStringLiteral(" confidence");
}

// Every other value, an empty one included, gets the neutral tone.
QString confidenceBadgeTone(const QString& confidence) {
    if (confidence == QLatin1String("high")) return QStringLiteral("good");
    if (confidence == QLatin1String("medium")) return QStringLiteral("caution");
    return QStringLiteral("neutral");
}

// One supporting line gives "1 measurement agrees · 0 against"; three give "3 measurements agree ·
// 0 against". Zero takes the plural.
QString agreementText(int supporting, int contradicting) {
    return QString::number(supporting) + QStringLiteral(" measurement") +
           (supporting == 1 ? QStringLiteral(" agrees") : QStringLiteral("s agree")) + QStringLiteral(" · ") +
           QString::number(contradicting) + QStringLiteral(" against");
}

QVariantMap DetectiveController::reportVariant() const {
    if (!report_) return {};
    auto lines = [](const QList<EvidenceLine>& list) {
        QVariantList out;
        for (const EvidenceLine& l : list) out.append(QVariantMap{{"label", l.label}, {"value", l.value}});
        return out;
    };
    QVariantList hyps;
    // Ranks start at 1 and follow the order of the hypotheses in the report; nothing is sorted
    // here.
    int rank = 0;
    for (const Hypothesis& h : report_->hypotheses) {
        hyps.append(QVariantMap{{"rank", ++rank},
                                {"id", h.id},
                                {"title", h.title},
                                {"summary", h.summary},
                                {"badge", confidenceBadgeText(h.confidence)},
                                {"tone", confidenceBadgeTone(h.confidence)},
                                {"agreement", agreementText(int(h.supporting.size()), int(h.contradicting.size()))},
                                {"supporting", lines(h.supporting)},
                                {"contradicting", lines(h.contradicting)},
                                {"rule", h.rule},
                                {"limitation", h.limitation}});
    }
    // The separate flag tells a missing note from one that is present but empty, since both give
    // an empty "insufficient" text.
    QVariantMap out{{"question", report_->question},
                    {"samplesText", QString::number(report_->samplesInWindow) + QStringLiteral(" recorded samples in this window")},
                    {"insufficient", report_->insufficientData.value_or(QString())},
                    {"hasInsufficient", report_->insufficientData.has_value()},
                    {"hypotheses", hyps}};
    // An exception while reading this part must not cost the rest of the report. On failure the
    // key still holds an empty list, and "cannotKnowError" appears only then.
    try {
        out.insert("cannotKnow", report_->cannotKnow());
    } catch (...) {
        out.insert("cannotKnow", QStringList{});
        out.insert("cannotKnowError", QStringLiteral("Could not read the history: ") + errorText(std::current_exception()));
    }
    return out;
}

}  // namespace vorn
