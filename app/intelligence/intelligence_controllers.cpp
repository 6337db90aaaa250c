/*
 * Drives the slowdown, storage forecast and app cost views. Each controller asks the engine with a
 * JSON request, keeps the parsed reply and flattens it into variant maps and lists for display. A
 * load takes a number from beginLoad, and its callbacks store their data only while that number is
 * current, so a slow reply cannot overwrite a newer one. Slowdown and forecast follow the main
 * reply with a second request for the chart, and a failure there costs just the chart. The future
 * of an overtaken load is still finished, so that nobody waits on it for ever.
 */
#include "intelligence/intelligence_controllers.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

#include "design/format.h"
#include "engine/models.h"
#include "engine/ordered_json.h"
#include "engine/reply.h"
#include "history/history_call.h"

namespace vorn {
namespace {
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;

// The window goes out under "fromMs" and "toMs", while the "series" requests further down name the
// same bounds "from" and "to". The two forms are not interchangeable.
OrderedJson windowRequest(const char* op, qint64 from, qint64 to) {
    return OrderedJson{{QStringLiteral("op"), QLatin1String(op)}, {QStringLiteral("fromMs"), from}, {QStringLiteral("toMs"), to}};
}
}  // namespace

QString rangeLabel(SlowdownRange r) {
    switch (r) {
    case SlowdownRange::hour: return QStringLiteral("1 h");
    case SlowdownRange::day: return QStringLiteral("24 h");
    case SlowdownRange::week: return QStringLiteral("7 d");
    case SlowdownRange::month: return QStringLiteral("30 d");
    }
    return {};
}
// The switches over ranges and metrics have no default case, so a compiler can warn about an
// enumerator that was forgotten. The return after the switch serves a value outside the
// enumeration, here with one day.
qint64 rangeMs(SlowdownRange r) {
    switch (r) {
    case SlowdownRange::hour: return kHourMs;
    case SlowdownRange::day: return kDayMs;
    case SlowdownRange::week: return 7 * kDayMs;
    case SlowdownRange::month: return 30 * kDayMs;
    }
    return kDayMs;
}
QString rangeLabel(ForecastRange r) {
    switch (r) {
    case ForecastRange::week: return QStringLiteral("7 d");
    case ForecastRange::month: return QStringLiteral("30 d");
    case ForecastRange::quarter: return QStringLiteral("90 d");
    }
    return {};
}
// A value outside the enumeration counts as 30 days.
qint64 rangeMs(ForecastRange r) {
    switch (r) {
    case ForecastRange::week: return 7 * kDayMs;
    case ForecastRange::month: return 30 * kDayMs;
    case ForecastRange::quarter: return 90 * kDayMs;
    }
    return 30 * kDayMs;
}
QString rangeLabel(AppCostRange r) {
    switch (r) {
    case AppCostRange::day: return QStringLiteral("24 h");
    case AppCostRange::week: return QStringLiteral("7 d");
    case AppCostRange::month: return QStringLiteral("30 d");
    }
    return {};
}
// A value outside the enumeration counts as 7 days.
qint64 rangeMs(AppCostRange r) {
    switch (r) {
    case AppCostRange::day: return kDayMs;
    case AppCostRange::week: return 7 * kDayMs;
    case AppCostRange::month: return 30 * kDayMs;
    }
    return 7 * kDayMs;
}
// The engine's word for the metric, sent in requests. changePointWords compares against the same
// lower-case words in replies, so a change here has to be made there too. metricLabel holds the
// wording for people.
QString metricWire(SlowdownMetric m) {
    switch (m) {
    case SlowdownMetric::cpu: return QStringLiteral("cpu");
    case SlowdownMetric::memory: return QStringLiteral("memory");
    case SlowdownMetric::disk: return QStringLiteral("disk");
    }
    return {};
}
QString metricLabel(SlowdownMetric m) {
    switch (m) {
    case SlowdownMetric::cpu: return QStringLiteral("CPU");
    case SlowdownMetric::memory: return QStringLiteral("Memory");
    case SlowdownMetric::disk: return QStringLiteral("Disk");
    }
    return {};
}

// ---- base

IntelligenceBase::IntelligenceBase(std::shared_ptr<IntelligenceEngine> engine, MsClock clock, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), clock_(std::move(clock)) {}

// Raising the number overtakes any load still running: if load 4 is waiting and this returns 5,
// the reply to 4 no longer counts as current. The old error is dropped at once. No signal is sent
// here, as callers first reset fields of their own and then emit changed().
int IntelligenceBase::beginLoad() {
    loading_ = true;
    error_.reset();
    return ++generation_;
}

// The error is stored before endLoad, whose changed() signal makes listeners read it. A failure of
// an overtaken load leaves no error behind.
void IntelligenceBase::failLoad(int g, std::exception_ptr e) {
    if (current(g)) error_ = explorerFailureText(e);
    endLoad(g);
}

// An overtaken load must not clear the flag, because the newer load is still running and will
// clear it itself.
void IntelligenceBase::endLoad(int g) {
    if (!current(g)) return;
    loading_ = false;
    emit changed();
}

// Calls `done` with no value both when the request fails and when the load has been overtaken. The
// error is not stored, so the main result stays on view without a chart. Callers rely on `done`
// being called in each case, since it finishes their future.
void IntelligenceBase::fetchSeries(int g, const OrderedJson& request, std::function<void(std::optional<ChartData>)> done) {
    continueWith(engine_->request(request), this,
        [this, g, done](const QJsonObject& reply) {
            ChartData d = ChartData::fromResponse(reply);
            done(current(g) ? std::optional<ChartData>(d) : std::nullopt);
        },
        [done](std::exception_ptr) { done(std::nullopt); });
}

// Fetches the free space of one volume. A given mount is asked for directly; without one, the
// engine is first asked for its mounts and the first in the list is used. The forecast passes its
// own volume, the slowdown view passes none.
void IntelligenceBase::fetchDiskSeries(int g, qint64 from, qint64 to, std::function<void(std::optional<ChartData>)> done,
                                       const QString& mount) {
    // Captures by value because it may run from the reply to the mounts request, long after this
    // function has returned.
    auto seriesOf = [this, g, from, to, done](const QString& m) {
        fetchSeries(g,
                    OrderedJson{{QStringLiteral("op"), QStringLiteral("series")},
                                {QStringLiteral("metric"), QStringLiteral("disk_free_bytes")},
                                {QStringLiteral("from"), from},
                                {QStringLiteral("to"), to},
                                {QStringLiteral("max_buckets"), 240},
                                {QStringLiteral("mount"), m}},
                    done);
    };
    if (!mount.isEmpty()) {
        seriesOf(mount);
        return;
    }
    auto engine = engine_;
    continueWith(engine->request(OrderedJson{{QStringLiteral("op"), QStringLiteral("mounts")}}), this,
        [this, g, done, seriesOf](const QJsonObject& reply) {
            const QJsonArray mounts = castArray(reply.value(QStringLiteral("mounts")));
            // Checking the load number here saves a second request for a chart that would be
            // thrown away. `done` still has to be called, or the future of the load would stay
            // open.
            if (mounts.isEmpty() || !current(g)) {
                done(std::nullopt);
                return;
            }
            seriesOf(castString(mounts.first()));
        },
        [done](std::exception_ptr) { done(std::nullopt); });
}

// ---- slowdown

SlowdownController::SlowdownController(std::shared_ptr<IntelligenceEngine> engine, MsClock clock, QObject* parent)
    : IntelligenceBase(std::move(engine), std::move(clock), parent) {}

// Starts a new investigation even when the range is the one already set, so choosing it again
// works as a refresh.
QFuture<void> SlowdownController::setRange(SlowdownRange r) {
    range_ = r;
    return investigate();
}

QFuture<void> SlowdownController::setMetric(SlowdownMetric m) {
    metric_ = m;
    return investigate();
}

// Runs in two steps: the investigation, then the series for the chart. loading_ stays on through
// both, and the future finishes after the second.
QFuture<void> SlowdownController::investigate() {
    Completion done;
    const int g = beginLoad();
    exportError_.reset();
    exported_ = false;
    emit changed();
    const qint64 now = clock_();
    // With a one-hour range and a clock at 10,000,000, the window runs from 6,400,000 to
    // 10,000,001. The bounds and the metric are held in locals, so both requests cover the same
    // window even if a setter runs in between.
    const qint64 from = now - rangeMs(range_), to = now + 1;
    const SlowdownMetric metric = metric_;
    OrderedJson request = windowRequest("causality.investigate", from, to);
    request.insert(QStringLiteral("metric"), metricWire(metric));
    continueWith(engine_->request(request), this,
        [this, g, from, to, metric, done](const QJsonObject& reply) {
            CausalityResult result = CausalityResult::fromJson(reply);
            if (!current(g)) {
                done.finish();
                return;
            }
            // The window is stored along with the result, so the markers and the export refer to
            // what was investigated and not to a range chosen later. The old series is dropped so
            // that it is not drawn over the new window.
            result_ = std::move(result);
            fromMs_ = from;
            toMs_ = to;
            loaded_ = true;
            series_.reset();
            // The series has to be in place before endLoad, which sends the changed() signal. The
            // future is finished last, and also when the load has been overtaken.
            auto store = [this, g, done](std::optional<ChartData> d) {
                if (current(g)) series_ = std::move(d);
                endLoad(g);
                done.finish();
            };
            // Disk goes by another route because its chart shows free bytes of one volume, which
            // needs a mount and a metric name that differs from metricWire.
            if (metric == SlowdownMetric::disk) {
                fetchDiskSeries(g, from, to, store);
            } else {
                fetchSeries(g,
                            OrderedJson{{QStringLiteral("op"), QStringLiteral("series")},
                                        {QStringLiteral("metric"), metricWire(metric)},
                                        {QStringLiteral("from"), from},
                                        {QStringLiteral("to"), to},
                                        {QStringLiteral("max_buckets"), 240}},
                            store);
            }
        },
        [this, g, done](std::exception_ptr e) {
            failLoad(g, e);
            done.finish();
        });
    return done.future();
}

// Gives the report text, or no value on failure; the reason is then in exportError_, and the
// future itself carries no exception. The export has no load number of its own. QPromise cannot be
// copied, and both callbacks need it, hence the shared pointer.
QFuture<std::optional<QString>> SlowdownController::exportReport() {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    exporting_ = true;
    exportError_.reset();
    exported_ = false;
    emit changed();
    const qint64 now = clock_();
    // Exports the window of the last investigation. Before the first one has succeeded, it falls
    // back to the range now selected, counted back from the clock.
    OrderedJson request = windowRequest("recorder.export", fromMs_.value_or(now - rangeMs(range_)), toMs_.value_or(now + 1));
    continueWith(engine_->request(request), this,
        [this, promise](const QJsonObject& reply) {
            ExportedReport r = ExportedReport::fromJson(reply);
            // The flags are set and announced before the result is added, so code waiting on the
            // future finds the controller already up to date.
            exported_ = true;
            exporting_ = false;
            emit changed();
            promise->addResult(std::optional<QString>(r.report));
            promise->finish();
        },
        [this, promise](std::exception_ptr e) {
            exportError_ = explorerFailureText(e);
            exporting_ = false;
            emit changed();
            promise->addResult(std::optional<QString>());
            promise->finish();
        });
    return promise->future();
}

// Passing `this` makes the continuation run in this object's thread. A failed export emits no
// reportReady; it shows through exportError_ instead.
void SlowdownController::exportToCopy() {
    exportReport().then(this, [this](std::optional<QString> text) {
        if (text) emit reportReady(*text);
    });
}

QString SlowdownController::chartTitle() const {
    return metricLabel(metric_) + QStringLiteral(" (") + rangeLabel(range_) + QStringLiteral(")");
}

// A metric with no wording of its own is shown under the engine's name. If either level is
// missing, the sentence stops at "changed". For cpu with 12 before and 80 after it reads "CPU use
// moved from 12% to 80%".
QString changePointWords(const ChangePoint& c) {
    const bool disk = c.metric == QLatin1String("disk");
    const QString what = c.metric == QLatin1String("cpu")      ? QStringLiteral("CPU use")
                         : c.metric == QLatin1String("memory") ? QStringLiteral("memory use")
                         : disk                                ? QStringLiteral("free space")
                                                               : c.metric;
    if (!c.before || !c.after) return what + QStringLiteral(" changed");
    const auto level = [disk](double v) {
        // Converting a double outside the range of qint64 is undefined, so the value is clamped
        // first; 9.2e18 lies just below the largest qint64. Negative free space becomes 0.
        return disk ? formatBytes(qint64(std::clamp(v, 0.0, 9.2e18))) : fixed(v, 0) + u'%';
    };
    return what + QStringLiteral(" moved from ") + level(*c.before) + QStringLiteral(" to ") + level(*c.after);
}

// Change points are moments, so each gets a width that can be seen on the chart. The payload
// carries the exact moment, which the widened band alone would blur.
QVariantList SlowdownController::markers() const {
    QVariantList out;
    if (!result_) return out;
    const qint64 span = (fromMs_ && toMs_) ? *toMs_ - *fromMs_ : 0;
    // The width is 1/150 of the window: for 24 hours, 86,400,001 / 150 gives 576,000 ms, a little
    // under ten minutes. Without a usable window it is one minute.
    const qint64 w = span > 0 ? span / 150 : 60'000;
    for (const ChangePoint& c : result_->changePoints)
        out.append(QVariantMap{{"start", double(c.atMs)}, {"end", double(c.atMs + w)},
                               {"label", QStringLiteral("Change point")}, {"strong", true}, {"payload", double(c.atMs)}});
    return out;
}

// Empty until an investigation has succeeded. A later load that fails does not clear result_, so
// the earlier findings remain in the map.
QVariantMap SlowdownController::view() const {
    QVariantMap out;
    if (!result_) return out;
    QStringList points;
    for (const ChangePoint& c : result_->changePoints) {
        points.append(formatClockTime(c.atMs, true) + QStringLiteral(" · ") + changePointWords(c));
    }
    QVariantList contributors;
    // Ranks count from 1 in the order of the reply; nothing is sorted by score here. A missing
    // score gives an empty text, so it cannot be mistaken for a score of 0.
    int rank = 0;
    for (const Contributor& c : result_->contributors) {
        // Collecting just the parts that are present keeps the separator from standing alone when
        // one of them is missing.
        QStringList conf;
        if (c.confidence) conf.append(QStringLiteral("Confidence: ") + *c.confidence);
        if (c.uncertainty) conf.append(QStringLiteral("Uncertainty: ") + *c.uncertainty);
        contributors.append(QVariantMap{{"rank", ++rank},
                                        {"kind", c.kind},
                                        {"name", c.name},
                                        {"score", c.score ? QStringLiteral("score ") + fixed(*c.score, 2) : QString()},
                                        {"confidence", conf.join(QStringLiteral(" · "))},
                                        {"evidence", c.evidence}});
    }
    out.insert("changePoints", points);
    out.insert("contributors", contributors);
    out.insert("narrative", result_->narrative);
    out.insert("limitations", result_->limitations);
    out.insert("hasChart", series_ && !series_->isEmpty());
    out.insert("series", chartVariant(series_));
    // An unknown bound is passed as an invalid QVariant and not as 0, because 0 is itself a valid
    // time. Known bounds go out as doubles, which hold millisecond times exactly.
    out.insert("fromMs", fromMs_ ? QVariant(double(*fromMs_)) : QVariant());
    out.insert("toMs", toMs_ ? QVariant(double(*toMs_)) : QVariant());
    out.insert("markers", markers());
    return out;
}

// ---- forecast

std::optional<Projection> projectionOf(const StorageForecast& f) {
    // Gives no projection unless free space, slope, interval and the expected number of days are
    // all there. view() dereferences the free space and the interval on the strength of this
    // check.
    if (!f.freeBytesNow || !f.slopeBytesPerDay || !f.ci95 || !f.daysToFull || !f.daysToFull->expected) return std::nullopt;
    // The horizon prefers the high estimate and ends 5% beyond it: a high of 40 days gives 42.
    // With just an expected 20 days it is 21.
    const double base = f.daysToFull->high ? *f.daysToFull->high : *f.daysToFull->expected;
    const double h = 1.05 * base;
    // Refuses infinite, not-a-number, zero and negative horizons, which could not serve as the
    // length of a time axis.
    if (!std::isfinite(h) || h <= 0) return std::nullopt;
    Projection p;
    p.freeNow = double(*f.freeBytesNow);
    p.slope = *f.slopeBytesPerDay;
    // The interval's ends are put in order here, so `lower` does not exceed `upper` whichever way
    // round they arrived.
    p.lower = std::min(f.ci95->first, f.ci95->second);
    p.upper = std::max(f.ci95->first, f.ci95->second);
    p.horizonDays = h;
    return p;
}

StorageForecastController::StorageForecastController(std::shared_ptr<IntelligenceEngine> engine, MsClock clock,
                                                     QObject* parent)
    : IntelligenceBase(std::move(engine), std::move(clock), parent) {}

QFuture<void> StorageForecastController::setRange(ForecastRange r) {
    range_ = r;
    return load();
}

// Like the slowdown load, this takes two steps and stays in the loading state until the series has
// come or failed. An earlier forecast is kept while the new one is fetched, and also if it fails.
QFuture<void> StorageForecastController::load() {
    Completion done;
    const int g = beginLoad();
    emit changed();
    const qint64 now = clock_();
    const qint64 from = now - rangeMs(range_), to = now + 1;
    continueWith(engine_->request(windowRequest("forecast.storage", from, to)), this,
        [this, g, from, to, done](const QJsonObject& reply) {
            StorageForecast f = StorageForecast::fromJson(reply);
            // An overtaken load just finishes its future. The loading flag belongs to the newer
            // load by now.
            if (!current(g)) {
                done.finish();
                return;
            }
            forecast_ = std::move(f);
            fromMs_ = from;
            toMs_ = to;
            loaded_ = true;
            // Cleared before the second request, so that if the series cannot be fetched the new
            // forecast stands without a chart, not with the previous one.
            series_.reset();
            // The chart shows the volume the forecast is for.
            const QString volume = forecast_->volume;
            fetchDiskSeries(g, from, to, [this, g, done](std::optional<ChartData> d) {
                if (current(g)) series_ = std::move(d);
                endLoad(g);
                done.finish();
            }, volume);
        },
        [this, g, done](std::exception_ptr e) {
            failLoad(g, e);
            done.finish();
        });
    return done.future();
}

// `recording` has three states: on, off and unknown (no value), and with an unknown state the text
// claims neither. A sample count of zero or less counts as nothing recorded, whatever the coverage
// says.
QString recordingWords(const StorageForecast& f, std::optional<bool> recording) {
    if (f.samples <= 0) {
        if (!recording) return QStringLiteral("Nothing has been recorded so far.");
        if (*recording) return QStringLiteral("Recording is on, but nothing has been recorded yet.");
        return QStringLiteral("Recording is off and nothing has been recorded. Turn recording on in Settings to build this up.");
    }
    const QString core = fixed(f.coverageDays, 1) + QStringLiteral(" days (") + countText(f.samples, QStringLiteral("sample")) +
                         QStringLiteral(") recorded so far.");
    if (!recording) return QStringLiteral("Recorded so far: ") + core;
    if (*recording) return QStringLiteral("Recording is on, with ") + core;
    return QStringLiteral("Recording is off, with ") + core + QStringLiteral(" Turn recording on in Settings to build this up.");
}

// A negative number means the state is unknown, 1 means on, and other values mean off. The trim
// removes the space left at the end when the forecast has no limitation text.
QString StorageForecastController::insufficientText(int recording) const {
    if (!forecast_) return {};
    std::optional<bool> r;
    if (recording >= 0) r = recording == 1;
    return (QStringLiteral("Vorn does not have enough recorded history to draw a trend. ") + recordingWords(*forecast_, r) +
            QStringLiteral(" ") + forecast_->limitation)
        .trimmed();
}

QVariantMap StorageForecastController::view() const {
    QVariantMap out;
    if (!forecast_) return out;
    const StorageForecast& f = *forecast_;
    // Indexed by the numeric value of the status, so the words must stay in the order of its
    // enumerators, and a new status needs a word here, or the lookup would run past the end of the
    // array.
    static const char* kStatus[] = {"ok", "insufficientData", "noTrend", "unknown"};
    out.insert("status", QLatin1String(kStatus[int(f.status)]));
    out.insert("hasFreeNow", f.freeBytesNow.has_value());
    out.insert("freeNow", f.freeBytesNow ? formatBytes(*f.freeBytesNow) : QStringLiteral("Not reported"));
    out.insert("volume", f.volume);
    // One of the three figures is enough, while projectionOf insists on the expected one. The map
    // can therefore hold days and yet no projection.
    const bool hasDays = f.daysToFull && (f.daysToFull->low || f.daysToFull->expected || f.daysToFull->high);
    out.insert("hasDays", hasDays);
    if (!hasDays) {
        // Why there is no range, from the forecast's own figures.
        QString why;
        // A slope of exactly 0 counts as not shrinking. A missing slope falls to the other
        // sentence, since nothing is known about the direction.
        if (f.slopeBytesPerDay && *f.slopeBytesPerDay >= 0)
            why = QStringLiteral("Free space is not shrinking over this range, so it is not heading toward full.");
        else
            why = QStringLiteral("Vorn could not put a range of days on this trend.");
        if (!f.limitation.isEmpty()) why += QStringLiteral(" See the limitation below.");
        out.insert("noDaysText", why);
    }
    // Any of the three may still be missing when hasDays is true, so each is worded separately.
    auto days = [](const std::optional<double>& d) { return d ? formatDays(*d) : QStringLiteral("Not given"); };
    if (hasDays) {
        out.insert("daysLow", days(f.daysToFull->low));
        out.insert("daysExpected", days(f.daysToFull->expected));
        out.insert("daysHigh", days(f.daysToFull->high));
    }
    out.insert("hasSeries", series_ && !series_->isEmpty());
    out.insert("series", chartVariant(series_));
    out.insert("fromMs", fromMs_ ? QVariant(double(*fromMs_)) : QVariant());
    out.insert("toMs", toMs_ ? QVariant(double(*toMs_)) : QVariant());
    out.insert("basis", QStringLiteral("Based on ") + countText(f.samples, QStringLiteral("sample")) + QStringLiteral(" over ") +
                            fixed(f.coverageDays, 1) + QStringLiteral(" days of recorded history."));
    out.insert("method", f.method);
    out.insert("limitation", f.limitation);
    // Built whatever the status is; a reader of the map has to go by "status" to know whether it
    // applies.
    out.insert("noTrendText", (QStringLiteral("Free space has not moved in a consistent direction over the ") +
                               rangeLabel(range_) + QStringLiteral(" recorded, so Vorn gives no fill date. ") + f.limitation)
                                  .trimmed());
    // The projection keys exist in the map just when there is a projection, so a reader has to
    // allow for their absence.
    if (auto p = projectionOf(f)) {
        // The sign is written separately and the size formatted from the absolute value, so -1500
        // becomes "-" followed by the text for 1500 bytes. Zero gets a plus.
        auto signedBytes = [](double v) {
            return (v >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + formatBytes(qint64(std::llround(std::fabs(v))));
        };
        // The size without its sign, because the texts below give the direction in words: "falls"
        // or "down" for a negative slope, "rises" or "up" otherwise.
        const QString perDay = formatBytes(qint64(std::llround(std::fabs(p->slope))));
        out.insert("projection", QVariantMap{{"freeNow", p->freeNow},
                                             {"slope", p->slope},
                                             {"lower", p->lower},
                                             {"upper", p->upper},
                                             {"horizon", p->horizonDays}});
        out.insert("projectionLabel", QStringLiteral("Projected free space ") +
                                          (p->slope >= 0 ? QStringLiteral("rises") : QStringLiteral("falls")) +
                                          QStringLiteral(" from ") + formatBytes(*f.freeBytesNow) +
                                          QStringLiteral(" at about ") + perDay + QStringLiteral(" per day"));
        out.insert("todayText", QStringLiteral("Today · ") + formatBytes(*f.freeBytesNow));
        out.insert("horizonText", QStringLiteral("In ") + formatDays(p->horizonDays));
        out.insert("slopeText", QStringLiteral("Trend: ") + (p->slope >= 0 ? QStringLiteral("up") : QStringLiteral("down")) +
                                    QStringLiteral(" ") + perDay + QStringLiteral(" per day (95% interval ") +
                                    signedBytes(f.ci95->first) + QStringLiteral(" to ") + signedBytes(f.ci95->second) +
                                    QStringLiteral(" per day)."));
    }
    return out;
}

// ---- app cost

AppCostController::AppCostController(std::shared_ptr<IntelligenceEngine> engine, MsClock clock, QObject* parent)
    : IntelligenceBase(std::move(engine), std::move(clock), parent) {}

QFuture<void> AppCostController::setRange(AppCostRange r) {
    range_ = r;
    return load();
}

// Sends no request: ranked() orders the stored result each time it is read, so the signal alone
// brings the new order to the view.
void AppCostController::setSort(AppCostSort s) {
    sort_ = s;
    emit changed();
}

// A single request with no chart to follow. endLoad checks the load number itself, so an overtaken
// reply can share the path: it stores nothing, leaves the loading flag alone and finishes its
// future.
QFuture<void> AppCostController::load() {
    Completion done;
    const int g = beginLoad();
    emit changed();
    const qint64 now = clock_();
    continueWith(engine_->request(windowRequest("appcost.apps", now - rangeMs(range_), now + 1)), this,
        [this, g, done](const QJsonObject& reply) {
            AppCostResult r = AppCostResult::fromJson(reply);
            if (current(g)) {
                result_ = std::move(r);
                loaded_ = true;
            }
            endLoad(g);
            done.finish();
        },
        [this, g, done](std::exception_ptr e) {
            failLoad(g, e);
            done.finish();
        });
    return done.future();
}

// Sorts a copy, so the stored result keeps the engine's order. The largest average comes first, by
// processor or by resident memory, and equal averages go by name. The stable sort leaves rows that
// also share a name in their original order, so they do not swap places between reads.
QList<AppCostRow> AppCostController::ranked() const {
    QList<AppCostRow> rows = result_ ? result_->apps : QList<AppCostRow>{};
    const AppCostSort by = sort_;
    std::stable_sort(rows.begin(), rows.end(), [by](const AppCostRow& a, const AppCostRow& b) {
        if (by == AppCostSort::cpu) {
            if (a.avgCpuPct != b.avgCpuPct) return a.avgCpuPct > b.avgCpuPct;
        } else if (a.avgRssBytes != b.avgRssBytes) {
            return a.avgRssBytes > b.avgRssBytes;
        }
        return a.name < b.name;  // UTF-16 code units, so capitals come first
    });
    return rows;
}

// Written as !(scale > 0) so that a not-a-number scale is caught along with zero and negative
// ones, before the division. A value of 30 on a scale of 120 gives 0.25, and results are held
// between 0 and 1.
double barFraction(double value, double scale) {
    if (!(scale > 0)) return 0;
    return std::clamp(value / scale, 0.0, 1.0);
}

// Accepts the share as a fraction or as a percentage: anything above 1 is taken as a percentage
// already. Both 0.42 and 42 read "42%", and exactly 1 means 100%.
QString presenceChip(double observedShare) {
    const double pct = observedShare > 1 ? observedShare : observedShare * 100;
    return QStringLiteral("Present in ") + fixed(pct, 0) + QStringLiteral("% of recorded samples");
}

// Two passes are needed, because the scales must be known before the first bar can be measured.
QVariantList AppCostController::rows() const {
    const QList<AppCostRow> list = ranked();
    double cpuScale = 0;
    double memScale = 0;
    for (const AppCostRow& r : list) {
        // The largest peak in the whole list sets the scale for averages and peaks alike, so bars
        // can be compared within a row and between rows. With peaks of 40 and 80, the first app's
        // peak bar is 0.5, and its average of 20 gives 0.25.
        cpuScale = std::max(cpuScale, r.peakCpuPct);
        memScale = std::max(memScale, double(r.peakRssBytes));
    }
    QVariantList out;
    int rank = 0;
    for (const AppCostRow& r : list) {
        QStringList chips{QStringLiteral("Seen in ") + countText(r.samplesSeen, QStringLiteral("sample"))};
        // The share and the confidence are optional in the reply, so their chips appear just when
        // there is something to say; the sample count is always the first chip.
        if (r.observedShare) chips.append(presenceChip(*r.observedShare));
        if (!r.confidence.isEmpty()) chips.append(QStringLiteral("Confidence: ") + r.confidence);
        out.append(QVariantMap{
            {"rank", ++rank},
            {"name", r.name},
            {"label", r.name + QStringLiteral(", average ") + processCpuText(r.avgCpuPct, 1) + QStringLiteral(", peak ") +
                          processCpuText(r.peakCpuPct, 1) + QStringLiteral(", average memory ") + formatBytes(r.avgRssBytes) +
                          QStringLiteral(", peak ") + formatBytes(r.peakRssBytes)},
            {"cpuAvg", barFraction(r.avgCpuPct, cpuScale)},
            {"cpuPeak", barFraction(r.peakCpuPct, cpuScale)},
            {"cpuText", QStringLiteral("avg ") + processCpuText(r.avgCpuPct, 1) + QStringLiteral(" · peak ") + processCpuText(r.peakCpuPct, 1)},
            {"memAvg", barFraction(double(r.avgRssBytes), memScale)},
            {"memPeak", barFraction(double(r.peakRssBytes), memScale)},
            {"memText", QStringLiteral("avg ") + formatBytes(r.avgRssBytes) + QStringLiteral(" · peak ") + formatBytes(r.peakRssBytes)},
            {"chips", chips},
            {"share", r.share.isEmpty() ? QString() : QStringLiteral("Share is ") + r.share + QStringLiteral(".")}});
    }
    return out;
}

}  // namespace vorn
